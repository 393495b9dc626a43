// Results, not exceptions: every operation that can fail returns a value or
// a readable message text.
#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace platform {

template <class T = void>
using Result = tl::expected<T, std::string>;

inline tl::unexpected<std::string> error(std::string message) {
  return tl::unexpected<std::string>(std::move(message));
}

}  // namespace platform
