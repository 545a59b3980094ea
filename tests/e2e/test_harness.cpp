// test_harness.cpp: the end-to-end harness itself, and the console presenter through it.
//
// harness_child_echo proves the set-ups (which pty is stdin, stdout, stderr and /dev/tty),
// typing, waiting and exit codes; harness_child_console proves glyphs, colours, the cursor
// and key decoding of the ncurses presenter on a real pty, read back through libvterm.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <termios.h>

#include <cstdlib>

#include "support/pty_harness.h"
#include "platform/cp437.h"

namespace gh::test {
namespace {

using namespace std::chrono_literals;

// Puts the child's path first in argv and the test's arguments after it. A test that needs an
// environment, another directory or captured stderr sets these on the returned value before it
// builds a PtySession, because the constructor starts the program.
PtyOptions echo_options(PtySetup setup, std::vector<std::string> args = {}) {
    PtyOptions o;
    o.argv = {build_path("tests/e2e/harness_child_echo")};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.setup = setup;
    return o;
}

// The mode is the child's first argument and further words follow it: "local" with {"crash"} gives
// an argv of three entries.
PtyOptions console_options(PtySetup setup, const char *mode, std::vector<std::string> more = {}) {
    PtyOptions o;
    o.argv = {build_path("tests/e2e/harness_child_console"), mode};
    o.argv.insert(o.argv.end(), more.begin(), more.end());
    o.setup = setup;
    return o;
}

// ---- libvterm screen on its own ----

TEST(VtScreenTest, TextCursorAndColours) {
    VtScreen vt;
    // The final 3;5H counts from 1 while the screen's getters count from 0, hence row 2 and column
    // 4 below.
    vt.feed("\x1b[1;37;44mHi\x1b[0m there   \r\n\x1b[91mred\x1b[5;32;41mX\x1b[0m\x1b[3;5H");
    // Three blanks were fed after "there"; the row's text drops trailing blanks, so comparisons
    // here need no padding.
    EXPECT_EQ(vt.row_text(0), "Hi there");
    EXPECT_EQ(vt.row_text(1), "redX");
    // The attribute packs flashing in bit 7, the background in bits 4 to 6 and the foreground in
    // bits 0 to 3. Blue is 4 in the escape sequence but 1 in PC order, so the value is 1 << 4,
    // plus 7 for white, plus 8 for bold: 0x1F.
    EXPECT_EQ(vt.cell(0, 0).pc_attribute(), 0x1F);  // bright white on blue
    // Bold stays a flag of its own and does not change fg; the 8 is added when the attribute is
    // composed.
    EXPECT_EQ(vt.cell(0, 0).fg, 7);
    EXPECT_TRUE(vt.cell(0, 0).bold);
    EXPECT_EQ(vt.cell(0, 0).bg, 1);
    EXPECT_EQ(vt.cell(0, 3).fg, -1);                // default colours after the reset
    EXPECT_EQ(vt.cell(0, 3).pc_attribute(), 0x07);
    // Code 91 selects a bright colour directly, without bold: red is 4 in PC order, and 4 + 8 =
    // 12.
    EXPECT_EQ(vt.cell(1, 0).fg, 12);                // bright red by index
    EXPECT_EQ(vt.cell(1, 3).pc_attribute(), 0x80 | 0x42);  // flashing green on red
    EXPECT_EQ(vt.cursor_row(), 2);
    EXPECT_EQ(vt.cursor_col(), 4);
    std::string text = vt.text();
    // Blank rows count too, so 25 line ends mean that text() has one line for each row of the
    // screen.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
    EXPECT_EQ(text.substr(0, 14), "Hi there\nredX\n");
}

TEST(VtScreenTest, Utf8GlyphsAndRawBytes) {
    VtScreen vt;
    vt.feed("\xE2\x98\xBA\xE2\x95\x94");  // ☺╔
    EXPECT_EQ(vt.cell(0, 0).text, "\u263A");
    EXPECT_EQ(vt.cell(0, 0).ch, U'\u263A');
    EXPECT_EQ(vt.row_text(0), "\u263A\u2554");
    // 0xC9 followed by 0x16 is not valid UTF-8, so these bytes test that raw() keeps what was fed
    // rather than what was decoded. The glyph checks come first because this feed may change the
    // screen.
    vt.feed("\x0c\xC9\x16\x01");          // form feed, a CP437 byte, an AVATAR code
    EXPECT_EQ(vt.raw(), "\xE2\x98\xBA\xE2\x95\x94\x0c\xC9\x16\x01");
}

TEST(VtScreenTest, CursorVisibilityBellAndReplies) {
    VtScreen vt;
    std::string replies;
    // The handler has to be in place before the query is fed, since the answer is expected as soon
    // as feed() returns.
    vt.on_reply([&](std::string_view r) { replies += r; });
    EXPECT_TRUE(vt.cursor_visible());
    // Hides the cursor, rings the bell, moves to row 5 and column 10, then asks for the cursor's
    // position. The report uses the same 1-based numbers as the move, so it reads 5;10 and not
    // 4;9.
    vt.feed("\x1b[?25l\a\x1b[5;10H\x1b[6n");
    EXPECT_FALSE(vt.cursor_visible());
    EXPECT_EQ(vt.bells(), 1);
    EXPECT_EQ(replies, "\x1b[5;10R");
}

// Key bytes depend on the modes the program has set on the emulator, so the same key is asked for
// before and after a mode change. A test must let the program set up its terminal before it
// presses cursor keys.
TEST(VtScreenTest, KeysFollowTheTerminalsModes) {
    VtScreen vt;
    EXPECT_EQ(vt.key_bytes(Key::enter), "\r");
    EXPECT_EQ(vt.key_bytes(Key::backspace), "\x7f");
    EXPECT_EQ(vt.key_bytes(Key::up), "\x1b[A");
    EXPECT_EQ(vt.function_key_bytes(1), "\x1bOP");
    EXPECT_EQ(vt.function_key_bytes(9), "\x1b[20~");
    EXPECT_EQ(vt.function_key_bytes(10), "\x1b[21~");
    EXPECT_EQ(vt.alt_bytes('h'), "\x1bh");
    vt.feed("\x1b[?1h");  // application cursor keys, as ncurses asks for
    EXPECT_EQ(vt.key_bytes(Key::up), "\x1bOA");
    EXPECT_EQ(vt.key_bytes(Key::left), "\x1bOD");
}

// ---- the harness with the echo program ----

TEST(PtyHarnessTest, LocalSetUpIsOnePtyForEverything) {
    ::setenv("LINES", "99", 1);  // must not reach the child: ncurses would believe it
    // Set before the session is built so that the child could inherit it; the ENV row below then
    // shows it as unset. It is removed again once the child has started, to keep it out of later
    // tests.
    auto opt = echo_options(PtySetup::local, {"one", "two words"});
    opt.env = {{"GH_ECHO_VAR", "hello"}};
    opt.cwd = "/tmp";
    PtySession s(opt);
    ::unsetenv("LINES");
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text(Term::caller, "READY"));
    VtScreen &screen = s.screen(Term::sysop);  // the same pty
    EXPECT_EQ(screen.row_text(0), "ARGS: one two words");
    EXPECT_EQ(screen.row_text(1), "VAR: hello");
    EXPECT_EQ(screen.row_text(2), "ENV: TERM=xterm-256color LC_ALL=C.UTF-8 LINES=(unset)");
    EXPECT_EQ(screen.row_text(3), "CWD: /tmp");
    EXPECT_EQ(screen.row_text(4), "TTY: stdin=1 ctty=1");
    EXPECT_EQ(screen.row_text(5), "CONSOLE HERE");
    EXPECT_EQ(screen.row_text(6), "STDERR HERE");
    // The screen cannot show how a line ended, so the line end is checked in the raw bytes from
    // the pty.
    EXPECT_NE(s.raw(Term::caller).find("READY\r\n"), std::string::npos);

    s.type(Term::caller, "ab");
    // The child prints the bytes it reads in hex: a is 61 and b is 62.
    EXPECT_TRUE(s.wait_for_text(Term::caller, "GOT: 61 62"));
    s.press_enter(Term::caller);
    // Enter arrives as 0D, not 0A, so the child's terminal does not translate it. The last
    // argument is a 0-based row: READY is on row 7, the first GOT line on row 8, this one on row
    // 9.
    EXPECT_TRUE(s.wait_for_text(Term::caller, "GOT: 0D", 5s, 9));
    s.type(Term::caller, "q");
    EXPECT_EQ(s.wait_exit(), 7);
    EXPECT_FALSE(s.running());
}

TEST(PtyHarnessTest, RemoteSetUpPutsTheConsoleOnTheControllingTerminal) {
    PtySession s(echo_options(PtySetup::remote));
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text(Term::caller, "READY"));
    EXPECT_TRUE(s.wait_for_text(Term::caller, "TTY: stdin=1 ctty=1"));
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "CONSOLE HERE"));
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "STDERR HERE"));
    // Looked for after the text has appeared on the sysop's terminal, so its absence here does not
    // just mean that it has yet to be written.
    EXPECT_EQ(s.screen(Term::caller).text().find("CONSOLE HERE"), std::string::npos);

    s.type(Term::sysop, "x");  // the sysop's keys never reach the caller's line
    s.type(Term::caller, "q");
    EXPECT_EQ(s.wait_exit(), 7);
    // The q shows as 71, while an x that had crossed over would show as 78. Both checks wait for
    // the exit, when the child has no more output to add.
    EXPECT_NE(s.screen(Term::caller).text().find("GOT: 71"), std::string::npos);
    EXPECT_EQ(s.screen(Term::caller).text().find("78"), std::string::npos);
}

TEST(PtyHarnessTest, RemoteWithoutConsoleHasNoControllingTerminal) {
    auto opt = echo_options(PtySetup::remote_no_console);
    // This set-up has no sysop's terminal for stderr to appear on, so the harness collects it as
    // text instead.
    opt.capture_stderr = true;
    PtySession s(opt);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text(Term::caller, "READY"));
    EXPECT_TRUE(s.wait_for_text(Term::caller, "TTY: stdin=1 ctty=0"));
    EXPECT_TRUE(s.wait_until([&] { return s.stderr_text().find("STDERR HERE") != std::string::npos; },
                             "stderr"));
    EXPECT_FALSE(s.wait_for_text(Term::sysop, "anything", 10ms));
    s.type(Term::caller, "q");
    EXPECT_EQ(s.wait_exit(), 7);
}

TEST(PtyHarnessTest, OwnDeviceSetUpNamesTheLineInTheEnvironment) {
    auto opt = echo_options(PtySetup::own_device);
    // Names the variable in which the harness passes the path of the caller's line; the child
    // prints that same variable on its VAR row.
    opt.line_device_env = "GH_ECHO_VAR";
    PtySession s(opt);
    ASSERT_TRUE(s.started()) << s.error();
    // Must hold before the next wait: with an empty name that wait would be content with a bare
    // "VAR: ".
    ASSERT_FALSE(s.line_device().empty());
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "VAR: " + s.line_device()));
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "CONSOLE HERE"));
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(), 7);
}

TEST(PtyHarnessTest, HangingUpTheLineEndsTheProgram) {
    PtySession s(echo_options(PtySetup::remote));
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text(Term::caller, "READY"));
    s.hang_up(Term::caller);
    // 9 differs from the 7 that q gives, so the child noticed the hang-up and left by its own
    // path.
    EXPECT_EQ(s.wait_exit(), 9);
}

TEST(PtyHarnessTest, ExitCodes) {
    // 0 and 255 are the ends of the range an exit status can carry.
    for (int code : {0, 1, 42, 255}) {
        PtySession s(echo_options(PtySetup::local, {"--exit", std::to_string(code)}));
        ASSERT_TRUE(s.started()) << s.error();
        EXPECT_EQ(s.wait_exit(), code);
    }
}

TEST(PtyHarnessTest, FailuresAreReportedClearly) {
    PtyOptions nothing;
    nothing.argv = {"/nonexistent/program"};
    PtySession missing(nothing);
    // A program that cannot be executed is reported by started() and error(), not as an exit code
    // that could be mistaken for the program's own.
    EXPECT_FALSE(missing.started());
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

    PtySession s(echo_options(PtySetup::local));
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text(Term::caller, "READY"));
    // The wait returns a result with a message instead of failing the test itself, so a timeout
    // can be examined here.
    auto waited = s.wait_for_text(Term::caller, "never shown", 50ms);
    EXPECT_FALSE(waited);
    EXPECT_NE(std::string(waited.message()).find("timed out"), std::string::npos);
    // The message contains the screen with numbered rows; READY stands on row 7, below the child's
    // seven opening lines.
    EXPECT_NE(std::string(waited.message()).find(" 7|READY"), std::string::npos) << waited.message();
    EXPECT_FALSE(s.wait_for_text(Term::caller, "READY", 50ms, 0));  // on another row

    // The child is still waiting for a key, so wait_end() runs out of time and records a test
    // failure. The macro catches that failure and checks its text, so this test passes.
    EXPECT_NONFATAL_FAILURE(s.wait_end(100ms), "did not end within 100 ms and was killed");
    EXPECT_FALSE(s.running());
}

TEST(PtyHarnessTest, WaitingForTextAfterTheProgramEndedFailsAtOnce) {
    PtySession s(echo_options(PtySetup::local, {"--exit", "5"}));
    ASSERT_TRUE(s.started()) << s.error();
    EXPECT_EQ(s.wait_exit(), 5);
    // The long limit makes the cause plain: the message must name the program's end, where a wait
    // that ran its full time would report a timeout.
    auto waited = s.wait_for_text(Term::caller, "never", 60s);
    EXPECT_FALSE(waited);
    EXPECT_NE(std::string(waited.message()).find("ended (exit code 5)"), std::string::npos);
}

// ---- the console presenter through the harness ----

// Checks the known page of harness_child_console on a screen.
void expect_known_page(VtScreen &screen) {
    EXPECT_EQ(screen.row_text(0), "Gatehouse harness");
    EXPECT_EQ(screen.cell(0, 0).pc_attribute(), 0x1F);   // bright white on blue
    EXPECT_EQ(screen.cell(0, 16).pc_attribute(), 0x1F);
    // The title has 17 characters in columns 0 to 16, so column 17 is the first cell that must
    // have the default colours again.
    EXPECT_EQ(screen.cell(0, 17).pc_attribute(), 0x07);
    EXPECT_EQ(screen.cell(2, 5).text, "\u2554");         // ╔ from 0xC9
    EXPECT_EQ(screen.cell(2, 6).text, "\u2550");         // ═ from 0xCD
    EXPECT_EQ(screen.cell(2, 7).text, "\u2557");         // ╗ from 0xBB
    EXPECT_EQ(screen.cell(2, 9).text, "\u263A");         // ☺ from 0x01
    EXPECT_EQ(screen.cell(2, 9).pc_attribute(), 0x0E);   // yellow
    EXPECT_EQ(screen.cell(3, 5).text, "b");
    EXPECT_EQ(screen.cell(3, 5).pc_attribute(), 0x8C);   // flashing bright red
    // The 256 bytes fill rows 4 to 7, 64 to a row: byte 0xC9 is 201, so it is on row 4 + 3 = 7 in
    // column 9. The expected glyph comes from the platform's own table, so the loop checks the way
    // to the screen; the literal glyphs above check table entries independently.
    for (int b = 0; b < 256; ++b) {
        std::string glyph;
        gh::platform::cp437_append_utf8(glyph, static_cast<uint8_t>(b));
        EXPECT_EQ(screen.cell(4 + b / 64, b % 64).text, glyph) << "CP437 byte " << b;
    }
    EXPECT_EQ(screen.cursor_row(), 12);
    EXPECT_EQ(screen.cursor_col(), 20);
    EXPECT_TRUE(screen.cursor_visible());
}

TEST(ConsolePresenterTest, LocalPageGlyphsColoursCursorAndKeys) {
    PtySession s(console_options(PtySetup::local, "local"));
    ASSERT_TRUE(s.started()) << s.error();
    // expect_known_page() reads the screen at once without waiting, so the KEYS row below the
    // glyph rows is awaited first.
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "KEYS:", 10s, 10));
    EXPECT_TRUE(s.screen(Term::sysop).alt_screen());
    expect_known_page(s.screen(Term::sysop));

    s.press_f(Term::sysop, 9);
    // Keys are shown as PC key words, scan code in the high byte and character in the low byte. F9
    // has no character, so it is 4300; Enter is 1C0D and a is 1E61.
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "KEYS: 4300", 10s, 10));
    s.press_alt(Term::sysop, 'h');
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "KEYS: 4300 2300", 10s, 10));
    s.press(Term::sysop, Key::up);
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "KEYS: 4300 2300 4800", 10s, 10));
    // Three keys go out without a wait between them, so the row also proves that they are decoded
    // separately and in order.
    s.press_f(Term::sysop, 1);
    s.press_enter(Term::sysop);
    s.type(Term::sysop, "a");
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "4800 3B00 1C0D 1E61", 10s, 10));
    s.press(Term::sysop, Key::escape);  // a lone ESC is ESC once the escape delay has passed
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "1E61 011B", 10s, 10));
    // Redrawing the KEYS row must leave the cursor where the page had put it.
    EXPECT_EQ(s.screen(Term::sysop).cursor_row(), 12);

    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(), 3);
    // The terminal is as it was: main screen, the modes of before.
    EXPECT_FALSE(s.screen(Term::sysop).alt_screen());
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "AFTER THE CONSOLE restored=1"));
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "BEFORE THE CONSOLE"));
}

TEST(ConsolePresenterTest, ALocaleWithoutTheGlyphsGetsAsciiStandIns) {
    auto opt = console_options(PtySetup::local, "local");
    // Replaces the UTF-8 locale that the harness gives a child by default. LC_ALL takes precedence
    // over LANG.
    opt.env = {{"LC_ALL", "C"}, {"LANG", "C"}};
    PtySession s(opt);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "KEYS:", 10s, 10));
    VtScreen &screen = s.screen(Term::sysop);
    EXPECT_EQ(screen.row_text(2), "     +=+ o");  // box corner, double line, corner, face
    EXPECT_EQ(screen.cell(2, 9).pc_attribute(), 0x0E);
    EXPECT_EQ(screen.row_text(4).substr(32, 32), " !\"#$%&'()*+,-./0123456789:;<=>?");
    // Bytes 64 to 127; the last one, 127, is a glyph outside ASCII and appears as a second ^.
    EXPECT_EQ(screen.row_text(5), "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^");
    for (int col = 0; col < 64; ++col)
        EXPECT_LT(static_cast<unsigned char>(screen.cell(7, col).text[0]), 0x80) << "byte " << 192 + col;
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(), 3);
}

TEST(ConsolePresenterTest, HostLineShowsTheConsoleOnTheControllingTerminalOnly) {
    PtySession s(console_options(PtySetup::remote, "host_line"));
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text(Term::caller, "CONSOLE: presenter"));
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "KEYS:", 10s, 10));
    expect_known_page(s.screen(Term::sysop));
    EXPECT_EQ(s.screen(Term::caller).text().find("Gatehouse"), std::string::npos);

    s.type(Term::caller, "x");  // the caller's keys are line input, never console keys
    EXPECT_TRUE(s.wait_for_text(Term::caller, "LINE: 78"));
    s.press_alt(Term::sysop, 'c');
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "KEYS: 2E00", 10s, 10));
    // The whole row is compared, so a caller's x that had reached the console would show as an
    // extra key word.
    EXPECT_EQ(s.screen(Term::sysop).row_text(10), "KEYS: 2E00");

    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(), 3);
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "AFTER THE CONSOLE restored=1"));
}

TEST(ConsolePresenterTest, OwnDeviceUsesStandardInputAndOutput) {
    PtySession s(console_options(PtySetup::own_device, "own_device"));
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Gatehouse harness", 10s, 0));
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(), 3);
}

TEST(ConsolePresenterTest, HeadlessWhereNoTerminalMayBeTheConsole) {
    struct Case {
        const char *what;
        PtySetup setup;
        const char *mode;
        std::vector<std::pair<std::string, std::string>> env;
    };
    const Case cases[] = {
        {"no controlling terminal", PtySetup::remote_no_console, "host_line", {}},
        {"the controlling terminal is the caller's line", PtySetup::local, "host_line", {}},
        {"an unknown terminal type", PtySetup::local, "local", {{"TERM", "no-such-terminal"}}},
        {"a terminal without cursor addressing", PtySetup::local, "local", {{"TERM", "dumb"}}},
    };
    // In the local set-up both terminals are the same pty, so the caller's screen serves for every
    // case. The trace names the case, since the checks share their line numbers.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto opt = console_options(c.setup, c.mode);
        opt.env = c.env;
        PtySession s(opt);
        ASSERT_TRUE(s.started()) << s.error();
        EXPECT_TRUE(s.wait_for_text(Term::caller, "CONSOLE: headless"));
        s.type(Term::caller, "q");
        EXPECT_EQ(s.wait_exit(), 3);
        EXPECT_EQ(s.screen(Term::caller).text().find("Gatehouse"), std::string::npos);
    }
}

TEST(ConsolePresenterTest, StepsAsideForAShellAndComesBack) {
    PtySession s(console_options(PtySetup::local, "local"));
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "KEYS:", 10s, 10));
    s.type(Term::sysop, "s");
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "IN SHELL"));
    EXPECT_FALSE(s.screen(Term::sysop).alt_screen());
    auto shell_modes = s.modes(Term::sysop);
    ASSERT_TRUE(shell_modes);
    EXPECT_TRUE(shell_modes->c_lflag & ICANON) << "the shell gets a cooked terminal";
    // The terminal is cooked now, so the x is handed over only once the line is ended.
    s.type(Term::sysop, "x\r");
    ASSERT_TRUE(s.wait_until([&] { return s.screen(Term::sysop).alt_screen(); }, "the presenter's return"));
    // The alternate screen comes back before the page is painted again, so the title and the KEYS
    // row are awaited before the full check. 1F73 is the s that opened the shell.
    ASSERT_TRUE(s.wait_for_text(Term::sysop, "Gatehouse harness", 10s, 0));
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "KEYS: 1F73", 10s, 10));
    expect_known_page(s.screen(Term::sysop));
    s.type(Term::sysop, "q");
    EXPECT_EQ(s.wait_exit(), 3);
}

TEST(ConsolePresenterTest, ACrashGivesTheTerminalBack) {
    PtySession s(console_options(PtySetup::local, "local", {"crash"}));
    ASSERT_TRUE(s.started()) << s.error();
    // wait_end() tells a signal from an exit, which a plain exit code could not. The crash must
    // still be seen as SIGABRT after the terminal has been restored.
    auto end = s.wait_end();
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->exited);
    EXPECT_EQ(end->signal, SIGABRT);
    EXPECT_FALSE(s.screen(Term::sysop).alt_screen());
    // The pty outlives the child, so its modes can still be read. Canonical input and echo are
    // what a shell needs to be usable afterwards.
    auto modes = s.modes(Term::sysop);
    ASSERT_TRUE(modes);
    EXPECT_TRUE(modes->c_lflag & ICANON);
    EXPECT_TRUE(modes->c_lflag & ECHO);
    EXPECT_TRUE(s.screen(Term::sysop).cursor_visible());
}

}  // namespace
}  // namespace gh::test
