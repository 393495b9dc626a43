// Percent-encoding helpers the parser uses byte by byte.
#pragma once

#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace platform::url {

// Every byte of a non-ASCII code point is encoded, so UTF-8 text can be
// encoded byte by byte, as the parser does with each input byte.
void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set,
                           bool space_as_plus = false);
void percent_encode_append(std::string& out, char byte, PercentEncodeSet set);

}  // namespace platform::url
