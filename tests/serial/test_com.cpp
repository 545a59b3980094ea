// test_com.cpp: the serial operations over a fake line: ring sizes, receiving without loss,
// senders waiting for room, draining bounded by the clock, carrier and DTR, opening and
// closing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gatehouse.h"
#include "serial/com.h"
#include "serial/line.h"
#include "core/session_state.h"
#include "support/test_session.h"

namespace {

using gh::test::FakeLine;
using gh::test::TestSession;

// Bytes 0, 1, 2, ... wrapping at 251 (a prime, so no run lines up with a ring size).
std::string pattern(size_t n) {
    std::string s(n, '\0');
    // A byte lost, doubled or moved by a whole ring breaks the sequence: 256 places on, the value
    // differs by 5 modulo 251, and 1024 places on by 20.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
    return s;
}

// The length travels as 16 bits, so a string must stay under 65536 bytes; the longest here is
// 5000. The call blocks while the ring has no room, so a test that stops the line must queue no
// more than fits or install a hook that ends the wait.
void send(const std::string &bytes) {
    _com_send_buf(reinterpret_cast<const uint8_t *>(bytes.data()),
                  static_cast<uint16_t>(bytes.size()));
}

// ---- ring sizes ----

TEST(ComRings, DefaultSizesAreWrittenBack) {
    TestSession s;
    // The unary plus hands EXPECT_EQ a plain value, since its arguments are taken by reference and
    // the field itself would otherwise be bound.
    EXPECT_EQ(+gh_control.gh_com_rx_buf, COM_DEFAULT_RX_BUF);
    EXPECT_EQ(+gh_control.gh_com_tx_buf, COM_DEFAULT_TX_BUF);
    EXPECT_EQ(rx_queue_size, 256);
    EXPECT_EQ(tx_queue_size, 1024);
}

TEST(ComRings, SizesFromTheRecord) {
    TestSession s({.rx_buf = 100, .tx_buf = 300});
    EXPECT_EQ(rx_queue_size, 100);
    EXPECT_EQ(tx_queue_size, 300);
}

class FullTransmitRing : public ::testing::TestWithParam<uint16_t> {};

TEST_P(FullTransmitRing, HoldsExactlyItsSizeAndReportsOutputWaiting) {
    uint16_t size = GetParam();
    TestSession s({.tx_buf = size});
    // Stopping the line before the send keeps the bytes in the ring. A full count then shows that
    // no slot is held back to tell a full ring from an empty one.
    s.line()->set_write_limit(0);  // the line takes nothing for now
    send(pattern(size));
    EXPECT_EQ(tx_chars, size);
    EXPECT_TRUE(_com_outbound());
    s.line()->set_write_limit(FakeLine::UNLIMITED);
    // Asking whether output waits also offers the queue to the line: nothing else runs between
    // lifting the limit and this call, yet the ring is empty afterwards.
    EXPECT_FALSE(_com_outbound());
    EXPECT_EQ(s.sent(), pattern(size));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FullTransmitRing, ::testing::Values(256, 512, 1024));

// ---- receiving ----

TEST(ComReceive, RingFilledToItsSizeLeavesTheRestOnTheLine) {
    TestSession s;
    s.type(pattern(300));
    EXPECT_TRUE(_com_inbound());
    EXPECT_EQ(rx_chars, 256);
    EXPECT_EQ(s.line()->pending_input(), 44u);  // waits in the "operating system"
    std::string got;
    // Only 256 bytes are in the ring, so the last 44 arrive in order only if _com_getchar goes
    // back to the line once the ring runs dry.
    for (int i = 0; i < 300; ++i) got.push_back(static_cast<char>(_com_getchar()));
    EXPECT_EQ(got, pattern(300));
    EXPECT_FALSE(_com_inbound());
}

TEST(ComReceive, GetcharOnADeadLineReturnsAtOnce) {
    TestSession s;
    s.line()->hang_up();
    // The 0 returned here looks the same as a received zero byte; the carrier is what tells the
    // two apart.
    EXPECT_EQ(_com_getchar(), 0);
    EXPECT_EQ(_com_carrier(), 0);
}

TEST(ComReceive, ClearInboundDropsWhatArrived) {
    TestSession s;
    s.type("old");
    ASSERT_TRUE(_com_inbound());
    _com_clear_inbound();
    EXPECT_FALSE(_com_inbound());
    s.type("new");
    EXPECT_EQ(_com_getchar(), 'n');
}

// ---- sending ----

TEST(ComSend, BlockLargerThanTheRingGoesOutInOrderAsRoomFrees) {
    TestSession s({.tx_buf = 256});
    s.line()->set_write_limit(100);
    std::string block = pattern(5000);
    send(block);
    EXPECT_FALSE(_com_outbound());
    EXPECT_EQ(s.sent(), block);
    // The integer division gives 19, a loose lower bound: at 100 bytes a write, 5000 bytes need at
    // least 50 writes.
    EXPECT_GT(s.line()->write_calls(), 5000u / 256);  // it had to wait for room on the way
}

TEST(ComSend, BlockThatWrapsPastTheEndIsSplit) {
    TestSession s({.tx_buf = 16});
    s.line()->set_write_limit(0);
    send("0123456789");  // tx_in now at 10
    s.line()->set_write_limit(8);
    ASSERT_TRUE(_com_outbound());  // 8 taken, "89" still queued at 8-9
    ASSERT_EQ(tx_chars, 2);
    s.line()->set_write_limit(0);
    // Two bytes are queued in a ring of 16, so these 12 fit in the 14 free slots and the send
    // returns although the line takes nothing. Positions 10 to 15 take "abcdef" and 0 to 5 take
    // "ghijkl", which leaves tx_in at 6 and 2 + 12 = 14 bytes queued.
    send("abcdefghijkl");  // 6 bytes to the end, 6 at the start
    EXPECT_EQ(tx_in, 6);
    EXPECT_EQ(tx_chars, 14);
    s.line()->set_write_limit(FakeLine::UNLIMITED);
    EXPECT_FALSE(_com_outbound());
    EXPECT_EQ(s.sent(), "0123456789abcdefghijkl");
}

TEST(ComSend, AnEmptiedRingStartsAgainAtItsBeginning) {
    TestSession s({.tx_buf = 16});
    send("0123456789");
    ASSERT_FALSE(_com_outbound());
    EXPECT_EQ(tx_in, 0);
    EXPECT_EQ(tx_out, 0);
    s.line()->set_write_limit(0);
    send("abcdefghijkl");  // one piece, no wrap: it can leave in one write
    // Had the positions stayed at 10 after the ring emptied, these 12 bytes would have been split
    // six and six and tx_in would be 6.
    EXPECT_EQ(tx_in, 12);
}

TEST(ComSend, SendcharWaitsForRoom) {
    TestSession s({.tx_buf = 256});
    s.line()->set_write_limit(0);
    send(pattern(256));
    // The line frees up on the third attempt to write.
    s.line()->on_write([](FakeLine &l) {
        if (l.write_calls() >= 3) l.set_write_limit(FakeLine::UNLIMITED);
    });
    // The ring is full and the limit is 0, so this call can return only because the hook,
    // installed beforehand, opens the line during the wait.
    _com_sendchar('!');
    EXPECT_EQ(s.sent(), pattern(256) + "!");
}

TEST(ComSend, LineThatHangsUpWhileFullReleasesTheSender) {
    TestSession s({.tx_buf = 256});
    s.line()->set_write_limit(0);
    s.line()->on_write([](FakeLine &l) {
        if (l.write_calls() >= 4) l.hang_up();
    });
    send(pattern(1000));  // returns: the hung-up line takes the bytes away
    EXPECT_EQ(tx_chars, 0);
    EXPECT_EQ(_com_carrier(), 0);
    // The hung-up line accepts bytes without recording them, so the ring empties while nothing
    // counts as sent.
    EXPECT_EQ(s.sent(), "");
}

TEST(ComSend, ClearOutboundDropsWhatIsQueued) {
    TestSession s;
    s.line()->set_write_limit(0);
    send("never");
    _com_clear_outbound();
    EXPECT_FALSE(_com_outbound());
    s.line()->set_write_limit(FakeLine::UNLIMITED);
    send("sent");
    EXPECT_EQ(s.sent(), "sent");
}

// ---- draining ----

TEST(ComDrain, ReturnsOnceEverythingIsSent) {
    TestSession s;
    s.line()->set_write_limit(7);
    send(pattern(500));
    _waitdrain(192);
    EXPECT_FALSE(_com_outbound());
    EXPECT_EQ(s.sent(), pattern(500));
}

TEST(ComDrain, GivesUpAfterTheTimeoutInTicks) {
    TestSession s;
    s.line()->set_write_limit(0);
    send("stuck");
    auto &clock = s.clock();
    // Installed after the send, so that the queueing itself costs no time and the clock moves with
    // the drain's own attempts.
    s.line()->on_write([&clock](FakeLine &) { clock.advance_ticks(10); });
    uint32_t start = clock.ticks();
    _waitdrain(50);
    EXPECT_TRUE(_com_outbound());
    // The _com_outbound check above tries the line once more and moves the clock another 10 ticks,
    // which the upper bound has to leave room for.
    EXPECT_GE(clock.ticks() - start, 50u);
    EXPECT_LE(clock.ticks() - start, 70u);
}

TEST(ComDrain, ReturnsWhenTheTickCountRestartsAtMidnight) {
    TestSession s;
    s.clock().advance_ticks(0xFFFFFFF0u);
    s.line()->set_write_limit(0);
    send("stuck");
    auto &clock = s.clock();
    size_t calls_before = s.line()->write_calls();
    s.line()->on_write([&clock](FakeLine &) { clock.advance_ticks(0x20); });  // wraps to 0x10
    _waitdrain(192);
    EXPECT_TRUE(_com_outbound());
    // At 0x20 ticks an attempt, waiting out 192 ticks would take about six attempts. Three at most
    // shows that the drain ends when the count falls below its starting value.
    EXPECT_LE(s.line()->write_calls() - calls_before, 3u);
}

TEST(ComDrain, FrozenClockAndStuckLineStillEnd) {
    TestSession s;
    s.line()->set_write_limit(0);
    send("stuck");
    size_t calls_before = s.line()->write_calls();
    _waitdrain(3);  // each pass that moves nothing costs a tick
    // One try on entry, then one per tick waited.
    EXPECT_EQ(s.line()->write_calls() - calls_before, 4u);
    EXPECT_TRUE(_com_outbound());
}

// ---- carrier and DTR ----

TEST(ComCarrier, FollowsTheLine) {
    TestSession s;
    // Carrier is reported as 0x80, not 1, so callers should test for nonzero.
    EXPECT_EQ(_com_carrier(), 0x80);
    s.line()->set_carrier(false);
    EXPECT_EQ(_com_carrier(), 0);
    s.line()->set_carrier(true);
    EXPECT_EQ(_com_carrier(), 0x80);
}

TEST(ComDtr, DropsAndRaises) {
    TestSession s;
    _com_dtr(0);
    EXPECT_FALSE(s.line()->dtr());
    _com_dtr(1);
    EXPECT_TRUE(s.line()->dtr());
    EXPECT_EQ(s.line()->dtr_drops(), 1);
    // Exactly one raise also shows that opening the session did not raise DTR on the line by
    // itself.
    EXPECT_EQ(s.line()->dtr_raises(), 1);
}

// ---- opening and closing ----

TEST(ComOpen, LocalSessionOpensNothingAndCloseAndDrainDoNothing) {
    TestSession s({.baud = 0});
    _com_ini();
    EXPECT_EQ(gh::serial::line(), nullptr);
    EXPECT_EQ(+gh_control.gh_com_method, 0);
    _waitdrain(192);
    _com_close();
    EXPECT_EQ(_com_carrier(), 0);
}

TEST(ComOpen, InstalledLineIsUsedAndMethodFollowsNoFossil) {
    TestSession s;
    EXPECT_EQ(+gh_control.gh_com_method, 1);
    // Closing leaves the fake installed, so the next _com_ini takes up the same line and reads the
    // flag afresh.
    _com_close();
    gh_control.gh_no_fossil = TRUE;
    _com_ini();
    EXPECT_EQ(+gh_control.gh_com_method, 2);
    EXPECT_EQ(gh::serial::line(), s.line());
}

TEST(ComOpen, LockedRateAppliesToARemoteSession) {
    TestSession s;
    _com_close();
    _forced_bps = 19200;
    _com_ini();
    EXPECT_EQ(+gh_control.baud, 19200u);
}

TEST(ComOpen, LockedRateWithDisableBitMakesALocalSessionRemote) {
    TestSession s({.baud = 0});
    _forced_bps = 57600;
    _com_ini();
    EXPECT_EQ(+gh_control.baud, 0u);  // without the bit a local session stays local
    gh_control.gh_disable = GH_DISABLE_SERIAL_1;
    // The local session has no line of its own, so one must be installed before _com_ini turns it
    // remote.
    gh::serial::set_line(std::make_unique<FakeLine>());
    _com_ini();
    EXPECT_EQ(+gh_control.baud, 57600u);
    EXPECT_EQ(_com_carrier(), 0x80);
}

TEST(ComOpen, ForcedPortReplacesThePort) {
    TestSession s;
    _com_close();
    gh_control.port = 0;
    _forced_port = 3;
    _com_ini();
    EXPECT_EQ(+gh_control.port, 3);
}

TEST(ComOpen, ReopeningEmptiesTheRings) {
    TestSession s;
    s.line()->set_write_limit(0);
    s.type("abc");
    send("xyz");
    ASSERT_TRUE(_com_inbound());
    // Closing drains queued output, and this line takes none, so "xyz" is dropped first. "abc"
    // stays in the receive ring for the close and reopen to discard.
    _com_clear_outbound();
    _com_close();
    _com_ini();
    EXPECT_EQ(rx_chars, 0);
    EXPECT_EQ(tx_chars, 0);
}

TEST(ComClose, QueuedOutputStillReachesTheCaller) {
    TestSession s;
    s.line()->set_write_limit(0);
    send(pattern(600));
    // The 600 bytes fit the default ring of 1024 and are still queued here, so delivery is left to
    // _com_close, which needs at least 12 writes of 50.
    s.line()->set_write_limit(50);
    _com_close();
    EXPECT_EQ(s.sent(), pattern(600));
    EXPECT_EQ(s.line()->closes(), 1);
    _com_close();  // closing twice does nothing more
    EXPECT_EQ(s.line()->closes(), 1);
}

}  // namespace
