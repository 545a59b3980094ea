// fd_line.h: what the two real back ends of the caller's line share: non-blocking reads and
// writes on descriptors, hang-up detection, and a terminal's raw mode for the session.
//
// A terminal that is the caller's line is put in raw mode while the session runs and given
// back as it was found: hosts hand doors a cooked pty, which would echo the caller's keys
// twice, mangle display files and let the caller interrupt the door. The descriptors are
// switched to non-blocking for the session and their flags restored at close. A line without
// modem lines (stdio, a pty) has carrier until it hangs up: end of file, EIO, POLLHUP seen by
// the wait (note_hung_up()), or the SIGHUP noted through note_hangup() (line.h).
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

#include "serial/line.h"

namespace gh::serial {

// One terminal's settings, taken when the session puts it in raw mode.
class SavedTerminal {
public:
    // Puts fd in raw mode (8 data bits, no parity, no echo, no signals, no output mapping)
    // and keeps what it was; does nothing for a descriptor that is not a terminal.
    void make_raw(int fd);
    // Gives the terminal its settings back (at once, without waiting for output to drain:
    // a host that stopped reading must not hold the door up).
    void restore();
    // The settings as found, when fd is a terminal.
    const std::optional<termios> &saved() const { return saved_; }

private:
    int fd_ = -1;
    std::optional<termios> saved_;
};

// The rows of a terminal's window (TIOCGWINSZ); 0 for a descriptor that is not a terminal or
// whose window size nobody set.
uint16_t terminal_rows(int fd);

class FdLine : public Line {
public:
    FdLine(int in_fd, int out_fd);
    ~FdLine() override;
    long read(uint8_t *buf, size_t n) override;
    long write(const uint8_t *buf, size_t n) override;
    bool carrier() override;
    void note_hung_up() override { hung_up_ = true; }
    int poll_fd() const override { return in_; }
    int write_fd() const override { return out_; }
    void close() override;

protected:
    // Called once by close(), after the descriptor flags are restored. Derived classes call
    // close() in their own destructor, since the base destructor cannot reach release().
    virtual void release() {}
    // The connection is over: reads and writes report the hang-up from now on.
    void mark_hung_up() { hung_up_ = true; }
    bool hung_up() const { return hung_up_; }
    bool closed() const { return closed_; }
    int in_fd() const { return in_; }
    int out_fd() const { return out_; }

private:
    int in_;
    int out_;
    bool out_is_socket_ = false;
    bool hung_up_ = false;
    bool closed_ = false;
    int in_flags_ = -1;
    int out_flags_ = -1;
};

}  // namespace gh::serial
