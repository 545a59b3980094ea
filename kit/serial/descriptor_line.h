// descriptor_line.h: a descriptor as the caller's line: one the door inherited (named by -s FD
// or by DOOR32.SYS's handle: a socket or a serial device) or the TCP connection it opened to
// its host (connect_back.h).
//
// It runs as the host's line does (host_line.h) on one descriptor for both directions: raw mode
// for a terminal, carrier until the connection ends (end of file ends the session: some hosts
// send no signal in their socket modes and wait for the door for ever), TCP_NODELAY on a
// socket. Dropping DTR, the hang-up a session end asks for, shuts a socket down; every other
// end only closes the descriptor, so the host carries on with the caller.
//
// The descriptor is held from its first opening to the end of the session: closing the line
// (around a sysop's shell, say) gives back the terminal's modes and the descriptor's flags but
// keeps the connection, so the next opening takes the same one (a host joins only the first
// connection to the caller). release_line_descriptor() closes it when the session ends. While
// held it is close-on-exec: a child program never inherits the caller's line.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "serial/line.h"

namespace gh::serial {

// Opens the line on fd, a socket or a terminal, and holds fd. nullptr, with error telling why
// (named_by says who named it: "-s", "DOOR32.SYS"), when fd is not open or is neither.
std::unique_ptr<Line> open_descriptor_line(int fd, const std::string &named_by, std::string &error);

// The descriptor held for the caller's line, if any.
std::optional<int> held_line_descriptor();
// Closes the held descriptor (the session has ended); nothing when none is held.
void release_line_descriptor();

}  // namespace gh::serial
