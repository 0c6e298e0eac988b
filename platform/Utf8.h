#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velkaro::platform {

// Well-formed UTF-8: no overlong forms, surrogates or code points beyond U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Appends the code point in UTF-8. A lone surrogate is written in the generalised
// three-byte form, which is_valid_utf8 refuses: a name that holds one is turned away
// later with a clear message instead of silently becoming another name.
void append_utf8(std::string& out, char32_t code_point);

// A path, or any text from outside, as it goes into one line of a log or a terminal: every
// control character (C0, DEL and C1) and every byte that is not part of a valid UTF-8
// character as \xHH, so that a name can neither break the line nor steer the terminal.
// Gives the text unchanged when it needs no escape, which is nearly always.
std::string shown_path(std::string_view text);

// The number of code points in a UTF-8 text.
std::size_t code_point_count(std::string_view utf8);

}  // namespace velkaro::platform
