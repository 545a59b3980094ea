// test_output_writes.cpp: what one operation sends leaves in one write() when the line takes
// it all. The caller's line is a sequenced-packet socket, on which every write() arrives as
// one record, so the records the caller receives count the door's writes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "serial/com.h"
#include "serial/host_line.h"
#include "serial/line.h"
#include "support/test_session.h"

namespace {

// Counts records apart from their bytes: the count shows how often the door wrote, and the bytes
// show that nothing was lost or reordered.
struct Records {
    size_t count = 0;
    std::string bytes;
};

// Takes what is already queued and stops at the first receive that would block, so call it after
// the operation has returned. A second call gets just what was sent since.
Records receive_all(int fd) {
    Records r;
    // A record longer than the buffer would lose its tail, so this stays well above the 5000-byte
    // block sent below.
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
        ++r.count;
        r.bytes.append(buf, static_cast<size_t>(n));
    }
    return r;
}

struct WriteCase {
    const char *name;
    std::function<void()> operation;
    size_t writes;
};

class OutputWrites : public ::testing::TestWithParam<WriteCase> {
protected:
    // The session starts with baud 0. The socket line is put in place before _com_ini() runs, with
    // a nonzero speed already set.
    OutputWrites() : s_({.baud = 0}) {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
        door_ = sv[0];
        caller_ = sv[1];
        gh_control.baud = 38400;
        gh_control.user_ansi = TRUE;
        gh::serial::set_line(gh::serial::open_host_line(door_, door_));
        _com_ini();
    }
    // The port is closed and the line taken out before the descriptors go, so neither is left
    // holding a closed one.
    ~OutputWrites() override {
        _com_close();
        gh::serial::set_line(nullptr);
        ::close(caller_);
        ::close(door_);
    }
    gh::test::TestSession s_;
    int door_ = -1, caller_ = -1;
};

TEST_P(OutputWrites, OneOperationIsOneWrite) {
    GetParam().operation();
    Records r = receive_all(caller_);
    EXPECT_FALSE(r.bytes.empty());
    EXPECT_EQ(r.count, GetParam().writes) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, OutputWrites,
    ::testing::Values(
        WriteCase{"a string", [] { gh_disp_str("Hello, caller\n\r"); }, 1},
        WriteCase{"a colour change", [] { gh_set_attrib(0x1E); }, 1},
        WriteCase{"a clear screen and its colour", [] {
                      // Two calls, so two writes: the colour is not held back to travel with the
                      // clear.
                      gh_set_attrib(0x1E);
                      gh_clr_scr();
                  }, 2},
        WriteCase{"formatted text with colour codes",
                  [] { gh_printf("`bright red`Minutes: %d `blue`left", 42); }, 1},
        WriteCase{"a window with its border and title",
                  [] { gh_window_free(gh_window_create(17, 9, 63, 15, "TOUR v1.0", 0x1F, 0x1E, 0x17, 0)); }, 1},
        // Separate operations stay separate: nothing waits for a later one to go out.
        WriteCase{"two strings", [] {
                      gh_disp_str("one");
                      gh_disp_str("two");
                  }, 2}),
    [](const auto &info) {
        // Test names take letters, digits and underscores, so "a clear screen and its colour"
        // becomes a_clear_screen_and_its_colour.
        std::string n = info.param.name;
        for (char &ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The bound is the quotient rounded down plus one: a ring of 1024 bytes, say, would allow 5000 /
// 1024 + 1 = 5 writes. This test has no parameter, so it must not call GetParam().
TEST_F(OutputWrites, ALongerBlockThanTheRingLeavesInRingSizedWrites) {
    std::string block(5000, 'x');
    gh_disp(block.data(), static_cast<uint16_t>(block.size()), FALSE);
    Records r = receive_all(caller_);
    EXPECT_EQ(r.bytes, block);
    EXPECT_LE(r.count, block.size() / tx_queue_size + 1);
}

}  // namespace
