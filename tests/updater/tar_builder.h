// Builds tar archives in memory for the updater's tests, including the
// members a real package must never hold (links, devices, odd names).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelkor::test {

struct TarMember {
  enum class Kind { file, symlink, hardlink, folder, device, fifo };
  std::string name;
  std::string data;  // file contents
  Kind kind = Kind::file;
  std::string link_target;  // for links
  unsigned mode = 0755;
};

inline TarMember file(std::string name, std::string data, unsigned mode = 0755) {
  TarMember m;
  m.name = std::move(name);
  m.data = std::move(data);
  m.mode = mode;
  return m;
}
inline TarMember special(TarMember::Kind kind, std::string name, std::string link_target = "") {
  TarMember m;
  m.kind = kind;
  m.name = std::move(name);
  m.link_target = std::move(link_target);
  return m;
}

// A gzip-compressed tar archive, or a plain one when `gzip` is false.
std::vector<std::uint8_t> make_tar(const std::vector<TarMember>& members, bool gzip = true);

}  // namespace zelkor::test
