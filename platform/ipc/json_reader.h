// Reads call arguments: JSON text into an ordered_json, with the values and
// refusals of nlohmann's own parser (RFC 8259: no comments, no trailing
// commas, control characters escaped, strict UTF-8, surrogates in pairs,
// the last of duplicate keys winning at the first one's place), but at
// memory speed for long strings: a string without escapes is found by
// scanning eight bytes at a time and copied once into its value.
//
// nlohmann's lexer handles one character at a time and reads an 85 MB
// string at a few tens of MB/s on the machines this runs on; this is what
// made the shared-memory transfer worth having.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "platform/core/invoke.h"
#include "platform/core/result.h"

namespace platform::ipc {

Result<Json> read_json(std::string_view text);

// The same, but a top-level member of an object whose string value has no
// escapes and at least `lend_from` bytes is not copied: it goes into `lent`
// as its place in `text`, and its key holds an empty string.
Result<Json> read_json_lending(std::span<char> text, std::size_t lend_from, std::vector<LentText>& lent);

}  // namespace platform::ipc
