// display_lines.h: reading a display file line by line, as the file display does.
//
// A display file is read as bytes: a line ends after its first line feed or at 255 bytes,
// whichever comes first, and carriage returns are ordinary bytes. Shared by the file display
// and the gh-view tool so that both cut a file into the same pieces.
#pragma once

#include <cstddef>
#include <cstdio>

namespace gh::terminal {

// Longest piece of a display file read at once; the buffer holds one more byte for the NUL.
inline constexpr std::size_t kDisplayLineMax = 255;

// Reads the next piece of f into buf (room for kDisplayLineMax + 1 bytes) and NUL-terminates
// it. Returns the bytes read, NULs inside the line included; 0 at the end of the file or on a
// read error. What is shown and sent of the line ends at its first NUL (strlen(buf)).
std::size_t read_display_line(std::FILE *f, char *buf);

}  // namespace gh::terminal
