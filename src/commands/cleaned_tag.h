// The tag part of a side copy's name "zelkor-{}.db".
#pragma once

#include <string>
#include <string_view>

namespace zelkor {

// The first 40 characters of the tag (code points; an ill-formed UTF-8
// subpart counts as one), each kept when it is Alphabetic or a number of
// category Nd, Nl or No, else replaced by "-". So the result never holds
// "/", "." or a blank, and has as many characters as were taken.
std::string cleaned_tag(std::string_view tag);

}  // namespace zelkor
