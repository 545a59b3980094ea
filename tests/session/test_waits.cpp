// test_waits.cpp: the kit's one wait under the fake clock: what ends it at once (a key, a
// byte from the caller, a hang-up, each signal, input already buffered, room to write) and
// that each deadline the session knows (the minute, the inactivity warning and limit, a page
// ring, a timed wait, a door's per-tick hook) wakes it on time and no earlier. The fake clock
// never sleeps: a wait that blocks moves it to the deadline, so "on time" is read off it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "core/session_state.h"
#include "gatehouse.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_loop.h"
#include "platform/signals.h"
#include "serial/com.h"
#include "serial/host_line.h"
#include "serial/line.h"
#include "session/kernel.h"
#include "support/scripted_console.h"
#include "support/test_session.h"
#include "terminal/input.h"

namespace {

using gh::platform::wait_events;
using gh::test::ScriptedConsole;
using gh::test::TestSession;

constexpr std::time_t kStart = 1766361600;

// A local session with a sysop keyboard a test types into.
class WaitTest : public ::testing::Test {
protected:
    WaitTest() : s_({.baud = 0}) {
        gh::platform::set_console(&keyboard_);
        gh_control.gh_inactivity = 0;
        kernel_start(s_.clock().seconds());
    }
    ~WaitTest() override { gh::platform::set_console(nullptr); }

    uint64_t ms() { return s_.clock().milliseconds(); }

    TestSession s_;
    ScriptedConsole keyboard_;
};

// ---- deadlines ----

struct DeadlineCase {
    const char *name;
    int16_t inactivity;      // gh_inactivity, seconds (0: off)
    int16_t warning;         // gh_inactive_warning, seconds
    bool warned_already;     // the warning was shown: only the limit is left
    std::time_t expected_s;  // seconds after the start at which the wait ends
};

class DeadlineTest : public WaitTest, public ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(DeadlineTest, WakesTheWaitOnTimeAndNoEarlier) {
    const DeadlineCase &c = GetParam();
    static std::string shown;
    shown.clear();
    gh_control.gh_time_msg_func = [](char *text) { shown += text; };
    gh_control.gh_inactivity = c.inactivity;
    gh_control.gh_inactive_warning = c.warning;
    if (c.expected_s > 60) next_minute = kStart + 3600;  // out of the way of the idle count
    gh_kernel();  // takes in the new inactivity setting
    if (c.warned_already) {
        s_.clock().advance(c.inactivity - c.warning + 1);
        gh_kernel();  // shows the warning
        ASSERT_NE(shown.find("WARNING"), std::string::npos);
    }
    EXPECT_TRUE(wait_events());
    EXPECT_EQ(s_.clock().seconds(), kStart + c.expected_s) << c.name;
    // To the millisecond: the wait ended as that second began, not before and not after.
    EXPECT_EQ(s_.clock().milliseconds() % 1000, 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Session, DeadlineTest,
    ::testing::Values(DeadlineCase{"next minute", 0, 10, false, 60},
                      // Warned once fewer than 10 of the 200 seconds are left: at 191.
                      DeadlineCase{"inactivity warning", 200, 10, false, 191},
                      // The limit once all 200 have fully passed: at 201.
                      DeadlineCase{"inactivity limit", 200, 10, true, 201},
                      // A limit beyond the minute: the minute comes first.
                      DeadlineCase{"minute before a long limit", 900, 10, false, 60}),
    [](const auto &info) {
        std::string n = info.param.name;
        for (char &ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(WaitTest, AMinuteDeductedOnTheMinuteWhileTheCallerIdles) {
    gh_control.user_timelimit = 10;
    wait_events();
    gh_kernel();
    EXPECT_EQ(+gh_control.user_timelimit, 9);
    EXPECT_EQ(s_.clock().seconds(), kStart + 60);
}

TEST_F(WaitTest, TimedWaitEndsAtItsEnd) {
    const uint64_t before = ms();
    gh_sleep(1500);
    EXPECT_EQ(ms() - before, 1500u);
}

TEST_F(WaitTest, TimedWaitEndsEarlierForNothingButStillWatchesTheMinute) {
    s_.clock().advance(59);
    const std::time_t before = s_.clock().seconds();
    gh_control.user_timelimit = 10;
    gh_sleep(3000);  // the minute falls inside the pause: deducted on time, the pause goes on
    EXPECT_EQ(+gh_control.user_timelimit, 9);
    EXPECT_EQ(s_.clock().seconds(), before + 3);
}

TEST_F(WaitTest, DoorsPerTickHookKeepsATickWhileInstalled) {
    static int runs = 0;
    runs = 0;
    gh_control.gh_ker_exec = [] { ++runs; };
    gh_kernel();
    const uint64_t before = ms();
    wait_events();
    EXPECT_EQ(ms() - before, 55u);
    gh_control.gh_ker_exec = nullptr;
    wait_events();
    EXPECT_EQ(s_.clock().seconds(), kStart + 60) << "without the hook only the minute is due";
    EXPECT_EQ(runs, 1);
}

TEST_F(WaitTest, PageRingsLastTheirTicks) {
    gh_control.gh_okaytopage = 1;
    gh_control.gh_page_len = 3;
    for (char ch : std::string("Hi\r\r")) keyboard_.press(static_cast<uint8_t>(ch));
    const uint32_t before = s_.clock().ticks();
    gh_page();  // the reason and the Enter after "no response" are typed already
    // Three rings of 19 ticks each (a second); no ring ends early, none waits longer.
    EXPECT_EQ(s_.clock().ticks() - before, 3u * 19u);
    EXPECT_EQ(+gh_control.user_numpages, 1);
}

TEST_F(WaitTest, APauseInsideAKernelRunNeitherSpinsNorWakesForTheKernel) {
    // A door's hot key pauses from inside the kernel's run, with the minute due and another
    // sysop key typed: neither can be acted on until the run is over (a nested run returns at
    // once), so the pause must block to its end rather than wake for them again and again.
    struct Ctx {
        TestSession *s;
        uint64_t elapsed = 0;
        int timeout_seen = 0;
    };
    static Ctx ctx;
    ctx = {&s_};
    gh_control.gh_num_keys = 1;
    gh_control.gh_hot_key[0] = 0x2D00;  // Alt-X
    gh_control.gh_hot_function[0] = [] {
        ctx.s->clock().advance(120);
        const uint64_t before = ctx.s->clock().milliseconds();
        gh_sleep(500);
        ctx.elapsed = ctx.s->clock().milliseconds() - before;
        ctx.timeout_seen = ctx.s->clock().last_timeout();
    };
    keyboard_.press(0x2D00);
    keyboard_.press(0x1E61);  // waits in the console meanwhile
    gh_control.user_timelimit = 60;
    gh_kernel();
    EXPECT_EQ(ctx.elapsed, 500u);
    EXPECT_EQ(ctx.timeout_seen, 500) << "one wait for the whole pause";
    EXPECT_EQ(keyboard_.waiting(), 0u) << "the key was taken once the callback was over";
    gh_kernel();  // the run after the callback deducts what is due
    EXPECT_LT(+gh_control.user_timelimit, 60);
}

// ---- what ends a wait at once ----

TEST_F(WaitTest, AKeyOnTheConsoleEndsTheWaitAtOnce) {
    keyboard_.press(0x1E61);
    const uint64_t before = ms();
    EXPECT_TRUE(wait_events());
    EXPECT_EQ(ms(), before);
}

TEST_F(WaitTest, AKeyAlreadyInTheInputRingIsTakenWithoutWaiting) {
    s_.local_key(0x1E61);
    const uint64_t before = ms();
    EXPECT_EQ(gh_get_key(TRUE), 'a');
    EXPECT_EQ(ms(), before);
}

TEST_F(WaitTest, AKeyTypedWhileTheDoorWaitsEndsThatWait) {
    struct Ctx {
        ScriptedConsole *kb;
    } ctx{&keyboard_};
    s_.clock().advance(10);
    const uint64_t before = ms();
    s_.clock().on_idle([](void *p) { static_cast<Ctx *>(p)->kb->press(0x1E62); }, &ctx);
    EXPECT_EQ(gh_get_key(TRUE), 'b');
    EXPECT_EQ(ms(), before);
}

struct SignalCase {
    const char *name;
    int sig;
};

class SignalWaitTest : public WaitTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalWaitTest, ASignalThatArrivesBeforeThePollStillEndsIt) {
    gh::platform::install_session_signals(nullptr);
    gh::platform::install_resize_signal();
    // Raised between the waiter's last look and its poll: the pipe holds the wake-up.
    ::raise(GetParam().sig);
    const uint64_t before = ms();
    EXPECT_TRUE(wait_events());
    EXPECT_EQ(ms(), before) << GetParam().name;
    // Once taken, it does not end the next wait too.
    const uint64_t again = ms();
    wait_events();
    EXPECT_GT(ms(), again) << GetParam().name;
    gh::platform::clear_noted_signals();
    gh::platform::take_resize();
}

INSTANTIATE_TEST_SUITE_P(Host, SignalWaitTest,
                         ::testing::Values(SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGWINCH", SIGWINCH}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- a device whose carrier loss gives no event ----

// A line with modem lines but no carrier event, as the kit's own device opened with CLOCAL.
class QuietModemLine : public gh::test::FakeLine {
public:
    uint64_t carrier_check_ms() const override { return 1000; }
    void check_carrier() override { ++checks; }
    int checks = 0;
};

TEST(CarrierTick, OnlyADeviceWithoutACarrierEventIsLookedAtOnceASecond) {
    TestSession s({.baud = 0});
    gh_control.gh_inactivity = 0;
    kernel_start(s.clock().seconds());
    gh_control.baud = 38400;
    auto owned = std::make_unique<QuietModemLine>();
    QuietModemLine *modem = owned.get();
    gh::serial::set_line(std::move(owned));
    _com_ini();
    wait_events();  // the first look is due at once
    EXPECT_EQ(modem->checks, 1);
    const uint64_t before = s.clock().milliseconds();
    wait_events();
    EXPECT_EQ(s.clock().milliseconds() - before, 1000u);
    EXPECT_EQ(modem->checks, 2);
    _com_close();
    gh::serial::set_line(nullptr);

    // A line whose hang-up is an event has no such tick: the wait sleeps to the minute.
    gh::serial::set_line(std::make_unique<gh::test::FakeLine>());
    _com_ini();
    wait_events();
    EXPECT_EQ(s.clock().seconds(), kStart + 60);
    _com_close();
    gh::serial::set_line(nullptr);
}

// ---- the caller's line on a real descriptor ----

class SocketLineTest : public WaitTest {
protected:
    SocketLineTest() {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        door_ = sv[0];
        caller_ = sv[1];
        gh_control.baud = 38400;
        gh::serial::set_line(gh::serial::open_host_line(door_, door_));
        _com_ini();
    }
    ~SocketLineTest() override {
        _com_clear_outbound();
        _com_close();
        gh::serial::set_line(nullptr);
        if (caller_ >= 0) ::close(caller_);
        ::close(door_);
    }
    int door_ = -1, caller_ = -1;
};

TEST_F(SocketLineTest, AByteFromTheCallerEndsTheWaitAtOnce) {
    const uint64_t before = ms();
    ASSERT_EQ(::write(caller_, "x", 1), 1);
    EXPECT_TRUE(wait_events());
    EXPECT_EQ(ms(), before);
    EXPECT_EQ(rx_chars, 1);
    EXPECT_EQ(gh_get_key(TRUE), 'x');
}

TEST_F(SocketLineTest, NothingIsReadUntilTheWaitSaysTheLineIsReadable) {
    ASSERT_EQ(::write(caller_, "y", 1), 1);
    EXPECT_FALSE(_com_inbound());  // a ring operation does not read the line
    gh::platform::poll_events();
    EXPECT_TRUE(_com_inbound());
}

TEST_F(SocketLineTest, AHangUpEndsTheWaitAtOnceAndIsCarrierLoss) {
    ::close(caller_);
    caller_ = -1;
    const uint64_t before = ms();
    EXPECT_TRUE(wait_events());
    EXPECT_EQ(ms(), before);
    EXPECT_EQ(_com_carrier(), 0);
    // The line that hung up is out of the wait: the next one blocks until a deadline.
    wait_events();
    EXPECT_GT(ms(), before);
}

TEST_F(SocketLineTest, QueuedOutputWakesTheWaitWhenThereIsRoom) {
    int small = 4096;
    ::setsockopt(door_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // Fill the socket until it takes no more, then queue a block behind it.
    std::string chunk(1024, 'z');
    {
        gh::serial::OutputBatch batch;
        while (true) {
            _com_send_buf(reinterpret_cast<const uint8_t *>(chunk.data()), static_cast<uint16_t>(chunk.size()));
            _com_flush();
            if (tx_chars == tx_queue_size) break;
        }
    }
    ASSERT_EQ(tx_chars, tx_queue_size);
    struct Ctx {
        int fd;
        size_t drained = 0;
    } ctx{caller_};
    // While the door waits, the caller reads everything sent so far.
    s_.clock().on_idle(
        [](void *p) {
            auto *c = static_cast<Ctx *>(p);
            char buf[65536];
            ssize_t n;
            while ((n = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) c->drained += static_cast<size_t>(n);
        },
        &ctx);
    const uint64_t before = ms();
    EXPECT_TRUE(wait_events());
    EXPECT_EQ(ms(), before);
    EXPECT_GT(ctx.drained, 0u);
    EXPECT_LT(tx_chars, tx_queue_size) << "the wait handed the line what now fits";
}

}  // namespace
