// Entry points of the URL parser, the setters and the scheme tables.
#include "platform/text/utf8.h"
#include "platform/url/chars.h"
#include "platform/url/parser.h"
#include "platform/url/percent_encode.h"

namespace platform::url {

namespace {

// Input as the state machine reads it: valid UTF-8, without leading and
// trailing C0 controls and spaces (when trim), without tabs and newlines.
// Returns a view of storage or of input itself when nothing changes.
std::string_view prepare(std::string_view input, bool trim, std::string& storage) {
  // Ill-formed UTF-8 is replaced first, so every later step works on valid text held in storage.
  if (!text::is_valid(input)) {
    storage = text::replace_invalid(input);
    input = storage;
  }
  if (trim) {
    std::size_t begin = 0;
    std::size_t end = input.size();
    while (begin < end && chars::is_c0_or_space(static_cast<unsigned char>(input[begin]))) ++begin;
    while (end > begin && chars::is_c0_or_space(static_cast<unsigned char>(input[end - 1]))) --end;
    // Trimming only narrows the view; nothing is copied.
    input = input.substr(begin, end - begin);
  }
  bool has_tab_or_newline = false;
  // A first scan avoids a copy in the common case where there is no tab or newline.
  for (const char c : input) has_tab_or_newline |= chars::is_tab_or_newline(static_cast<unsigned char>(c));
  if (!has_tab_or_newline) return input;
  // The result is built in a separate string because input may itself be a view of storage.
  std::string stripped;
  stripped.reserve(input.size());
  for (const char c : input) {
    if (!chars::is_tab_or_newline(static_cast<unsigned char>(c))) stripped += c;
  }
  storage = std::move(stripped);
  return storage;
}

bool run_parser(std::string_view input, const Url* base, Url& url, std::optional<State> state_override) {
  std::string storage;
  // Trimming happens only when there is no state override. storage keeps the prepared text alive
  // for the parser's whole run, because prepared may point into it.
  const std::string_view prepared = prepare(input, !state_override.has_value(), storage);
  return detail::Parser(prepared, base, url, state_override).run();
}

}  // namespace

bool Url::is_special() const { return is_special_scheme(scheme); }

bool Url::includes_credentials() const { return !username.empty() || !password.empty(); }

// An empty host counts as well as a null one, so a host of "" also makes this true.
bool Url::cannot_have_username_password_port() const { return !host || host->empty() || scheme == "file"; }

void Url::set_username(std::string_view value) {
  // The Userinfo set encodes ':' and '@', among others, so "a:b@c" becomes "a%3Ab%40c".
  username = percent_encode(value, PercentEncodeSet::Userinfo);
}

void Url::set_password(std::string_view value) {
  password = percent_encode(value, PercentEncodeSet::Userinfo);
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  Url url;
  if (!run_parser(input, base, url, std::nullopt)) return std::nullopt;
  return url;
}

std::optional<Url> parse(std::string_view input, std::string_view base) {
  // If the base fails to parse, the whole parse fails.
  const auto parsed_base = parse(base);
  if (!parsed_base) return std::nullopt;
  return parse(input, &*parsed_base);
}

bool basic_parse(std::string_view input, const Url* base, Url& url, State state_override) {
  return run_parser(input, base, url, state_override);
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  // file is special according to is_special_scheme, yet it ends here with no default port.
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

}  // namespace platform::url
