// test_session.cpp: the in-process session of the unit tests (see test_session.h).
#include "support/test_session.h"

#include <cstring>
#include <memory>

#include "gatehouse.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "screen/phys.h"
#include "serial/com.h"
#include "serial/line.h"
#include "session/defaults.h"
#include "session/kernel.h"
#include "core/session_state.h"
#include "terminal/input.h"

namespace gh::test {

// Builds a running door session inside the test process by setting the kit's global state, and
// takes it down again at the end. The constructor first points clock, console and line at fakes or
// at nothing, then fills gh_control, and only then brings up the input ring, the port, the screen
// and the kernel timers that work from it. Caller typing goes through the fake line, while local
// keys go straight into the ring. The screen readers look directly at phys_buffer. All of this
// state is global, so two live sessions would overwrite each other.
TestSession::TestSession(const TestSessionOptions &o)
    : clock_(o.start), saved_forced_bps_(_forced_bps), saved_forced_port_(_forced_port) {
    gh::platform::set_clock(&clock_);
    gh::platform::set_console(nullptr);
    gh::serial::set_line(nullptr);
    gh::serial::clear_hangup();
    gh::platform::clear_noted_signals();

    std::memset(&gh_control, 0, sizeof gh_control);
    // Defaults go in before the options, so that each option set below wins over its default.
    apply_control_defaults();
    gh_control.baud = o.baud;
    gh_control.user_ansi = o.ansi;
    gh_control.user_avatar = o.avatar;
    gh_control.user_rip = o.rip;
    gh_control.gh_status_on = o.status_line;
    gh_control.user_timelimit = o.timelimit;
    gh_control.gh_in_buf_size = o.in_buf_size;
    gh_control.gh_com_rx_buf = o.rx_buf;
    gh_control.gh_com_tx_buf = o.tx_buf;
    gh_control.gh_info_type = o.baud ? GH_INFO_DORINFO : GH_INFO_LOCAL;
    inited = TRUE;

    input_ring_alloc();
    if (o.baud != 0) {
        auto fake = std::make_unique<FakeLine>();
        // The pointer is taken before the move, because set_line() receives the ownership and fake
        // is empty afterwards.
        line_ = fake.get();
        gh::serial::set_line(std::move(fake));
        _com_ini();
    }
    phys_init();
    phys_window(1, 1, 80, 23);

    _starting = FALSE;
    kernel_start(clock_.seconds());
}

TestSession::~TestSession() {
    _com_clear_outbound();
    _com_close();
    gh::serial::set_line(nullptr);
    gh::serial::clear_hangup();
    gh::platform::clear_noted_signals();
    input_ring_free();
    std::memset(&gh_control, 0, sizeof gh_control);
    inited = FALSE;
    _starting = FALSE;
    next_statup = last_activity = next_minute = 0;
    _last_kernel = 0;
    _exitreason = 0;
    _forced_bps = saved_forced_bps_;
    _forced_port = saved_forced_port_;
    gh::platform::set_console(nullptr);
    // The global clock pointer refers to the member clock_, so it has to be reset before that
    // member is destroyed.
    gh::platform::set_clock(nullptr);
}

std::string TestSession::sent() const { return line_ ? line_->sent() : std::string(); }

void TestSession::clear_sent() {
    if (line_) line_->clear_sent();
}

void TestSession::type(std::string_view bytes) {
    if (line_) line_->type(bytes);
}

void TestSession::local_key(uint16_t key) {
    char ch = static_cast<char>(key & 0xFF);
    // The low byte is the character: 0x1E61 goes in as the single entry 0x61, and 0x3B00 as 0
    // followed by 0x3B.
    if (ch == 0) {
        add_to_buffer(0, 1);
        add_to_buffer(static_cast<char>(key >> 8), 1);
    } else {
        add_to_buffer(ch, 1);
    }
}

namespace {

bool on_screen(int row, int column) {
    return row >= 1 && row <= PHYS_ROWS && column >= 1 && column <= PHYS_COLS;
}

}  // namespace

std::string TestSession::screen_row(int row) {
    if (!on_screen(row, 1)) return {};
    std::string text(PHYS_COLS, ' ');
    for (int c = 0; c < PHYS_COLS; ++c)
        text[c] = static_cast<char>(phys_buffer[(row - 1) * PHYS_STRIDE + c * 2]);
    return text;
}

uint8_t TestSession::char_at(int row, int column) {
    if (!on_screen(row, column)) return 0;
    // Each cell is a character byte followed by its attribute byte, so column 3 of row 1 is at
    // offset 4 and its attribute at 5.
    return phys_buffer[(row - 1) * PHYS_STRIDE + (column - 1) * 2];
}

uint8_t TestSession::attr_at(int row, int column) {
    if (!on_screen(row, column)) return 0;
    return phys_buffer[(row - 1) * PHYS_STRIDE + (column - 1) * 2 + 1];
}

}  // namespace gh::test
