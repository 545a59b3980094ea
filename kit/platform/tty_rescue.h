// tty_rescue.h: puts the sysop's terminal back when the program dies.
//
// The presenter leaves the terminal in raw mode on the alternate screen. A normal end closes
// the console (endwin); a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, which also ends an
// uncaught exception) would leave the sysop a dead terminal. While armed, a handler for those
// signals restores the saved terminal modes and writes the terminal's own reset strings, with
// async-signal-safe calls only, then hands the signal on to whatever handled it before (a
// sanitizer's report, or the default core dump). Owns only that; the presenter arms it.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace gh::platform {

// Longest reset string kept (leave the alternate screen, normal attributes, show the cursor).
inline constexpr std::size_t kRescueResetMax = 128;

// Arms the handlers for fd: modes to restore, and bytes to write (cut to kRescueResetMax).
void tty_rescue_arm(int fd, const termios &modes, std::string_view reset);
// Disarms and puts the previous handlers back.
void tty_rescue_disarm();

}  // namespace gh::platform
