// test_console_curses.cpp: the ncurses presenter on a pty inside the test process, read back
// through libvterm: redraw pacing, redrawing only what changed, the colour modes of terminals
// with 256, 8 and no colours, terminals larger and smaller than the page, and key reading.
#include "platform/console_curses.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "platform/clock.h"
#include "support/vterm_screen.h"

namespace gh::platform {
namespace {

using gh::test::VtScreen;

// A presenter on a fresh pty of the given size and terminal type, with a fake clock.
class PresenterTest : public testing::Test {
protected:
    // Each test calls this before it draws. TERM has to be set before the console opens, because
    // curses picks its terminal description from it, and the pty and the emulated screen get the
    // same size so that both agree on where a line ends. The master is made non-blocking for
    // drain().
    void open(const char *term, int rows = 25, int cols = 80) {
        ::setenv("TERM", term, 1);
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        screen_ = std::make_unique<VtScreen>(rows, cols);
        console_ = open_curses_console(slave_, slave_);
        ASSERT_NE(console_, nullptr);
        // The page begins as blanks in grey on black, so a test has to put only the cells it is
        // about.
        for (size_t i = 0; i < page_.size(); i += 2) {
            page_[i] = ' ';
            page_[i + 1] = 0x07;
        }
    }
    // The fake clock stands still until a test advances it, so redraw pacing does not depend on
    // how fast the machine is.
    void SetUp() override { set_clock(&clock_); }
    void TearDown() override {
        // The console goes first, while the slave it was opened on still exists. The clock is
        // taken out after that, because it is a member and goes away with the fixture.
        if (console_) console_->close();
        set_clock(nullptr);
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
        if (saved_term_) ::setenv("TERM", saved_term_->c_str(), 1);
        else ::unsetenv("TERM");
    }
    // Everything the presenter wrote so far (it writes before present() returns).
    std::string drain() {
        std::string got;
        char buf[4096];
        // Once the pty is empty the non-blocking read fails and ends the loop. The bytes reach the
        // emulated screen only through here, so a test must drain before it looks at a cell.
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        screen_->feed(got);
        return got;
    }
    void put(int row, int col, uint8_t ch, uint8_t attr) {
        // Each cell is a character byte followed by its attribute: row 12, column 40 is cell 1000,
        // so bytes 2000 and 2001.
        page_[static_cast<size_t>((row * 80 + col) * 2)] = ch;
        page_[static_cast<size_t>((row * 80 + col) * 2 + 1)] = attr;
    }
    // The cursor is given as column then row, the other way round from put().
    void show(bool force, int x = 0, int y = 0) { console_->present({page_.data(), x, y, true}, force); }

    // Read when the fixture is built, before open() changes the variable. An unset TERM is kept
    // apart from an empty one so that it can be unset again.
    std::optional<std::string> saved_term_ = std::getenv("TERM") ? std::optional<std::string>(std::getenv("TERM")) : std::nullopt;
    FakeClock clock_;
    int master_ = -1, slave_ = -1;
    std::unique_ptr<VtScreen> screen_;
    std::unique_ptr<Console> console_;
    std::array<uint8_t, 4000> page_{};
};

TEST_F(PresenterTest, RedrawsAtMostEveryIntervalUnlessForced) {
    open("xterm-256color");
    put(0, 0, 'A', 0x07);
    show(true);
    drain();
    EXPECT_EQ(screen_->row_text(0), "A");

    put(0, 0, 'B', 0x07);
    show(false);  // no time has passed: the change waits
    EXPECT_EQ(drain(), "");
    EXPECT_EQ(screen_->row_text(0), "A");
    clock_.advance_ticks(1);  // one tick, 55 ms: past the interval
    show(false);
    drain();
    EXPECT_EQ(screen_->row_text(0), "B");

    put(0, 0, 'C', 0x07);
    show(true);  // forced, as before a blocking wait
    drain();
    EXPECT_EQ(screen_->row_text(0), "C");

    // Forcing skips the wait for the interval but not the comparison with what is already shown.
    show(true);  // nothing changed: nothing written
    EXPECT_EQ(drain(), "");
}

TEST_F(PresenterTest, RedrawsOnlyWhatChanged) {
    open("xterm-256color");
    // Cells next to each other always hold different letters, so the full drawing cannot be
    // shortened as a run of one character. Its 2000 cells then cost at least a byte each.
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) put(r, c, static_cast<uint8_t>('a' + (r + c) % 26), 0x1E);
    show(true);
    size_t full = drain().size();
    put(12, 40, '#', 0x4F);
    show(true);
    size_t one = drain().size();
    EXPECT_GT(full, 2000u);
    EXPECT_LT(one, 64u) << "one changed cell should cost a few bytes";
    EXPECT_EQ(screen_->cell(12, 40).text, "#");
    EXPECT_EQ(screen_->cell(12, 40).pc_attribute(), 0x4F);
    // The neighbour keeps its own attribute, so the new colours were not left switched on past the
    // changed cell.
    EXPECT_EQ(screen_->cell(12, 41).pc_attribute(), 0x1E);
}

struct ColourCase {
    const char *term;
    uint8_t attr;
    int fg, bg;  // as libvterm reports them (PC numbers; -1 default)
    bool bold, blink, reverse;
};

TEST_F(PresenterTest, ColoursBy256ColourTerminal) {
    open("xterm-256color");
    // The low four bits are the foreground, the next three the background and the top bit
    // blinking: 0x8C is foreground 12 on 0 with blink, and 0x4E is 14 on 4.
    const ColourCase cases[] = {
        {"", 0x07, 7, 0, false, false, false}, {"", 0x1F, 15, 1, false, false, false},
        {"", 0x4E, 14, 4, false, false, false}, {"", 0x70, 0, 7, false, false, false},
        {"", 0x8C, 12, 0, false, true, false},  {"", 0x08, 8, 0, false, false, false},
        {"", 0x26, 6, 2, false, false, false},  {"", 0x53, 3, 5, false, false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) put(1, static_cast<int>(i), 'x', cases[i].attr);
    show(true);
    drain();
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto cell = screen_->cell(1, static_cast<int>(i));
        EXPECT_EQ(cell.fg, cases[i].fg) << "attribute " << int(cases[i].attr);
        EXPECT_EQ(cell.bg, cases[i].bg) << "attribute " << int(cases[i].attr);
        EXPECT_EQ(cell.blink, cases[i].blink) << "attribute " << int(cases[i].attr);
        // Putting the parts together again must give the byte that was drawn.
        EXPECT_EQ(cell.pc_attribute(), cases[i].attr);
    }
}

TEST_F(PresenterTest, ColoursByEightColourTerminal) {
    open("xterm");  // 8 colours, 64 pairs: bright is bold, grey on black is the default pair
    const uint8_t attrs[] = {0x07, 0x1F, 0x4E, 0x70, 0x8C, 0x0F};
    for (size_t i = 0; i < std::size(attrs); ++i) put(1, static_cast<int>(i), 'x', attrs[i]);
    show(true);
    drain();
    for (size_t i = 0; i < std::size(attrs); ++i)
        EXPECT_EQ(screen_->cell(1, static_cast<int>(i)).pc_attribute(), attrs[i]) << "attribute " << int(attrs[i]);
    // Cell 1 is 0x1F, whose foreground 15 does not fit in eight colours, so it is drawn as colour
    // 7 with bold.
    EXPECT_TRUE(screen_->cell(1, 1).bold);
    EXPECT_EQ(screen_->cell(1, 1).fg, 7);
}

TEST_F(PresenterTest, NoColoursGivesBoldAndReverse) {
    open("vt100");
    // Without colours the bright bit of 0x0F is left as bold and the dark-on-light 0x70 as
    // reverse, while ordinary 0x07 has neither.
    put(1, 0, 'x', 0x0F);
    put(1, 1, 'x', 0x70);
    put(1, 2, 'x', 0x07);
    show(true);
    drain();
    EXPECT_TRUE(screen_->cell(1, 0).bold);
    EXPECT_TRUE(screen_->cell(1, 1).reverse);
    EXPECT_FALSE(screen_->cell(1, 2).bold || screen_->cell(1, 2).reverse);
}

TEST_F(PresenterTest, ALargerTerminalShowsThePageTopLeft) {
    open("xterm-256color", 30, 100);
    // Letters in three corners of the page and the cursor in the fourth corner's cell show that
    // nothing is centred or stretched. Column 80 and row 25 are the first outside the page and
    // stay blank.
    put(0, 79, 'R', 0x07);
    put(24, 0, 'B', 0x07);
    put(24, 79, 'E', 0x07);
    show(true, 79, 24);
    drain();
    EXPECT_EQ(screen_->cell(0, 79).text, "R");
    EXPECT_EQ(screen_->cell(0, 80).text, " ");
    EXPECT_EQ(screen_->cell(24, 0).text, "B");
    EXPECT_EQ(screen_->cell(24, 79).text, "E");
    EXPECT_EQ(screen_->row_text(25), "");
    EXPECT_EQ(screen_->cursor_row(), 24);
    EXPECT_EQ(screen_->cursor_col(), 79);
}

TEST_F(PresenterTest, ASmallerTerminalShowsWhatFits) {
    open("xterm-256color", 10, 40);
    // Column 39 is the last that fits. The X behind it must be dropped and not wrapped onto the
    // next row, and the Y in row 20 lies below the terminal's ten rows.
    put(0, 39, 'R', 0x07);
    put(0, 40, 'X', 0x07);
    put(9, 0, 'B', 0x07);
    put(20, 0, 'Y', 0x07);
    show(true, 60, 20);  // the cursor lies outside what fits: hidden
    drain();
    EXPECT_EQ(screen_->row_text(0), std::string(39, ' ') + "R");
    EXPECT_EQ(screen_->cell(9, 0).text, "B");
    EXPECT_FALSE(screen_->cursor_visible());
}

TEST_F(PresenterTest, CursorFollowsTheImage) {
    open("xterm-256color");
    show(true, 10, 5);
    drain();
    EXPECT_EQ(screen_->cursor_row(), 5);
    EXPECT_EQ(screen_->cursor_col(), 10);
    EXPECT_TRUE(screen_->cursor_visible());
    // show() passes a visible cursor each time, so hiding it takes a direct call. The page and
    // position are unchanged, so visibility alone must be enough to cause a redraw.
    console_->present({page_.data(), 10, 5, false}, true);
    drain();
    EXPECT_FALSE(screen_->cursor_visible());
}

TEST_F(PresenterTest, ReadsKeysWithoutWaiting) {
    open("xterm-256color");
    show(true);
    drain();
    EXPECT_EQ(console_->read_key(), -1);
    // The letter h is no hexadecimal digit, so the escape ends at 1b. The bytes are a, then ESC h
    // for Alt-H, then F10 in the terminal's own form and Enter.
    std::string keys = "a\x1bh";
    keys.append(screen_->function_key_bytes(10)).append("\r");
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // Nothing is read until the wait has seen the terminal readable: a read_key() in between
    // costs no system call.
    EXPECT_EQ(console_->read_key(), -1);
    EXPECT_FALSE(console_->input_pending());
    console_->note_readable();
    EXPECT_TRUE(console_->input_pending());
    // Keys come back with the PC scan code in the high byte and the character in the low one:
    // 0x1E61 is the a key with 0x61. Alt-H and F10 have no character, so their low byte is 0.
    EXPECT_EQ(console_->read_key(), 0x1E61);
    EXPECT_EQ(console_->read_key(), 0x2300);
    EXPECT_EQ(console_->read_key(), 0x4400);
    EXPECT_EQ(console_->read_key(), 0x1C0D);
    EXPECT_EQ(console_->read_key(), -1);
    EXPECT_GE(console_->poll_fd(), 0);
}

TEST_F(PresenterTest, ClosedConsoleDoesNothing) {
    open("xterm-256color");
    console_->close();
    // A descriptor of -1 can still be handed to poll(), which passes over negative entries.
    EXPECT_EQ(console_->poll_fd(), -1);
    EXPECT_EQ(console_->read_key(), -1);
    show(true);
    console_->bell();
    // TearDown closes the console once more after this, so closing has to stay repeatable.
    console_->close();  // twice is harmless
    drain();
    EXPECT_EQ(screen_->row_text(0), "");
}

TEST(PresenterOpenTest, RefusesWhatIsNotATerminal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(open_curses_console(fds[0], fds[1]), nullptr);
    // Handed over, the descriptors are closed even when the presenter cannot open.
    EXPECT_EQ(open_curses_console(fds[0], fds[1], true), nullptr);
    // fcntl fails on a descriptor that is no longer open, which shows that both ends are gone, and
    // the test has nothing left to close.
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(::fcntl(fds[1], F_GETFD), -1);
}

}  // namespace
}  // namespace gh::platform
