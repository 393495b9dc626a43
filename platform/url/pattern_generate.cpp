#include "platform/url/pattern_generate.h"

#include "platform/url/pattern_text.h"

namespace platform::url::pattern {
namespace {

std::string escape_with(std::string_view input, std::string_view specials) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    if (specials.find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

const char* modifier_string(Modifier modifier) {
  switch (modifier) {
    case Modifier::ZeroOrMore: return "*";
    case Modifier::Optional: return "?";
    case Modifier::OneOrMore: return "+";
    case Modifier::None: break;
  }
  return "";
}

}  // namespace

std::string escape_regexp_string(std::string_view input) { return escape_with(input, ".+*?^${}()[]|/\\"); }

std::string escape_pattern_string(std::string_view input) { return escape_with(input, "+*?:{}()\\"); }

GeneratedRegexp generate_regexp_and_names(const std::vector<Part>& parts, const Options& options) {
  GeneratedRegexp out;
  std::string& result = out.source;
  result = "^";
  for (const Part& part : parts) {
    const char* modifier = modifier_string(part.modifier);
    // 1. Fixed text, grouped when it carries a modifier.
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) result += escape_regexp_string(part.value);
      else result += "(?:" + escape_regexp_string(part.value) + ")" + modifier;
      continue;
    }
    // 2. A group: its name, and its regexp.
    out.names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::SegmentWildcard) regexp_value = segment_wildcard_regexp(options);
    else if (part.type == PartType::FullWildcard) regexp_value = kFullWildcardRegexp;
    const bool single = part.modifier == Modifier::None || part.modifier == Modifier::Optional;
    // 3. Without prefix and suffix the group stands alone.
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) result += "(" + regexp_value + ")" + modifier;
      else result += "((?:" + regexp_value + ")" + modifier + ")";
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    // 4. With them, at most one occurrence: the group sits between them.
    if (single) {
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")" + modifier;
      continue;
    }
    // 5. Repeated: one capture spans every repetition, suffix and prefix between them.
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix + "(?:" + regexp_value +
              "))*)" + suffix + ")";
    if (part.modifier == Modifier::ZeroOrMore) result += "?";
  }
  result += "$";
  return out;
}

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  const std::string segment_wildcard = segment_wildcard_regexp(options);
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    const char* modifier = modifier_string(part.modifier);
    // 1. Fixed text; braces keep a modifier to the whole text.
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) result += escape_pattern_string(part.value);
      else result.append("{").append(escape_pattern_string(part.value)).append("}").append(modifier);
      continue;
    }
    // 2. Decide whether the group needs braces to read back the same.
    const bool custom_name = !is_ascii_digit(first_code_point(part.name));
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    // A ":name" followed by text that could continue the name, or by a numbered group.
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == Modifier::None && next != nullptr && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        needs_grouping = !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = is_ascii_digit(first_code_point(next->name));
      }
    }
    // A group right after fixed text that ends in the prefix code point.
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::FixedText && !previous->value.empty() &&
        !options.prefix_code_point.empty() && previous->value.back() == options.prefix_code_point.back()) {
      needs_grouping = true;
    }
    // 3. Write it.
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::Regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      result += "(" + segment_wildcard + ")";
    } else if (part.type == PartType::FullWildcard) {
      if (!custom_name && (previous == nullptr || previous->type == PartType::FixedText ||
                           previous->modifier != Modifier::None || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result.append("(").append(kFullWildcardRegexp).append(")");
      }
    }
    // A suffix that could be read as more of the name gets a backslash.
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier;
  }
  return result;
}

}  // namespace platform::url::pattern
