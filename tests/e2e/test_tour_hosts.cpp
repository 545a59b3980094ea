// test_tour_hosts.cpp: the Tourguide door started the ways today's hosts start it, each with
// the drop file such a host writes and the arguments its entry fills in:
//   - a cooked pty on standard input and output, -d and -n (a host's stdio mode), with
//     DOOR32.SYS comm type 0 or 2 and no handle;
//   - an inherited socket, -s FD (a host's socket mode: a loopback passthru of plain data);
//   - DOOR32.SYS comm type 2 with an open handle and no option;
//   - a port the door connects back to, -c 127.0.0.1:PORT;
//   - standard input and output with DORINFO1.DEF, no arguments at all (as before);
//   - an inherited socket that is the caller's own telnet connection, -s FD --telnet, with a
//     telnet client (libtelnet) on the caller's side.
// Each visit checks what the caller sees on the line, the sysop's status line where there is a
// console, one Enter for CR LF or CR NUL, and how the door ends (quitting, or the caller gone
// with no signal from the host). Also: a bad option, a connect-back nobody answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <libtelnet.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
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

// ---- The caller's own telnet connection on an inherited socket ----

// The caller's telnet client on the test's end of the socket: it agrees to the door's echo,
// go-ahead suppression and binary both ways, and reports an 80x24 window when asked for it.
// Only the data reaches the caller's screen; the bytes as they came on the wire and the
// door's offers (command, option) are kept for the test.
class TelnetCaller {
public:
    TelnetCaller() { telnet_ = telnet_init(kOptions, on_event, 0, this); }
    ~TelnetCaller() { telnet_free(telnet_); }
    TelnetCaller(const TelnetCaller &) = delete;
    TelnetCaller &operator=(const TelnetCaller &) = delete;

    // The harness's caller_filter: what the door sent in, the data out, the answers in reply.
    std::string receive(std::string_view bytes, std::string &reply) {
        wire_.append(bytes);
        data_.clear();
        reply_ = &reply;
        telnet_recv(telnet_, bytes.data(), bytes.size());
        reply_ = nullptr;
        return data_;
    }
    const std::string &wire() const { return wire_; }
    bool offered(unsigned char command, unsigned char option) const {
        for (const auto &o : offers_)
            if (o == std::make_pair(command, option)) return true;
        return false;
    }
    bool window_sent() const { return window_sent_; }

private:
    static constexpr telnet_telopt_t kOptions[] = {
        {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
        {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
        {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
        {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
        {-1, 0, 0},
    };
    static void on_event(telnet_t *, telnet_event_t *ev, void *self) {
        static_cast<TelnetCaller *>(self)->event(*ev);
    }
    void event(const telnet_event_t &ev) {
        switch (ev.type) {
        case TELNET_EV_DATA:
            data_.append(ev.data.buffer, ev.data.size);
            break;
        case TELNET_EV_SEND:
            if (reply_) reply_->append(ev.data.buffer, ev.data.size);
            break;
        case TELNET_EV_WILL:
        case TELNET_EV_WONT:
        case TELNET_EV_DO:
        case TELNET_EV_DONT: {
            const unsigned char command = ev.type == TELNET_EV_WILL   ? TELNET_WILL
                                          : ev.type == TELNET_EV_WONT ? TELNET_WONT
                                          : ev.type == TELNET_EV_DO   ? TELNET_DO
                                                                      : TELNET_DONT;
            offers_.emplace_back(command, ev.neg.telopt);
            // Asked for the window size and agreed: the size follows at once, as clients do.
            if (ev.type == TELNET_EV_DO && ev.neg.telopt == TELNET_TELOPT_NAWS) {
                const char size[4] = {0, 80, 0, 24};
                telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size, sizeof size);
                window_sent_ = true;
            }
            break;
        }
        default:
            break;
        }
    }

    telnet_t *telnet_ = nullptr;
    std::string wire_;
    std::string data_;
    std::string *reply_ = nullptr;
    std::vector<std::pair<unsigned char, unsigned char>> offers_;
    bool window_sent_ = false;
};

// A host's DOOR32 mode for a telnet caller hands the door the raw telnet connection: the door
// negotiates, the caller's screen shows the door's screens whole and nothing of the telnet, a
// CP437 0xFF crosses the line doubled and arrives as one byte, and the caller gone ends the
// door as the carrier lost.
TEST_F(TourHosts, TheCallersTelnetConnectionOnAnInheritedSocket) {
    // Info screen 1 with a CP437 0xFF (the no-break space) in it, in both of its forms.
    for (const char *name : {"TOUR1.ANS", "TOUR1.ASC"}) write(name, "Before\xff" "after.\r\n");
    // Comm type 0 with the live socket, as such a host writes it.
    drop_file("door32.sys", door32("0", std::to_string(kSocketFd)));
    auto caller = std::make_shared<TelnetCaller>();
    write("TOUR.CFG", "SysopName Ada Lovelace\r\n");
    PtyOptions opt;
    opt.argv = {build_path("door/tour"), "-d", drop_dir_.string(), "-n", "1", "-s",
                std::to_string(kSocketFd), "--telnet"};
    opt.cwd = dir_.string();
    opt.setup = PtySetup::socket;
    opt.socket_fd = kSocketFd;
    opt.caller_filter = [caller](std::string_view bytes, std::string &reply) {
        return caller->receive(bytes, reply);
    };
    session_ = std::make_unique<PtySession>(opt);
    auto &s = *session_;
    ASSERT_TRUE(s.started()) << s.error();

    // The door's offers, answered; the window size went back.
    ASSERT_TRUE(s.wait_for_text(Term::caller, kWelcome));
    EXPECT_TRUE(caller->offered(TELNET_WILL, TELNET_TELOPT_ECHO));
    EXPECT_TRUE(caller->offered(TELNET_WILL, TELNET_TELOPT_SGA));
    EXPECT_TRUE(caller->offered(TELNET_WILL, TELNET_TELOPT_BINARY));
    EXPECT_TRUE(caller->offered(TELNET_DO, TELNET_TELOPT_BINARY));
    EXPECT_TRUE(caller->offered(TELNET_DO, TELNET_TELOPT_NAWS));
    EXPECT_TRUE(caller->window_sent());
    EXPECT_EQ(caller->wire().compare(0, 1, "\xff"), 0) << "the negotiation comes first";

    // The welcome screen whole, and no byte of the telnet among the data. The screen starts
    // with a form feed, which libvterm takes as a line feed: rows are counted from the first.
    auto row = [&](int r) { return s.screen(Term::caller).row_text(r); };
    auto row_of = [&](std::string_view text) {
        for (int r = 0; r < s.screen(Term::caller).rows(); ++r)
            if (row(r).find(text) != std::string::npos) return r;
        return -1;
    };
    EXPECT_EQ(s.raw(Term::caller).compare(0, 1, "\f"), 0);
    const int top = row_of("Welcome to...");
    ASSERT_GE(top, 0) << s.dump();
    EXPECT_EQ(row(top), std::string(33, ' ') + "Welcome to...");
    EXPECT_EQ(row(top + 11), std::string(21, ' ') + "The Tourguide Door  v1.0");
    EXPECT_EQ(row(top + 15), std::string(19, ' ') + "Written by Corwick, Lanternfield BBS");
    EXPECT_EQ(row(top + 17), std::string(46, ' ') + kWelcome);
    EXPECT_EQ(s.raw(Term::caller).find('\xff'), std::string::npos);

    // Enter as a telnet client sends it (CR NUL): the menu, whole, from its title to its prompt.
    const size_t welcome_bytes = s.raw(Term::caller).size();
    s.type(Term::caller, std::string("\r\0", 2));
    ASSERT_TRUE(s.wait_for_text(Term::caller, kPrompt));
    EXPECT_EQ(s.raw(Term::caller).compare(welcome_bytes, 1, "\f"), 0);
    const int title = row_of("T O U R G U I D E");
    ASSERT_GE(title, 0) << s.dump();
    EXPECT_EQ(row_of(kPrompt), title + 16) << s.dump();
    EXPECT_EQ(count_of(s.raw(Term::caller), kPrompt), 1);
    EXPECT_EQ(s.raw(Term::caller).find('\xff'), std::string::npos);

    // A menu key acts: screen 1, whose 0xFF went out doubled and arrived as one.
    const int doubled_before = count_of(caller->wire(), "\xff\xff");
    s.type(Term::caller, "1");
    ASSERT_TRUE(s.wait_until([&] { return s.raw(Term::caller).find("after.") != std::string::npos; },
                             "screen 1"));
    EXPECT_EQ(count_of(s.raw(Term::caller), "Before\xff" "after."), 1);
    EXPECT_EQ(count_of(caller->wire(), "Before\xff\xff" "after."), 1);
    EXPECT_EQ(count_of(caller->wire(), "\xff\xff"), doubled_before + 1);

    // The caller hangs up: no signal, only the end of the stream; the door ends at once.
    s.hang_up(Term::caller);
    EXPECT_EQ(s.wait_exit(1s), 1);
    const std::vector<std::string> events = log_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "John Smith entering door");
    EXPECT_NE(std::find(events.begin(), events.end(), "Viewed Info #1"), events.end());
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
