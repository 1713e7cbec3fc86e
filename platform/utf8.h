// UTF-8 as names and the console see it: a well-formed sequence is one
// character, and every byte that is not part of one is a character of its
// own. The console and the 32-character cut of a name count alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Length of the well-formed UTF-8 sequence at the start of `text` (a byte
// below 0x80 is one), or 0 when the first byte starts none.
std::size_t Utf8SequenceLength(std::string_view text);

// Bytes of the character at the start of `text`: 1 for a byte that starts
// no sequence.
inline std::size_t Utf8CharacterLength(std::string_view text) {
  std::size_t length = Utf8SequenceLength(text);
  return length == 0 ? 1 : length;
}

// The code point of a well-formed sequence of `length` bytes.
char32_t Utf8Decode(std::string_view text, std::size_t length);

// Columns a terminal gives the character: 2 for East Asian wide and
// fullwidth forms, 0 for combining marks and zero-width characters, else 1.
int CharacterColumns(char32_t c);

// The first `count` characters of `text`.
std::string_view Utf8Prefix(std::string_view text, std::size_t count);

}  // namespace platform
