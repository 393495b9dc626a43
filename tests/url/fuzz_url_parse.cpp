// libFuzzer target: whatever parses must serialise to a URL that parses
// again to the same text. The state-override entry points URL Pattern uses
// run on the same input too, for the sanitizers to watch.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace {

void check_round_trip(const platform::url::Url& url) {
  const std::string href = url.href();
  const auto again = platform::url::parse(href);
  if (!again) {
    std::fprintf(stderr, "serialisation does not parse: %s\n", href.c_str());
    std::abort();
  }
  if (again->href() != href) {
    std::fprintf(stderr, "not idempotent: %s -> %s\n", href.c_str(), again->href().c_str());
    std::abort();
  }
  // Getters must not trip over anything the parser produced.
  (void)url.origin();
  (void)url.host_text();
}

const platform::url::Url& fixed_base() {
  static const platform::url::Url base = *platform::url::parse("https://user:pw@example.org:8080/a/b/c?q#f");
  return base;
}

// What URL Pattern's canonicalisation does with a component text.
void run_state_overrides(std::string_view input) {
  using platform::url::State;
  for (const State state : {State::SchemeStart, State::Hostname, State::Port, State::PathStart, State::OpaquePath,
                            State::Query, State::Fragment}) {
    platform::url::Url url = *platform::url::parse("https://example.com/");
    if (state == State::PathStart) url.path.clear();
    if (state == State::OpaquePath) url = platform::url::Url{};
    if (state == State::Query) url.query.emplace();
    if (state == State::Fragment) url.fragment.emplace();
    if (platform::url::basic_parse(input, nullptr, url, state)) (void)url.href();
  }
  platform::url::Url url;
  url.set_username(input);
  url.set_password(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto url = platform::url::parse(input)) check_round_trip(*url);
  if (const auto url = platform::url::parse(input, &fixed_base())) check_round_trip(*url);
  run_state_overrides(input);
  return 0;
}
