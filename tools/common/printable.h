// Bytes from a user's file, made safe to show in a message: a name, a line or a chunk tag
// read from the input could hold a terminal's control sequence (ESC [2J clears the screen),
// a NUL that ends the text early, or bytes that are not text at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes as they are where they are printable: ASCII from space to '~' and valid UTF-8
// beyond it. Every other byte (the C0 controls, DEL, the C1 controls U+0080 to U+009F, and
// each byte of a malformed, overlong or surrogate sequence) is shown as \xHH, two lower-case
// hex digits; a backslash stays as it is.
std::string printable(std::string_view bytes);

// How many bytes from the start of text are well-formed UTF-8: the whole size when all of
// it is. Overlong forms, surrogates and code points past U+10FFFF end the valid part.
size_t utf8_valid_prefix(std::string_view text);
