// display_lines.cpp: the display-file line reader. Opening and closing the file, and what is
// done with each line, belong to the callers.
#include "terminal/display_lines.h"

namespace gh::terminal {

std::size_t read_display_line(std::FILE *f, char *buf)
{
    std::size_t n = 0;
    while (n < kDisplayLineMax) {
        const int c = std::getc(f);
        if (c == EOF) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n;
}

}  // namespace gh::terminal
