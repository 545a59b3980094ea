// attach_tty.h: gh-console NODE|PATH, a running session's console on the sysop's terminal.
//
// The session's page is shown with the same presenter and the same key decoding as a door's
// own console (platform/console_curses.h); every key goes to the door, except the detach key.
// Messages for the sysop alone (the door's notices, how to detach) stand on the notice line.
#pragma once

#include <string>

#include "platform/attach_protocol.h"

namespace gh::console_tool {

// Ctrl-], the character the detach key sends: leaves the session running.
inline constexpr int kDetachChar = 0x1D;

// Attaches to the session whose console socket was connected as fd, whose hello has been
// read through reader (bytes after it stay there), and shows it on the terminal on standard
// input and output until the sysop detaches or the session ends. Takes the descriptor. Prints
// how it ended on standard output (errors on standard error) and returns the exit status: 0
// after a detach or the session's end, 1 when it cannot attach or the door's messages break
// the protocol.
int attach_tty(int fd, gh::platform::attach::Reader &reader,
               const gh::platform::attach::Hello &hello);

}  // namespace gh::console_tool
