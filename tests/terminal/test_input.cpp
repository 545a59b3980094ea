// test_input.cpp: the input ring and the key-reading operations on it: gh_get_key,
// gh_get_answer, gh_input_str and gh_clear_keybuffer, with keys from both sides.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gatehouse.h"
#include "serial/com.h"
#include "support/test_session.h"
#include "terminal/input.h"

namespace {

using gh::test::TestSession;

// ---- the ring ----

TEST(InputRing, OfTwoHundredFiftySixSlotsHoldsTwoHundredFiftyFiveKeys) {
    TestSession s({.baud = 0});
    ASSERT_EQ(_in_buf_size, 256);
    // One slot has to stay free, since equal b_head and b_tail mean an empty ring. The 256th key,
    // value 255, therefore finds no room and is dropped.
    for (int i = 0; i < 256; ++i) add_to_buffer(static_cast<char>(i), 0);
    // Key 0 is among the keys stored, and get_char also returns 0 on an empty ring, so the loop
    // compares the two indices instead of testing the result.
    std::string got;
    while (b_head != b_tail) got.push_back(static_cast<char>(get_char()));
    ASSERT_EQ(got.size(), 255u);
    for (int i = 0; i < 255; ++i) EXPECT_EQ(static_cast<uint8_t>(got[i]), i);
}

TEST(InputRing, SizeComesFromTheRecordAndOrderSurvivesTheWrap) {
    TestSession s({.baud = 0, .in_buf_size = 4});
    ASSERT_EQ(_in_buf_size, 4);
    std::string got;
    // Three keys fit in four slots, so the start moves on by three each time: if abc lies in slots
    // 0 to 2, def takes 3, 0, 1 and ghi takes 2, 3, 0.
    for (std::string batch : {"abc", "def", "ghi"}) {  // each batch fills the ring
        for (char c : batch) add_to_buffer(c, 0);
        while (b_head != b_tail) got.push_back(static_cast<char>(get_char()));
    }
    EXPECT_EQ(got, "abcdefghi");
}

TEST(InputRing, FullRingDropsTheNewKeyAndKeepsTheOld) {
    TestSession s({.baud = 0, .in_buf_size = 4});
    for (char c : std::string("abcde")) add_to_buffer(c, 0);
    EXPECT_EQ(get_char(), 'a');
    EXPECT_EQ(get_char(), 'b');
    EXPECT_EQ(get_char(), 'c');
    EXPECT_EQ(get_char(), 0);  // d and e were lost
}

TEST(InputRing, GetCharRecordsTheSource) {
    TestSession s({.baud = 0});
    // The second argument is the source, 1 for the local side and 0 for the caller; it has to pass
    // through the ring with its key.
    add_to_buffer('L', 1);
    add_to_buffer('R', 0);
    EXPECT_EQ(get_char(), 'L');
    EXPECT_EQ(+gh_control.gh_last_input, 1);
    EXPECT_EQ(get_char(), 'R');
    EXPECT_EQ(+gh_control.gh_last_input, 0);
}

TEST(InputRing, AbsentRingDropsKeysAndReadsEmpty) {
    TestSession s({.baud = 0});
    input_ring_free();
    add_to_buffer('x', 0);
    EXPECT_EQ(get_char(), 0);
    EXPECT_EQ(gh_get_key(FALSE), 0);
}

// ---- gh_get_key ----

TEST(GetKey, WithoutWaitOnAnEmptyRingIsZero) {
    TestSession s;
    EXPECT_EQ(gh_get_key(FALSE), 0);
}

TEST(GetKey, TakesTheCallersTypingThroughTheKernel) {
    TestSession s;
    s.type("hi");
    EXPECT_EQ(gh_get_key(FALSE), 'h');
    EXPECT_EQ(+gh_control.gh_last_input, 0);
    EXPECT_EQ(gh_get_key(TRUE), 'i');
}

TEST(GetKey, LocalExtendedKeyComesAsZeroThenScanCode) {
    TestSession s({.baud = 0});
    s.local_key(0x4800);  // cursor up
    // A 0 alone could also mean that no key is there; gh_last_input going to 1 shows that a real
    // entry was read. The last 0 below is the empty ring.
    EXPECT_EQ(gh_get_key(FALSE), 0);
    EXPECT_EQ(+gh_control.gh_last_input, 1);
    EXPECT_EQ(gh_get_key(FALSE), 0x48);
    EXPECT_EQ(gh_get_key(FALSE), 0);
}

// ---- gh_get_answer ----

struct AnswerCase {
    const char *typed;    // the caller's keys
    // Matching ignores case, and the spelling here decides what is returned: y against YN gives Y.
    const char *allowed;
    char expected;
};

class GetAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(GetAnswer, WaitsForAnAllowedKeyAndReturnsItAsWritten) {
    const AnswerCase &c = GetParam();
    TestSession s;
    // The typed keys must include an allowed one, because gh_get_answer skips the others and keeps
    // reading: x and q are passed over before 3.
    s.type(c.typed);
    EXPECT_EQ(gh_get_answer(c.allowed), c.expected);
    EXPECT_EQ(s.sent(), "");  // no echo
}

INSTANTIATE_TEST_SUITE_P(Cases, GetAnswer,
                         ::testing::Values(AnswerCase{"y", "YN", 'Y'}, AnswerCase{"Y", "YN", 'Y'},
                                           AnswerCase{"n", "YN", 'N'}, AnswerCase{"N", "YN", 'N'},
                                           AnswerCase{"xq3", "123", '3'},
                                           AnswerCase{"Q", "abq", 'q'},
                                           AnswerCase{"\x1b z", "Zz", 'Z'}));

TEST(GetAnswerLocal, CursorUpMatchesAsTheLetterH) {
    TestSession s({.baud = 0});
    // The key arrives as 0 and then 0x48, which is the code of H; compared without case, it
    // matches the h in the list.
    s.local_key(0x4800);
    EXPECT_EQ(gh_get_answer("xh"), 'h');
    EXPECT_EQ(+gh_control.gh_last_input, 1);
}

TEST(GetAnswerLocal, NullListIsAParameterError) {
    TestSession s({.baud = 0});
    add_to_buffer('a', 1);
    EXPECT_EQ(gh_get_answer(nullptr), 0);
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_PARAM);
    EXPECT_EQ(get_char(), 'a');  // nothing was read
}

// ---- gh_input_str ----

struct InputCase {
    const char *name;
    const char *typed;
    int16_t max_length;
    // Both ends belong to the range, and being unsigned they let 0xE9 compare as 233, not as a
    // negative char.
    uint8_t lowest, highest;
    const char *result;
    const char *echo;
};

class InputStr : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputStr, EditsEchoesAndEndsOnReturn) {
    const InputCase &c = GetParam();
    TestSession s;
    s.type(c.typed);
    char buffer[40];
    // Filled with a visible character so that a missing terminating zero would show up as extra #
    // signs in the result.
    std::memset(buffer, '#', sizeof buffer);
    gh_input_str(buffer, c.max_length, c.lowest, c.highest);
    EXPECT_STREQ(buffer, c.result);
    EXPECT_EQ(s.sent(), c.echo);
}

// In LengthLimit, e and f are dropped without echo once abcd is in, two backspaces remove d and c,
// and x and y take their places. A backspace on an empty line counts as an ordinary character if
// the range lets it in: with lowest 1 it is stored, with a space as lowest it is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputStr,
    ::testing::Values(
        InputCase{"Plain", "Bob\r", 20, ' ', '~', "Bob", "Bob\n\r"},
        InputCase{"Backspace", "ab\bc\r", 20, ' ', '~', "ac", "ab\b \bc\n\r"},
        InputCase{"BackspacePastStart", "a\b\b\bz\r", 20, ' ', '~', "z", "a\b \bz\n\r"},
        InputCase{"Range", "1a2-3\r", 20, '0', '9', "123", "123\n\r"},
        InputCase{"LengthLimit", "abcdef\b\bxy\r", 4, ' ', '~', "abxy", "abcd\b \b\b \bxy\n\r"},
        InputCase{"LengthZero", "abc\r", 0, ' ', '~', "", "\n\r"},
        InputCase{"EmptyLine", "\r", 10, ' ', '~', "", "\n\r"},
        InputCase{"BackspaceAtStartIsACharacterInRange", "\bq\r", 10, 1, 255, "\bq",
                  "\bq\n\r"},
        InputCase{"HighBytesAreUnsigned", "\xE9t\xE9\r", 10, ' ', 0xFF, "\xE9t\xE9",
                  "\xE9t\xE9\n\r"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InputStrNull, NullBufferIsAParameterErrorAndReadsNothing) {
    TestSession s({.baud = 0});
    add_to_buffer('a', 1);
    gh_input_str(nullptr, 10, ' ', '~');
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_PARAM);
    EXPECT_EQ(get_char(), 'a');
}

TEST(InputStrLocal, SysopKeysAreEchoedToTheCallerToo) {
    TestSession s;
    for (char c : std::string("ok\r")) add_to_buffer(c, 1);
    char buffer[8];
    gh_input_str(buffer, 7, ' ', '~');
    EXPECT_STREQ(buffer, "ok");
    EXPECT_EQ(s.sent(), "ok\n\r");
}

// ---- gh_clear_keybuffer ----

TEST(ClearKeybuffer, DiscardsTheRingAndWhatTheLineHasReceived) {
    TestSession s;
    // One key sits in the ring and the others still wait on the line, so the clear has to empty
    // both places.
    add_to_buffer('a', 1);
    s.type("typed ahead");
    ASSERT_TRUE(_com_inbound());
    gh_clear_keybuffer();
    EXPECT_EQ(b_head, b_tail);
    EXPECT_EQ(rx_chars, 0);
    EXPECT_EQ(gh_get_key(FALSE), 0);
    s.type("n");  // what comes afterwards is kept
    EXPECT_EQ(gh_get_key(FALSE), 'n');
}

TEST(ClearKeybuffer, LocalSessionEmptiesTheRing) {
    TestSession s({.baud = 0});
    add_to_buffer('a', 1);
    add_to_buffer('b', 1);
    gh_clear_keybuffer();
    EXPECT_EQ(gh_get_key(FALSE), 0);
}

}  // namespace
