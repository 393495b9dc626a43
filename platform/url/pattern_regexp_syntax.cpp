// The ECMAScript regular expression grammar (as under the "v" flag) read by
// recursive descent and written out in PCRE2 syntax. Whatever the grammar
// rejects is an error here, so PCRE2-only syntax ((?R), \H, possessive
// quantifiers...) never reaches PCRE2.
#include <optional>
#include <set>
#include <utility>

#include "platform/text/utf8.h"
#include "platform/url/pattern_regexp_syntax.h"
#include "platform/url/pattern_text.h"

namespace platform::url::pattern {
namespace {

constexpr const char* kLineTerminators = "\\n\\r\\x{2028}\\x{2029}";
// PCRE2 limits counted quantifiers to this.
constexpr unsigned long kMaxRepeat = 65535;

class Translator {
 public:
  explicit Translator(std::string_view source) { reader_.input = text::decode(source); }

  Result<TranslatedRegexp> run();

 private:
  // Each returns whether what it read can match the empty string.
  Result<bool> disjunction(std::string& out);
  Result<bool> term(std::string& out);
  Result<bool> atom(std::string& out);
  Result<bool> group(std::string& out);
  Result<bool> atom_escape(std::string& out);
  // The quantifier's minimum, or nullopt when there is no quantifier.
  Result<std::optional<unsigned long>> quantifier(std::string& out);
  std::size_t new_capture() {
    ++capture_count_;
    ++pcre2_groups_;
    slots_.push_back(pcre2_groups_);
    return capture_count_;
  }
  Result<std::string> group_name();
  Result<bool> close_group(std::string& out, bool nullable) {
    if (!reader_.eat(U')')) return regexp_error(reader_, "missing ')'");
    out += ')';
    return nullable;
  }

  RegexpReader reader_;
  int pass_ = 0;
  bool resolving_ = false;  // last pass: every group is known
  std::size_t capture_count_ = 0;
  std::size_t total_captures_ = 0;
  std::vector<std::pair<std::string, std::size_t>> names_;
  // PCRE2 group numbers: helper groups (below) sit between the ECMAScript
  // ones, so slots_[n - 1] is the PCRE2 number of ECMAScript group n.
  std::size_t pcre2_groups_ = 0;
  std::vector<std::size_t> slots_, previous_slots_;
  // Source offsets of atoms that get an empty-iteration check (see term()).
  std::set<std::size_t> checked_atoms_;
  bool multiline_ = false;
  bool dot_all_ = false;
};

Result<TranslatedRegexp> Translator::run() {
  // Three passes over the source, each using what the one before found:
  // 1. the group names and count, and which atoms need a helper group;
  // 2. the PCRE2 numbers of the groups, helpers included;
  // 3. the output, with back references checked and renumbered.
  std::string out;
  for (pass_ = 0; pass_ < 3; ++pass_) {
    resolving_ = pass_ == 2;
    reader_.pos = 0;
    reader_.depth = 0;
    capture_count_ = 0;
    pcre2_groups_ = 0;
    previous_slots_ = std::move(slots_);
    slots_.clear();
    out.clear();
    ZELKOR_TRY(disjunction(out));
    if (!reader_.at_end()) return regexp_error(reader_, "unmatched ')'");
    total_captures_ = capture_count_;
  }
  return TranslatedRegexp{std::move(out), total_captures_, std::move(slots_)};
}

Result<bool> Translator::disjunction(std::string& out) {
  bool nullable = false;
  while (true) {
    bool alternative_nullable = true;
    while (!reader_.at_end() && reader_.peek() != U'|' && reader_.peek() != U')') {
      auto term_nullable = term(out);
      if (!term_nullable) return term_nullable;
      alternative_nullable = alternative_nullable && *term_nullable;
    }
    nullable = nullable || alternative_nullable;
    if (!reader_.eat(U'|')) return nullable;
    out += '|';
  }
}

Result<bool> Translator::term(std::string& out) {
  // 1. Assertions, which take no quantifier.
  if (reader_.eat(U'^')) {
    out += multiline_ ? std::string("(?<![") + kLineTerminators + "])" : "\\A";
    return true;
  }
  if (reader_.eat(U'$')) {
    out += multiline_ ? std::string("(?![^") + kLineTerminators + "])" : "\\z";
    return true;
  }
  if (reader_.eat(U"\\b")) {
    out += "\\b";
    return true;
  }
  if (reader_.eat(U"\\B")) {
    out += "\\B";
    return true;
  }
  for (const auto* look : {U"(?=", U"(?!", U"(?<=", U"(?<!"}) {
    if (reader_.eat(look)) {
      if (++reader_.depth > RegexpReader::kMaxDepth) return regexp_error(reader_, "groups nested too deeply");
      out += text::encode(look);
      if (auto done = disjunction(out); !done) return done;
      --reader_.depth;
      return close_group(out, true);
    }
  }
  // 2. An atom with an optional quantifier; the atom is wrapped so the
  // quantifier applies to all of its PCRE2 spelling.
  //
  // ECMAScript fails an iteration past the minimum that matches the empty
  // string, where PCRE2 takes it and stops; the captures inside then differ
  // ("(a|)?" on "" leaves group 1 undefined, not ""). For an atom that can
  // match empty, has captures and a minimum of zero, an empty helper group
  // marks where the iteration starts and a callout after the atom fails the
  // iteration when the position has not moved (see pattern_regexp.cpp).
  const std::size_t atom_start = reader_.pos;
  const std::size_t captures_before = capture_count_;
  const bool checked = pass_ > 0 && checked_atoms_.count(atom_start) != 0;
  std::size_t helper = 0;
  std::string atom_text;
  if (checked) {
    helper = ++pcre2_groups_;
    atom_text = "()";
  }
  auto nullable = atom(atom_text);
  if (!nullable) return nullable;
  if (checked) atom_text += "(?C{" + std::to_string(helper) + "})";
  std::string quantifier_text;
  auto minimum = ZELKOR_TRY(quantifier(quantifier_text));
  if (!minimum) {
    out += atom_text;
    return *nullable;
  }
  if (pass_ == 0 && *minimum == 0 && *nullable && capture_count_ > captures_before)
    checked_atoms_.insert(atom_start);
  out += "(?:" + atom_text + ")" + quantifier_text;
  return *nullable || *minimum == 0;
}

Result<bool> Translator::atom(std::string& out) {
  const char32_t c = reader_.peek();
  switch (c) {
    case U'.':
      ++reader_.pos;
      out += dot_all_ ? std::string("(?s:.)") : std::string("[^") + kLineTerminators + "]";
      return false;
    case U'(':
      return group(out);
    case U'[': {
      ++reader_.pos;
      auto fragment = ZELKOR_TRY(read_character_class(reader_));
      out += fragment;
      return false;
    }
    case U'\\':
      return atom_escape(out);
    case U'*':
    case U'+':
    case U'?':
    case U'{':
      return regexp_error(reader_, "nothing to repeat");
    case U']':
    case U'}':
      return regexp_error(reader_, "lone bracket");
    default:
      ++reader_.pos;
      if (c >= 0xD800 && c <= 0xDFFF) out += "(?!)";
      else append_pcre2_literal(out, c);
      return false;
  }
}

Result<bool> Translator::group(std::string& out) {
  ++reader_.pos;  // "("
  if (++reader_.depth > RegexpReader::kMaxDepth) return regexp_error(reader_, "groups nested too deeply");
  if (reader_.eat(U"?:")) {
    out += "(?:";
  } else if (reader_.peek() == U'?' && reader_.peek(1) == U'<') {
    // (?<name>...): a numbered group for PCRE2, whose names are ASCII-only.
    reader_.pos += 2;
    auto name = ZELKOR_TRY(group_name());
    new_capture();
    if (pass_ == 0) {
      for (const auto& known : names_) {
        if (known.first == name) return regexp_error(reader_, "duplicate capture group name");
      }
      names_.emplace_back(name, capture_count_);
    }
    out += '(';
  } else if (reader_.eat(U'?')) {
    // (?ims-ims:...): modifiers for the group.
    std::u32string add, remove;
    bool removing = false;
    while (!reader_.at_end() && reader_.peek() != U':') {
      const char32_t flag = reader_.peek();
      if (flag == U'-' && !removing) {
        removing = true;
      } else if (flag == U'i' || flag == U'm' || flag == U's') {
        if (add.find(flag) != std::u32string::npos || remove.find(flag) != std::u32string::npos)
          return regexp_error(reader_, "repeated modifier flag");
        (removing ? remove : add).push_back(flag);
      } else {
        return regexp_error(reader_, "invalid group");
      }
      ++reader_.pos;
    }
    if (!reader_.eat(U':') || (removing && add.empty() && remove.empty()))
      return regexp_error(reader_, "invalid group");
    const bool saved_multiline = multiline_, saved_dot_all = dot_all_;
    if (add.find(U'm') != std::u32string::npos) multiline_ = true;
    if (remove.find(U'm') != std::u32string::npos) multiline_ = false;
    if (add.find(U's') != std::u32string::npos) dot_all_ = true;
    if (remove.find(U's') != std::u32string::npos) dot_all_ = false;
    if (add.find(U'i') != std::u32string::npos) out += "(?i:";
    else if (remove.find(U'i') != std::u32string::npos) out += "(?-i:";
    else out += "(?:";
    auto nullable = disjunction(out);
    multiline_ = saved_multiline;
    dot_all_ = saved_dot_all;
    if (!nullable) return nullable;
    --reader_.depth;
    return close_group(out, *nullable);
  } else {
    new_capture();
    out += '(';
  }
  auto nullable = disjunction(out);
  if (!nullable) return nullable;
  --reader_.depth;
  return close_group(out, *nullable);
}

// A group name after "(?<" or "\k<", through the closing ">".
Result<std::string> Translator::group_name() {
  std::string name;
  bool first = true;
  while (!reader_.eat(U'>')) {
    if (reader_.at_end()) return regexp_error(reader_, "invalid capture group name");
    char32_t c = reader_.peek();
    if (c == U'\\') {
      ++reader_.pos;
      if (reader_.peek() != U'u') return regexp_error(reader_, "invalid capture group name");
      ZELKOR_TRY(read_character_escape(reader_, c));
    } else {
      ++reader_.pos;
    }
    if (!is_valid_name_code_point(c, first)) return regexp_error(reader_, "invalid capture group name");
    text::append(name, c);
    first = false;
  }
  if (name.empty()) return regexp_error(reader_, "invalid capture group name");
  return name;
}

// The PCRE2 number of an ECMAScript group, as the previous pass found it.
std::string pcre2_reference(const std::vector<std::size_t>& slots, std::size_t number) {
  const std::size_t slot = number >= 1 && number <= slots.size() ? slots[number - 1] : number;
  return "\\g{" + std::to_string(slot) + "}";
}

Result<bool> Translator::atom_escape(std::string& out) {
  ++reader_.pos;  // "\"
  if (reader_.at_end()) return regexp_error(reader_, "\\ at end of pattern");
  const char32_t c = reader_.peek();
  // 1. \1...: a back reference to an existing group.
  if (c >= U'1' && c <= U'9') {
    unsigned long number = 0;
    while (is_ascii_digit(reader_.peek())) {
      number = std::min<unsigned long>(number * 10 + (reader_.peek() - U'0'), 1UL << 20);
      ++reader_.pos;
    }
    if (resolving_ && number > total_captures_) return regexp_error(reader_, "invalid back reference");
    out += pcre2_reference(previous_slots_, number);
    return true;
  }
  // 2. \k<name>.
  if (c == U'k') {
    ++reader_.pos;
    if (!reader_.eat(U'<')) return regexp_error(reader_, "invalid named reference");
    auto name = ZELKOR_TRY(group_name());
    std::size_t number = 0;
    for (const auto& known : names_) {
      if (known.first == name) number = known.second;
    }
    if (resolving_ && number == 0) return regexp_error(reader_, "invalid named reference");
    out += pcre2_reference(previous_slots_, number);
    return true;
  }
  // 3. \d \s \w \p{...} and their negations.
  if (at_class_escape(reader_)) {
    auto set = ZELKOR_TRY(read_class_escape(reader_));
    out += class_fragment(set);
    return false;
  }
  // 4. A character escape; nothing else is allowed.
  char32_t code_point = 0;
  auto read = ZELKOR_TRY(read_character_escape(reader_, code_point));
  if (!read) return regexp_error(reader_, "invalid escape");
  if (code_point >= 0xD800 && code_point <= 0xDFFF) out += "(?!)";
  else append_pcre2_literal(out, code_point);
  return false;
}

Result<std::optional<unsigned long>> Translator::quantifier(std::string& out) {
  const char32_t c = reader_.peek();
  unsigned long minimum = 0;
  if (c == U'*' || c == U'+' || c == U'?') {
    ++reader_.pos;
    out.push_back(static_cast<char>(c));
    minimum = c == U'+' ? 1 : 0;
  } else if (c == U'{') {
    // {n}, {n,} or {n,m}; anything else is a lone brace, an error.
    ++reader_.pos;
    auto number = [&](unsigned long& value) {
      const std::size_t start = reader_.pos;
      value = 0;
      while (is_ascii_digit(reader_.peek())) {
        value = std::min<unsigned long>(value * 10 + (reader_.peek() - U'0'), kMaxRepeat + 1);
        ++reader_.pos;
      }
      return reader_.pos > start;
    };
    unsigned long low = 0, high = 0;
    if (!number(low)) return regexp_error(reader_, "incomplete quantifier");
    std::string text = "{";
    text += std::to_string(low);
    if (reader_.eat(U',')) {
      text += ',';
      if (number(high)) {
        if (high < low) return regexp_error(reader_, "numbers out of order in quantifier");
        text += std::to_string(high);
      }
    } else {
      high = low;
    }
    if (!reader_.eat(U'}')) return regexp_error(reader_, "incomplete quantifier");
    if (low > kMaxRepeat || high > kMaxRepeat) return regexp_error(reader_, "quantifier too large");
    out += text + "}";
    minimum = low;
  } else {
    return std::optional<unsigned long>();
  }
  if (reader_.eat(U'?')) out += '?';
  return std::optional<unsigned long>(minimum);
}

}  // namespace

Result<TranslatedRegexp> translate_regexp(std::string_view source) { return Translator(source).run(); }

}  // namespace platform::url::pattern
