// The URL Pattern half of the web-platform-tests runner: each case of
// urlpatterntestdata.json, checked the way urlpattern's test harness checks
// it (including how it fills in expectations a case leaves out).
#include <array>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/url/url.h"
#include "platform/url/url_pattern.h"
#include "tests/url/wpt_runner.h"

namespace zelkor::test {
namespace {

using nlohmann::json;
using platform::url::ComponentResult;
using platform::url::UrlPattern;
using platform::url::UrlPatternInit;
using platform::url::UrlPatternOptions;
using platform::url::UrlPatternResult;

// Every index-based helper below relies on this order, from protocol at 0 to hash at 7:
// init_member, pattern_member, result_member, the switch in default_pattern and kEarlier must all
// keep it.
constexpr std::array<const char*, 8> kComponents{"protocol", "username", "password", "hostname",
                                                 "port",     "pathname", "search",   "hash"};

// Compact JSON with ensure_ascii off, so non-ASCII stays as UTF-8; invalid UTF-8 is replaced
// rather than throwing.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The skip-list key: the case's pattern and inputs as compact JSON (members
// sorted), much as the harness names its tests; FAIL lines print it.
std::string case_key(const json& entry) {
  const auto inputs = entry.find("inputs");
  // The entry must contain "pattern", which run_urlpattern_cases checks first. A case without
  // inputs gets the word undefined, for example [{"pathname":"/a"}] undefined.
  return dump(entry["pattern"]) + " " + (inputs == entry.end() ? std::string("undefined") : dump(*inputs));
}

std::optional<std::string> string_member(const json& object, const char* name) {
  // Callers pass pattern arguments that may be strings or null; anything that is not an object
  // simply has no members.
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A member that is missing or not a string leaves its component unset rather than empty.
UrlPatternInit to_init(const json& object) {
  UrlPatternInit init;
  init.protocol = string_member(object, "protocol");
  init.username = string_member(object, "username");
  init.password = string_member(object, "password");
  init.hostname = string_member(object, "hostname");
  init.port = string_member(object, "port");
  init.pathname = string_member(object, "pathname");
  init.search = string_member(object, "search");
  init.hash = string_member(object, "hash");
  init.base_url = string_member(object, "baseURL");
  return init;
}

// The component index follows kComponents.
const std::optional<std::string>& init_member(const UrlPatternInit& init, std::size_t component) {
  const std::array<const std::optional<std::string>*, 8> members{
      &init.protocol, &init.username, &init.password, &init.hostname,
      &init.port,     &init.pathname, &init.search,   &init.hash};
  return *members[component];
}

UrlPatternOptions to_options(const json& object) {
  UrlPatternOptions options;
  if (object.is_object()) {
    const auto it = object.find("ignoreCase");
    // Only a boolean ignoreCase is read; any other value leaves the default options.
    if (it != object.end() && it->is_boolean()) options.ignore_case = it->get<bool>();
  }
  return options;
}

// A JavaScript argument converted to a string, as a USVString parameter does.
std::string js_string(const json& value) {
  // Numbers, booleans and null become their JSON text, so 5 gives "5" and null gives "null".
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) return "[object Object]";
  if (value.is_array()) return "";
  return dump(value);
}

// new URLPattern(...args): the overloads (input, baseURL, options) and
// (input, options). An init given with a base URL is a TypeError.
platform::Result<UrlPattern> construct(const json& args, const json& legacy_options) {
  // With no arguments, the pattern is built from an empty init using the case's separate "options"
  // member.
  if (args.empty()) return UrlPattern::create(UrlPatternInit{}, to_options(legacy_options));
  std::optional<std::string> base;
  UrlPatternOptions options = to_options(legacy_options);
  // With three or more arguments, the second is always taken as the base URL (converted to a
  // string whatever its type) and the third as the options.
  if (args.size() >= 3) {
    base = js_string(args[1]);
    options = to_options(args[2]);
  } else if (args.size() == 2) {
    // With exactly two arguments, a string second argument is the base URL, and anything else is
    // read as the options.
    if (args[1].is_string()) base = args[1].get<std::string>();
    else options = to_options(args[1]);
  }
  if (args[0].is_string()) return UrlPattern::create(args[0].get<std::string>(), base, options);
  // This check comes after the string overload, so only an init first argument paired with a base
  // is rejected.
  if (base) return platform::error("a URLPatternInit takes no base URL");
  return UrlPattern::create(to_init(args[0]), options);
}

// What the harness expects of a component's pattern string when the case
// does not say.
std::string default_pattern(const json& entry, const json& pattern, std::size_t component) {
  const std::string name = kComponents[component];
  // The base comes from the first argument's baseURL when that is non-empty, and otherwise from a
  // string second argument. A base that fails to parse leaves base empty, and the result falls
  // back to "*".
  const json first = pattern.empty() ? json() : pattern[0];
  std::optional<platform::url::Url> base;
  if (auto base_text = string_member(first, "baseURL"); base_text && !base_text->empty()) {
    base = platform::url::parse(*base_text);
  } else if (pattern.size() > 1 && pattern[1].is_string()) {
    base = platform::url::parse(pattern[1].get<std::string>());
  }
  // Components that, given in the init, stop inheritance from the base URL.
  static const std::array<std::vector<std::string>, 8> kEarlier{{
      {}, {}, {}, {"protocol"}, {"protocol", "hostname"}, {"protocol", "hostname", "port"},
      {"protocol", "hostname", "port", "pathname"}, {"protocol", "hostname", "port", "pathname", "search"}}};
  // Precedence: a component listed in exactly_empty_components gives ""; a non-empty own value
  // gives that value; an earlier component present in the init gives "*"; a base gives its
  // component; anything else gives "*".
  const auto empty = entry.find("exactly_empty_components");
  if (empty != entry.end() && empty->is_array()) {
    for (const json& listed : *empty) {
      if (listed == name) return "";
    }
  }
  // An own value of "" falls through to the later rules, just as an absent value does.
  if (auto own = string_member(first, name.c_str()); own && !own->empty()) return *own;
  if (first.is_object()) {
    for (const std::string& earlier : kEarlier[component]) {
      // For example, the init {"hostname":"a.com"} gives "*" for pathname, even with a base,
      // because hostname appears in kEarlier for pathname.
      if (first.contains(earlier)) return "*";
    }
  }
  if (base && name != "username" && name != "password") {
    switch (component) {
      case 0: return base->scheme;
      case 3: return base->hostname();
      case 4: return base->port_text();
      case 5: return base->pathname();
      case 6: return base->query.value_or("");
      case 7: return base->fragment.value_or("");
      default: break;
    }
  }
  return "*";
}

const std::string& pattern_member(const UrlPattern& pattern, std::size_t component) {
  switch (component) {
    case 0: return pattern.protocol();
    case 1: return pattern.username();
    case 2: return pattern.password();
    case 3: return pattern.hostname();
    case 4: return pattern.port();
    case 5: return pattern.pathname();
    case 6: return pattern.search();
    // The default branch serves index 7 (hash).
    default: return pattern.hash();
  }
}

const ComponentResult& result_member(const UrlPatternResult& result, std::size_t component) {
  const std::array<const ComponentResult*, 8> members{&result.protocol, &result.username, &result.password,
                                                      &result.hostname, &result.port,     &result.pathname,
                                                      &result.search,   &result.hash};
  return *members[component];
}

json to_json(const ComponentResult& result) {
  json groups = json::object();
  // Groups are keyed by name, and an absent group value becomes JSON null, so it never equals an
  // expected empty string.
  for (const auto& [name, value] : result.groups) groups[name] = value ? json(*value) : json();
  return json{{"input", result.input}, {"groups", groups}};
}

json expected_component(const json& expected_match, const json& entry, std::size_t component) {
  const auto it = expected_match.find(kComponents[component]);
  // A component the case gives is used exactly as written.
  if (it != expected_match.end() && it->is_object()) return *it;
  // Left out: an empty input, with a "0" group unless the component's
  // pattern is exactly empty.
  json groups = json::object();
  bool exactly_empty = false;
  const auto empty = entry.find("exactly_empty_components");
  if (empty != entry.end() && empty->is_array()) {
    for (const json& listed : *empty) exactly_empty = exactly_empty || listed == kComponents[component];
  }
  // For example, an omitted pathname that is not listed gives {"input":"","groups":{"0":""}}; if
  // it is listed, the groups object stays empty.
  if (!exactly_empty) groups["0"] = "";
  return json{{"input", ""}, {"groups", groups}};
}

// The outcome of exec(...inputs): "error" (a TypeError), null, or a result.
struct ExecOutcome {
  // True when the arguments alone make exec a TypeError, in which case neither test nor exec is
  // called.
  bool type_error = false;
  // Holds test()'s answer, kept beside exec()'s result so the two can be checked against each
  // other.
  bool tested = false;
  std::optional<UrlPatternResult> result;
};

ExecOutcome run_exec(const UrlPattern& pattern, const json& inputs) {
  ExecOutcome outcome;
  if (inputs.empty()) {
    outcome.tested = pattern.test(UrlPatternInit{});
    outcome.result = pattern.exec(UrlPatternInit{});
  } else if (inputs[0].is_object()) {
    // An init followed by any further argument, such as a base URL, is a TypeError.
    if (inputs.size() > 1) {
      outcome.type_error = true;
      return outcome;
    }
    outcome.tested = pattern.test(to_init(inputs[0]));
    outcome.result = pattern.exec(to_init(inputs[0]));
  } else {
    const std::string input = js_string(inputs[0]);
    std::optional<std::string> base;
    // A second argument of any type is converted to a string and used as the base URL.
    if (inputs.size() > 1) base = js_string(inputs[1]);
    outcome.tested = pattern.test(input, base);
    outcome.result = pattern.exec(input, base);
  }
  return outcome;
}

// Text inputs are listed before init inputs, and each init holds only its components that are set.
json result_inputs(const UrlPatternResult& result) {
  json inputs = json::array();
  for (const auto& text : result.inputs_text) inputs.push_back(text);
  for (const auto& init : result.inputs_init) {
    json object = json::object();
    for (std::size_t c = 0; c < kComponents.size(); ++c) {
      if (init_member(init, c)) object[kComponents[c]] = *init_member(init, c);
    }
    inputs.push_back(object);
  }
  return inputs;
}

// An expected input compared as the harness does: strings as they are,
// inits by their eight components.
json comparable_inputs(const json& inputs) {
  json out = json::array();
  for (const json& input : inputs) {
    if (!input.is_object()) {
      out.push_back(input);
      continue;
    }
    json object = json::object();
    for (const char* name : kComponents) {
      // baseURL and non-string members are dropped, so only the eight components are compared
      // against result_inputs.
      if (auto value = string_member(input, name)) object[name] = *value;
    }
    out.push_back(object);
  }
  return out;
}

// Checks one case; returns the first difference, or "" when it passes.
std::string check_case(const json& entry) {
  const json legacy_options = entry.contains("options") ? entry["options"] : json();
  // If pattern is missing or not an array, the pattern is built from an empty init.
  const json args = entry.contains("pattern") && entry["pattern"].is_array() ? entry["pattern"] : json::array();
  auto pattern = construct(args, legacy_options);
  const json expected_obj = entry.contains("expected_obj") ? entry["expected_obj"] : json();
  if (expected_obj == "error") {
    // When the constructor is expected to throw, nothing else about the case is checked.
    if (pattern) return "constructor: expected an error, got a pattern";
    return "";
  }
  if (!pattern) return "constructor: expected a pattern, got the error: " + pattern.error();
  // 1. The component pattern strings.
  for (std::size_t c = 0; c < kComponents.size(); ++c) {
    std::string expected;
    // If expected_obj is missing or null, string_member finds nothing, so every component uses
    // default_pattern.
    if (auto given = string_member(expected_obj, kComponents[c])) expected = *given;
    else expected = default_pattern(entry, args, c);
    const std::string& got = pattern_member(*pattern, c);
    if (got != expected) {
      return std::string("pattern.") + kComponents[c] + ": expected " + dump(json(expected)) + ", got " +
             dump(json(got));
    }
  }
  // 2. test() and exec().
  const json inputs = entry.contains("inputs") && entry["inputs"].is_array() ? entry["inputs"] : json::array();
  const json expected_match = entry.contains("expected_match") ? entry["expected_match"] : json();
  const ExecOutcome outcome = run_exec(*pattern, inputs);
  if (expected_match == "error") {
    if (!outcome.type_error) return "exec: expected a TypeError, got none";
    return "";
  }
  if (outcome.type_error) return "exec: unexpected TypeError";
  // Only an object means a match; null or a missing expected_match means test() must be false and
  // exec() null.
  const bool expect_match = expected_match.is_object();
  if (outcome.tested != expect_match) {
    return std::string("test(): expected ") + (expect_match ? "true" : "false") + ", got " +
           (outcome.tested ? "true" : "false");
  }
  if (!expect_match) {
    if (outcome.result) return "exec(): expected null, got a result";
    return "";
  }
  if (!outcome.result) return "exec(): expected a result, got null";
  // 3. The result's inputs, then each component's input and groups.
  const json expected_inputs =
      comparable_inputs(expected_match.contains("inputs") ? expected_match["inputs"] : inputs);
  const json got_inputs = result_inputs(*outcome.result);
  if (got_inputs != expected_inputs) {
    return "exec().inputs: expected " + dump(expected_inputs) + ", got " + dump(got_inputs);
  }
  for (std::size_t c = 0; c < kComponents.size(); ++c) {
    const json expected = expected_component(expected_match, entry, c);
    const json got = to_json(result_member(*outcome.result, c));
    if (got != expected) {
      return std::string("exec().") + kComponents[c] + ": expected " + dump(expected) + ", got " + dump(got);
    }
  }
  return "";
}

}  // namespace

void run_urlpattern_cases(const json& cases, const std::set<std::string>& skips, Tally& tally) {
  // Input that is not an array is ignored and adds nothing to the tally.
  if (!cases.is_array()) return;
  for (const json& entry : cases) {
    // Entries without a pattern are skipped silently and are not counted as skipped.
    if (!entry.is_object() || !entry.contains("pattern")) continue;
    const std::string key = case_key(entry);
    if (skips.count(key) != 0) {
      ++tally.skipped;
      continue;
    }
    std::string problem;
    try {
      problem = check_case(entry);
    } catch (const std::exception& e) {
      // A JSON access that throws on an unexpected member type becomes a failure of that case
      // instead of ending the run.
      problem = std::string("malformed case: ") + e.what();
    }
    if (problem.empty()) {
      ++tally.passed;
    } else {
      ++tally.failed;
      std::cout << "FAIL urlpattern " << key << ": " << problem << "\n";
    }
  }
}

}  // namespace zelkor::test
