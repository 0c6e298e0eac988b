#pragma once

#include <cstdio>
#include <string_view>

namespace velkaro::platform {

// Whether the stream is an interactive terminal: a console window on Windows.
bool is_terminal(std::FILE* stream);

// Makes the terminal redraw a line in place ("\r", then "\033[K" to erase the rest).
// False where it cannot: a Windows console older than Windows 10 shows the escape
// sequence as text.
bool enable_line_redraw(std::FILE* stream);

// Writes UTF-8 text and flushes it. A Windows console gets it as wide characters, since it
// would read bytes in its own code page (936 on a Chinese system); files, pipes and POSIX
// terminals get the bytes as they are.
void write_text(std::FILE* stream, std::string_view utf8);

}  // namespace velkaro::platform
