// test_command_line.cpp: the door's command line: every option in its short, attached, long
// and abbreviated forms, what each one hands to the layers that use it, the refusals with
// their messages, and gh_command_line itself (help, version, a bad option's errorlevel 1).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "gatehouse.h"
#include "serial/line_options.h"
#include "session/command_line.h"

namespace {

using gh::serial::Charset;
using gh::serial::LinePlace;
using gh::session::CommandLine;
using gh::session::parse_command_line;

// argv for a door called "tour" with these arguments.
class Args {
public:
    // All strings are stored before the first pointer is taken: a later push_back could move the
    // vector's buffer, and a short string's characters live inside the string object, so earlier
    // pointers would dangle.
    Args(std::initializer_list<const char *> args) {
        strings_.push_back("tour");
        for (const char *a : args) strings_.push_back(a);
        for (auto &s : strings_) ptrs_.push_back(s.data());
        // As in main, argv[argc] is a null pointer, so a parser that walks to the terminator stops
        // there.
        ptrs_.push_back(nullptr);
    }
    // Moving keeps the strings where they are (the vector's buffer moves whole); a copy would
    // point into the original.
    Args(const Args &) = delete;
    Args(Args &&) = default;
    // Leaves out the closing null pointer: for {"-n", "7"} ptrs_ holds "tour", "-n", "7" and null,
    // and argc is 3.
    int argc() const { return static_cast<int>(ptrs_.size()) - 1; }
    char **argv() { return ptrs_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char *> ptrs_;
};

// One accepted command line. holds looks only at the fields its case is about, so a field it does
// not mention can have an unexpected value without failing the case.
struct Good {
    const char *label;
    Args args;
    std::function<bool(const CommandLine &)> holds;
};

// The table is built first and run in one loop at the end. A new option form needs one add call
// here and, if it can be given wrongly, a case in RefusalsSayWhatIsWrong.
TEST(CommandLineParse, EveryOptionInEveryForm) {
    std::vector<Good> cases;
    // Takes the Args by value and moves it on into the vector. When the vector grows, its entries
    // are moved too, since Args has no copy, and the argv pointers stay valid.
    auto add = [&](const char *label, Args a, std::function<bool(const CommandLine &)> f) {
        cases.push_back({label, std::move(a), std::move(f)});
    };
    // The returned check keeps the bare pointer p, so it must be called with a string that
    // outlives the loop below, as the literals here do.
    auto drop = [](const char *p) { return [p](const CommandLine &o) { return o.dropfile == p; }; };
    // The base case: an option that is not given must stay recognisable as not given, because
    // apply_command_line leaves the matching setting alone then.
    add("nothing", {}, [](const CommandLine &o) {
        return o.dropfile.empty() && !o.node && !o.socket_fd && !o.connect && !o.telnet &&
               !o.charset && !o.local && !o.help && !o.version;
    });
    add("-d PATH", {"-d", "/drop/door32.sys"}, drop("/drop/door32.sys"));
    add("-dPATH", {"-d/drop"}, drop("/drop"));
    add("-D PATH", {"-D", "/drop"}, drop("/drop"));
    add("--dropfile=PATH", {"--dropfile=/a b/DOOR.SYS"}, drop("/a b/DOOR.SYS"));
    add("--dropfile PATH", {"--dropfile", "/x"}, drop("/x"));
    // An abbreviation is accepted when it fits one long option alone. --drop fits only --dropfile,
    // whereas --no fits both --node and --no-telnet and is refused in the next test.
    add("--drop=PATH (abbreviated)", {"--drop=/y"}, drop("/y"));
    add("the last -d wins", {"-d", "/one", "-d", "/two"}, drop("/two"));
    add("-n N", {"-n", "7"}, [](const CommandLine &o) { return o.node == 7; });
    // Zero is a real node number, to be kept apart from no -n at all, for which node_option()
    // gives nullopt after the options are applied.
    add("-n0", {"-n0"}, [](const CommandLine &o) { return o.node == 0; });
    // The upper end of the range; 65536 is among the refusals.
    add("--node=65535", {"--node=65535"}, [](const CommandLine &o) { return o.node == 65535; });
    add("-s FD", {"-s", "5"}, [](const CommandLine &o) { return o.socket_fd == 5; });
    add("--socket=12", {"--socket=12"}, [](const CommandLine &o) { return o.socket_fd == 12; });
    add("-c HOST:PORT", {"-c", "127.0.0.1:2000"}, [](const CommandLine &o) {
        return o.connect && o.connect->host == "127.0.0.1" && o.connect->port == 2000;
    });
    // The brackets keep the colons of an IPv6 address apart from the one before the port. They are
    // taken off, so host is "::1" and port is 23.
    add("--connect=[::1]:23", {"--connect=[::1]:23"},
        [](const CommandLine &o) { return o.connect && o.connect->host == "::1" && o.connect->port == 23; });
    add("--telnet", {"--telnet"}, [](const CommandLine &o) { return o.telnet == true; });
    add("--no-telnet", {"--no-telnet"}, [](const CommandLine &o) { return o.telnet == false; });
    // The two words write the same field, so a repeated or contradictory setting is no error and
    // the later one stands, as with a repeated -d.
    add("the last telnet word wins", {"--telnet", "--no-telnet"},
        [](const CommandLine &o) { return o.telnet == false; });
    add("--charset=cp437", {"--charset=cp437"}, [](const CommandLine &o) { return o.charset == Charset::cp437; });
    add("--charset=utf8", {"--charset=utf8"}, [](const CommandLine &o) { return o.charset == Charset::utf8; });
    // The name is matched without regard to this difference in case and hyphen: UTF-8 and utf8
    // choose the same set.
    add("--charset=UTF-8", {"--charset=UTF-8"}, [](const CommandLine &o) { return o.charset == Charset::utf8; });
    add("--charset auto", {"--charset", "auto"},
        [](const CommandLine &o) { return o.charset == Charset::auto_detect; });
    // us-ascii is accepted as another name for cp437, although the refusal message for an unknown
    // charset lists only cp437, utf8 and auto.
    add("--charset=us-ascii", {"--charset=us-ascii"},
        [](const CommandLine &o) { return o.charset == Charset::cp437; });
    add("--console=PATH", {"--console=/run/bbs/n1.sock"},
        [](const CommandLine &o) { return o.console == "/run/bbs/n1.sock"; });
    // At this level "off" is kept as plain text like a path; the parser gives it no field of its
    // own.
    add("--console off", {"--console", "off"}, [](const CommandLine &o) { return o.console == "off"; });
    add("-l", {"-l"}, [](const CommandLine &o) { return o.local; });
    add("--local", {"--local"}, [](const CommandLine &o) { return o.local; });
    add("-h", {"-h"}, [](const CommandLine &o) { return o.help; });
    add("--help", {"--help"}, [](const CommandLine &o) { return o.help; });
    add("-V", {"-V"}, [](const CommandLine &o) { return o.version; });
    add("--version", {"--version"}, [](const CommandLine &o) { return o.version; });
    // Short options without a value can share one dash: -lV is read as -l followed by -V.
    add("bundled -lV", {"-lV"}, [](const CommandLine &o) { return o.local && o.version; });
    // -l takes no value, so reading goes on to n, which does take one and uses the rest of the
    // argument: "3" becomes the node.
    add("bundled with a value -ln3", {"-ln3"}, [](const CommandLine &o) { return o.local && o.node == 3; });
    add("a host's whole line", {"-d", "/bbs/node1/door32.sys", "-n", "1", "-s", "9", "--no-telnet"},
        [](const CommandLine &o) {
            return o.dropfile == "/bbs/node1/door32.sys" && o.node == 1 && o.socket_fd == 9 &&
                   o.telnet == false;
        });
    // A closing "--" with nothing after it is neither an unknown option nor an operand, and the -n
    // before it still counts.
    add("-- ends the options", {"-n", "2", "--"}, [](const CommandLine &o) { return o.node == 2; });
    for (Good &c : cases) {
        SCOPED_TRACE(c.label);
        auto parsed = parse_command_line(c.args.argc(), c.args.argv());
        // ASSERT leaves the whole test at the first refused line, so the cases after it do not
        // run; the trace label and the parser's message tell which one it was.
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        EXPECT_TRUE(c.holds(parsed.options));
    }
}

// The messages are compared in full, so their wording, quoting and quoted value are part of what
// is fixed here. A change of text in the parser needs the same change in this table.
TEST(CommandLineParse, RefusalsSayWhatIsWrong) {
    struct Bad {
        const char *label;
        Args args;
        const char *error;
    };
    std::vector<Bad> cases;
    auto add = [&](const char *label, Args a, const char *error) { cases.push_back({label, std::move(a), error}); };
    add("unknown short", {"-x"}, "unknown option '-x'");
    // Only the option's name is quoted, without the value: --socks=3 is reported as '--socks'.
    add("unknown long", {"--socks=3"}, "unknown or ambiguous option '--socks'");
    // The same message serves for no match and for several. Adding a long option can turn an
    // abbreviation that worked until then into this error.
    add("ambiguous long", {"--no"}, "unknown or ambiguous option '--no'");
    // -n is the last argument, so there is nothing left to take as its value.
    add("missing value, short", {"-n"}, "option '-n' needs a value");
    add("missing value, long", {"--connect"}, "option '--connect' needs a value");
    add("a value where none is taken", {"--local=yes"}, "option '--local' takes no value");
    // The "=" does supply a value, an empty one, so this gets a message about the path and not the
    // one about a missing value.
    add("empty drop file", {"--dropfile="}, "the drop file's path is empty");
    add("node not a number", {"-n", "one"}, "node 'one' is not a number from 0 to 65535");
    add("node too large", {"-n", "65536"}, "node '65536' is not a number from 0 to 65535");
    add("negative node", {"--node=-1"}, "node '-1' is not a number from 0 to 65535");
    add("socket not a number", {"-s", "%h"}, "socket '%h' is not a descriptor number");
    // The argument after -s is taken as its value even though it begins with a dash, so the
    // complaint is about the socket and not about an unknown option '-1'.
    add("negative socket", {"-s", "-1"}, "socket '-1' is not a descriptor number");
    add("connect without a port", {"-c", "127.0.0.1"},
        "connect '127.0.0.1' is not HOST:PORT with a port from 1 to 65535");
    // The form HOST:PORT is right here, but ports start at 1, unlike node numbers, which start at
    // 0.
    add("connect to port 0", {"-c", "127.0.0.1:0"},
        "connect '127.0.0.1:0' is not HOST:PORT with a port from 1 to 65535");
    add("an unknown charset", {"--charset=cbm-ascii"}, "charset 'cbm-ascii' is not cp437, utf8 or auto");
    add("an empty console path", {"--console="}, "the console socket's path is empty");
    add("an operand", {"-n", "1", "DOOR.SYS"}, "unexpected argument 'DOOR.SYS': the door takes options only");
    // Each option is valid by itself; the refusal comes from the combination, since both would
    // decide where the caller's line is.
    add("both lines", {"-s", "5", "-c", "127.0.0.1:2000"}, "-s and -c both name the caller's line; give one");
    add("local with a line", {"-l", "-s", "5"},
        "-l makes a local session, which has no caller's line for -s or -c");
    for (Bad &c : cases) {
        SCOPED_TRACE(c.label);
        auto parsed = parse_command_line(c.args.argc(), c.args.argv());
        // EXPECT, not ASSERT: after a line that is wrongly accepted the remaining refusals are
        // still tried.
        EXPECT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error, c.error);
    }
}

// before holds copies of the strings, not pointers, so the comparison shows both a changed order
// of argv and a change made inside one of its strings.
TEST(CommandLineParse, ArgvIsLeftAsItWasGiven) {
    Args a{"-n", "4", "-s", "6", "--telnet"};
    std::vector<std::string> before(a.argv(), a.argv() + a.argc());
    ASSERT_TRUE(parse_command_line(a.argc(), a.argv()).ok());
    EXPECT_EQ(std::vector<std::string>(a.argv(), a.argv() + a.argc()), before);
    // Parsed again (a second call), the same answer.
    auto again = parse_command_line(a.argc(), a.argv());
    // The second parse starts from the first argument again. A parser that kept its position from
    // the first call would find no options and leave socket_fd unset.
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.options.socket_fd, 6);
}

// ---- What the options hand on ----

class CommandLineApply : public ::testing::Test {
protected:
    // gh_control is one global record, and apply_command_line writes into it and into the settings
    // of other layers. It is cleared before each test here, and the destructor also resets those
    // settings, so the tests do not depend on their order.
    CommandLineApply() { std::memset(&gh_control, 0, sizeof gh_control); }
    ~CommandLineApply() override {
        gh::session::reset_command_line();
        std::memset(&gh_control, 0, sizeof gh_control);
    }
    // ASSERT returns only from this helper. After a refused line nothing is applied and the
    // calling test goes on, so its own expectations run against the old settings.
    void apply(Args a) {
        auto parsed = parse_command_line(a.argc(), a.argv());
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        gh::session::apply_command_line(parsed.options);
    }
};

TEST_F(CommandLineApply, NothingGivenLeavesEverythingAsItWas) {
    apply({});
    EXPECT_EQ(gh::serial::line_choice().place, LinePlace::standard_io);
    EXPECT_FALSE(gh::serial::line_options().telnet);
    // telnet_given separates "not mentioned" from "switched off": here both flags are false, while
    // --no-telnet in the next test gives telnet false with telnet_given true.
    EXPECT_FALSE(gh::serial::line_options().telnet_given);
    EXPECT_FALSE(gh::serial::line_options().charset_given);
    EXPECT_EQ(gh::serial::line_options().charset, Charset::cp437);
    EXPECT_EQ(dropfile_option(), "");
    EXPECT_EQ(gh::session::node_option(), std::nullopt);
    EXPECT_FALSE(gh::session::local_option());
    EXPECT_FALSE(gh_control.gh_force_local);
}

TEST_F(CommandLineApply, TheLinesPlaceAndSettingsGoToTheSerialLayer) {
    apply({"-s", "9", "--telnet", "--charset=utf8"});
    const auto &choice = gh::serial::line_choice();
    EXPECT_EQ(choice.place, LinePlace::descriptor);
    EXPECT_EQ(choice.fd, 9);
    // The choice remembers which option named the line, as written in its short form.
    EXPECT_EQ(choice.named_by, "-s");
    EXPECT_TRUE(gh::serial::line_options().telnet);
    EXPECT_TRUE(gh::serial::line_options().telnet_given);
    EXPECT_EQ(gh::serial::line_options().charset, Charset::utf8);
    EXPECT_TRUE(gh::serial::line_options().charset_given);

    // Applied over the first set without a reset in between, so the new place must replace the
    // descriptor, and telnet must go from true back to false while telnet_given stays true.
    apply({"-c", "localhost:7000", "--no-telnet"});
    EXPECT_EQ(gh::serial::line_choice().place, LinePlace::connect);
    EXPECT_EQ(gh::serial::line_choice().host, "localhost");
    EXPECT_EQ(gh::serial::line_choice().port, 7000);
    EXPECT_EQ(gh::serial::line_choice().named_by, "-c");
    EXPECT_FALSE(gh::serial::line_options().telnet);
    EXPECT_TRUE(gh::serial::line_options().telnet_given);
}

TEST_F(CommandLineApply, DropFileNodeAndLocalAreKeptForSessionStart) {
    // -l can stand here because no -s or -c is given; the parser refuses them together.
    apply({"-d", "/bbs/temp1", "-n", "12", "-l"});
    EXPECT_EQ(dropfile_option(), "/bbs/temp1");
    EXPECT_EQ(gh::session::node_option(), 12);
    EXPECT_TRUE(gh::session::local_option());
    EXPECT_TRUE(gh_control.gh_force_local) << "set before gh_init, for the configuration reader";
}

// ---- gh_command_line ----

struct ChildRun {
    // -1 is no exit status a process can return, so it marks a run without one: the pipes could
    // not be made, or the child was ended by a signal.
    int code = -1;
    std::string out, err;
};

// gh_command_line in a child with these arguments; "returned" on stdout when it returns.
ChildRun run_gh_command_line(Args args) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    // A fork copies unwritten stdio buffers as well. Without this flush, text the test runner had
    // pending would be written by the child too and turn up in the captured output.
    std::fflush(nullptr);
    // gh_command_line can end the process, which would take the test runner with it, so it runs in
    // a child whose two output streams go into the pipes.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // Set in the child only; the parent's gh_control keeps its value. The name is what
        // --version prints first.
        std::strcpy(gh_control.gh_prog_name, "Tourguide Door v1.0");
        gh_command_line(args.argc(), args.argv());
        std::fputs("returned", stdout);
        // _exit does not flush stdio, and stdout is a buffered pipe here, so "returned" would be
        // lost without this. _exit also skips the exit handlers inherited from the test runner.
        // Its 50 is told apart from the 0 and 1 with which gh_command_line itself ends.
        std::fflush(stdout);
        ::_exit(50);
    }
    ::close(out[1]);
    ::close(err[1]);
    ChildRun r;
    char buf[4096];
    // read gives 0 only once no process holds the write end open, which is why the parent closes
    // its own copies first; otherwise this loop would not end after the child is gone.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    ::close(err[0]);
    // The child is waited for after the reading: one with more output than a pipe holds blocks
    // until someone reads, and a wait placed earlier would then not end.
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(GhCommandLine, ABadOptionEndsWithAMessageAndErrorlevelOne) {
    ChildRun r = run_gh_command_line({"--node=x"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "tour: node 'x' is not a number from 0 to 65535\nTry 'tour --help' for the options.\n");
    // Empty stdout shows two things: the message went to stderr alone, and gh_command_line did not
    // come back to print "returned".
    EXPECT_EQ(r.out, "");
}

TEST(GhCommandLine, HelpAndVersionPrintAndEndWithZero) {
    ChildRun help = run_gh_command_line({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, gh::session::usage_text("tour"));
    // The comparison above uses the same usage_text on both sides, so an option missing from that
    // text would pass it. This list catches that and must grow with the options.
    for (const char *option : {"--dropfile=PATH", "--node=N", "--socket=FD", "--connect=HOST:PORT",
                               "--telnet", "--no-telnet", "--charset=SET", "--local", "--console=PATH|off",
                               "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // The line is built from gh_prog_name, as set in the child, with the library's own name and
    // version in brackets.
    ChildRun version = run_gh_command_line({"-V"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "Tourguide Door v1.0 (Gatehouse 5.00)\n");
}

// The only way to exit code 50 is through the statement after gh_command_line, so this proves that
// it returned, and did so without printing anything.
TEST(GhCommandLine, GoodOptionsReturnToTheDoor) {
    ChildRun r = run_gh_command_line({"-d", "/tmp", "-n", "3", "--no-telnet"});
    EXPECT_EQ(r.code, 50);
    EXPECT_EQ(r.out, "returned");
    EXPECT_EQ(r.err, "");
}

}  // namespace
