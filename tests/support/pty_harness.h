// pty_harness.h: runs a program on pseudo-terminals and shows the tests what its terminals
// show.
//
// Usage:
//
//   using namespace gh::test;
//   using namespace std::chrono_literals;
//   PtyOptions opt;
//   opt.argv = {build_path("door/tour")};       // argv[0] is the program's path
//   opt.setup = PtySetup::remote;                  // caller on stdin/stdout, sysop on /dev/tty
//   opt.env = {{"GH_SOMETHING", "1"}};          // added to the inherited environment
//   opt.cwd = work_dir;                         // empty: the test's working directory
//   PtySession s(opt);
//   ASSERT_TRUE(s.started()) << s.error();
//   ASSERT_TRUE(s.wait_for_text(Term::caller, "Continue?"));      // anywhere on the screen
//   ASSERT_TRUE(s.wait_for_text(Term::sysop, "Tourguide", 5s, 24)); // on row 24 (0-based)
//   EXPECT_EQ(s.screen(Term::caller).cell(0, 0).pc_attribute(), 0x1F);
//   s.type(Term::caller, "3");
//   s.press_enter(Term::caller);                // "\r"
//   s.press_alt(Term::sysop, 'h');              // ESC h
//   s.press_f(Term::sysop, 9);                  // as the terminal encodes F9 in its mode
//   s.press(Term::sysop, Key::up);
//   EXPECT_NE(s.raw(Term::caller).find("\x0c"), std::string::npos);  // exact bytes received
//   EXPECT_EQ(s.wait_exit(5s), 2);              // exit code; kills and fails on timeout
//
// Set-ups (every pty is 80x25; the child runs in a session of its own, with TERM=xterm-256color,
// LANG=LC_ALL=C.UTF-8, LINES, COLUMNS, RA, QUICK, PCB, BBS and TASK removed, core dumps off):
//   local:             one pty is stdin, stdout, stderr and the controlling terminal: the
//                      sysop's console and the only screen. Term::caller and Term::sysop are
//                      both that pty.
//   remote:            the caller's line pty is stdin and stdout; a second pty is the
//                      controlling terminal (/dev/tty, the sysop's console) and stderr.
//   remote_no_console: the caller's line pty on stdin, stdout and stderr; no controlling
//                      terminal at all. Term::sysop is not there.
//   own_device:        the sysop's pty is stdin, stdout, stderr and the controlling terminal;
//                      the caller's line pty is not inherited: its path is put in the
//                      environment variable line_device_env (GH_COM1) for the kit to open.
//   socket:            the caller's line is a stream socket pair, the program's end inherited
//                      as descriptor socket_fd (5 unless set; at least 3); stdin and stdout are
//                      /dev/null; the sysop's pty is the controlling terminal and stderr (a
//                      host's socket mode).
//   connect_back:      the harness listens on an ephemeral port of 127.0.0.1 and puts its
//                      number wherever "{port}" appears in argv; the caller's line is the first
//                      connection the program makes (taken while the harness waits); a pty is
//                      stdin, stdout, stderr and the controlling terminal, shown as
//                      Term::sysop (the pty of a host's socket mode, whose output nobody reads).
// On a socket the caller's terminal is the test's end of the connection: typing sends on it,
// hang_up() closes it, and the program closing its end is seen as the end of the stream.
// caller_istrip starts the caller's pty with ISTRIP as well as its cooked defaults, as glibc's
// defaults hand a door its pty.
// caller_filter (socket and connect_back only): every piece the program writes on the caller's
// line passes through it before the caller's screen and raw() see it, and what it puts in
// reply is sent back on the line at once (a telnet client's side of the conversation). Unset,
// the bytes reach the screen as they came.
// capture_stderr sends stderr to a pipe instead (stderr_text()). Unless the test's own
// environment sets LSAN_OPTIONS, the child gets tests/support/lsan.supp (known leaks of
// ncurses) as its leak suppressions.
//
// Every wait is poll()-based and bounded by its timeout; nothing sleeps. The child's output
// is read while waiting, so a child never stalls on a full pty. The caller's terminal answers
// queries (cursor position, device attributes) as a real terminal does unless
// answer_queries is false. Failures come back as testing::AssertionResult with both screens
// dumped, so EXPECT_TRUE / ASSERT_TRUE print what was on them.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vterm_screen.h"

namespace gh::test {

enum class PtySetup { local, remote, remote_no_console, own_device, socket, connect_back };
enum class Term { caller, sysop };

inline constexpr std::chrono::milliseconds kDefaultWait{10000};

struct PtyOptions {
    std::vector<std::string> argv;                            // argv[0]: path of the program
    std::vector<std::pair<std::string, std::string>> env;     // set in the child's environment
    std::vector<std::string> unset_env;                       // removed besides the defaults
    std::string cwd;                                          // empty: the test's own
    PtySetup setup = PtySetup::local;
    std::string line_device_env = "GH_COM1";                  // own_device only
    bool answer_queries = true;
    bool capture_stderr = false;
    int socket_fd = 5;             // socket only
    bool caller_istrip = false;    // remote set-ups on a pty
    std::function<std::string(std::string_view received, std::string &reply)> caller_filter;
};

struct ExitStatus {
    bool exited = false;  // exited normally with code; else killed by signal
    int code = -1;
    int signal = 0;
};

// ${GH_BUILD}/relative: programs built beside the tests. Without GH_BUILD, the build folder
// is found from the test executable's place (<build>/tests/<folder>/<test>).
std::string build_path(std::string_view relative);
// ${GH_FIXTURES}/relative; without GH_FIXTURES, tests/fixtures of the source tree.
std::string fixture_path(std::string_view relative);

class PtySession {
public:
    explicit PtySession(PtyOptions options);
    ~PtySession();  // kills a child still running
    PtySession(const PtySession &) = delete;
    PtySession &operator=(const PtySession &) = delete;

    bool started() const { return pid_ > 0; }
    const std::string &error() const { return error_; }
    pid_t pid() const { return pid_; }

    // The terminal's screen, up to date with everything received so far.
    VtScreen &screen(Term t);
    // Every byte the program wrote to that terminal.
    const std::string &raw(Term t);
    // What the program wrote to stderr (capture_stderr only).
    const std::string &stderr_text();

    // Typing: raw bytes, or keys as the terminal encodes them in its current modes.
    void type(Term t, std::string_view bytes);
    void press(Term t, Key key, bool shift = false, bool ctrl = false, bool alt = false);
    void press_f(Term t, int n);
    void press_alt(Term t, char32_t ch);
    void press_enter(Term t) { type(t, "\r"); }

    // Waits for text anywhere on the screen, or on one row (0-based) when row >= 0.
    testing::AssertionResult wait_for_text(Term t, std::string_view text,
                                           std::chrono::milliseconds timeout = kDefaultWait,
                                           int row = -1);
    // Waits for bytes to have been received on that terminal.
    testing::AssertionResult wait_for_raw(Term t, std::string_view bytes,
                                          std::chrono::milliseconds timeout = kDefaultWait);
    // Waits until done() holds, reading the program's output meanwhile. Once it holds, the
    // rest of the burst that made it true is read too (see settle()), so a screen caught
    // half-way through one redraw is not what the test goes on to check.
    testing::AssertionResult wait_until(const std::function<bool()> &done, std::string_view what,
                                        std::chrono::milliseconds timeout = kDefaultWait);
    // Reads whatever arrives within timeout (returns early once something did).
    void pump(std::chrono::milliseconds timeout);

    // Waits for the program to end. nullopt after a timeout: the program is killed and a
    // test failure is recorded.
    std::optional<ExitStatus> wait_end(std::chrono::milliseconds timeout = kDefaultWait);
    // The exit code; -1, with a test failure, after a timeout or a death by signal.
    int wait_exit(std::chrono::milliseconds timeout = kDefaultWait);
    bool running();

    // Hangs up a terminal: its master side closes, as when the caller drops the line.
    void hang_up(Term t);
    // The terminal's modes as the program has left them.
    std::optional<termios> modes(Term t);
    // own_device: path of the caller's line pty.
    const std::string &line_device() const { return line_device_; }
    // The child's XDG_RUNTIME_DIR (unless the test set its own): its console socket is in
    // runtime_dir()/gatehouse.
    const std::string &runtime_dir() const { return runtime_dir_; }
    // connect_back: the port the harness listens on; true once the program has connected.
    uint16_t listen_port() const { return listen_port_; }
    bool connected();
    // True once the program has ended its side of a socket line (end of the stream).
    bool caller_closed();

    // Both screens as text, for failure messages.
    std::string dump();

private:
    struct Pty;
    Pty *pty_of(Term t);
    void spawn(const PtyOptions &options);
    bool open_caller_socket();
    bool listen_for_caller();
    void accept_caller();
    std::vector<pollfd> watched();
    bool drain_all();
    void settle();
    void reap(bool block);

    std::vector<std::unique_ptr<Pty>> ptys_;  // [0] the caller's line (or the local pty), [1] sysop
    PtySetup setup_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int stderr_fd_ = -1;
    std::string stderr_;
    std::optional<ExitStatus> status_;
    std::string error_;
    std::string line_device_;
    // The child's XDG_RUNTIME_DIR, a directory of this session's: the console sockets of
    // sessions run at once never meet.
    std::string runtime_dir_;
    int listener_ = -1;
    uint16_t listen_port_ = 0;
    int socket_fd_ = 5;
    std::function<std::string(std::string_view, std::string &)> caller_filter_;
};

}  // namespace gh::test
