// caller_terminal.h: what the line has learned of the caller's terminal while the program
// runs: the character set it speaks (a UTF-8 translation in place or not), the window size a
// telnet client reported, and what asking the terminal found.
//
// The decorators of the line set it (charset_line.h, telnet_line.h); the output primitives and
// page pausing read it. Which charset was asked for is line_options.h's; the rows a pty
// reported when the line opened are there too (caller_rows()), and a telnet window report
// updates them.
#pragma once

#include <cstdint>
#include <optional>

#include "serial/line_options.h"

namespace gh::serial {

// The caller's character set in effect: utf8 while the line translates for a UTF-8 terminal,
// cp437 otherwise (also before the line opens and once it is closed). Never auto_detect.
Charset caller_charset();
void set_caller_charset(Charset charset);

// A window size in character cells.
struct WindowSize {
    uint16_t columns = 0;
    uint16_t rows = 0;
    bool operator==(const WindowSize &) const = default;
};

// The latest window size the caller's telnet client reported (NAWS); nullopt until one came.
std::optional<WindowSize> caller_window_size();
// Notes a report as it came; its height goes into the rows record (line_options.h) unless it
// is 0 (the client does not know).
void note_caller_window_size(WindowSize size);

// What asking the terminal found (charset_probe.h), kept for the rest of the program so that a
// line opened again is not asked again; nullopt until it was asked.
std::optional<Charset> probed_charset();
void note_probed_charset(Charset charset);

// All of the above back to how a program starts (tests).
void reset_caller_terminal();

}  // namespace gh::serial
