// console_curses.h: the ncursesw presenter, the Console of a real terminal.
//
// Shows the 80x25 page in the terminal's top-left corner: CP437 glyphs as Unicode in the
// locale's encoding (an ASCII stand-in where the locale or the terminal's font cannot show
// one), PC attributes as the 16 colours, flashing as blink, the page's cursor as the
// terminal's cursor. It redraws only what changed, at most every kRedrawIntervalMs unless
// forced. A notice (an attached console's text for its sysop) stands in reverse video on the
// rows below the page, or on one line over the page's bottom row (until it changes or a key is
// typed) on a terminal of 25 rows or fewer. Keys come through ncurses' keypad decoding and
// keys.h. Choosing the terminal is console.cpp's job; this file drives the one it is given.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/console.h"

namespace gh::platform {

// Shortest time between two redraws that were not forced.
inline constexpr uint64_t kRedrawIntervalMs = 30;
// How long ncurses waits after ESC for the rest of a key sequence (or the letter of Alt).
inline constexpr int kEscapeDelayMs = 40;

// Opens the presenter on a terminal: keys read from in_fd, output to out_fd (often the same
// descriptor). The descriptors are duplicated, so the caller keeps its own; owns_fds hands
// them over to be closed with the console. Returns nullptr when the terminal cannot be
// driven (not a terminal, unknown or too dumb a terminal type).
std::unique_ptr<Console> open_curses_console(int in_fd, int out_fd, bool owns_fds = false);

}  // namespace gh::platform
