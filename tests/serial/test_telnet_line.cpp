// test_telnet_line.cpp: the telnet decorator on a socket pair, against telnet clients driven
// by libtelnet (one that negotiates as a BBS terminal program does, one as a plain telnet
// client does) and against raw bytes: the opening offers, the options each client ends up
// with, the window size, the caller's data with every negotiation taken out (whole, split at
// every byte, in a flood), Enter as CR, and the door's output escaped, also when the line
// takes only part of it.
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "serial/caller_terminal.h"
#include "serial/com.h"
#include "serial/host_line.h"
#include "serial/line.h"
#include "serial/line_options.h"
#include "serial/telnet_line.h"
#include "support/fake_line.h"
#include "support/test_session.h"

namespace {

using gh::serial::Line;
using gh::serial::WindowSize;

constexpr char IAC = '\xFF';
constexpr char DONT = '\xFE';
constexpr char DO = '\xFD';
constexpr char WONT = '\xFC';
constexpr char WILL = '\xFB';
constexpr char SB = '\xFA';
constexpr char SE = '\xF0';
constexpr char NOP = '\xF1';
constexpr char AYT = '\xF6';
constexpr char O_BINARY = 0, O_ECHO = 1, O_SGA = 3, O_TTYPE = 24, O_NAWS = 31, O_TSPEED = 32,
               O_LFLOW = 33, O_LINEMODE = 34, O_XDISPLOC = 35, O_NEW_ENVIRON = 39, O_STATUS = 5;

std::string cmd(char verb, char option) { return {IAC, verb, option}; }

// The door's opening: echo, suppress go-ahead, binary both ways, the window size.
const std::string kOpening = cmd(WILL, O_ECHO) + cmd(WILL, O_SGA) + cmd(WILL, O_BINARY) +
                             cmd(DO, O_BINARY) + cmd(DO, O_NAWS);

std::string naws(int columns, int rows) {
    return std::string{IAC, SB, O_NAWS, static_cast<char>(columns >> 8),
                       static_cast<char>(columns & 0xFF), static_cast<char>(rows >> 8),
                       static_cast<char>(rows & 0xFF), IAC, SE};
}

// Everything waiting on fd now (nothing waits).
std::string read_now(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

void write_all(int fd, const std::string &bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<size_t>(n);
    }
}

// True while the line has bytes waiting for it: on its descriptor, or queued on a fake.
bool input_waiting(const Line &l) {
    if (l.poll_fd() < 0) return l.has_input();
    pollfd p{l.poll_fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Reads the line as the kit's wait would, until nothing more waits for it; fails the test on a
// hang-up. A read may give nothing while what came was all negotiation.
std::string read_line(Line &l, size_t room = 256) {
    std::string got;
    std::vector<uint8_t> buf(room);
    for (int reads = 0; reads < 100000; ++reads) {
        long n = l.read(buf.data(), buf.size());
        EXPECT_GE(n, 0);
        if (n < 0) break;
        if (n == 0 && !input_waiting(l)) break;
        got.append(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(n));
    }
    return got;
}

// Writes all of bytes to the line (the socket has room for the tests' amounts).
void write_line(Line &l, const std::string &bytes) {
    size_t at = 0;
    for (int tries = 0; at < bytes.size() && tries < 100; ++tries) {
        long n = l.write(reinterpret_cast<const uint8_t *>(bytes.data()) + at, bytes.size() - at);
        ASSERT_GE(n, 0);
        at += static_cast<size_t>(n);
    }
    ASSERT_EQ(at, bytes.size());
}

// A telnet client on the caller's end, driven by libtelnet with its own option table.
class TelnetClient {
public:
    TelnetClient(int fd, std::vector<telnet_telopt_t> options, WindowSize window)
        : fd_(fd), options_(std::move(options)), window_(window) {
        options_.push_back({-1, 0, 0});
        telnet_ = telnet_init(options_.data(), on_event, 0, this);
    }
    ~TelnetClient() { telnet_free(telnet_); }

    // Offers made on connecting, before the door says anything.
    void offer(unsigned char verb, unsigned char option) { telnet_negotiate(telnet_, verb, option); }
    // The caller's typing, escaped as telnet wants it.
    void type(const std::string &bytes) { telnet_send(telnet_, bytes.data(), bytes.size()); }
    // Reads what the door sent and answers it.
    void pump() {
        std::string got = read_now(fd_);
        raw_ += got;
        telnet_recv(telnet_, got.data(), got.size());
    }

    const std::string &data() const { return data_; }
    const std::string &raw() const { return raw_; }
    // Options as this client's libtelnet settled them: the door's side and the client's own.
    bool door_will(int option) const { return door_will_.count(option) && door_will_.at(option); }
    bool client_will(int option) const { return client_will_.count(option) && client_will_.at(option); }

private:
    static void on_event(telnet_t *, telnet_event_t *ev, void *self) {
        static_cast<TelnetClient *>(self)->event(*ev);
    }
    void event(const telnet_event_t &ev) {
        switch (ev.type) {
        case TELNET_EV_SEND:
            write_all(fd_, std::string(ev.data.buffer, ev.data.size));
            break;
        case TELNET_EV_DATA:
            data_.append(ev.data.buffer, ev.data.size);
            break;
        case TELNET_EV_WILL: door_will_[ev.neg.telopt] = true; break;
        case TELNET_EV_WONT: door_will_[ev.neg.telopt] = false; break;
        case TELNET_EV_DO:
            client_will_[ev.neg.telopt] = true;
            if (ev.neg.telopt == TELNET_TELOPT_NAWS) {
                const unsigned char size[4] = {
                    static_cast<unsigned char>(window_.columns >> 8),
                    static_cast<unsigned char>(window_.columns),
                    static_cast<unsigned char>(window_.rows >> 8),
                    static_cast<unsigned char>(window_.rows)};
                telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, reinterpret_cast<const char *>(size), 4);
            }
            break;
        case TELNET_EV_DONT: client_will_[ev.neg.telopt] = false; break;
        default:
            break;
        }
    }

    int fd_;
    std::vector<telnet_telopt_t> options_;
    WindowSize window_;
    telnet_t *telnet_ = nullptr;
    std::string data_;
    std::string raw_;
    std::map<int, bool> door_will_;
    std::map<int, bool> client_will_;
};

// A BBS terminal program: takes everything the door offers, binary both ways, and reports its
// window when asked.
std::vector<telnet_telopt_t> bbs_terminal_options() {
    return {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
            {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
            {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
            {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
            {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT}};
}

// A plain telnet client: offers its own options on connecting, takes echo and go-ahead, and
// refuses binary.
std::vector<telnet_telopt_t> plain_client_options() {
    return {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
            {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
            {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
            {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
            {TELNET_TELOPT_TSPEED, TELNET_WILL, TELNET_DONT},
            {TELNET_TELOPT_LFLOW, TELNET_WILL, TELNET_DONT},
            {TELNET_TELOPT_LINEMODE, TELNET_WILL, TELNET_DONT},
            {TELNET_TELOPT_NEW_ENVIRON, TELNET_WILL, TELNET_DONT},
            {TELNET_TELOPT_XDISPLOC, TELNET_WILL, TELNET_DONT},
            {TELNET_TELOPT_STATUS, TELNET_WONT, TELNET_DO}};
}

class TelnetLine : public ::testing::Test {
protected:
    void SetUp() override {
        gh::serial::reset_caller_terminal();
        gh::serial::reset_line_options();
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
        door_ = gh::serial::wrap_telnet(gh::serial::open_host_line(sv_[0], sv_[0]));
        ASSERT_TRUE(door_);
    }
    void TearDown() override {
        door_.reset();
        ::close(sv_[0]);
        if (sv_[1] >= 0) ::close(sv_[1]);
        gh::serial::reset_caller_terminal();
        gh::serial::reset_line_options();
    }
    int caller() const { return sv_[1]; }

    // Client and door answer each other until neither has anything more to say; what the
    // door read as data is kept.
    void settle(TelnetClient &client) {
        for (int i = 0; i < 6; ++i) {
            client.pump();
            door_data_ += read_line(*door_);
        }
    }

    int sv_[2] = {-1, -1};
    std::unique_ptr<Line> door_;
    std::string door_data_;
};

TEST_F(TelnetLine, OpensWithEchoGoAheadBinaryAndWindowSize) {
    EXPECT_EQ(read_now(caller()), kOpening);
}

TEST_F(TelnetLine, BbsTerminalEndsUpWithEchoGoAheadBinaryAndReportsItsWindow) {
    TelnetClient client(caller(), bbs_terminal_options(), {80, 25});
    settle(client);
    EXPECT_TRUE(client.door_will(TELNET_TELOPT_ECHO));
    EXPECT_TRUE(client.door_will(TELNET_TELOPT_SGA));
    EXPECT_TRUE(client.door_will(TELNET_TELOPT_BINARY));
    EXPECT_TRUE(client.client_will(TELNET_TELOPT_BINARY));
    EXPECT_TRUE(client.client_will(TELNET_TELOPT_NAWS));
    ASSERT_TRUE(gh::serial::caller_window_size());
    EXPECT_EQ(*gh::serial::caller_window_size(), (WindowSize{80, 25}));
    EXPECT_EQ(gh::serial::caller_rows(), 25);
    EXPECT_EQ(door_data_, "");

    // Typing arrives as it was typed; a 0xFF the client escaped arrives once.
    client.type("hello\r\xFF!");
    settle(client);
    EXPECT_EQ(door_data_, "hello\r\xFF!");

    // Binary both ways: a CR of its own leaves as it is, 0xFF leaves doubled and reaches the
    // client once.
    const size_t before = client.raw().size();
    write_line(*door_, "\x1B[2J\xDB\xFF\xFF\rend\r\n");
    settle(client);
    EXPECT_EQ(client.raw().substr(before), "\x1B[2J\xDB\xFF\xFF\xFF\xFF\rend\r\n");
    EXPECT_EQ(client.data(), "\x1B[2J\xDB\xFF\xFF\rend\r\n");
}

TEST_F(TelnetLine, PlainClientHasItsOwnOffersRefusedAndGetsCrNulWithoutBinary) {
    TelnetClient client(caller(), plain_client_options(), {132, 43});
    for (char option : {O_TTYPE, O_NAWS, O_TSPEED, O_LFLOW, O_LINEMODE, O_NEW_ENVIRON, O_XDISPLOC})
        client.offer(TELNET_WILL, static_cast<unsigned char>(option));
    client.offer(TELNET_DO, TELNET_TELOPT_STATUS);
    settle(client);

    // Echo and go-ahead as the door offered; binary refused by the client; the client's own
    // offers refused by the door, but for the window size, which the door asked for.
    EXPECT_TRUE(client.door_will(TELNET_TELOPT_ECHO));
    EXPECT_TRUE(client.door_will(TELNET_TELOPT_SGA));
    EXPECT_FALSE(client.door_will(TELNET_TELOPT_BINARY));
    EXPECT_FALSE(client.client_will(TELNET_TELOPT_BINARY));
    EXPECT_TRUE(client.client_will(TELNET_TELOPT_NAWS));
    for (char option : {O_TTYPE, O_TSPEED, O_LFLOW, O_LINEMODE, O_NEW_ENVIRON, O_XDISPLOC})
        EXPECT_NE(client.raw().find(cmd(DONT, option)), std::string::npos) << int(option);
    EXPECT_NE(client.raw().find(cmd(WONT, O_STATUS)), std::string::npos);
    EXPECT_EQ(client.raw().find(cmd(DONT, O_NAWS)), std::string::npos);
    EXPECT_FALSE(client.door_will(TELNET_TELOPT_STATUS));
    EXPECT_EQ(*gh::serial::caller_window_size(), (WindowSize{132, 43}));
    EXPECT_EQ(door_data_, "");

    // Enter as CR NUL and as CR LF: one CR each.
    client.type(std::string("dir\r\0", 5) + "ls\r\n" + "x");
    settle(client);
    EXPECT_EQ(door_data_, "dir\rls\rx");

    // Not binary: a CR of its own leaves as CR NUL, CR LF as it is, 0xFF doubled.
    const size_t before = client.raw().size();
    write_line(*door_, "a\rb\r\n\n\r\xFF");
    settle(client);
    EXPECT_EQ(client.raw().substr(before), std::string("a\r\0b\r\n\n\r\0\xFF\xFF", 11));
}

// The bytes a terminal program sends in answer to the opening, with typing and an Enter.
std::string terminal_answer() {
    return cmd(DO, O_ECHO) + cmd(DO, O_SGA) + cmd(DO, O_BINARY) + cmd(WILL, O_BINARY) +
           cmd(WILL, O_NAWS) + naws(80, 24) + "ab" + std::string{IAC, IAC} + "c\r" +
           std::string{IAC, NOP} + "\r" + std::string(1, '\0') + "d" + cmd(WILL, O_TTYPE) +
           std::string{IAC, AYT} + "e\r\n";
}

TEST_F(TelnetLine, RawAnswerSplitAtEveryByteGivesOnlyTheData) {
    read_now(caller());
    const std::string answer = terminal_answer();
    for (size_t i = 0; i < answer.size(); ++i) {
        write_all(caller(), answer.substr(i, 1));
        door_data_ += read_line(*door_);
    }
    EXPECT_EQ(door_data_, std::string("ab\xFF" "c\r\rde\r"));
    EXPECT_EQ(*gh::serial::caller_window_size(), (WindowSize{80, 24}));
    // The one reply: the terminal's type refused. Nothing else was offered that needs one.
    EXPECT_EQ(read_now(caller()), cmd(DONT, O_TTYPE));
}

TEST_F(TelnetLine, RawAnswerInPiecesOfEverySizeGivesTheSameData) {
    const std::string answer = terminal_answer();
    for (size_t piece = 2; piece <= answer.size(); piece += 3) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        TearDown();
        SetUp();
        std::string got;
        for (size_t at = 0; at < answer.size(); at += piece) {
            write_all(caller(), answer.substr(at, piece));
            got += read_line(*door_, 5);
        }
        EXPECT_EQ(got, std::string("ab\xFF" "c\r\rde\r"));
    }
}

TEST_F(TelnetLine, FloodOfNegotiationNeverReachesTheDoorNorStallsIt) {
    read_now(caller());
    // Offers of every option, over and over, an endless subnegotiation longer than libtelnet's
    // buffer, and commands; the caller reads none of the replies.
    std::string flood;
    for (int round = 0; round < 200; ++round)
        for (int option = 0; option < 256; option += 7)
            flood += cmd(round % 2 ? WILL : DO, static_cast<char>(option));
    flood += std::string{IAC, SB, O_TTYPE} + std::string(40000, 'z') + std::string{IAC, SE};
    for (int i = 0; i < 1000; ++i) flood += std::string{IAC, NOP, IAC, AYT};
    flood += "key";

    // Written as the socket takes it; the door reads between writes without ever blocking.
    std::string got;
    size_t at = 0;
    while (at < flood.size()) {
        ssize_t n = ::send(caller(), flood.data() + at, flood.size() - at, MSG_DONTWAIT);
        if (n > 0) at += static_cast<size_t>(n);
        got += read_line(*door_);
    }
    got += read_line(*door_);
    EXPECT_EQ(got, "key");

    // The door's output still goes out after the replies, and the line is still there.
    std::string replies = read_now(caller());
    write_line(*door_, "after");
    replies += read_now(caller());
    EXPECT_EQ(replies.substr(replies.size() - 5), "after");
    EXPECT_TRUE(door_->carrier());
    write_all(caller(), "more");
    EXPECT_EQ(read_line(*door_), "more");
}

TEST_F(TelnetLine, CompressionTheCallerTurnsOnForItsOwnInputIsDropped) {
    read_now(caller());
    write_all(caller(), std::string{IAC, SB, 86, IAC, SE} + "\x78\x9C garbage");
    EXPECT_EQ(read_line(*door_), "");
    write_all(caller(), "plain");
    EXPECT_EQ(read_line(*door_), "plain");
}

TEST_F(TelnetLine, HangUpIsReported) {
    ::close(sv_[1]);
    sv_[1] = -1;
    uint8_t b = 0;
    EXPECT_EQ(door_->read(&b, 1), -1);
}

// A display file holding 0xFF, sent by the kit through the telnet line of a session, reaches
// a BBS terminal program as one 0xFF each.
TEST(TelnetSession, DisplayFileByteFFArrivesOnce) {
    struct Sockets {
        int sv[2] = {-1, -1};
        ~Sockets() {
            ::close(sv[0]);
            ::close(sv[1]);
        }
    } sockets;
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets.sv), 0);
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("gh_telnet_" + std::to_string(::getpid()) + ".ANS");
    std::ofstream(file, std::ios::binary) << "\x1B[1;37m\xFF\xDB\xFF\xFF!\r\n";

    gh::test::TestSession s({.baud = 0});
    gh_control.baud = 38400;
    gh_control.gh_info_type = GH_INFO_DORINFO;
    gh_control.gh_page_pausing = FALSE;
    gh::serial::set_line(gh::serial::wrap_telnet(gh::serial::open_host_line(sockets.sv[0], sockets.sv[0])));
    _com_ini();
    TelnetClient client(sockets.sv[1], bbs_terminal_options(), {80, 25});
    for (int i = 0; i < 4; ++i) {
        client.pump();
        gh::platform::poll_events();
    }
    EXPECT_EQ(_com_inbound(), 0);  // the negotiation never reached the door as keys

    EXPECT_TRUE(gh_send_file(file.string().c_str()));
    _waitdrain(18);
    client.pump();
    EXPECT_EQ(client.data(), "\x1B[1;37m\xFF\xDB\xFF\xFF!\r\n");
    EXPECT_NE(client.raw().find("\xFF\xFF\xDB\xFF\xFF\xFF\xFF!"), std::string::npos);
    std::filesystem::remove(file);
}

// A caller that never reads the door's replies: what is kept for it stays within the bound,
// and the caller's data still arrives.
TEST(TelnetLineReplies, RepliesTheCallerDoesNotReadAreBounded) {
    auto fake = std::make_unique<gh::test::FakeLine>();
    gh::test::FakeLine *f = fake.get();
    f->set_write_limit(0);
    auto door = gh::serial::wrap_telnet(std::move(fake));
    std::string flood;
    for (int i = 0; i < 5000; ++i) flood += cmd(WILL, static_cast<char>(100 + i % 100));
    f->type(flood + "key");
    std::string got;
    for (int i = 0; i < 200 && f->pending_input() > 0; ++i) got += read_line(*door);
    EXPECT_EQ(got, "key");
    f->set_write_limit(gh::test::FakeLine::UNLIMITED);
    door->write(nullptr, 0);
    EXPECT_GT(f->sent().size(), kOpening.size());
    EXPECT_LE(f->sent().size(), gh::serial::kMaxOwedReplies);
    EXPECT_EQ(f->sent().substr(0, kOpening.size()), kOpening);
    EXPECT_EQ(f->sent().substr(kOpening.size(), 3), cmd(DONT, 100));
}

TEST(TelnetLineLongWrites, LeaveInOneCallWhenTheLineTakesThem) {
    auto fake = std::make_unique<gh::test::FakeLine>();
    gh::test::FakeLine *f = fake.get();
    auto door = gh::serial::wrap_telnet(std::move(fake));
    f->type(cmd(DO, O_BINARY));
    uint8_t none = 0;
    door->read(&none, 1);
    f->clear_sent();
    std::string out;
    for (int i = 0; i < 3000; ++i) out += "a\xFF";
    EXPECT_EQ(door->write(reinterpret_cast<const uint8_t *>(out.data()), out.size()), 6000);
    std::string wire;
    for (int i = 0; i < 3000; ++i) wire += "a\xFF\xFF";
    EXPECT_EQ(f->sent(), wire);
}

// On a line that takes a few bytes per write, the escaped output arrives whole and in order,
// and every write reports the caller's bytes it took.
TEST(TelnetLinePartialWrites, EscapesArriveWholeWhateverTheLineTakes) {
    const std::string out = std::string("\xFF\xFF" "a\xFF\rb\r\n\xFF", 9);
    for (bool binary : {true, false}) {
        for (size_t limit = 1; limit <= 5; ++limit) {
            SCOPED_TRACE("binary " + std::to_string(binary) + ", limit " + std::to_string(limit));
            auto fake = std::make_unique<gh::test::FakeLine>();
            gh::test::FakeLine *f = fake.get();
            auto door = gh::serial::wrap_telnet(std::move(fake));
            if (binary) f->type(cmd(DO, O_BINARY));
            uint8_t none = 0;
            door->read(&none, 1);
            f->clear_sent();
            f->set_write_limit(limit);
            size_t at = 0;
            for (int tries = 0; at < out.size() && tries < 100; ++tries) {
                long n = door->write(reinterpret_cast<const uint8_t *>(out.data()) + at, out.size() - at);
                ASSERT_GE(n, 0);
                ASSERT_LE(static_cast<size_t>(n), out.size() - at);
                at += static_cast<size_t>(n);
            }
            ASSERT_EQ(at, out.size());
            // What is still owed leaves with the next write or read.
            for (int tries = 0; tries < 10; ++tries) door->write(nullptr, 0), door->read(&none, 1);
            const std::string wire = binary ? std::string("\xFF\xFF\xFF\xFF" "a\xFF\xFF\rb\r\n\xFF\xFF", 13)
                                            : std::string("\xFF\xFF\xFF\xFF" "a\xFF\xFF\r\0b\r\n\xFF\xFF", 14);
            EXPECT_EQ(f->sent(), wire);
        }
    }
}

}  // namespace
