// host_line.h: method 1, the caller's line that the host already holds.
//
// The BBS hands a native door its caller on standard input and output: a socket, a pipe or a
// pty. This back end reads the one and writes the other, as a FOSSIL driver serves a door on
// DOS. A terminal is put in raw mode for the session and restored at close; carrier holds
// until the line hangs up (end of file, POLLHUP, EIO, or SIGHUP through note_hangup()).
// Dropping DTR on a socket shuts the connection down (on a serial device it drops the modem's
// DTR); raising it again is then a no-op. A socket takes TCP_NODELAY. The same line runs on one
// descriptor the door was handed (descriptor_line.h) with in_fd == out_fd.
#pragma once

#include <memory>

#include "serial/line.h"

namespace gh::serial {

// Opens the host line on in_fd / out_fd (standard input and output unless a test gives a pty);
// nullptr when either descriptor is not open, so the kit's own driver is used instead.
std::unique_ptr<Line> open_host_line(int in_fd = 0, int out_fd = 1);

}  // namespace gh::serial
