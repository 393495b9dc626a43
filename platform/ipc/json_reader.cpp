#include "platform/ipc/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/text/utf8.h"

namespace platform::ipc {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether any of the eight bytes is '"', '\\' or below 0x20.
bool has_special(std::uint64_t word) {
  std::uint64_t quote = word ^ (kOnes * '"');
  std::uint64_t slash = word ^ (kOnes * '\\');
  std::uint64_t found = ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | ((word - kOnes * 0x20) & ~word);
  return (found & kHighs) != 0;
}

bool is_special(unsigned char byte) { return byte == '"' || byte == '\\' || byte < 0x20; }

// An object being read: its member list is built first and becomes the
// object when it closes. A repeated key is found by a scan while the list
// is small and by a hash index once it is not, so an object of n keys costs
// O(n), not the O(n^2) of ordered_json's operator[] (a scan per key). The
// index is a flat open-addressing table of (key hash, position) pairs,
// eight bytes a key, so that a wide object's index stays in cache; and the
// list's members move when it grows, where the object's (const keys) would
// be copied whole, values and all.
class OpenObject {
 public:
  explicit OpenObject(Json& object) : object_(&object) {}

  // The value slot for `key`: the first one's place for a repeated key. It
  // stays put until the next call.
  Json& member(std::string&& key) {
    if (members_.size() < kScanned) {
      for (auto& [name, value] : members_)
        if (name == key) return value;
      return append(std::move(key));
    }
    if (slots_.empty()) index_members();
    std::uint32_t hash = hash_of(key);
    std::size_t at = place(hash, [&](std::uint32_t position) { return members_[position].first == key; });
    if (slots_[at]) return members_[static_cast<std::uint32_t>(slots_[at]) - 1].second;
    Json& value = append(std::move(key));
    slots_[at] = slot(hash, members_.size() - 1);
    if (++indexed_ * 2 > slots_.size()) grow();
    return value;
  }

  // The members, in order, become the object.
  void close() {
    auto& object = object_->get_ref<Json::object_t&>();
    object.reserve(members_.size());
    for (auto& [name, value] : members_) object.emplace_back(std::move(name), std::move(value));
  }

 private:
  static constexpr std::size_t kScanned = 16;

  static std::uint32_t hash_of(std::string_view key) {
    std::uint64_t hash = std::hash<std::string_view>{}(key);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }
  // Hash above, position + 1 below; 0 is an empty slot. An object read
  // from at most kMaxPayload bytes has far fewer than 2^32 members.
  static std::uint64_t slot(std::uint32_t hash, std::size_t position) {
    return (std::uint64_t{hash} << 32) | (position + 1);
  }

  // The slot holding a member with `hash` that `same` accepts, else the
  // empty slot where it would go.
  template <typename Same>
  std::size_t place(std::uint32_t hash, Same same) const {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      std::uint64_t held = slots_[at];
      if (!held) return at;
      if ((held >> 32) == hash && same(static_cast<std::uint32_t>(held) - 1)) return at;
    }
  }
  static bool never(std::uint32_t) { return false; }

  Json& append(std::string&& key) { return members_.emplace_back(std::move(key), Json()).second; }

  void index_members() {
    slots_.assign(4 * kScanned, 0);
    for (std::size_t i = 0; i < members_.size(); ++i) {
      std::uint32_t hash = hash_of(members_[i].first);
      slots_[place(hash, never)] = slot(hash, i);
    }
    indexed_ = members_.size();
  }

  void grow() {
    std::vector<std::uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    for (std::uint64_t held : old)
      if (held) slots_[place(static_cast<std::uint32_t>(held >> 32), never)] = held;
  }

  Json* object_;
  std::vector<std::pair<std::string, Json>> members_;
  std::vector<std::uint64_t> slots_;
  std::size_t indexed_ = 0;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}
  Reader(std::span<char> text, std::size_t lend_from, std::vector<LentText>& lent)
      : at_(text.data()), end_(text.data() + text.size()), begin_(text.data()), writable_(text.data()),
        lend_from_(lend_from),
        lent_(&lent) {}

  Result<Json> read();

 private:
  bool fail(const char* what) {
    failure_ = what;
    return false;
  }
  void skip_space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  bool take(char expected) {
    skip_space();
    if (at_ == end_ || *at_ != expected) return false;
    ++at_;
    return true;
  }
  bool string(std::string& out);
  bool escape(std::string& out);
  bool hex4(std::uint32_t& code);
  bool number(Json& out);
  bool word(const char* text, std::size_t size);
  bool scalar(Json& slot);
  bool lend(const std::string& key, Json& slot);

  const char* at_;
  const char* end_;
  const char* failure_ = "";
  // Lending: the text's start, read-only and writable, and where its long strings go.
  const char* begin_ = nullptr;
  char* writable_ = nullptr;
  std::size_t lend_from_ = 0;
  std::vector<LentText>* lent_ = nullptr;
};

// A member's long string without escapes stays in the text. A later
// duplicate of the key replaces it, as it replaces any value.
bool Reader::lend(const std::string& key, Json& slot) {
  std::erase_if(*lent_, [&](const LentText& lent) { return lent.key == key; });
  skip_space();
  if (at_ == end_ || *at_ != '"') return false;
  const char* start = at_ + 1;
  const char* stop = start;
  while (end_ - stop >= 8 && !has_special(load(stop))) stop += 8;
  while (stop < end_ && !is_special(static_cast<unsigned char>(*stop))) ++stop;
  if (stop == end_ || *stop != '"' || static_cast<std::size_t>(stop - start) < lend_from_ ||
      !text::is_valid({start, static_cast<std::size_t>(stop - start)}))
    return false;
  lent_->push_back({key, std::span<char>(writable_ + (start - begin_), static_cast<std::size_t>(stop - start))});
  slot = std::string();
  at_ = stop + 1;
  return true;
}

bool Reader::string(std::string& out) {
  ++at_;  // the opening quote
  out.clear();
  for (;;) {
    const char* start = at_;
    while (end_ - at_ >= 8 && !has_special(load(at_))) at_ += 8;
    while (at_ < end_ && !is_special(static_cast<unsigned char>(*at_))) ++at_;
    if (at_ == end_) return fail("a string is not closed");
    if (!text::is_valid({start, static_cast<std::size_t>(at_ - start)})) return fail("a string is not valid UTF-8");
    if (out.empty() && *at_ == '"') {
      out.assign(start, at_);  // the common case: the one copy of the text
    } else {
      out.append(start, at_);
    }
    char stop = *at_++;
    if (stop == '"') return true;
    if (stop != '\\') return fail("a control character in a string must be escaped");
    if (!escape(out)) return false;
  }
}

bool Reader::hex4(std::uint32_t& code) {
  if (end_ - at_ < 4) return fail("a \\u escape is cut short");
  code = 0;
  for (int i = 0; i < 4; ++i) {
    char digit = *at_++;
    code <<= 4;
    if (digit >= '0' && digit <= '9') code |= static_cast<std::uint32_t>(digit - '0');
    else if (digit >= 'a' && digit <= 'f') code |= static_cast<std::uint32_t>(digit - 'a' + 10);
    else if (digit >= 'A' && digit <= 'F') code |= static_cast<std::uint32_t>(digit - 'A' + 10);
    else return fail("a \\u escape needs four hexadecimal digits");
  }
  return true;
}

bool Reader::escape(std::string& out) {
  if (at_ == end_) return fail("a string is not closed");
  switch (*at_++) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail("an unknown escape in a string");
  }
  std::uint32_t code = 0;
  if (!hex4(code)) return false;
  if (code >= 0xDC00 && code <= 0xDFFF) return fail("a low surrogate without a high one");
  if (code >= 0xD800 && code <= 0xDBFF) {
    std::uint32_t low = 0;
    if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return fail("a high surrogate without a low one");
    at_ += 2;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail("a high surrogate without a low one");
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  text::append(out, code);
  return true;
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, typed as nlohmann
// types it: unsigned or signed integer when it is one and fits, else double.
bool Reader::number(Json& out) {
  const char* start = at_;
  auto digits = [this] {
    const char* first = at_;
    while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    return at_ - first;
  };
  bool negative = at_ < end_ && *at_ == '-';
  if (negative) ++at_;
  const char* integer_start = at_;
  auto integer_digits = digits();
  if (integer_digits == 0) return fail("a number has no digits");
  if (integer_digits > 1 && *integer_start == '0') return fail("a number has a leading zero");
  bool integral = true;
  const char* fraction_start = nullptr;
  if (at_ < end_ && *at_ == '.') {
    ++at_;
    fraction_start = at_;
    if (digits() == 0) return fail("a number has no digits after its point");
    integral = false;
  }
  long exponent = 0;
  if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
    ++at_;
    bool minus = at_ < end_ && *at_ == '-';
    if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
    const char* exponent_start = at_;
    if (digits() == 0) return fail("a number has no digits in its exponent");
    for (const char* d = exponent_start; d < at_ && exponent < 100000; ++d) exponent = exponent * 10 + (*d - '0');
    if (minus) exponent = -exponent;
    integral = false;
  }
  if (integral) {
    if (negative) {
      std::int64_t value = 0;
      if (std::from_chars(start, at_, value).ec == std::errc()) return out = value, true;
    } else {
      std::uint64_t value = 0;
      if (std::from_chars(start, at_, value).ec == std::errc()) return out = value, true;
    }
  }
  double value = 0;
  auto [stop, problem] = std::from_chars(start, at_, value);
  if (problem == std::errc::result_out_of_range) {
    // Too small becomes zero; too large is refused, as nlohmann does.
    long magnitude = exponent;
    const char* first = integer_start;
    while (first < at_ && *first == '0') ++first;
    if (first < at_ && *first >= '1' && *first <= '9') {
      magnitude += (fraction_start ? fraction_start - 1 : at_) - first;
    } else if (fraction_start) {
      const char* nonzero = fraction_start;
      while (nonzero < at_ && *nonzero == '0') ++nonzero;
      magnitude -= nonzero - fraction_start;
    }
    if (magnitude > 0) return fail("a number is too large");
    return out = negative ? -0.0 : 0.0, true;
  }
  if (problem != std::errc() || stop != at_ || !std::isfinite(value)) return fail("a number is too large");
  out = value;
  return true;
}

bool Reader::word(const char* text, std::size_t size) {
  if (static_cast<std::size_t>(end_ - at_) < size || std::memcmp(at_, text, size) != 0)
    return fail("an unexpected character");
  at_ += size;
  return true;
}

bool Reader::scalar(Json& slot) {
  switch (*at_) {
    case '"': {
      std::string text;
      if (!string(text)) return false;
      slot = std::move(text);
      return true;
    }
    case 't': return word("true", 4) && (slot = true, true);
    case 'f': return word("false", 5) && (slot = false, true);
    case 'n': return word("null", 4) && (slot = nullptr, true);
    default:
      if (*at_ == '-' || (*at_ >= '0' && *at_ <= '9')) return number(slot);
      return fail("an unexpected character");
  }
}

Result<Json> Reader::read() {
  Json root;
  // The open containers, outermost first. A pointer to an element stays
  // good: its container grows only after the element has been closed.
  std::vector<Json*> open;
  // The objects among them, innermost last.
  std::vector<OpenObject> objects;
  Json* slot = &root;
  std::string key;
  for (;;) {
    // A value goes into *slot.
    skip_space();
    if (at_ == end_) return error("the JSON text ends where a value should be");
    if (*at_ == '{' || *at_ == '[') {
      bool object = *at_++ == '{';
      *slot = object ? Json::object() : Json::array();
      if (take(object ? '}' : ']')) goto closed;
      open.push_back(slot);
      if (object) objects.emplace_back(*slot);
      goto next_member;
    }
    if (!scalar(*slot)) return error(std::string("the JSON text is invalid: ") + failure_);

  closed:
    // After a value: the end of the text, or more of the enclosing container.
    while (!open.empty()) {
      Json& container = *open.back();
      if (take(',')) goto next_member;
      if (!take(container.is_object() ? '}' : ']')) return error("the JSON text is invalid: a missing , or bracket");
      if (container.is_object()) {
        objects.back().close();
        objects.pop_back();
      }
      open.pop_back();
    }
    skip_space();
    if (at_ != end_) return error("the JSON text goes on after its value");
    return root;

  next_member: {
    Json& container = *open.back();
    if (container.is_array()) {
      slot = &container.emplace_back();
      continue;
    }
    skip_space();
    if (at_ == end_ || *at_ != '"') return error("the JSON text is invalid: an object key must be a string");
    if (!string(key)) return error(std::string("the JSON text is invalid: ") + failure_);
    if (!take(':')) return error("the JSON text is invalid: a key without a colon");
    if (lent_ && open.size() == 1) {
      // The key is still needed to lend its value: the list gets a copy.
      slot = &objects.back().member(std::string(key));
      if (lend(key, *slot)) goto closed;
    } else {
      slot = &objects.back().member(std::move(key));
    }
  }
  }
}

}  // namespace

Result<Json> read_json_lending(std::span<char> text, std::size_t lend_from, std::vector<LentText>& lent) {
  lent.clear();
  try {
    return Reader(text, lend_from, lent).read();
  } catch (const std::exception& failure) {  // out of memory, in practice
    return error(std::string("the JSON text could not be read: ") + failure.what());
  }
}

Result<Json> read_json(std::string_view text) {
  try {
    return Reader(text).read();
  } catch (const std::exception& failure) {  // out of memory, in practice
    return error(std::string("the JSON text could not be read: ") + failure.what());
  }
}

}  // namespace platform::ipc
