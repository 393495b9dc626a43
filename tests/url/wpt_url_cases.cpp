// Cases of urltestdata.json: each parses input against base and compares the
// URL API's view of the result, or expects failure.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/url/url.h"
#include "tests/url/wpt_runner.h"

namespace zelkor::test {

namespace {

using platform::url::Url;

// Yields nullopt both when the member is absent and when it holds a non-string such as null, so a
// case with "base": null and one with no base are treated alike.
std::optional<std::string> string_member(const nlohmann::json& item, const char* name) {
  const auto it = item.find(name);
  if (it == item.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// How the case appears in failure lines and in skip_url.txt.
std::string case_key(const std::string& input, const std::optional<std::string>& base) {
  // For example, input "a b" with no base gives "a b" in quotes followed by " against null"; a
  // skip_url.txt line must match this text exactly.
  return quoted(input) + " against " + (base ? quoted(*base) : "null");
}

// Pairs a case-object member name with the accessor that reads the same view from a parsed Url, so
// one loop compares every field.
struct Field {
  const char* name;
  std::string (*get)(const Url&);
};

// The order here is the order in which differences appear on a FAIL line.
const Field kFields[] = {
    {"href", [](const Url& u) { return u.href(); }},
    {"origin", [](const Url& u) { return u.origin(); }},
    {"protocol", [](const Url& u) { return u.protocol(); }},
    {"username", [](const Url& u) { return u.username; }},
    {"password", [](const Url& u) { return u.password; }},
    {"host", [](const Url& u) { return u.host_text(); }},
    {"hostname", [](const Url& u) { return u.hostname(); }},
    {"port", [](const Url& u) { return u.port_text(); }},
    {"pathname", [](const Url& u) { return u.pathname(); }},
    {"search", [](const Url& u) { return u.search(); }},
    {"hash", [](const Url& u) { return u.hash(); }},
};

// The problems of one case; empty when it passes.
std::vector<std::string> check(const nlohmann::json& item, const std::string& input,
                               const std::optional<std::string>& base) {
  std::vector<std::string> problems;
  const auto failure = item.find("failure");
  // A failure case passes only if the input fails to parse both alone and against the base string;
  // each unexpected success is recorded, so one case can report two problems.
  if (failure != item.end() && failure->is_boolean() && failure->get<bool>()) {
    if (const auto url = platform::url::parse(input)) {
      problems.push_back("expected failure, got " + quoted(url->href()));
    }
    if (base) {
      if (const auto url = platform::url::parse(input, *base)) {
        problems.push_back("expected failure with base, got " + quoted(url->href()));
      }
    }
    return problems;
  }
  // The base is parsed on its own first, so a bad base is reported as such instead of as a failure
  // of the input.
  std::optional<Url> parsed_base;
  if (base) {
    parsed_base = platform::url::parse(*base);
    if (!parsed_base) return {"base does not parse"};
  }
  const auto url = platform::url::parse(input, parsed_base ? &*parsed_base : nullptr);
  if (!url) {
    // When the case gives no href, the message shows an empty quoted string.
    return {"expected " + quoted(string_member(item, "href").value_or("")) + ", got failure"};
  }
  for (const Field& field : kFields) {
    const auto expected = string_member(item, field.name);
    // Members the case leaves out are not compared.
    if (!expected) continue;
    const std::string got = field.get(*url);
    if (got != *expected) {
      problems.push_back(std::string(field.name) + " expected " + quoted(*expected) + " got " + quoted(got));
    }
  }
  return problems;
}

}  // namespace

void run_url_cases(const nlohmann::json& cases, const std::set<std::string>& skips, Tally& tally) {
  for (const auto& item : cases) {
    // Plain strings in the list are comments and are neither run nor counted.
    if (!item.is_object()) continue;  // comments
    const auto input = string_member(item, "input");
    // A case object without a string input still counts as failed, so the run cannot pass
    // silently.
    if (!input) {
      ++tally.failed;
      std::cout << "FAIL case without input: " << item.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace)
                << "\n";
      continue;
    }
    const auto base = string_member(item, "base");
    const std::string key = case_key(*input, base);
    // The skip check uses the same key that FAIL lines print, so a printed key can be copied into
    // the skip list.
    if (skips.count(key) != 0) {
      ++tally.skipped;
      continue;
    }
    const auto problems = check(item, *input, base);
    if (problems.empty()) {
      ++tally.passed;
      continue;
    }
    ++tally.failed;
    std::cout << "FAIL " << key << ":";
    // Problems are joined with "; " after the first, keeping one line per failing case.
    for (std::size_t i = 0; i < problems.size(); ++i) std::cout << (i == 0 ? " " : "; ") << problems[i];
    std::cout << "\n";
  }
}

}  // namespace zelkor::test
