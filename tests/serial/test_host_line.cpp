// test_host_line.cpp: the host's line (method 1) on real descriptors: a pty pair as the
// host's cooked pty, a socket pair, a pipe pair. Raw mode for the session and back, bytes
// both ways, and every way the caller can hang up.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "gatehouse.h"
#include "platform/clock.h"
#include "session/kernel.h"
#include "serial/com.h"
#include "serial/host_line.h"
#include "serial/line.h"
#include "support/test_session.h"

namespace {

using gh::serial::Line;
using gh::serial::open_host_line;

// A pty pair: master is the host's side, slave what the door gets on stdin and stdout.
struct Pty {
    int master = -1;
    int slave = -1;
    Pty() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~Pty() {
        close_master();
        if (slave >= 0) ::close(slave);
    }
    void close_master() {
        if (master >= 0) ::close(master);
        master = -1;
    }
};

// Reads what is waiting on fd, waiting up to timeout_ms for the first byte.
std::string read_some(int fd, int timeout_ms = 1000) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, got.empty() ? timeout_ms : 50) > 0) {
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Reads from the line until want bytes came or nothing more arrives.
std::string line_read(Line &l, size_t want) {
    std::string got;
    for (int tries = 0; tries < 100 && got.size() < want; ++tries) {
        uint8_t buf[256];
        long n = l.read(buf, sizeof buf);
        if (n < 0) break;
        if (n == 0) {
            pollfd p{l.poll_fd(), POLLIN, 0};
            ::poll(&p, 1, 20);
            continue;
        }
        got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    }
    return got;
}

long line_write(Line &l, std::string_view s) {
    return l.write(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

class HostLineOnPty : public ::testing::Test {
protected:
    void TearDown() override { gh::serial::clear_hangup(); }
    Pty pty;
};

TEST_F(HostLineOnPty, TerminalIsRawForTheSessionAndRestoredAtClose) {
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);  // the host's pty arrives cooked
    int flags_before = ::fcntl(pty.slave, F_GETFL);

    auto line = open_host_line(pty.slave, pty.slave);
    ASSERT_NE(line, nullptr);
    termios during{};
    ASSERT_EQ(::tcgetattr(pty.slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(::fcntl(pty.slave, F_GETFL) & O_NONBLOCK);

    line->close();
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(::fcntl(pty.slave, F_GETFL), flags_before);
}

TEST_F(HostLineOnPty, BytesPassUnchangedBothWays) {
    auto line = open_host_line(pty.slave, pty.slave);
    ASSERT_NE(line, nullptr);
    uint8_t buf[16];
    EXPECT_EQ(line->read(buf, sizeof buf), 0);  // nothing waiting: no blocking

    const std::string typed = "hi\r\x03\x1b[A\x7f";
    ASSERT_EQ(::write(pty.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(line_read(*line, typed.size()), typed);  // no CR mapping, Ctrl-C is a byte

    EXPECT_EQ(line_write(*line, "a\nb\x0C\xB0"), 5);
    EXPECT_EQ(read_some(pty.master), "a\nb\x0C\xB0");  // no LF -> CR LF on the way out
    EXPECT_TRUE(line->carrier());
}

TEST_F(HostLineOnPty, HangUpWhenTheHostClosesItsSide) {
    auto line = open_host_line(pty.slave, pty.slave);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->carrier());
    pty.close_master();
    // Carrier is an event: the line learns of the hang-up from the read that meets it (or
    // from the wait's POLLHUP), and asks no one meanwhile.
    uint8_t buf[4];
    EXPECT_EQ(line->read(buf, sizeof buf), -1);
    EXPECT_FALSE(line->carrier());
    EXPECT_EQ(line_write(*line, "x"), -1);
}

TEST_F(HostLineOnPty, SighupNotedMeansNoCarrier) {
    auto line = open_host_line(pty.slave, pty.slave);
    ASSERT_NE(line, nullptr);
    gh::serial::note_hangup();
    EXPECT_FALSE(line->carrier());
}

TEST_F(HostLineOnPty, DroppingDtrEndsTheSessionsSideOfIt) {
    auto line = open_host_line(pty.slave, pty.slave);
    ASSERT_NE(line, nullptr);
    line->set_dtr(true);
    EXPECT_TRUE(line->carrier());
    line->set_dtr(false);
    EXPECT_FALSE(line->carrier());
    line->set_dtr(true);  // raising again does not bring the caller back
    EXPECT_FALSE(line->carrier());
}

TEST(HostLineOnSocket, DroppingDtrShutsTheConnectionDown) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto line = open_host_line(sv[0], sv[0]);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line_write(*line, "bye"), 3);
    ASSERT_EQ(::write(sv[1], "k", 1), 1);
    EXPECT_EQ(line_read(*line, 1), "k");
    line->set_dtr(false);
    EXPECT_FALSE(line->carrier());
    EXPECT_EQ(read_some(sv[1]), "bye");
    char c;
    EXPECT_EQ(::read(sv[1], &c, 1), 0);  // the caller's side sees the end
    line->set_dtr(true);
    EXPECT_FALSE(line->carrier());
    line.reset();
    ::close(sv[0]);
    ::close(sv[1]);
}

TEST(HostLineOnSocket, PeerClosingIsAHangUp) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto line = open_host_line(sv[0], sv[0]);
    ASSERT_NE(line, nullptr);
    ::close(sv[1]);
    uint8_t buf[4];
    EXPECT_EQ(line->read(buf, sizeof buf), -1);
    EXPECT_FALSE(line->carrier());
    line.reset();
    ::close(sv[0]);
}

struct Pipes {
    int in[2] = {-1, -1};   // the door reads in[0]
    int out[2] = {-1, -1};  // the door writes out[1]
    Pipes() {
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
    }
    ~Pipes() {
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd >= 0) ::close(fd);
    }
    static void close_fd(int &fd) {
        ::close(fd);
        fd = -1;
    }
};

TEST(HostLineOnPipes, ReadsOneWritesTheOther) {
    Pipes p;
    auto line = open_host_line(p.in[0], p.out[1]);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->poll_fd(), p.in[0]);
    EXPECT_EQ(line->write_fd(), p.out[1]);
    ASSERT_EQ(::write(p.in[1], "abc", 3), 3);
    EXPECT_EQ(line_read(*line, 3), "abc");
    EXPECT_EQ(line_write(*line, "xyz"), 3);
    EXPECT_EQ(read_some(p.out[0]), "xyz");
}

TEST(HostLineOnPipes, EndOfInputIsAHangUp) {
    Pipes p;
    auto line = open_host_line(p.in[0], p.out[1]);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(::write(p.in[1], "z", 1), 1);
    Pipes::close_fd(p.in[1]);
    EXPECT_TRUE(line->carrier());  // the last key is still waiting
    EXPECT_EQ(line_read(*line, 1), "z");
    uint8_t buf[4];
    EXPECT_EQ(line->read(buf, sizeof buf), -1);
    EXPECT_FALSE(line->carrier());
}

TEST(HostLineOnPipes, ReaderGoneIsAHangUpNotADeath) {
    Pipes p;
    auto line = open_host_line(p.in[0], p.out[1]);
    ASSERT_NE(line, nullptr);
    Pipes::close_fd(p.out[0]);
    EXPECT_EQ(line_write(*line, "lost"), -1);  // EPIPE, with SIGPIPE ignored
    EXPECT_FALSE(line->carrier());
}

TEST(HostLine, DescriptorsThatAreNotOpenGiveNoLine) {
    int fd = ::dup(0);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(open_host_line(fd, fd), nullptr);
}

// ---- through the serial operations ----

TEST(HostLineCom, SenderWaitsForRoomOnARealDescriptor) {
    Pty pty;
    gh::test::TestSession s({.baud = 0});
    // A real wait on a real descriptor: the fake clock would jump past the drain's limit.
    gh::platform::set_clock(nullptr);
    kernel_start(gh::platform::clock().seconds());  // the session's timers on the real clock
    gh_control.baud = 38400;
    gh::serial::set_line(open_host_line(pty.slave, pty.slave));
    _com_ini();
    ASSERT_EQ(+gh_control.gh_com_method, 1);

    // Far more than the pty holds: the sender has to wait in poll() for the reader.
    std::string block(60000, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    std::string got;
    std::thread reader([&] {
        while (got.size() < block.size()) {
            std::string part = read_some(pty.master, 2000);
            if (part.empty()) break;
            got += part;
        }
    });
    _com_send_buf(reinterpret_cast<const uint8_t *>(block.data()),
                  static_cast<uint16_t>(block.size()));
    _waitdrain(192);
    reader.join();
    EXPECT_EQ(got.size(), block.size());
    EXPECT_TRUE(got == block);
    _com_close();
}

TEST(HostLineCom, InitChoosesStandardInputAndOutputByDefault) {
    EXPECT_EXIT(
        {
            Pty pty;
            ::dup2(pty.slave, 0);
            ::dup2(pty.slave, 1);
            std::memset(&gh_control, 0, sizeof gh_control);
            gh_control.baud = 2400;
            _com_ini();
            termios tio{};
            ::tcgetattr(0, &tio);
            bool raw = (tio.c_lflag & ECHO) == 0;
            bool ok = gh_control.gh_com_method == 1 && gh::serial::line() != nullptr && raw &&
                      _com_carrier() == 0x80;
            _com_close();
            ::tcgetattr(0, &tio);
            ok = ok && (tio.c_lflag & ECHO) && gh::serial::line() == nullptr;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
