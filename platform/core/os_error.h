// The system's error texts as messages show them: the system's own words,
// then the error number, as in "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <system_error>

namespace platform {

inline std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace platform
