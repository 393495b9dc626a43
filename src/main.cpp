// Zelkor's entry: define the application, build its configuration, run it.
#include <cstdio>
#include <cstdlib>

#include "platform/core/app.h"
#include "src/commands/dispatcher.h"
#include "src/config/builtin_config.h"
#include "src/desktop/hotkeys.h"
#include "src/desktop/link_handlers.h"
#include "src/desktop/main_window.h"
#include "src/desktop/setup.h"

namespace zelkor {

int app_main() {
  platform::Builder builder;
  // Plug-ins start in this order; the single-instance guard comes first so a
  // second launch hands over and ends before anything else exists.
  builder.plugin(platform::SingleInstancePlugin{on_second_instance})
      .plugin(platform::UpdaterPlugin{})
      .plugin(platform::DeepLinkPlugin{})
      .plugin(platform::GlobalHotKeyPlugin{on_hotkey});
  builder.invoke_handler(command_dispatcher).setup(app_setup).on_window_event(hide_on_close);

  auto result = std::move(builder).run(builtin_config(embedded_assets()));
  if (!result) {
    std::fprintf(stderr, "не удалось запустить Zelkor: %s\n", result.error().c_str());
    std::abort();
  }
  return 0;
}

}  // namespace zelkor

#ifdef ZELKOR_TEST_BUILD
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Test builds only: the descriptors this process was started with, so a test
// can see that a restart hands over none but 0, 1 and 2.
void trace_descriptors_at_start() {
  const char* trace = std::getenv("ZELKOR_TEST_TRACE");
  if (!trace || std::strcmp(trace, "1") != 0) return;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return;
  std::vector<int> open;
  while (const dirent* entry = readdir(fds)) {
    if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && std::atoi(entry->d_name) != dirfd(fds))
      open.push_back(std::atoi(entry->d_name));
  }
  closedir(fds);
  std::sort(open.begin(), open.end());
  std::string line;
  for (int fd : open) line += " " + std::to_string(fd);
  std::fprintf(stderr, "[trace] descriptors at start:%s\n", line.c_str());
}

}  // namespace
#endif

int main() {
#ifdef ZELKOR_TEST_BUILD
  trace_descriptors_at_start();
#endif
  return zelkor::app_main();
}
