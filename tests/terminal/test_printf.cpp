// test_printf.cpp: formatted output with in-line colour codes, and colour words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gatehouse.h"
#include "screen/phys.h"
#include "support/test_session.h"

namespace {

using gh::test::TestSession;

// Each sequence starts with 0, which resets the colours, then gives 1 for bright if needed, the
// foreground and the background. PC and ANSI number colours differently: attribute 0x1F is bright
// white (15) on blue (1), sent as 1, 37 and 44, and PC red 4 is sent as 31.
const std::string kBrightWhiteOnBlue = "\x1b[0;1;37;44m";
const std::string kBrightRed = "\x1b[0;1;31;40m";
const std::string kRed = "\x1b[0;31;40m";

TEST(Printf, TextWithoutCodesIsSentExactlyAsFormatted) {
    TestSession s;
    // Puts the local cursor at the top left, so that the echoed text can be read back from row 1.
    phys_gotoxy(1, 1);
    gh_printf("%s has %d minute%c left (%5.1f%%)\n\r", "Bob", 42, 's', 99.5);
    EXPECT_EQ(s.sent(), "Bob has 42 minutes left ( 99.5%)\n\r");
    EXPECT_EQ(TestSession::screen_row(1).substr(0, 12), "Bob has 42 m");
}

struct CodeCase {
    const char *name;
    const char *text;      // formatted as "%s"
    std::string sent;      // what the caller receives
    int16_t attrib_after;  // gh_cur_attrib afterwards
};

class PrintfCodes : public ::testing::TestWithParam<CodeCase> {};

// The text goes in through "%s", so codes that arrive in an argument are obeyed like codes in the
// format itself.
TEST_P(PrintfCodes, SendsTheRunsAndAppliesTheColours) {
    const CodeCase &c = GetParam();
    TestSession s;
    gh_printf("%s", c.text);
    EXPECT_EQ(s.sent(), c.sent);
    EXPECT_EQ(+gh_control.gh_cur_attrib, c.attrib_after);
}

// An attribute of -1 means that no colour was set. In "A@\x1F" "B" the A goes out, @ takes the
// next byte 0x1F as the attribute, and B follows in bright white on blue. The literal is split
// because B is a hex digit and would join the escape. A text that ends inside a delimited code
// still applies the words read so far, while one that ends right after @ or the delimiter changes
// nothing. Attribute 0xFF is swallowed without effect.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintfCodes,
    ::testing::Values(
        CodeCase{"ColourCharThenAttribute", "A@\x1F" "B", "A" + kBrightWhiteOnBlue + "B", 0x1F},
        CodeCase{"DelimitedWords", "`bright red`Alert", kBrightRed + "Alert", 0x0C},
        CodeCase{"WordsWithSpacesAroundThem", "x` red `y", "x" + kRed + "y", 0x04},
        CodeCase{"TwoCodesInARow", "@\x0C`blue`!", kBrightRed + "\x1b[0;34;40m!", 0x01},
        CodeCase{"EndsAfterColourChar", "ab@", "ab", -1},
        CodeCase{"EndsAfterAttributeByte", "ab@\x1F", "ab" + kBrightWhiteOnBlue, 0x1F},
        CodeCase{"EndsAfterDelimiter", "ab`", "ab", -1},
        CodeCase{"EndsInsideCode", "ab`red", "ab" + kRed, 0x04},
        CodeCase{"EndsRightAfterCode", "ab`red`", "ab" + kRed, 0x04},
        CodeCase{"AttributeFFChangesNothing", "a@\xFF" "b", "ab", -1},
        CodeCase{"UnknownWordsGiveGrey", "`plaid`z", "\x1b[0;37;40mz", 0x07}),
    [](const auto &info) { return std::string(info.param.name); });

// The two characters are switched off separately: once the delimiter is back, `red` works again
// while @ in the address is still plain text.
TEST(Printf, CodesAreOffWhenTheirCharactersAreZero) {
    TestSession s;
    gh_control.gh_colour_char = 0;
    gh_control.gh_colour_delimiter = 0;
    gh_printf("mail@host `quoted`");
    EXPECT_EQ(s.sent(), "mail@host `quoted`");
    s.clear_sent();
    gh_control.gh_colour_delimiter = '`';
    gh_printf("mail@host `red`!");
    EXPECT_EQ(s.sent(), "mail@host " + kRed + "!");
}

// The attribute byte comes from %c, so codes are looked for after formatting. The colour applies
// from b onwards; a keeps 0x07.
TEST(Printf, RunsAreEchoedLocallyInTheirColours) {
    TestSession s;
    phys_gotoxy(1, 1);
    gh_printf("a@%cb", 0x1E);
    EXPECT_EQ(TestSession::char_at(1, 1), 'a');
    EXPECT_EQ(TestSession::attr_at(1, 1), 0x07);
    EXPECT_EQ(TestSession::char_at(1, 2), 'b');
    EXPECT_EQ(TestSession::attr_at(1, 2), 0x1E);
}

// The second text sends 6022 bytes: two runs of 3000 plus colour sequences of 12 and 10 bytes. The
// 8192 given for tx_buf leaves room for them.
TEST(Printf, LongTextAndLongRunsGoOutWhole) {
    TestSession s({.tx_buf = 8192});
    std::string run(3000, 'r');
    gh_printf("%s", run.c_str());
    EXPECT_EQ(s.sent(), run);
    s.clear_sent();
    gh_printf("@\x0E%s@\x07%s", run.c_str(), run.c_str());
    EXPECT_EQ(s.sent(), "\x1b[0;1;33;40m" + run + "\x1b[0;37;40m" + run);
}

// Without ANSI or AVATAR the codes are still taken out of the text. The refused colour change
// shows in gh_error, and the text goes out regardless.
TEST(Printf, PlainCallerStillGetsTheText) {
    TestSession s({.ansi = false});
    gh_printf("`red`Hello@\x1F!");
    EXPECT_EQ(s.sent(), "Hello!");
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_NOGRAPH);
}

TEST(Printf, NullFormatSendsNothing) {
    TestSession s;
    gh_printf(nullptr);
    EXPECT_EQ(s.sent(), "");
}

// If the stop character stayed set, the word would end at RED and give 0x04. Read whole, RED`BLUE
// is no known word and gives the default 0x07.
TEST(Printf, StopCharacterIsClearedAfterwards) {
    TestSession s;
    gh_printf("`red`x");
    // Outside gh_printf the delimiter is part of a word, not a stop.
    EXPECT_EQ(gh_colour_config("RED`BLUE"), 0x07);
}

// ---- gh_colour_config ----

struct WordsCase {
    const char *text;
    uint8_t attrib;
};

class ColourConfig : public ::testing::TestWithParam<WordsCase> {};

TEST_P(ColourConfig, TurnsColourWordsIntoAnAttribute) {
    TestSession s({.baud = 0});
    EXPECT_EQ(gh_colour_config(GetParam().text), GetParam().attrib) << GetParam().text;
}

// The first colour word is the foreground and a later one the background, with the last one
// winning: RED GREEN BLUE is 4, then 2 replaced by 1, hence 0x14. Bright adds 0x08 and flashing
// 0x80, wherever they stand: magenta flashing bright is 5 + 0x80 + 0x08 = 0x8D. Unknown words use
// up no place, so the overlong word before blue leaves blue as the foreground.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColourConfig,
    ::testing::Values(WordsCase{"RED GREEN BLUE", 0x14}, WordsCase{"BROWN", 0x06},
                      WordsCase{"YELLOW", 0x06}, WordsCase{"BRIGHT YELLOW", 0x0E},
                      WordsCase{"", 0x07}, WordsCase{"bright white on blue", 0x1F},
                      WordsCase{"BRIGHT WHITE ON BLUE", 0x1F}, WordsCase{"flashing Red", 0x84},
                      WordsCase{"grey on black", 0x07}, WordsCase{"\tblue\t\twhite  ", 0x71},
                      WordsCase{"cyan brown", 0x63}, WordsCase{"black grey", 0x70},
                      WordsCase{"purple", 0x07}, WordsCase{"REDDISH", 0x07},
                      WordsCase{"magenta flashing bright", 0x8D},
                      WordsCase{"redredredredredredredredredredredredredred blue", 0x01}));

// Entries 4 and 10 replace the words for red and bright, giving 4 + 8 = 0x0C. The English red is
// then unknown and leaves the default.
TEST(ColourConfigNames, UsesTheRecordsColourNames) {
    TestSession s({.baud = 0});
    std::strcpy(gh_control.gh_colour_names[4], "ROT");
    std::strcpy(gh_control.gh_colour_names[10], "HELL");
    EXPECT_EQ(gh_colour_config("hell rot"), 0x0C);
    EXPECT_EQ(gh_colour_config("red"), 0x07);
}

}  // namespace
