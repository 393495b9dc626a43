// The single-instance channel as the start-up sees it: the first launch
// holds it and hears later launches; a later launch hands over and ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::backend {

class InstanceChannel {
 public:
  // Arguments and working directory of a later launch, as text.
  using SecondLaunchHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;

  virtual ~InstanceChannel() = default;
  // Hears later launches on the main loop, once per launch.
  virtual void listen(SecondLaunchHandler on_second_launch) = 0;
  // Lets go of the channel: the next launch becomes the first instance.
  virtual void release() = 0;
};

}  // namespace platform::backend
