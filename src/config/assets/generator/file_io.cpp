/*
 * Reads and writes whole files in binary mode for the asset generator, turning each failure into
 * an error text that names the path.
 */
#include "src/config/assets/generator/file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zelkor::assets::generator {

platform::Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return platform::error("cannot open " + path + ": " + std::strerror(errno));
  }
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) {
    return platform::error("cannot read " + path);
  }
  return contents.str();
}

platform::Result<> write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    return platform::error("cannot create " + path + ": " + std::strerror(errno));
  }
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the stream's buffer, so a write that fails only at that flush still shows in
  // the check below.
  out.close();
  if (!out) {
    return platform::error("cannot write " + path);
  }
  return {};
}

}  // namespace zelkor::assets::generator
