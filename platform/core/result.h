// Results, not exceptions: every operation that can fail returns a value or
// a readable message text. A Result cannot be dropped unread ([[nodiscard]]);
// write `(void)` before a call whose failure really does not matter, and
// say why.
//
// ZELKOR_TRY(expression) passes a failure on: it evaluates a Result, returns
// its error from the enclosing function (or lambda) when it failed, and
// otherwise gives its value (nothing for Result<void>):
//
//   auto manifest = ZELKOR_TRY(parse_manifest(text, key));
//   ZELKOR_TRY(install(package));
#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace platform {

template <class T = void>
class [[nodiscard]] Result : public tl::expected<T, std::string> {
 public:
  using Base = tl::expected<T, std::string>;
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};

// A failure, as `return error("...")` spells it; helpers that build one return an Error.
using Error = tl::unexpected<std::string>;
inline Error error(std::string message) { return Error(std::move(message)); }

namespace detail {

template <class T>
T take_value(tl::expected<T, std::string>&& result) {
  return std::move(*result);
}
inline void take_value(tl::expected<void, std::string>&&) {}

}  // namespace detail

}  // namespace platform

// A GNU statement expression (g++ and clang), as in Ladybird's TRY: the only
// way to both return from the caller and give a value.
#define ZELKOR_TRY(expression)                                                          \
  ({                                                                                    \
    auto zelkor_try_result_ = (expression);                                             \
    if (!zelkor_try_result_) return ::platform::error(std::move(zelkor_try_result_).error()); \
    ::platform::detail::take_value(std::move(zelkor_try_result_));                      \
  })
