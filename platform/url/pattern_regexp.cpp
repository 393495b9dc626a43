// PCRE2 compilation and matching; why PCRE2, and how, is told in pattern_regexp.h.
#include "platform/url/pattern_regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/url/pattern_regexp_syntax.h"

namespace platform::url::pattern {
namespace {

// Bounds on one match: backtracking steps, nesting depth, and heap (KiB).
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 10'000;
constexpr uint32_t kHeapLimitKiB = 16 * 1024;

// The callout after an atom with an empty-iteration check: fails (1) when
// the match has not moved since the helper group named by the callout.
int empty_iteration_check(pcre2_callout_block* block, void*) {
  if (block->callout_string == nullptr) return 0;
  std::size_t helper = 0;
  for (PCRE2_SIZE i = 0; i < block->callout_string_length; ++i) {
    helper = helper * 10 + (block->callout_string[i] - '0');
  }
  if (helper >= block->capture_top) return 0;
  const PCRE2_SIZE start = block->offset_vector[2 * helper];
  return start != PCRE2_UNSET && start == block->current_position ? 1 : 0;
}

// Each thread matches with its own match context and JIT stack.
struct ThreadMatchState {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;

  ThreadMatchState() {
    context = pcre2_match_context_create(nullptr);
    if (context == nullptr) return;
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
    pcre2_set_heap_limit(context, kHeapLimitKiB);
    pcre2_set_callout(context, empty_iteration_check, nullptr);
    jit_stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
    if (jit_stack != nullptr) pcre2_jit_stack_assign(context, nullptr, jit_stack);
  }
  ~ThreadMatchState() {
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
  ThreadMatchState(const ThreadMatchState&) = delete;
  ThreadMatchState& operator=(const ThreadMatchState&) = delete;
};

ThreadMatchState& match_state() {
  thread_local ThreadMatchState state;
  return state;
}

struct MatchData {
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

}  // namespace

struct Regexp::Code {
  pcre2_code* code = nullptr;
  std::vector<std::size_t> slots;  // PCRE2 group number of each ECMAScript group
  ~Code() { pcre2_code_free(code); }
};

Result<Regexp> Regexp::compile(std::string_view source, bool ignore_case) {
  auto translated = ZELKOR_TRY(translate_regexp(source));
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
  if (ignore_case) options |= PCRE2_CASELESS;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.pcre2.data()), translated.pcre2.size(), options,
                    &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    return error("unsupported regular expression: " + std::string(reinterpret_cast<const char*>(message)));
  }
  auto compiled = std::make_shared<Code>();
  compiled->code = code;
  compiled->slots = std::move(translated.slots);
  // Without JIT (not built, or no executable memory) the interpreter serves.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return Regexp(std::move(compiled));
}

std::size_t Regexp::capture_count() const { return code_->slots.size(); }

std::optional<Regexp::Groups> Regexp::exec(std::string_view subject) const {
  MatchData match(code_->code);
  if (match.data == nullptr) return std::nullopt;
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                             match.data, match_state().context);
  // No match, or a limit reached: both are "no match".
  if (rc <= 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
  const uint32_t pairs = pcre2_get_ovector_count(match.data);
  Groups groups(code_->slots.size());
  for (std::size_t i = 0; i < code_->slots.size(); ++i) {
    const std::size_t slot = code_->slots[i];
    if (slot >= pairs) continue;
    const PCRE2_SIZE start = ovector[2 * slot], end = ovector[2 * slot + 1];
    if (start == PCRE2_UNSET || end < start) continue;
    groups[i] = std::string(subject.substr(start, end - start));
  }
  return groups;
}

bool Regexp::test(std::string_view subject) const { return exec(subject).has_value(); }

}  // namespace platform::url::pattern
