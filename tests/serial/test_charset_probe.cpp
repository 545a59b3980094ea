// test_charset_probe.cpp: asking the caller's terminal whether it speaks UTF-8. Under the
// fake clock, with terminals that answer while the door waits (a libvterm terminal, a code-page
// terminal that moves a column per byte, one that never answers, one that answers in pieces
// among typing); then on a pty with the real clock, the terminal on the other side answering
// from a thread of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "gatehouse.h"
#include "platform/clock.h"
#include "serial/caller_terminal.h"
#include "serial/charset_line.h"
#include "serial/charset_probe.h"
#include "serial/host_line.h"
#include "serial/line.h"
#include "support/fake_line.h"
#include "support/vterm_screen.h"

namespace {

using gh::serial::Charset;
using gh::serial::kCharsetProbeTimeoutMs;
using gh::test::FakeLine;
using gh::test::VtScreen;

constexpr std::string_view kQuestion = "\x1B[6n\xE2\xA0\xA0\x1B[6n";

// A terminal of an 8-bit code page: every byte from 0x20 up takes a column; it reports the
// cursor for ESC [ 6 n and knows no other sequence (the tests send it none).
class CodePageTerminal {
public:
    CodePageTerminal(int row, int column) : row_(row), column_(column) {}
    std::string feed(std::string_view bytes) {
        std::string replies;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes.substr(i, 4) == "\x1B[6n") {
                replies += "\x1B[" + std::to_string(row_) + ";" + std::to_string(column_) + "R";
                i += 3;
            } else if (static_cast<uint8_t>(bytes[i]) >= 0x20) {
                ++column_;
            }
        }
        return replies;
    }

private:
    int row_;
    int column_;
};

// How the fake line's terminal answers what the door sent so far.
enum class Answer { libvterm, code_page, none, in_pieces_with_typing };

class Probe : public ::testing::Test {
protected:
    void SetUp() override {
        gh::serial::reset_caller_terminal();
        gh::platform::set_clock(&clock_);
        clock_.advance_ms(1000);
        gh_control.user_ansi = TRUE;  // the question is an ANSI request
    }
    void TearDown() override {
        gh_control.user_ansi = FALSE;
        gh::platform::set_clock(nullptr);
        gh::serial::reset_caller_terminal();
    }

    // Answers the door's question when the door first waits, as the terminal would.
    void answer_when_idle(Answer how) {
        answer_ = how;
        clock_.on_idle([](void *self) { static_cast<Probe *>(self)->answer(); }, this);
    }
    void answer() {
        const std::string sent = line_.sent();
        switch (answer_) {
        case Answer::libvterm: {
            VtScreen screen;
            screen.feed("\x1B[5;10H");
            std::string replies;
            screen.on_reply([&](std::string_view r) { replies += r; });
            screen.feed(sent);
            line_.type(replies);
            break;
        }
        case Answer::code_page:
            line_.type(CodePageTerminal(5, 10).feed(sent));
            break;
        case Answer::none:
            break;
        case Answer::in_pieces_with_typing:
            // Typing first, then the first report; the rest when the door waits again.
            line_.type("hi\x1B[5;1");
            clock_.on_idle([](void *self) {
                auto *p = static_cast<Probe *>(self);
                p->line_.type("0R\x1B[5;11Rq\x1B[A");
            }, this);
            break;
        }
    }

    gh::platform::FakeClock clock_;
    FakeLine line_;
    Answer answer_ = Answer::none;
};

TEST_F(Probe, TerminalMovingOneColumnSpeaksUtf8AndTheCharacterIsErased) {
    answer_when_idle(Answer::libvterm);
    const uint64_t start = clock_.milliseconds();
    gh::serial::CharsetProbe p = gh::serial::probe_caller_charset(line_);
    EXPECT_EQ(p.charset, Charset::utf8);
    EXPECT_EQ(p.typed, "");
    EXPECT_EQ(line_.sent(), std::string(kQuestion) + "\x1B[5;10H\x1B[K");
    EXPECT_LT(clock_.milliseconds(), start + kCharsetProbeTimeoutMs);
}

TEST_F(Probe, TerminalMovingThreeColumnsIsCp437) {
    answer_when_idle(Answer::code_page);
    gh::serial::CharsetProbe p = gh::serial::probe_caller_charset(line_);
    EXPECT_EQ(p.charset, Charset::cp437);
    EXPECT_EQ(line_.sent(), std::string(kQuestion) + "\x1B[5;10H\x1B[K");
}

TEST_F(Probe, NoAnswerIsCp437AtTheDeadlineAndNothingIsErased) {
    answer_when_idle(Answer::none);
    const uint64_t start = clock_.milliseconds();
    gh::serial::CharsetProbe p = gh::serial::probe_caller_charset(line_);
    EXPECT_EQ(p.charset, Charset::cp437);
    EXPECT_EQ(clock_.milliseconds(), start + kCharsetProbeTimeoutMs);
    EXPECT_EQ(line_.sent(), kQuestion);
    EXPECT_EQ(clock_.stalls(), 0u);
}

TEST_F(Probe, ReportsInPiecesAmongTypingKeepTheTyping) {
    answer_when_idle(Answer::in_pieces_with_typing);
    gh::serial::CharsetProbe p = gh::serial::probe_caller_charset(line_);
    EXPECT_EQ(p.charset, Charset::utf8);
    EXPECT_EQ(p.typed, "hiq\x1B[A");
}

TEST_F(Probe, OneReportOnlyIsCp437) {
    line_.type("\x1B[3;7R");
    gh::serial::CharsetProbe p = gh::serial::probe_caller_charset(line_, 200);
    EXPECT_EQ(p.charset, Charset::cp437);
    EXPECT_EQ(line_.sent(), std::string(kQuestion) + "\x1B[3;7H\x1B[K");
}

TEST_F(Probe, SomethingLikeAReportThatIsNoneIsTyping) {
    line_.type("\x1B[12;R\x1B[1;2;3R\x1Bx\x1B[99999999999999;1R");
    gh::serial::CharsetProbe p = gh::serial::probe_caller_charset(line_, 200);
    EXPECT_EQ(p.charset, Charset::cp437);
    EXPECT_EQ(p.typed, "\x1B[12;R\x1B[1;2;3R\x1Bx\x1B[99999999999999;1R");
}

TEST_F(Probe, HungUpLineIsCp437AtOnce) {
    line_.hang_up();
    const uint64_t start = clock_.milliseconds();
    EXPECT_EQ(gh::serial::probe_caller_charset(line_).charset, Charset::cp437);
    EXPECT_EQ(clock_.milliseconds(), start);
}

// wrap_charset with auto_detect asks once; what the caller typed meanwhile is its first input,
// decoded; a line opened again takes the same answer without asking.
TEST_F(Probe, AutoDetectWrapsWithTheAnswerAndAsksOnlyOnce) {
    auto fake = std::make_unique<FakeLine>();
    FakeLine *f = fake.get();
    f->type("\xC3\xA9\x1B[5;10R\x1B[5;11R");
    auto line = gh::serial::wrap_charset(std::move(fake), Charset::auto_detect);
    EXPECT_EQ(gh::serial::caller_charset(), Charset::utf8);
    EXPECT_TRUE(line->has_input());
    uint8_t buf[8];
    EXPECT_EQ(line->read(buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 0x82);
    EXPECT_FALSE(line->has_input());
    line.reset();

    auto again = std::make_unique<FakeLine>();
    FakeLine *g = again.get();
    auto second = gh::serial::wrap_charset(std::move(again), Charset::auto_detect);
    EXPECT_EQ(g->sent(), "");
    EXPECT_EQ(gh::serial::caller_charset(), Charset::utf8);
}

// A caller whose drop file says the terminal has no ANSI is not asked: the request would be
// drawn as text and the door would wait out the deadline.
TEST_F(Probe, ACallerWithoutAnsiIsNotAskedAndGetsCp437) {
    gh_control.user_ansi = FALSE;
    auto fake = std::make_unique<FakeLine>();
    FakeLine *f = fake.get();
    const uint64_t before = clock_.milliseconds();
    auto line = gh::serial::wrap_charset(std::move(fake), Charset::auto_detect);
    EXPECT_EQ(f->sent(), "");
    EXPECT_EQ(clock_.milliseconds(), before);
    EXPECT_EQ(gh::serial::caller_charset(), Charset::cp437);
}

// ---- On a pty, with the real clock ----

// The terminal side of a pty, answering from its own thread until stopped.
class PtyTerminal {
public:
    enum class Kind { libvterm, code_page, silent };
    explicit PtyTerminal(Kind kind) : kind_(kind) {
        EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        thread_ = std::thread([this] { run(); });
    }
    ~PtyTerminal() {
        stop_ = true;
        thread_.join();
        ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    int slave() const { return slave_; }

private:
    void run() {
        VtScreen screen;
        screen.feed("\x1B[3;20H");
        screen.on_reply([this](std::string_view r) { write_all(r); });
        CodePageTerminal code_page(3, 20);
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            const std::string_view got(buf, static_cast<size_t>(n));
            if (kind_ == Kind::libvterm) screen.feed(got);
            if (kind_ == Kind::code_page) write_all(code_page.feed(got));
        }
    }
    void write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }

    Kind kind_;
    int master_ = -1;
    int slave_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct PtyCase {
    PtyTerminal::Kind kind;
    Charset expected;
};

class ProbeOnPty : public ::testing::TestWithParam<PtyCase> {
protected:
    void SetUp() override {
        gh::serial::reset_caller_terminal();
        gh_control.user_ansi = TRUE;
    }
    void TearDown() override {
        gh_control.user_ansi = FALSE;
        gh::serial::reset_caller_terminal();
    }
};

TEST_P(ProbeOnPty, AnswerDecides) {
    PtyTerminal terminal(GetParam().kind);
    auto host = gh::serial::open_host_line(terminal.slave(), terminal.slave());
    ASSERT_TRUE(host);
    const uint64_t start = gh::platform::clock().milliseconds();
    auto line = gh::serial::wrap_charset(std::move(host), Charset::auto_detect);
    const uint64_t took = gh::platform::clock().milliseconds() - start;
    EXPECT_EQ(gh::serial::caller_charset(), GetParam().expected);
    if (GetParam().kind == PtyTerminal::Kind::silent) {
        EXPECT_GE(took, kCharsetProbeTimeoutMs);
    } else {
        EXPECT_LT(took, kCharsetProbeTimeoutMs);
    }
    line->close();
}

INSTANTIATE_TEST_SUITE_P(Terminals, ProbeOnPty,
                         ::testing::Values(PtyCase{PtyTerminal::Kind::libvterm, Charset::utf8},
                                           PtyCase{PtyTerminal::Kind::code_page, Charset::cp437},
                                           PtyCase{PtyTerminal::Kind::silent, Charset::cp437}),
                         [](const auto &info) {
                             switch (info.param.kind) {
                             case PtyTerminal::Kind::libvterm: return std::string("Libvterm");
                             case PtyTerminal::Kind::code_page: return std::string("CodePage");
                             default: return std::string("Silent");
                             }
                         });

}  // namespace
