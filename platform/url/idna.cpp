// Domain to ASCII through ICU's UTS #46 implementation.
#include <unicode/uidna.h>

#include "platform/url/chars.h"
#include "platform/url/host.h"

namespace platform::url::host {

namespace {

// CheckBidi and CheckJoiners on; nontransitional processing; no STD3 rules.
const UIDNA* idna() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                             UIDNA_NONTRANSITIONAL_TO_UNICODE;
    UIDNA* created = uidna_openUTS46(options, &status);
    return U_FAILURE(status) ? nullptr : created;
  }();
  return instance;
}

// ICU always reports hyphen placement and DNS length problems; with
// CheckHyphens and VerifyDnsLength off they are no errors.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                    UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                    UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// An ASCII domain with no "xn--" label needs no UTS #46 work beyond
// lower-casing.
bool needs_idna(std::string_view domain) {
  std::size_t label_start = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (static_cast<unsigned char>(domain[i]) >= 0x80) return true;
    if (domain[i] == '.') label_start = i + 1;
    if (i == label_start + 3 && chars::equals_ignoring_ascii_case(domain.substr(label_start, 4), "xn--")) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> icu_to_ascii(std::string_view domain) {
  const UIDNA* processor = idna();
  if (processor == nullptr) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(processor, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // 1-2. UTS #46 ToASCII, or plain lower-casing when that is all it would do.
  std::optional<std::string> result;
  if (needs_idna(domain)) {
    result = icu_to_ascii(domain);
    if (!result) return std::nullopt;
  } else {
    result.emplace(domain);
    for (char& c : *result) c = chars::to_lower(c);
  }
  // 3. An empty result fails.
  if (result->empty()) return std::nullopt;
  // 4. So does a forbidden domain code point.
  for (const char c : *result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

}  // namespace platform::url::host
