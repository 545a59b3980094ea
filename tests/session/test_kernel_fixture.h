// test_kernel_fixture.h: what the kernel and session-end tests share: a sysop keyboard the test
// types into, a modem line that loses its carrier when DTR drops, and a started session
// that records how it ended instead of ending the test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "gatehouse.h"
#include "log/log.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "serial/line.h"
#include "session/exit.h"
#include "session/kernel.h"
#include "core/session_state.h"
#include "support/fake_line.h"
#include "support/test_session.h"
#include "sysop/status.h"
#include "terminal/input.h"
#include "support/scripted_console.h"

namespace gh::test {

// PC key codes of the sysop keys and a few others.
namespace key {
inline constexpr uint16_t alt_c = 0x2E00, alt_h = 0x2300, alt_l = 0x2600, alt_j = 0x2400,
                          alt_k = 0x2500, alt_d = 0x2000, alt_n = 0x3100;
inline constexpr uint16_t up = 0x4800, down = 0x5000;
inline constexpr uint16_t f1 = 0x3B00, f5 = 0x3F00, f9 = 0x4300, f10 = 0x4400;
inline constexpr uint16_t esc = 0x011B, a = 0x1E61, s = 0x1F73, p = 0x1970, ctrl_c = 0x2E03,
                          x = 0x2D78;
}  // namespace key


// A line with a modem behind it: dropping DTR hangs the modem up, so the carrier goes.
class ModemLine : public FakeLine {
public:
    void set_dtr(bool raise) override {
        FakeLine::set_dtr(raise);
        if (!raise) {
            set_carrier(false);
            sent_at_dtr_drop_ = sent().size();
        }
    }
    // How much had been sent when DTR first dropped.
    size_t sent_at_dtr_drop() const { return sent_at_dtr_drop_; }

private:
    size_t sent_at_dtr_drop_ = 0;
};

// How the session ended, as the log's closing hook saw it.
struct EndRecord {
    int calls = 0;
    int16_t errorlevel = -1;
    uint8_t reason = 0;
    char preorexit = 0;
};
inline EndRecord end_record;
inline void record_end(int16_t errorlevel) {
    ++end_record.calls;
    end_record.errorlevel = errorlevel;
    end_record.reason = _exitreason;
    end_record.preorexit = _preorexit;
}

// A started session with the standard sysop keys, gh_noexit set so the session end returns,
// and the log's closing hook recording the end. Remote sessions get a ModemLine.
class SessionTest : public ::testing::Test {
protected:
    explicit SessionTest(TestSessionOptions options = {}) : session_(options) {
        if (options.baud != 0) {
            auto modem = std::make_unique<ModemLine>();
            line_ = modem.get();
            gh::serial::set_line(std::move(modem));
        }
        gh::platform::set_console(&keyboard_);
        pdef_gatehouse(20);
        gh_control.gh_noexit = TRUE;
        // A kit call after the session has ended would start a real session, which finds no
        // drop file here and would end the test program with a critical error, quietly
        // passing a failed test. Such a call fails the test loudly instead.
        gh_control.gh_no_file_func = [] {
            ADD_FAILURE() << "a kit call after the session end started a new session";
            std::fflush(nullptr);
            std::_Exit(98);
        };
        kernel_start(clock().seconds());
        end_record = {};
        _log_close = record_end;
        _exitreason = 0;
        _preorexit = FALSE;
        start_remaining = gh_control.user_timelimit;
        door_start = clock().seconds();
        _file_bps = gh_control.baud;
    }
    ~SessionTest() override {
        gh::platform::set_console(nullptr);
        _log_close = nullptr;
        _log_wrt = nullptr;
        gh::platform::clear_noted_signals();
        current_status_function = nullptr;
        status_line = STATUS_OFF;
        kernel_start(0);
        start_remaining = 0;
        door_start = 0;
        _file_bps = 0;
        _preorexit = FALSE;
    }

    gh::platform::FakeClock &clock() { return session_.clock(); }
    // Seconds pass, then one kernel run.
    void run_after(std::time_t seconds) {
        clock().advance(seconds);
        gh_kernel();
    }
    bool ended() const { return end_record.calls > 0; }
    std::string sent() const { return line_ ? line_->sent() : std::string(); }
    // The keys waiting in the input ring, with their sources.
    static std::string ring_keys(std::string *sources = nullptr) {
        std::string keys;
        for (uint16_t i = b_tail; i != b_head; i = static_cast<uint16_t>((i + 1) % _in_buf_size)) {
            keys += input_buffer[i];
            if (sources) *sources += static_cast<char>('0' + input_remote[i]);
        }
        return keys;
    }

    TestSession session_;
    ModemLine *line_ = nullptr;
    ScriptedConsole keyboard_;
};

class LocalSessionTest : public SessionTest {
protected:
    LocalSessionTest() : SessionTest(TestSessionOptions{.baud = 0}) {}
};

}  // namespace gh::test
