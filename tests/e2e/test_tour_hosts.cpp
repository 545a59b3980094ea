// test_tour_hosts.cpp: the Tourguide door started the ways today's hosts start it, each with
// the drop file such a host writes and the arguments its entry fills in:
//   - a cooked pty on standard input and output, -d and -n (a host's stdio mode), with
//     DOOR32.SYS comm type 0 or 2 and no handle;
//   - an inherited socket, -s FD (a host's socket mode: a loopback passthru of plain data);
//   - DOOR32.SYS comm type 2 with an open handle and no option;
//   - a port the door connects back to, -c 127.0.0.1:PORT;
//   - standard input and output with DORINFO1.DEF, no arguments at all (as before).
// Each visit checks what the caller sees on the line, the sysop's status line where there is a
// console, one Enter for CR LF or CR NUL, and how the door ends (quitting, or the caller gone
// with no signal from the host). Also: a bad option, a connect-back nobody answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_tour_fixture.h"

namespace gh::test {
namespace {

using namespace std::chrono_literals;

constexpr const char *kWelcome = "Press [Enter] to continue...";
constexpr const char *kPrompt = "Your Command:";
constexpr int kSocketFd = 7;

std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// An 11-line DOOR32.SYS as a host writes it (LF line ends).
std::string door32(const std::string &comm, const std::string &handle) {
    return comm + "\n" + handle + "\n38400\nLakeside BBS\n17\nJohn Smith\nSmitty\n30\n45\n1\n1\n";
}

class TourHosts : public TourDoor {
protected:
    TourHosts() { drop_dir_ = dir_ / "drop" / "node1"; std::filesystem::create_directories(drop_dir_); }

    // Starts the door with these arguments (after its path) in its scratch directory, with a
    // TOUR.CFG that names no drop file.
    PtySession &run(std::vector<std::string> args, PtySetup setup, bool capture_stderr = false) {
        write("TOUR.CFG", "SysopName Ada Lovelace\r\n");
        PtyOptions opt;
        opt.argv = {build_path("door/tour")};
        opt.argv.insert(opt.argv.end(), args.begin(), args.end());
        opt.cwd = dir_.string();
        opt.setup = setup;
        opt.socket_fd = kSocketFd;
        opt.caller_istrip = setup == PtySetup::remote;
        opt.capture_stderr = capture_stderr;
        session_ = std::make_unique<PtySession>(opt);
        EXPECT_TRUE(session_->started()) << session_->error();
        return *session_;
    }

    std::string drop_file(const std::string &name, const std::string &text) {
        std::ofstream(drop_dir_ / name, std::ios::binary) << text;
        return (drop_dir_ / name).string();
    }

    // On the caller's side: the welcome screen, Enter as the client sends it, the menu drawn
    // once, Enter again as CR LF (the menu is drawn once more, not twice), then q: the door
    // ends with errorlevel 0.
    void visit(const std::string &enter) {
        auto &s = *session_;
        ASSERT_TRUE(s.wait_for_text(Term::caller, kWelcome));
        s.type(Term::caller, enter);
        ASSERT_TRUE(s.wait_for_text(Term::caller, kPrompt));
        const int drawn = count_of(s.raw(Term::caller), kPrompt);
        s.type(Term::caller, enter);
        ASSERT_TRUE(s.wait_until([&] { return count_of(s.raw(Term::caller), kPrompt) > drawn; }, "the menu again"));
        s.pump(300ms);
        EXPECT_EQ(count_of(s.raw(Term::caller), kPrompt), drawn + 1) << "one Enter, one menu";
        s.type(Term::caller, "q");
        EXPECT_EQ(s.wait_exit(5s), 0);
        const std::vector<std::string> events = log_events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), "John Smith entering door");
    }

    std::filesystem::path drop_dir_;
};

// ---- A cooked pty on standard input and output ----

TEST_F(TourHosts, CookedPtyOnStdioWithADropDirectoryAndNode) {
    // A stdio mode's DOOR32.SYS: comm type 0 and no handle, in a directory of its own.
    const std::string bytes = door32("0", "-1");
    drop_file("DOOR32.SYS", bytes);
    auto &s = run({"-d", drop_dir_.string(), "-n", "1", "--no-telnet"}, PtySetup::remote);
    ASSERT_TRUE(s.wait_for_text(Term::caller, kWelcome));
    // Raw before the door's first byte: no echo, no line editing, no signals, the eighth bit
    // kept (ISTRIP was set), no output mapping.
    auto modes = s.modes(Term::caller);
    ASSERT_TRUE(modes);
    EXPECT_EQ(modes->c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(modes->c_iflag & (ISTRIP | ICRNL | IXON), 0u);
    EXPECT_EQ(modes->c_oflag & OPOST, 0u);
    // The sysop's console shows the caller, on the rate the drop file gave.
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "John Smith of  at 38400 BPS", 5s, kStatusRow24));
    visit("\r\n");
    // The pty handed back as it came, and the drop file left alone.
    modes = s.modes(Term::caller);
    ASSERT_TRUE(modes);
    EXPECT_TRUE(modes->c_lflag & ECHO);
    EXPECT_TRUE(modes->c_iflag & ISTRIP);
    EXPECT_EQ(read_file(drop_dir_ / "DOOR32.SYS"), bytes);
}

TEST_F(TourHosts, CommTypeTwoWithNoHandleIsAStdioCaller) {
    drop_file("door32.sys", door32("2", "-1"));
    auto &s = run({"--dropfile=" + (drop_dir_ / "door32.sys").string(), "--node=1"}, PtySetup::remote);
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "John Smith of  at 38400 BPS", kDefaultWait, kStatusRow24));
    visit("\r");
}

TEST_F(TourHosts, StdioWithDorinfoAndNoArgumentsAsBefore) {
    write("DORINFO1.DEF", "LAKESIDE BBS\r\nJANE\r\nDOE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\n"
                          "SMITH\r\nSPRINGFIELD\r\n1\r\n30\r\n45\r\n");
    auto &s = run({}, PtySetup::remote);
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "John Smith of Springfield at 38400 BPS", kDefaultWait,
                                kStatusRow24));
    visit("\r\n");
}

// ---- An inherited socket ----

TEST_F(TourHosts, InheritedSocketNamedByMinusS) {
    // A socket mode's DOOR32.SYS: comm type 2 and the socket.
    drop_file("DOOR32.SYS", door32("2", std::to_string(kSocketFd)));
    auto &s = run({"-d", (drop_dir_ / "DOOR32.SYS").string(), "-n", "1", "-s", std::to_string(kSocketFd),
                   "--no-telnet"},
                  PtySetup::socket);
    EXPECT_TRUE(s.wait_for_text(Term::sysop, "John Smith of  at 38400 BPS", kDefaultWait, kStatusRow24));
    visit(std::string("\r\0", 2));  // CR NUL, as telnet clients send Enter
    // The door closed its end: the host sees the end of the stream.
    EXPECT_TRUE(s.wait_until([&] { return s.caller_closed(); }, "the end of the stream"));
}

TEST_F(TourHosts, Door32HandleOfCommTypeTwoWithNoOption) {
    drop_file("DOOR32.SYS", door32("2", std::to_string(kSocketFd)));
    run({"-d", drop_dir_.string()}, PtySetup::socket);
    visit("\r\n");
}

// The host sends no signal in its socket mode: the end of the stream alone ends the session,
// as the carrier lost (errorlevel 1).
TEST_F(TourHosts, TheCallerGoneFromTheSocketEndsTheDoor) {
    drop_file("DOOR32.SYS", door32("2", std::to_string(kSocketFd)));
    auto &s = run({"-d", drop_dir_.string(), "-s", std::to_string(kSocketFd)}, PtySetup::socket);
    ASSERT_TRUE(s.wait_for_text(Term::caller, kWelcome));
    s.hang_up(Term::caller);
    EXPECT_EQ(s.wait_exit(5s), 1);
}

// ---- A port the door connects back to ----

TEST_F(TourHosts, ConnectBackToTheHostsPort) {
    drop_file("door32.sys", door32("2", "-1"));
    auto &s = run({"-d", (drop_dir_ / "door32.sys").string(), "-n", "1", "-c", "127.0.0.1:{port}",
                   "--no-telnet"},
                  PtySetup::connect_back);
    ASSERT_TRUE(s.wait_until([&] { return s.connected(); }, "the door's connection"));
    visit("\r\n");
    EXPECT_TRUE(s.caller_closed());
    // The pty on standard input and output is not the caller's line: the door drew no console
    // there (it is also the controlling terminal) and left its modes alone.
    EXPECT_EQ(s.raw(Term::sysop), "");
    auto modes = s.modes(Term::sysop);
    ASSERT_TRUE(modes);
    EXPECT_TRUE(modes->c_lflag & ECHO);
}

TEST_F(TourHosts, AConnectBackNobodyAnswersIsACriticalError) {
    uint16_t port = 0;
    {
        int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ::getsockname(l, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        ::close(l);  // nobody listens there now
    }
    drop_file("door32.sys", door32("2", "-1"));
    const std::string where = "127.0.0.1:" + std::to_string(port);
    auto &s = run({"-d", drop_dir_.string(), "-c", where}, PtySetup::remote, true);
    EXPECT_EQ(s.wait_exit(5s), 1);
    EXPECT_EQ(s.stderr_text(),
              "Critical Error [Gatehouse]: Cannot connect to " + where + ": Connection refused.\n\n");
    EXPECT_EQ(s.raw(Term::caller), "") << "nothing reached the line";
}

// ---- The command line itself ----

TEST_F(TourHosts, ABadOptionEndsWithErrorlevelOneAndSaysWhy) {
    auto &s = run({"--node", "first"}, PtySetup::remote, true);
    EXPECT_EQ(s.wait_exit(5s), 1);
    EXPECT_EQ(s.stderr_text(),
              "tour: node 'first' is not a number from 0 to 65535\nTry 'tour --help' for the options.\n");
    EXPECT_EQ(s.raw(Term::caller), "");
}

}  // namespace
}  // namespace gh::test
