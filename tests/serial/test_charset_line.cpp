// test_charset_line.cpp: the character-set decorator on a fake line and on a socket pair:
// output translated (or not) in the caller's terms also when the line takes only part of it,
// typing decoded in both settings with a sequence cut across reads kept and, under the fake
// clock, given up on time, reads into any room, and the setting noted while the line lives.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "serial/caller_terminal.h"
#include "serial/charset_line.h"
#include "serial/host_line.h"
#include "serial/line.h"
#include "support/fake_line.h"

namespace {

using gh::serial::Charset;
using gh::serial::Line;
using gh::test::FakeLine;

struct Wrapped {
    FakeLine *fake = nullptr;
    std::unique_ptr<Line> line;
};

Wrapped wrap(Charset charset) {
    auto fake = std::make_unique<FakeLine>();
    Wrapped w;
    w.fake = fake.get();
    w.line = gh::serial::wrap_charset(std::move(fake), charset);
    return w;
}

// Writes all of bytes, as the transmit ring would offer them again; at most `tries` calls.
size_t write_all(Line &l, const std::string &bytes, int tries = 1000) {
    size_t at = 0;
    for (int i = 0; at < bytes.size() && i < tries; ++i) {
        long n = l.write(reinterpret_cast<const uint8_t *>(bytes.data()) + at, bytes.size() - at);
        EXPECT_GE(n, 0);
        if (n < 0) break;
        EXPECT_LE(static_cast<size_t>(n), bytes.size() - at);
        at += static_cast<size_t>(n);
    }
    return at;
}

std::string read_all(Line &l, size_t room = 256) {
    std::string got;
    std::vector<uint8_t> buf(room);
    for (int i = 0; i < 10000; ++i) {
        long n = l.read(buf.data(), buf.size());
        EXPECT_GE(n, 0);
        if (n <= 0 && !l.has_input()) break;
        if (n > 0) got.append(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(n));
    }
    return got;
}

class CharsetLine : public ::testing::Test {
protected:
    void SetUp() override {
        gh::serial::reset_caller_terminal();
        gh::platform::set_clock(&clock_);
        clock_.advance_ms(5000);
        gh_control.user_avatar = 0;
    }
    void TearDown() override {
        gh::platform::set_clock(nullptr);
        gh::serial::reset_caller_terminal();
        gh_control.user_avatar = 0;
    }
    gh::platform::FakeClock clock_;
};

TEST_F(CharsetLine, Utf8OutputLeavesAsUnicodeWhateverTheLineTakes) {
    const std::string out = "\x1B[1;37m\xC9\xCD\xBB Gr\x81\xE1" "e \xDB\r\n";
    const std::string wire = "\x1B[1;37m╔═╗ Grüße █\r\n";
    for (size_t limit : {FakeLine::UNLIMITED, size_t{1}, size_t{2}, size_t{4}, size_t{5}}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        Wrapped w = wrap(Charset::utf8);
        w.fake->set_write_limit(limit);
        EXPECT_EQ(write_all(*w.line, out), out.size());
        // What is owed leaves with the next call.
        for (int i = 0; i < 4; ++i) w.line->write(nullptr, 0);
        EXPECT_EQ(w.fake->sent(), wire);
    }
}

TEST_F(CharsetLine, PartOfACharacterTakenCountsTheByteAndOwesTheRest) {
    Wrapped w = wrap(Charset::utf8);
    w.fake->set_write_limit(5);
    const uint8_t out[] = {'a', 0xC9, 0xCD, 'b'};  // a, two three-byte characters, b
    EXPECT_EQ(w.line->write(out, 4), 3);          // a, ╔ and the first byte of ═
    EXPECT_EQ(w.fake->sent(), "a╔\xE2");
    // The rest of ═ goes before b: while it cannot, nothing new is taken.
    w.fake->set_write_limit(0);
    EXPECT_EQ(w.line->write(out + 3, 1), 0);
    EXPECT_EQ(w.fake->sent(), "a╔\xE2");
    w.fake->set_write_limit(FakeLine::UNLIMITED);
    EXPECT_EQ(w.line->write(out + 3, 1), 1);
    EXPECT_EQ(w.fake->sent(), "a╔═b");
}

TEST_F(CharsetLine, LongWriteLeavesInOneCallWhenTheLineTakesIt) {
    Wrapped w = wrap(Charset::utf8);
    const std::string out(5000, '\xB0');
    EXPECT_EQ(w.line->write(reinterpret_cast<const uint8_t *>(out.data()), out.size()), 5000);
    std::string wire;
    for (int i = 0; i < 5000; ++i) wire += "░";
    EXPECT_EQ(w.fake->sent(), wire);
}

TEST_F(CharsetLine, AvatarArgumentsStayBytesAcrossPartialWrites) {
    gh_control.user_avatar = 1;
    const std::string out = "\x16\x01\x9F\xB0\x19\xDB\x85\xDB";
    for (size_t limit : {size_t{1}, size_t{2}, size_t{3}}) {
        Wrapped w = wrap(Charset::utf8);
        w.fake->set_write_limit(limit);
        EXPECT_EQ(write_all(*w.line, out), out.size());
        for (int i = 0; i < 4; ++i) w.line->write(nullptr, 0);
        EXPECT_EQ(w.fake->sent(), "\x16\x01\x9F░\x19\xDB\x85█") << "limit " << limit;
    }
}

TEST_F(CharsetLine, Cp437OutputLeavesAsItIs) {
    Wrapped w = wrap(Charset::cp437);
    EXPECT_EQ(write_all(*w.line, "\xC9\xCD\xBB\xFF"), 4u);
    EXPECT_EQ(w.fake->sent(), "\xC9\xCD\xBB\xFF");
}

TEST_F(CharsetLine, TypingIsDecodedInEverySetting) {
    const struct {
        Charset charset;
        std::string typed;
        std::string got;
    } cases[] = {
        {Charset::cp437, "caf\xC3\xA9 \x82", "caf\x82 \x82"},
        {Charset::utf8, "caf\xC3\xA9 \x82", "caf\x82 ?"},
        {Charset::cp437, "Gr\xC3\xBC\xC3\x9F" "e\r", "Gr\x81\xE1" "e\r"},
        {Charset::utf8, "\xE2\x94\x80\xE2\x82\xAC", "\xC4?"},
    };
    for (const auto &c : cases) {
        Wrapped w = wrap(c.charset);
        w.fake->type(c.typed);
        EXPECT_EQ(read_all(*w.line), c.got);
        // Into a room of one byte at a time: the same.
        Wrapped one = wrap(c.charset);
        one.fake->type(c.typed);
        EXPECT_EQ(read_all(*one.line, 1), c.got);
    }
}

TEST_F(CharsetLine, SequenceCutAcrossReadsIsKept) {
    Wrapped w = wrap(Charset::utf8);
    w.fake->type("a\xE2\x95");
    EXPECT_EQ(read_all(*w.line), "a");
    EXPECT_FALSE(w.line->has_input());
    clock_.advance_ms(gh::serial::kHeldSequenceMs - 1);
    w.fake->type("\x94z");
    EXPECT_EQ(read_all(*w.line), "\xC9z");
}

TEST_F(CharsetLine, HeldSequenceIsGivenUpOnTimeThroughTheWait) {
    Wrapped w = wrap(Charset::cp437);
    w.fake->type("\xC3");  // a CP437 caller's ├, or the start of a UTF-8 character
    EXPECT_EQ(read_all(*w.line), "");
    const uint64_t start = clock_.milliseconds();
    // The wait ends at the held sequence's deadline, not before; then the byte is input.
    EXPECT_TRUE(gh::platform::wait_events(start + 10 * gh::serial::kHeldSequenceMs));
    EXPECT_EQ(clock_.milliseconds(), start + gh::serial::kHeldSequenceMs);
    EXPECT_TRUE(w.line->has_input());
    EXPECT_EQ(read_all(*w.line), "\xC3");
    EXPECT_FALSE(w.line->has_input());
    // Nothing more is due: a wait now runs to its own end.
    EXPECT_FALSE(gh::platform::wait_events(clock_.milliseconds() + 50));
}

TEST_F(CharsetLine, SettingInEffectIsNotedWhileTheLineLives) {
    EXPECT_EQ(gh::serial::caller_charset(), Charset::cp437);
    {
        Wrapped w = wrap(Charset::utf8);
        EXPECT_EQ(gh::serial::caller_charset(), Charset::utf8);
        w.line->close();
        EXPECT_EQ(gh::serial::caller_charset(), Charset::cp437);
        EXPECT_EQ(w.fake->closes(), 1);
    }
    {
        Wrapped w = wrap(Charset::utf8);
    }
    EXPECT_EQ(gh::serial::caller_charset(), Charset::cp437);
    Wrapped w = wrap(Charset::cp437);
    EXPECT_EQ(gh::serial::caller_charset(), Charset::cp437);
}

// A line on a socket that takes at most `limit` bytes per write, as a full line does.
class ThrottledLine : public Line {
public:
    explicit ThrottledLine(int fd) : fd_(fd) {}
    long read(uint8_t *buf, size_t n) override {
        ssize_t r = ::recv(fd_, buf, n, MSG_DONTWAIT);
        return r > 0 ? r : 0;
    }
    long write(const uint8_t *buf, size_t n) override {
        ssize_t r = ::send(fd_, buf, std::min(n, limit), MSG_DONTWAIT | MSG_NOSIGNAL);
        return r > 0 ? r : 0;
    }
    bool carrier() override { return true; }
    void set_dtr(bool) override {}
    int poll_fd() const override { return fd_; }
    void close() override {}
    size_t limit = 4;

private:
    int fd_;
};

// A character the line took in part leaves by the wait alone, with nothing more written, as
// soon as the full socket has room again.
TEST_F(CharsetLine, OwedBytesLeaveThroughTheWait) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto line = gh::serial::wrap_charset(std::make_unique<ThrottledLine>(sv[0]), Charset::utf8);
    const uint8_t out[] = {0xC9, 0xC9};
    EXPECT_EQ(line->write(out, 2), 2);  // six bytes, four taken
    // The socket fills up: the two owed bytes cannot leave before the wait.
    const std::string junk(4096, 'j');
    while (::send(sv[0], junk.data(), junk.size(), MSG_DONTWAIT) > 0) {
    }
    struct Caller {
        int fd;
        std::string got;
    } caller{sv[1], {}};
    auto drain = [](void *c) {
        auto *who = static_cast<Caller *>(c);
        char buf[65536];
        ssize_t n;
        while ((n = ::recv(who->fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            who->got.append(buf, static_cast<size_t>(n));
    };
    // The caller reads while the door waits; the room wakes the wait, which hands them over.
    clock_.on_idle(drain, &caller);
    EXPECT_TRUE(gh::platform::wait_events(clock_.milliseconds() + 1000));
    drain(&caller);
    ASSERT_GE(caller.got.size(), 6u);
    EXPECT_EQ(caller.got.substr(0, 4), "\xE2\x95\x94\xE2");
    EXPECT_EQ(caller.got.substr(caller.got.size() - 2), "\x95\x94");
    // Nothing owed: the line is no longer watched, and a wait runs to its end.
    EXPECT_FALSE(gh::platform::wait_events(clock_.milliseconds() + 50));
    line.reset();
    ::close(sv[0]);
    ::close(sv[1]);
}

}  // namespace
