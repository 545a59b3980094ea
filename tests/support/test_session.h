// test_session.h: a started door session for in-process unit tests.
//
// Construct a TestSession at the top of a test (or in a fixture) and the kit behaves as after
// session start, with nothing real behind it:
//
//   - the clock is a FakeClock (clock()); advance it to move time and ticks;
//   - the console is headless: the cell page works, nothing is shown, no local key arrives;
//   - gh_control is zeroed and filled with the session defaults (apply_control_defaults), then
//     the options below are applied; gh_status_on is off unless asked for;
//   - inited is TRUE, so gh_init does nothing and every gh_ operation runs at once;
//   - the input ring is allocated (gh_in_buf_size slots, 256 by default);
//   - the local screen is initialised with rows 1-23 as the caller's window, as session start
//     leaves it;
//   - a remote session (baud not 0, 38400 by default) gets a FakeLine (line()) opened through
//     _com_ini, so the serial rings are in place; a local session (baud 0) gets no line;
//   - the kernel's timers and flags start at the clock's time as session start sets them
//     (kernel_start), _last_kernel at its tick count.
//
// The destructor puts everything back: queued output discarded and the port closed, the line
// removed, noted signals and hang-ups forgotten, the ring freed, gh_control zeroed, inited
// FALSE, the real clock and the headless console reinstalled, the session state it touched
// restored. Only one TestSession may live at
// a time.
//
// Example:
//   gh::test::TestSession s({.avatar = true});
//   gh_set_attrib(0x1F);
//   EXPECT_EQ(s.sent(), "\x16\x01\x1F");
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "support/fake_line.h"

namespace gh::test {

struct TestSessionOptions {
    uint32_t baud = 38400;     // 0: a local session without a line
    bool ansi = true;          // user_ansi
    bool avatar = false;       // user_avatar
    bool rip = false;          // user_rip
    bool status_line = false;  // gh_status_on (a test of the status line sets its personality)
    int16_t timelimit = 60;    // user_timelimit, minutes
    uint16_t in_buf_size = 0;  // gh_in_buf_size (0: 256 slots)
    uint16_t rx_buf = 0;       // gh_com_rx_buf (0: 256)
    uint16_t tx_buf = 0;       // gh_com_tx_buf (0: 1024)
    std::time_t start = 1766361600;  // the fake clock's first second (2025-12-22 00:00 UTC)
};

class TestSession {
public:
    explicit TestSession(const TestSessionOptions &options = {});
    ~TestSession();
    TestSession(const TestSession &) = delete;
    TestSession &operator=(const TestSession &) = delete;

    // The fake line; nullptr in a local session.
    FakeLine *line() const { return line_; }
    gh::platform::FakeClock &clock() { return clock_; }

    // What the caller received so far (empty in a local session), and forgetting it.
    std::string sent() const;
    void clear_sent();
    // Queues the caller's typing on the line (remote sessions).
    void type(std::string_view bytes);
    // Puts a key into the input ring as coming from the local keyboard; a key with character
    // 0 goes in as two entries, 0 and the scan code, as the kernel puts it.
    void local_key(uint16_t key);

    // The characters of absolute screen row 1-25, columns 1-80 (trailing blanks kept); empty
    // off the screen. The cell helpers give 0 off the screen.
    static std::string screen_row(int row);
    // Character and attribute of the cell at absolute row and column (1-based).
    static uint8_t char_at(int row, int column);
    static uint8_t attr_at(int row, int column);

private:
    gh::platform::FakeClock clock_;
    FakeLine *line_ = nullptr;
    uint32_t saved_forced_bps_;
    uint8_t saved_forced_port_;
};

}  // namespace gh::test
