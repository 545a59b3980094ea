// test_init_lines.cpp: session start choosing where the caller's line is: the command line's
// -s and -c first, else the handle of a DOOR32.SYS of comm type 1 or 2, else standard input and
// output, whatever comm type 0 comes with; the critical errors of a handle that names no line;
// a named line making the session remote; LocalMode and -l still local; the command line's node
// and drop file over the others'; the caller's window rows for page pausing where the drop file
// gives no screen length.
//
// Each session starts in a child process of its own session (setsid: no controlling terminal,
// so no sysop's console opens on the terminal the tests run on), with standard input and
// output on a pipe or a pty, and reports what it found through a pipe.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "serial/line.h"
#include "serial/line_options.h"
#include "core/session_state.h"
#include "session/command_line.h"

namespace {

namespace fs = std::filesystem;

// Emptied around each test so that neither the search for a drop file nor the node number depends
// on the shell that runs the tests.
constexpr const char *kSearchVariables[] = {"TASK", "RA", "QUICK", "PCB", "BBS"};

struct ChildResult {
    int exit_code = -1;
    std::string err;
    // Filled only when gh_init returned in the child. Looking up a name that is absent gives an
    // empty string, so a failed start cannot match an expected value.
    std::map<std::string, std::string> report;
};

// What the child found, one "name=value" line each.
void report(int fd, const char *name, long value) {
    // One write for each short line; the reader splits at the newlines, so a value must not
    // contain one.
    std::string line = std::string(name) + "=" + std::to_string(value) + "\n";
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
}

// The state of a started session as the tests read it.
void report_session(int fd) {
    gh::serial::Line *line = gh::serial::line();
    // -1 stands for no line at all, which is how a local session reports.
    report(fd, "line_fd", line ? line->poll_fd() : -1);
    report(fd, "method", gh_control.gh_com_method);
    report(fd, "baud", static_cast<long>(gh_control.baud));
    report(fd, "info_type", gh_control.gh_info_type);
    report(fd, "node", gh_control.gh_node);
    report(fd, "screen_length", gh_control.user_screen_length);
}

// The kit's state is changed only in the children that start() forks, so unlike a fixture running
// sessions in its own process it has no globals to reset. Only the directory and the environment
// are shared with the parent and need putting back.
class InitLines : public ::testing::Test {
protected:
    InitLines() {
        saved_cwd_ = fs::current_path();
        // A writable array, since mkdtemp puts the chosen name over the X's.
        char tmpl[] = "/tmp/gh-lines-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        fs::current_path(dir_);
        for (const char *v : kSearchVariables) {
            // Copied before unsetenv, after which the pointer from getenv must not be used.
            if (const char *value = std::getenv(v)) saved_env_.emplace_back(v, value);
            ::unsetenv(v);
        }
    }
    ~InitLines() override {
        for (const char *v : kSearchVariables) ::unsetenv(v);
        for (const auto &[name, value] : saved_env_) ::setenv(name.c_str(), value.c_str(), 1);
        // The directory is left before it is removed, and removal with an error code does not
        // throw out of the destructor.
        fs::current_path(saved_cwd_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void write_file(const fs::path &path, const std::vector<std::string> &lines) {
        // The path is used as it is given, so callers put dir_ in front. Lines end in a bare LF
        // here.
        std::ofstream f(path, std::ios::binary);
        for (const auto &l : lines) f << l << "\n";
    }
    // A DOOR32.SYS in the working directory.
    void write_door32(const std::string &comm, const std::string &handle, const std::string &rate = "38400",
                      const std::string &node = "1") {
        write_file(dir_ / "DOOR32.SYS", {comm, handle, rate, "Lakeside BBS", "17", "John Smith",
                                         "Smitty", "30", "45", "1", node});
    }

    // Starts a session in a child: args as the door's command line (none: gh_command_line is
    // not called), standard input and output on stdio_fd (a pipe when -1), setup run first.
    ChildResult start(std::initializer_list<const char *> args, int stdio_fd = -1,
                      const std::function<void()> &setup = {}) {
        // argv[0] comes first. The strings own the text, because gh_command_line takes pointers to
        // writable characters.
        std::vector<std::string> strings = {"tour"};
        for (const char *a : args) strings.emplace_back(a);
        int rep[2], err[2], in[2];
        // A failed pipe gives an empty result with exit code -1, which no test expects.
        if (::pipe(rep) != 0 || ::pipe(err) != 0 || ::pipe(in) != 0) return {};
        // Keeps buffered test output from being written twice, once by each process.
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            ::dup2(err[1], STDERR_FILENO);
            // A given descriptor serves both directions, as a pty or socket can. A pipe has two
            // ends, so without one the child reads from one end and writes to the other.
            if (stdio_fd >= 0) {
                ::dup2(stdio_fd, STDIN_FILENO);
                ::dup2(stdio_fd, STDOUT_FILENO);
            } else {
                ::dup2(in[0], STDIN_FILENO);
                ::dup2(in[1], STDOUT_FILENO);  // the caller's side nobody reads: it stays empty
            }
            ::close(rep[0]);
            // Runs in the child, so its changes to the kit's globals end with it. It comes before
            // gh_command_line, and what it sets stands in for the configuration, which the options
            // must override.
            if (setup) setup();
            if (args.size() > 0) {
                std::vector<char *> argv;
                for (auto &s : strings) argv.push_back(s.data());
                // argv ends with a null pointer that is not counted: for "-l" the vector holds
                // three entries and the count passed is 2.
                argv.push_back(nullptr);
                gh_command_line(static_cast<int>(argv.size()) - 1, argv.data());
            }
            // The exit code that tells a critical error from a started session, which ends with 0.
            gh_control.gh_errorlevel[1] = 8;
            gh_init();
            // Reached only when gh_init returned. The child then leaves by _exit without gh_exit,
            // so no exit handler runs and nothing more is written.
            report_session(rep[1]);
            ::_exit(0);
        }
        ::close(rep[1]);
        ::close(err[1]);
        ::close(in[0]);
        ::close(in[1]);
        ChildResult r;
        std::string text;
        char buf[1024];
        // Ends when the child has gone, since the parent closed its own write ends above; leaving
        // one open would make this read wait forever. An empty report is the normal result of a
        // critical error.
        for (ssize_t n; (n = ::read(rep[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(n));
        ::close(rep[0]);
        ::close(err[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal counts as -1.
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Splits the report into names and values: "node=9" becomes the entry "node" with the text
        // "9". If a last line has no newline, find gives npos, substr takes the rest and the loop
        // ends.
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            auto eq = line.find('=');
            if (eq != std::string::npos) r.report[line.substr(0, eq)] = line.substr(eq + 1);
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return r;
    }

    fs::path saved_cwd_;
    fs::path dir_;
    std::vector<std::pair<std::string, std::string>> saved_env_;
};

// Two connected stream sockets: the door's end is the line handed to the session, and the host's
// end stays open so that the line has a living other side. Both close with the object, so it must
// outlive the start() calls that use it.
struct SocketPair {
    int door = -1, host = -1;
    SocketPair() {
        int sv[2];
        // An ASSERT would return from the function, which a constructor does not allow, so a
        // failure is only recorded here.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        door = sv[0];
        host = sv[1];
    }
    ~SocketPair() {
        ::close(door);
        ::close(host);
    }
};

// ---- DOOR32.SYS's comm type and handle ----

TEST_F(InitLines, Door32HandleOfCommTypeOneOrTwoIsTheLine) {
    SocketPair sp;
    for (const char *comm : {"1", "2"}) {
        SCOPED_TRACE(comm);
        // The child comes from fork without exec, so the door's descriptor has the same number
        // there and can be named in the file.
        write_door32(comm, std::to_string(sp.door));
        ChildResult r = start({});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.report["line_fd"], std::to_string(sp.door));
        // The same com method is expected on a socket handle and on standard input and output.
        EXPECT_EQ(r.report["method"], "1");
        EXPECT_EQ(r.report["info_type"], std::to_string(GH_INFO_DOOR32));
        EXPECT_EQ(r.report["baud"], "38400");
    }
}

TEST_F(InitLines, OtherwiseTheCallerIsOnStandardInputAndOutput) {
    SocketPair sp;
    struct Case {
        const char *label;
        // With comm type 0 or one of no meaning the handle is not looked at, even if it is a live
        // socket. With type 1 or 2, a handle of -1, 0 or 1 leads to standard input and output as
        // well.
        std::string comm, handle;
    } cases[] = {
        {"comm type 2 with no handle", "2", "-1"},
        {"comm type 0 with a live socket", "0", std::to_string(sp.door)},
        {"comm type 0 with a handle that is not open", "0", "977"},
        {"comm type 0 with no handle", "0", "-1"},
        {"comm type 2 naming standard output", "2", "1"},
        {"comm type 1 naming standard input", "1", "0"},
        {"a comm type of no meaning", "5", std::to_string(sp.door)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        write_door32(c.comm, c.handle);
        ChildResult r = start({});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // Standard input's number stands for the pair, also in the case where the file names
        // descriptor 1.
        EXPECT_EQ(r.report["line_fd"], "0");
        EXPECT_EQ(r.report["method"], "1");
        EXPECT_EQ(r.report["baud"], "38400") << "a caller, never the local keyboard";
    }
}

TEST_F(InitLines, AHandleThatNamesNoLineIsACriticalError) {
    int pipe_fds[2];
    // A pipe end is an open descriptor but neither a socket nor a terminal, so it gets past the
    // check for being open and fails on its kind.
    ASSERT_EQ(::pipe(pipe_fds), 0);
    struct Case {
        // The exception is -1, which means no handle and falls back to standard input and output;
        // -7, an empty line and a word are errors. The text tells a number that is not open from a
        // handle that is no descriptor at all.
        std::string comm, handle, message;
    } cases[] = {
        {"2", "977", "Critical Error [Gatehouse]: Descriptor 977 (DOOR32.SYS) is not open: no line to the caller.\n\n"},
        {"1", "sock", "Critical Error [Gatehouse]: DOOR32.SYS gives the handle 'sock', which names no descriptor: no line to the caller.\n\n"},
        {"2", "-7", "Critical Error [Gatehouse]: DOOR32.SYS gives the handle '-7', which names no descriptor: no line to the caller.\n\n"},
        {"2", "", "Critical Error [Gatehouse]: DOOR32.SYS gives the handle '', which names no descriptor: no line to the caller.\n\n"},
        {"2", std::to_string(pipe_fds[0]),
         "Critical Error [Gatehouse]: Descriptor " + std::to_string(pipe_fds[0]) + " (DOOR32.SYS) is not a socket or a terminal.\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.handle);
        write_door32(c.comm, c.handle);
        ChildResult r = start({});
        EXPECT_EQ(r.exit_code, 8);
        EXPECT_EQ(r.err, c.message);
    }
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST_F(InitLines, CommTypeZeroWithoutARateIsStillACaller) {
    // Baud 0 is how a local session is marked, so a rate of 0 from the file cannot be taken over
    // for a caller; 38400 is put in its place.
    write_door32("0", "-1", "0");
    ChildResult r = start({});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.report["baud"], "38400");
    EXPECT_EQ(r.report["line_fd"], "0");
}

TEST_F(InitLines, LocalModeAndMinusLStillMakeALocalSession) {
    SocketPair sp;
    // A live handle of comm type 2 would be the line in a normal start, so line_fd -1 shows that
    // local mode wins over the drop file.
    write_door32("2", std::to_string(sp.door));
    for (bool by_option : {false, true}) {
        SCOPED_TRACE(by_option ? "-l" : "LocalMode");
        // The setup runs in the child, so gh_force_local is not left set for the other round.
        ChildResult r = by_option ? start({"-l"}) : start({}, -1, [] { gh_control.gh_force_local = TRUE; });
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.report["baud"], "0");
        EXPECT_EQ(r.report["line_fd"], "-1");
        EXPECT_EQ(r.report["info_type"], std::to_string(GH_INFO_LOCAL));
    }
}

// ---- The command line first ----

TEST_F(InitLines, MinusSIsTheLineWhateverDoor32Says) {
    // Two pairs give two different descriptors, so the number reported tells whether the option or
    // the file was followed.
    SocketPair named, in_file;
    write_door32("2", std::to_string(in_file.door));
    const std::string fd = std::to_string(named.door);
    ChildResult r = start({"-s", fd.c_str()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.report["line_fd"], fd);
}

TEST_F(InitLines, MinusSMakesALocalDropFileARemoteSession) {
    SocketPair sp;
    // COM0 with rate 0 is a local caller by the file alone. Naming a line turns it into a remote
    // session, which then needs a rate and gets 38400.
    write_file(dir_ / "DORINFO1.DEF", {"BBS", "Jane", "Doe", "COM0", "0", "0", "John", "Smith",
                                       "Town", "1", "10", "20"});
    const std::string fd = std::to_string(sp.door);
    ChildResult r = start({"-s", fd.c_str()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.report["line_fd"], fd);
    EXPECT_EQ(r.report["baud"], "38400");
}

TEST_F(InitLines, MinusSNamingNoLineIsACriticalError) {
    // This file alone would start on standard input and output, so the error can come only from
    // the option; the message names -s as the source of the number.
    write_door32("0", "-1");
    ChildResult r = start({"-s", "976"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.err, "Critical Error [Gatehouse]: Descriptor 976 (-s) is not open: no line to the caller.\n\n");
}

TEST_F(InitLines, MinusCConnectsToTheHost) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    // The port is left at 0, so the system picks a free one and the test cannot clash with a
    // service already running.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // bind has settled the port by now; getsockname writes it back into a, where the next line
    // reads it.
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    const std::string where = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    write_door32("2", "-1");
    ChildResult r = start({"-c", where.c_str()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Neither standard input nor the local session's -1: the line is the socket the door opened
    // itself.
    EXPECT_NE(r.report["line_fd"], "0");
    EXPECT_NE(r.report["line_fd"], "-1");
    EXPECT_EQ(r.report["method"], "1");
    // The child has already ended, but its connection still waits in the listen queue, so the
    // listener reads as ready without an accept. The wait is limited to one second.
    pollfd p{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 1000), 1) << "the door connected";
    ::close(listener);
}

TEST_F(InitLines, TheCommandLinesNodeWinsOverTaskConfigurationAndDropFile) {
    // Each source gives another number: 9 on the command line, 3 in TASK, 5 from the configuration
    // and 4 in the file. The one reported names its source.
    write_door32("2", "-1", "38400", "4");
    ::setenv("TASK", "3", 1);
    ChildResult r = start({"-n", "9"}, -1, [] { _node_number = 5; });
    ::unsetenv("TASK");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.report["node"], "9");
    // Without -n the drop file's node stands, as the forms that carry one always had it.
    ChildResult plain = start({});
    EXPECT_EQ(plain.report["node"], "4");
}

TEST_F(InitLines, TheCommandLinesDropFileWinsOverBbsDirAndTheSearch) {
    write_door32("2", "-1", "38400", "4");  // in the working directory: the search finds it
    fs::create_directories(dir_ / "drop" / "node1");
    // A lower-case file name has to be found too. Its rate of 57600 and node 6 differ from the
    // file in the working directory, so the report shows which was read.
    write_file(dir_ / "drop" / "node1" / "door32.sys",
               {"2", "-1", "57600", "Other BBS", "2", "Ann Other", "Ann", "30", "20", "1", "6"});
    const std::string path = (dir_ / "drop" / "node1").string();
    // info_path points to a place that does not exist, so a start that preferred it would not find
    // this file.
    ChildResult r = start({"-d", path.c_str()}, -1, [] { std::strcpy(gh_control.info_path, "/nowhere"); });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.report["baud"], "57600");
    EXPECT_EQ(r.report["node"], "6");
    // A directory holding no drop file is not searched past.
    fs::create_directories(dir_ / "empty");
    const std::string empty = (dir_ / "empty").string();
    // The file in the working directory is still there, so falling back to the search would start
    // a session; the critical error shows that it does not happen.
    ChildResult none = start({"-d", empty.c_str()});
    EXPECT_EQ(none.exit_code, 8);
    EXPECT_EQ(none.err, "Critical Error [Gatehouse]: Unable to read door information (drop) file.\n\n");
}

// ---- The caller's window ----

TEST_F(InitLines, PagePausingFollowsTheCallersRowsWhereTheDropFileGivesNone) {
    int master = -1, slave = -1;
    winsize ws{};
    // 40 rows differ from the default of 23 and from the 24 in DOOR.SYS, so each source can be
    // told apart.
    ws.ws_row = 40;
    ws.ws_col = 80;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    struct Case {
        const char *label;
        std::function<void()> write;
        // False puts a pipe on standard input and output. In the handle case the 40 rows can then
        // come only from the pty that the file names.
        bool on_stdio;
        const char *screen_length;
    } cases[] = {
        {"DOOR32.SYS on standard input and output", [&] { write_door32("0", "-1"); }, true, "40"},
        {"DOOR32.SYS with the pty as its handle",
         [&] { write_door32("1", std::to_string(slave)); }, false, "40"},
        {"DORINFO1.DEF", [&] {
             write_file(dir_ / "DORINFO1.DEF", {"BBS", "Jane", "Doe", "COM1", "38400", "0", "John",
                                                "Smith", "Town", "1", "10", "20"});
         }, true, "40"},
        // Lines 1-21 of the long DOOR.SYS: a screen length of its own on line 21.
        {"DOOR.SYS with 24 lines", [&] {
             // The 24 given by the file wins over the pty's 40 rows.
             std::vector<std::string> lines = {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y",
                                               "John Smith", "Town", "555", "555", "pw", "10", "1",
                                               "01/01/24", "600", "10", "GR", "24", "N", "1", "0",
                                               "01/01/25", "1", "Z", "0", "0", "0", "0"};
             write_file(dir_ / "DOOR.SYS", lines);
         }, true, "24"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The search must find only the form under test, so files from the cases before are
        // removed; removing one that is not there is no error.
        for (const char *name : {"DOOR32.SYS", "DORINFO1.DEF", "DOOR.SYS"}) fs::remove(dir_ / name);
        c.write();
        ChildResult r = start({}, c.on_stdio ? slave : -1);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.report["screen_length"], c.screen_length);
    }
    // A pipe knows no rows: the form's default stays.
    for (const char *name : {"DOOR32.SYS", "DORINFO1.DEF", "DOOR.SYS"}) fs::remove(dir_ / name);
    write_door32("0", "-1");
    ChildResult r = start({});
    // Standard input is a pipe here, so there is no window size to ask for.
    EXPECT_EQ(r.report["screen_length"], "23");
    ::close(master);
    ::close(slave);
}

}  // namespace
