// charset_probe.h: asking the caller's terminal whether it speaks UTF-8.
//
// The question is made of cursor-position reports: the terminal reports where its cursor is,
// is sent one character of three UTF-8 bytes, and reports again. A UTF-8 terminal moves one
// column (two for a terminal that draws the character wide); a terminal of any 8-bit code page
// draws three characters, one per byte. The character is U+2820 (E2 A0 A0), whose bytes are
// printable in every 8-bit code page (0x80-0x9F would be control codes to an ISO 8859
// terminal and draw nothing). A terminal that does not answer within the timeout counts as
// CP437. The character is erased again when the terminal answered.
//
// The wait is the kit's one wait (platform/event_loop.h) with the line's descriptor and the
// deadline, so under a test's fake clock nothing sleeps. What the caller typed meanwhile is
// kept, as it came, for the line to hand over.
#pragma once

#include <cstdint>
#include <string>

#include "serial/line.h"
#include "serial/line_options.h"

namespace gh::serial {

inline constexpr uint64_t kCharsetProbeTimeoutMs = 1000;

struct CharsetProbe {
    Charset charset = Charset::cp437;  // cp437 or utf8
    std::string typed;                 // the caller's bytes that were no answer
};

// Asks the terminal on line; returns within timeout_ms of the clock seam (a little more when
// the answer came and the character is being erased on a full line).
CharsetProbe probe_caller_charset(Line &line, uint64_t timeout_ms = kCharsetProbeTimeoutMs);

}  // namespace gh::serial
