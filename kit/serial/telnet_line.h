// telnet_line.h: telnet spoken on the caller's line, as a decorator of it.
//
// Most hosts speak telnet themselves and hand the door plain data; a door handed the caller's
// raw telnet connection (--telnet) speaks it through this decorator, with libtelnet's state
// machine. At the start it offers to echo and to suppress go-ahead (so the caller's terminal
// neither echoes locally nor waits for line mode), binary both ways, and asks for the window
// size; a window report is noted (caller_terminal.h); every other option is refused, every
// other command ignored.
//
// Reading hands over only the caller's data: no negotiation byte ever arrives as a key, and
// CR NUL and CR LF arrive as CR. What the caller sends cannot stall the line: a reply the
// caller does not read is dropped past kMaxOwedReplies, a subnegotiation longer than
// libtelnet's buffer is skipped to its end, and a caller that asks to compress its own input
// has its compressed bytes dropped. Writing doubles 0xFF (and, while the caller refuses binary,
// sends a CR not followed by LF as CR NUL); when the line takes only part of that, the rest is
// owed (line_decorator.h) and the caller's bytes count as taken.
#pragma once

#include <cstddef>
#include <memory>

#include "serial/line.h"

namespace gh::serial {

// Negotiation replies kept for a caller that does not read them, at most.
inline constexpr size_t kMaxOwedReplies = 4096;

// The telnet decorator around inner; nullptr stays nullptr.
std::unique_ptr<Line> wrap_telnet(std::unique_ptr<Line> inner);

}  // namespace gh::serial
