// test_line_backends.cpp: the lines of today's hosts: a descriptor the door is handed (a socket
// pair, TCP on 127.0.0.1, a pty), the TCP connection the door opens to its host (an ephemeral
// port on 127.0.0.1), HOST:PORT, the Enter folding around every line, and all of them through
// _com_ini: the line's place chosen, bytes both ways, closing that keeps the connection for the
// next opening, the end that gives it up, and the critical errors.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "serial/com.h"
#include "serial/connect_back.h"
#include "serial/descriptor_line.h"
#include "serial/enter_line.h"
#include "serial/fd_line.h"
#include "serial/line.h"
#include "serial/line_options.h"
#include "session/kernel.h"
#include "support/test_session.h"

namespace {

using gh::serial::Line;

// ---- helpers ----

std::string read_some(int fd, int timeout_ms = 1000) {
    // The full timeout applies only to the first byte. After that 50 ms of quiet ends the read, so
    // a message that comes in parts is gathered whole and a silent descriptor gives an empty
    // string.
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, got.empty() ? timeout_ms : 50) > 0) {
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        // At end of file poll keeps reporting the descriptor as readable, so without this break
        // the loop would not end.
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// True when the peer of fd has ended the connection (end of file) within timeout_ms.
bool sees_end(int fd, int timeout_ms = 1000) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char c;
    // recv gives 0 at end of file. A waiting byte gives 1 and is consumed, so pending output has
    // to be read before asking. This works on sockets only.
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// May return more than want, since each read takes up to 256 bytes. With nothing arriving it gives
// up after 100 waits of 20 ms, about two seconds.
std::string line_read(Line &l, size_t want) {
    std::string got;
    for (int tries = 0; tries < 100 && got.size() < want; ++tries) {
        uint8_t buf[256];
        long n = l.read(buf, sizeof buf);
        // A negative result is a hang-up. What came before it is still returned.
        if (n < 0) break;
        if (n == 0) {
            // 0 means nothing is waiting yet, not the end, so the loop sleeps on the line's own
            // descriptor and tries again.
            pollfd p{l.poll_fd(), POLLIN, 0};
            ::poll(&p, 1, 20);
            continue;
        }
        got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    }
    return got;
}

// Returns the line's own count, so a short write or a hang-up shows in the test. A plain literal
// ends at its first NUL; text with a NUL inside must come as a std::string of known length.
long line_write(Line &l, std::string_view s) {
    return l.write(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

// Tells only that the number is in use, not that it still refers to the same file.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

struct SocketPair {
    int door = -1, host = -1;
    SocketPair() {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        door = sv[0];
        host = sv[1];
    }
    ~SocketPair() {
        // release_line_descriptor may have closed door during the test while the number stays
        // here, so it is checked first. The host end is not handed to the line code and needs no
        // such check.
        if (door >= 0 && is_open(door)) ::close(door);
        if (host >= 0) ::close(host);
    }
};

// A TCP listener on 127.0.0.1 at an ephemeral port.
struct Listener {
    int fd = -1;
    uint16_t port = 0;
    explicit Listener(int backlog = 4) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed sin_port asks the kernel for any free port. Which one it picked is known only
        // after bind, through getsockname.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, backlog), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        // Kept in host byte order. Code that fills in an address from it has to apply htons again.
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    // The next connection, waiting up to timeout_ms; -1 when none came.
    int accept_one(int timeout_ms = 2000) {
        pollfd p{fd, POLLIN, 0};
        // accept4 would block on this listener, so poll comes first and a connection that does not
        // come costs only the timeout.
        if (::poll(&p, 1, timeout_ms) <= 0) return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

// A port on 127.0.0.1 that nobody listens on (bound once, then given up).
uint16_t closed_port() {
    Listener l;
    return l.port;
}

// ---- HOST:PORT ----

TEST(HostPort, FormsThatParseAndFormsThatDoNot) {
    // The table probes the edges of a 16-bit port: 65535 parses, while 65536, which would wrap to
    // 0, does not. Brackets are stripped from the host, so [::1]:23 gives ::1.
    struct Case {
        const char *text;
        bool ok;
        const char *host;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:2000", true, "127.0.0.1", 2000},
        {"localhost:65535", true, "localhost", 65535},
        {"[::1]:23", true, "::1", 23},
        {"bbs.example:1", true, "bbs.example", 1},
        {"127.0.0.1", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {":2000", false, "", 0},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:20x0", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},
        {"::1:2000", false, "", 0},  // IPv6 needs its brackets
        {"[::1]2000", false, "", 0},
        {"[::1:2000", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto hp = gh::serial::parse_host_port(c.text);
        // An ASSERT, because the lines below dereference the result and may do so only when it
        // holds a value.
        ASSERT_EQ(hp.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(hp->host, c.host);
        EXPECT_EQ(hp->port, c.port);
    }
    // A listener may take port 0 (any free port); the range's top stays.
    for (const char *text : {"127.0.0.1:0", "[::1]:0"}) {
        // With 0 as second argument port 0 is accepted, while the table above shows it refused
        // without that argument.
        auto hp = gh::serial::parse_host_port(text, 0);
        ASSERT_TRUE(hp) << text;
        EXPECT_EQ(hp->port, 0) << text;
    }
    EXPECT_FALSE(gh::serial::parse_host_port("127.0.0.1:65536", 0));
}

// ---- One Enter for each CR ----

// A line that gives its chunks one read at a time.
class ChunkLine : public Line {
public:
    explicit ChunkLine(std::vector<std::string> chunks) : chunks_(chunks.begin(), chunks.end()) {}
    // Hands out at most one chunk per call, so a test decides exactly where one read ends and the
    // next begins. An empty queue reads as nothing waiting, not as a hang-up.
    long read(uint8_t *buf, size_t n) override {
        if (chunks_.empty()) return 0;
        std::string c = chunks_.front();
        chunks_.pop_front();
        // The chunk has already left the queue, so a buffer shorter than the chunk would lose the
        // rest. The cases are a few bytes long and read into 64.
        size_t k = std::min(n, c.size());
        std::memcpy(buf, c.data(), k);
        return static_cast<long>(k);
    }
    long write(const uint8_t *buf, size_t n) override {
        written.append(reinterpret_cast<const char *>(buf), n);
        return static_cast<long>(n);
    }
    bool carrier() override { return carrier_on; }
    void set_dtr(bool raise) override { dtr = raise; }
    // 42 and 43 are made-up numbers that are only compared. They differ so that a wrapper mixing
    // up the two descriptors is noticed.
    int poll_fd() const override { return 42; }
    int write_fd() const override { return 43; }
    void close() override { closed = true; }

    std::string written;
    bool carrier_on = true, dtr = true, closed = false;

private:
    std::deque<std::string> chunks_;
};

TEST(EnterLine, LfOrNulStraightAfterCrIsPartOfThatEnter) {
    using namespace std::string_literals;
    // The s suffix keeps a string whole past a NUL inside it: "\r\0x"s is three bytes, where the
    // plain literal would be read as one.
    struct Case {
        const char *label;
        std::vector<std::string> chunks;
        std::string expected;
    } cases[] = {
        {"CR LF", {"a\r\nb"}, "a\rb"},
        {"CR NUL", {"\r\0x"s}, "\rx"},
        {"split between two reads", {"ab\r", "\nc"}, "ab\rc"},
        {"only the tail in a read", {"\r", "\n", "z"}, "\rz"},
        {"two Enters", {"\r\n\r\0"s}, "\r\r"},
        {"CR CR LF", {"\r\r\n"}, "\r\r"},
        {"a second LF is a key", {"\r\n\n"}, "\r\n"},
        {"LF alone is a key", {"\n"}, "\n"},
        {"NUL not after CR is a key", {"a\0"s}, "a\0"s},
        {"LF after another key", {"\rx\n"}, "\rx\n"},
        {"bare CR", {"\r"}, "\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The wrapper has to remember a CR from one read to the next. With "ab\r" and then "\nc",
        // the first read gives "ab\r" and the second drops the LF and gives "c". Only one byte is
        // dropped per CR, so in CR LF LF the second LF comes through.
        auto line = gh::serial::one_enter_per_cr(std::make_unique<ChunkLine>(c.chunks));
        std::string got;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            uint8_t buf[64];
            long n = line->read(buf, sizeof buf);
            // 0 is a valid result here: a chunk holding only the LF of an Enter may leave nothing
            // to return.
            ASSERT_GE(n, 0);
            got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(EnterLine, EverythingElsePassesToTheLineUnder) {
    auto owned = std::make_unique<ChunkLine>(std::vector<std::string>{});
    // Ownership moves into the wrapper on the next line. This plain pointer stays usable only
    // while the wrapper lives.
    ChunkLine *inner = owned.get();
    auto line = gh::serial::one_enter_per_cr(std::move(owned));
    EXPECT_EQ(line_write(*line, std::string("\r\n\0x", 4)), 4);  // output is the door's, untouched
    EXPECT_EQ(inner->written, std::string("\r\n\0x", 4));
    EXPECT_EQ(line->poll_fd(), 42);
    EXPECT_EQ(line->write_fd(), 43);
    EXPECT_TRUE(line->carrier());
    // Changed underneath after the wrapper has answered once, which shows that it asks each time
    // and keeps no copy of the answer.
    inner->carrier_on = false;
    EXPECT_FALSE(line->carrier());
    line->set_dtr(false);
    EXPECT_FALSE(inner->dtr);
    line->close();
    EXPECT_TRUE(inner->closed);
}

// ---- A descriptor handed over ----

class DescriptorLine : public ::testing::Test {
protected:
    // The held descriptor and the noted hang-up outlive the line object, so they would carry over
    // into the next test. The release also runs after tests that have already released the
    // descriptor or never held one.
    void TearDown() override {
        gh::serial::release_line_descriptor();
        gh::serial::clear_hangup();
    }
};

TEST_F(DescriptorLine, ASocketCarriesBytesBothWaysAndIsHeldCloseOnExec) {
    SocketPair sp;
    // Opening may change the descriptor's status flags, so they are noted first and compared after
    // close.
    int flags_before = ::fcntl(sp.door, F_GETFL);
    std::string error;
    auto line = gh::serial::open_descriptor_line(sp.door, "-s", error);
    ASSERT_NE(line, nullptr) << error;
    EXPECT_EQ(line->poll_fd(), sp.door);
    EXPECT_EQ(line->write_fd(), sp.door);
    EXPECT_TRUE(::fcntl(sp.door, F_GETFD) & FD_CLOEXEC);  // no child gets the caller's line
    EXPECT_EQ(gh::serial::held_line_descriptor(), sp.door);

    ASSERT_EQ(::write(sp.host, "hi\r", 3), 3);
    EXPECT_EQ(line_read(*line, 3), "hi\r");
    EXPECT_EQ(line_write(*line, "ok\xFF"), 3);
    EXPECT_EQ(read_some(sp.host), "ok\xFF");
    EXPECT_TRUE(line->carrier());

    // Closing gives the flags back and keeps the connection: the host sees no end.
    line->close();
    EXPECT_EQ(::fcntl(sp.door, F_GETFL), flags_before);
    EXPECT_TRUE(is_open(sp.door));
    // Proving that nothing happens costs the whole wait, so it is kept to 100 ms.
    EXPECT_FALSE(sees_end(sp.host, 100));
    // The session's end gives it up: now the host sees the end.
    gh::serial::release_line_descriptor();
    EXPECT_FALSE(is_open(sp.door));
    EXPECT_TRUE(sees_end(sp.host));
    EXPECT_EQ(gh::serial::held_line_descriptor(), std::nullopt);
}

TEST_F(DescriptorLine, EndOfFileFromTheHostIsAHangUp) {
    SocketPair sp;
    std::string error;
    auto line = gh::serial::open_descriptor_line(sp.door, "-s", error);
    ASSERT_NE(line, nullptr) << error;
    // The byte is queued before the write side is shut, so the line has to deliver it first and
    // may report the hang-up only on the read after it.
    ASSERT_EQ(::write(sp.host, "k", 1), 1);
    ::shutdown(sp.host, SHUT_WR);
    EXPECT_EQ(line_read(*line, 1), "k");  // the last key first
    uint8_t buf[4];
    EXPECT_EQ(line->read(buf, sizeof buf), -1);
    EXPECT_FALSE(line->carrier());
}

// The host may hold the same socket itself (a passthru): only a hang-up shuts the connection
// down for both; closing leaves the host's copy working.
TEST_F(DescriptorLine, OnlyDroppingDtrShutsTheConnectionDown) {
    SocketPair sp;
    // Both descriptors refer to one socket. Closing one leaves the connection up for the other,
    // while a shutdown through either ends it for both.
    const int hosts_copy = ::dup(sp.door);
    {
        std::string error;
        auto line = gh::serial::open_descriptor_line(sp.door, "-s", error);
        ASSERT_NE(line, nullptr) << error;
        line->close();
        gh::serial::release_line_descriptor();
        EXPECT_FALSE(sees_end(sp.host, 100));
        ASSERT_EQ(::write(hosts_copy, "still", 5), 5);
        EXPECT_EQ(read_some(sp.host), "still");
    }
    // The release above closed sp.door, so a fresh duplicate takes its place for the second half.
    sp.door = ::dup(hosts_copy);
    std::string error;
    auto line = gh::serial::open_descriptor_line(sp.door, "-s", error);
    ASSERT_NE(line, nullptr) << error;
    line->set_dtr(false);
    EXPECT_FALSE(line->carrier());
    // hosts_copy is still open here, so the end the host sees can come only from a shutdown, not
    // from a last close.
    EXPECT_TRUE(sees_end(sp.host));
    line->set_dtr(true);
    EXPECT_FALSE(line->carrier());
    ::close(hosts_copy);
}

TEST_F(DescriptorLine, ATcpSocketTakesNoDelay) {
    Listener l;
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(l.port);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // connect has already succeeded by now: the kernel completes the handshake for a listening
    // socket and queues the connection until it is accepted.
    int door = l.accept_one();
    ASSERT_GE(door, 0);
    int on = 0;
    socklen_t len = sizeof on;
    ASSERT_EQ(::getsockopt(door, IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
    // The baseline: the option is off on a new socket, so a nonzero value later is the work of
    // open_descriptor_line.
    EXPECT_EQ(on, 0);
    std::string error;
    auto line = gh::serial::open_descriptor_line(door, "DOOR32.SYS", error);
    ASSERT_NE(line, nullptr) << error;
    ASSERT_EQ(::getsockopt(door, IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
    // Any nonzero value counts as on. With the option set, small writes such as a single echoed
    // key are not held back to be joined with later ones.
    EXPECT_NE(on, 0);
    EXPECT_EQ(line_write(*line, "x"), 1);
    EXPECT_EQ(read_some(client), "x");
    ::close(client);
}

TEST_F(DescriptorLine, APtyIsRawForTheSessionAndItsWindowRowsAreKnown) {
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 40;
    ws.ws_col = 100;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    termios before{};
    ::tcgetattr(slave, &before);
    // Only the local flags are noted here, before ISTRIP is added to the input flags, so they can
    // be compared directly at the end.
    tcflag_t cooked = before.c_lflag;
    // ISTRIP clears the top bit of each input byte, so 0xE9 would arrive as 0x69. It is switched
    // on here to show that the session turns it off and that close brings it back.
    before.c_iflag |= ISTRIP;  // as glibc's defaults hand it over
    ::tcsetattr(slave, TCSANOW, &before);
    EXPECT_EQ(gh::serial::terminal_rows(slave), 40);
    std::string error;
    auto line = gh::serial::open_descriptor_line(slave, "DOOR32.SYS", error);
    ASSERT_NE(line, nullptr) << error;
    termios during{};
    ::tcgetattr(slave, &during);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(during.c_iflag & (ISTRIP | ICRNL | IXON), 0u);
    ASSERT_EQ(::write(master, "\xE9", 1), 1);
    EXPECT_EQ(line_read(*line, 1), "\xE9");  // the eighth bit arrives
    line->close();
    termios after{};
    ::tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, cooked);
    EXPECT_TRUE(after.c_iflag & ISTRIP);
    // Closes the slave as well, which is why only the master is left to close.
    gh::serial::release_line_descriptor();
    ::close(master);
}

TEST_F(DescriptorLine, WhatCannotBeTheLineIsRefusedWithItsReason) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    char file_name[] = "/tmp/gh-line-XXXXXX";
    int file = ::mkstemp(file_name);
    ::unlink(file_name);
    // Taken after the pipe and the file are open, so neither of them can be given this number once
    // it is closed.
    int closed_fd = ::dup(0);
    ::close(closed_fd);
    struct Case {
        int fd;
        const char *named_by;
        std::string error;
    } cases[] = {
        {closed_fd, "-s", "Descriptor " + std::to_string(closed_fd) + " (-s) is not open: no line to the caller."},
        {-1, "DOOR32.SYS", "Descriptor -1 (DOOR32.SYS) is not open: no line to the caller."},
        {pipe_fds[0], "-s", "Descriptor " + std::to_string(pipe_fds[0]) + " (-s) is not a socket or a terminal."},
        {file, "DOOR32.SYS", "Descriptor " + std::to_string(file) + " (DOOR32.SYS) is not a socket or a terminal."},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_EQ(gh::serial::open_descriptor_line(c.fd, c.named_by, error), nullptr);
        EXPECT_EQ(error, c.error);
        // A refused descriptor is not held and stays with its owner, so the test closes the pipe
        // and the file itself.
        EXPECT_EQ(gh::serial::held_line_descriptor(), std::nullopt);
    }
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::close(file);
}

// ---- Connecting back ----

TEST(ConnectBack, ConnectsToTheHostsPort) {
    Listener l;
    std::string error;
    // Returns before anyone accepts: the listener's queue is enough for the connection to be
    // complete.
    int fd = gh::serial::connect_back("127.0.0.1", l.port, 2000, error);
    ASSERT_GE(fd, 0) << error;
    int host = l.accept_one();
    ASSERT_GE(host, 0);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // The descriptor comes back in blocking mode, whatever the wait for the deadline needed
    // meanwhile.
    EXPECT_FALSE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    ASSERT_EQ(::write(fd, "up", 2), 2);
    EXPECT_EQ(read_some(host), "up");
    ::close(fd);
    ::close(host);
}

TEST(ConnectBack, ARefusedConnectionSaysSo) {
    const uint16_t port = closed_port();
    std::string error;
    EXPECT_EQ(gh::serial::connect_back("127.0.0.1", port, 2000, error), -1);
    EXPECT_EQ(error, "Cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused.");
}

// A host whose queue of connections is full answers nothing: the door gives up at the deadline.
TEST(ConnectBack, NoAnswerWithinTheDeadlineSaysSo) {
    // A backlog of 0 keeps the queue as short as the kernel allows, so a few connections fill it.
    Listener l(0);
    std::vector<int> waiting;
    // Fill the listener's queue; the connection after them gets no answer.
    for (int i = 0; i < 8; ++i) {
        // Nonblocking, because the connections that no longer fit in the queue would otherwise
        // hold up the test in connect.
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(l.port);
        ::connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a);
        // Kept open until the end, so the queue is still full while the call under test waits.
        waiting.push_back(c);
    }
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(gh::serial::connect_back("127.0.0.1", l.port, 300, error), -1);
    // Ten milliseconds under the 300 asked for, to allow for rounding in the timers. There is no
    // upper bound, since a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_EQ(error, "No connection to 127.0.0.1:" + std::to_string(l.port) + " within 300 ms.");
    for (int c : waiting) ::close(c);
}

// ---- Through the serial operations ----

class ChosenLine : public ::testing::Test {
protected:
    ChosenLine() {
        // The session member is built before this body runs, so the real clock set here replaces
        // the one it chose. kernel_start has to follow, because it takes its starting time from
        // the clock now in force.
        gh::platform::set_clock(nullptr);  // real descriptors, real waits
        kernel_start(gh::platform::clock().seconds());
        gh_control.baud = 38400;
    }
    ~ChosenLine() override {
        // Runs before the session member is destroyed, so the line is given up while the session
        // still exists. The options are then reset so that the next test does not inherit this
        // choice.
        _com_release_line();
        gh::serial::reset_line_options();
    }
    void choose(gh::serial::LineChoice c) { gh::serial::set_line_choice(c); }
    // The bytes in the receive ring once the line has been quiet for a moment (the kernel,
    // which would take them as keys, is not run).
    std::string received() {
        // Each pass waits up to 50 ms and compares the count before and after. The loop ends once
        // bytes are there and no more came during a pass; if none arrive it ends after ten passes
        // with an empty string.
        for (int i = 0; i < 10; ++i) {
            const uint16_t before = rx_chars;
            gh::platform::wait_events(gh::platform::clock().milliseconds() + 50);
            if (rx_chars != 0 && rx_chars == before) break;
        }
        std::string got;
        while (_com_inbound()) got += static_cast<char>(_com_getchar());
        return got;
    }
    gh::test::TestSession session{{.baud = 0}};
};

TEST_F(ChosenLine, AHandedDescriptorIsTheLineAndStaysOpenUntilTheSessionEnds) {
    SocketPair sp;
    // The choice must be made before _com_ini, which opens whatever line is chosen at that moment.
    choose({.place = gh::serial::LinePlace::descriptor, .fd = sp.door, .named_by = "-s"});
    _com_ini();
    EXPECT_EQ(+gh_control.gh_com_method, 1);
    _com_send_buf(reinterpret_cast<const uint8_t *>("menu"), 4);
    EXPECT_EQ(read_some(sp.host), "menu");
    // The caller's Enter as CR LF is one key.
    ASSERT_EQ(::write(sp.host, "1\r\n2\r", 5), 5);
    // Five bytes were sent and four are received: the LF after the first CR is dropped.
    EXPECT_EQ(received(), "1\r2\r");
    ASSERT_EQ(::write(sp.host, "\0" "3", 2), 2);  // CR NUL split between two sends
    // The send before this one ended in a CR, so the NUL that opens this one still belongs to that
    // Enter and only the 3 is a key.
    EXPECT_EQ(received(), "3");
    EXPECT_EQ(_com_carrier(), 0x80);

    // Closed around a shell and opened again: the same connection.
    _com_close();
    EXPECT_FALSE(sees_end(sp.host, 100));
    _com_ini();
    _com_send_buf(reinterpret_cast<const uint8_t *>("back"), 4);
    EXPECT_EQ(read_some(sp.host), "back");
    // Called with the line still open: it both closes the line and gives up the connection, so no
    // _com_close is needed first.
    _com_release_line();
    EXPECT_TRUE(sees_end(sp.host));
    EXPECT_EQ(gh::serial::line(), nullptr);
}

TEST_F(ChosenLine, AConnectionToTheHostIsMadeOnceForTheSession) {
    Listener l;
    choose({.place = gh::serial::LinePlace::connect, .host = "127.0.0.1", .port = l.port, .named_by = "-c"});
    _com_ini();
    EXPECT_EQ(+gh_control.gh_com_method, 1);
    // The connection was made inside _com_ini and has been waiting in the listener's queue since.
    int host = l.accept_one();
    ASSERT_GE(host, 0);
    _com_send_buf(reinterpret_cast<const uint8_t *>("hello"), 5);
    EXPECT_EQ(read_some(host), "hello");
    _com_close();
    _com_ini();
    // The second _com_ini has already returned, so a new connection would be in the queue by now
    // and 200 ms is enough to rule one out.
    EXPECT_EQ(l.accept_one(200), -1);  // no second connection
    _com_send_buf(reinterpret_cast<const uint8_t *>("again"), 5);
    EXPECT_EQ(read_some(host), "again");
    ::close(host);
    // The host ending the connection is the carrier gone.
    for (int i = 0; i < 50 && _com_carrier(); ++i) gh::platform::wait_events(gh::platform::clock().milliseconds() + 20);
    // The loop above allows up to 50 waits of 20 ms, about a second, for the hang-up to be
    // noticed, since the carrier drops only once the wait or a read meets it.
    EXPECT_EQ(_com_carrier(), 0);
}

TEST_F(ChosenLine, APtyLineReportsTheCallersRows) {
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 50;
    ws.ws_col = 80;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    choose({.place = gh::serial::LinePlace::descriptor, .fd = slave, .named_by = "DOOR32.SYS"});
    _com_ini();
    // Asked after _com_ini, when the pty has become the line. The 50 is ws_row from above, not the
    // 80 columns.
    EXPECT_EQ(gh::serial::caller_rows(), 50);
    _com_release_line();
    ::close(master);
}

struct LineFailure {
    const char *label;
    gh::serial::LineChoice choice;
    const char *message;
};

class LineFailureDeathTest : public ::testing::TestWithParam<LineFailure> {};

TEST_P(LineFailureDeathTest, IsACriticalErrorWithTheDoorsErrorlevel) {
    const LineFailure &f = GetParam();
    // A copy, because the parameter is const and the port for the connect case is known only when
    // the test runs.
    gh::serial::LineChoice choice = f.choice;
    if (choice.place == gh::serial::LinePlace::connect) choice.port = closed_port();
    // The child clears gh_control and sets errorlevel 7 itself, so an exit with 7 shows that the
    // door's own choice was used. Getting past _com_ini would exit with 0 and fail the case.
    EXPECT_EXIT(
        {
            std::memset(&gh_control, 0, sizeof gh_control);
            gh_control.gh_errorlevel[1] = 7;
            gh_control.baud = 38400;
            gh::serial::set_line_choice(choice);
            _com_ini();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(7), f.message);
}

// 987 and 988 are far above the descriptors a test process normally has open. The connect case
// leaves its port out, as the test fills in a closed one, so its message is matched with [0-9]+.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineFailureDeathTest,
    ::testing::Values(
        LineFailure{"SocketNotOpen",
                    {.place = gh::serial::LinePlace::descriptor, .fd = 987, .named_by = "-s"},
                    "Critical Error \\[Gatehouse\\]: Descriptor 987 \\(-s\\) is not open: no line to the caller."},
        LineFailure{"HandleNotOpen",
                    {.place = gh::serial::LinePlace::descriptor, .fd = 988, .named_by = "DOOR32.SYS"},
                    "Descriptor 988 \\(DOOR32.SYS\\) is not open"},
        LineFailure{"ConnectRefused",
                    {.place = gh::serial::LinePlace::connect, .host = "127.0.0.1", .named_by = "-c"},
                    "Critical Error \\[Gatehouse\\]: Cannot connect to 127.0.0.1:[0-9]+: Connection refused."}),
    [](const auto &info) { return std::string(info.param.label); });

}  // namespace
