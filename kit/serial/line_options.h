// line_options.h: how the caller's line is to be opened and spoken, as the command line and
// the drop file said it before the session starts: where the line is (standard input and
// output, a descriptor the door was handed, or a TCP port the door connects back to), whether
// the door speaks telnet on it, the caller's character set, and what the line learned of the
// caller's terminal when it opened (the window's rows, from a pty).
//
// Session start fills these in (kit/session: the command line, DOOR32.SYS's comm type and
// handle); _com_ini (com.cpp) reads the line's place when it opens the line; the telnet and
// character-set decorators of the line read telnet and charset. Opening the line itself is the
// back ends' business (host_line, descriptor_line, connect_back).
#pragma once

#include <cstdint>
#include <string>

namespace gh::serial {

// The caller's character set: code page 437 bytes as they are, UTF-8 translated to and from
// them, or found out from what the caller sends.
enum class Charset : uint8_t { cp437, utf8, auto_detect };

struct LineOptions {
    bool telnet = false;             // the door speaks telnet on the line (--telnet)
    Charset charset = Charset::cp437;
    // Set by the command line: a setting from anywhere else (a configuration keyword) must
    // then leave the value alone, since the command line overrides them.
    bool telnet_given = false;
    bool charset_given = false;
};

const LineOptions &line_options();
void set_line_options(const LineOptions &options);

// Where the caller's line is.
enum class LinePlace : uint8_t {
    standard_io,  // the host's line on standard input and output (or the kit's own device)
    descriptor,   // a descriptor the door inherited: a socket or a serial device
    connect,      // a TCP connection the door opens to the host
};

struct LineChoice {
    LinePlace place = LinePlace::standard_io;
    int fd = -1;              // descriptor
    std::string host{};       // connect
    uint16_t port = 0;        // connect
    // Who named it, for the critical errors ("-s", "-c", "DOOR32.SYS"); empty for stdio.
    std::string named_by{};
};

const LineChoice &line_choice();
void set_line_choice(const LineChoice &choice);

// The caller's window rows as the line reported them when it opened (TIOCGWINSZ on a pty);
// 0 when the line cannot tell.
uint16_t caller_rows();
// Notes the rows the line reports (at opening, and a telnet window-size report whenever it
// comes); while the screen length follows the line, it becomes user_screen_length too.
void set_caller_rows(uint16_t rows);
// The session's word that the drop file gave no screen length: page pausing follows the rows
// the line reports from now on (and at once, when it knows them already).
void follow_caller_rows(bool on);

// Everything above back to how a program starts (tests).
void reset_line_options();

}  // namespace gh::serial
