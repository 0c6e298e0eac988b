#pragma once

// How a text travels through a worksheet cell unchanged. XML cannot carry most control
// characters, so spreadsheet writers spell a UTF-16 code unit as "_xHHHH_"; readers turn
// every such group back into its character. A text that itself contains "_xHHHH_" must
// therefore have its underscore spelt "_x005F_", or it would read back as another text.

#include <string>
#include <string_view>

namespace velkaro::xlsx {

// Whether append_escaped_cell_text would change the text.
bool needs_escaping(std::string_view text);

// Appends text, which must be valid UTF-8, to out in the form a cell can hold: C0 controls
// other than tab and line feed, the noncharacters U+FFFE and U+FFFF, and the underscore
// that opens a literal "_xHHHH_" are escaped. Tab and line feed pass as they are: XML keeps
// them in element content. Carriage return must be escaped, since XML turns it into a line feed.
void append_escaped_cell_text(std::string_view text, std::string& out);

// Appends the cell text with every "_xHHHH_" (hex digits in either case) turned back into
// its character; a surrogate pair spelt as two groups becomes one character, and a lone
// surrogate becomes U+FFFD, since UTF-8 cannot hold it.
void append_unescaped_cell_text(std::string_view text, std::string& out);

// The value of a hexadecimal digit, in either case, or -1.
int hex_digit_value(char c);

// Up to max_bytes of untrusted text, cut at a character boundary, with control characters
// and invalid bytes shown as '?', so that it can stand inside a one-line message.
std::string printable_excerpt(std::string_view text, std::size_t max_bytes = 64);

}  // namespace velkaro::xlsx
