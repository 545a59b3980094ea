// test_output.cpp: the output primitives: the bytes each sends to the caller in ANSI, AVATAR
// and plain form, and what each does to the local screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gatehouse.h"
#include "screen/phys.h"
#include "session/kernel.h"
#include "support/test_session.h"
#include "terminal/input.h"

namespace {

using gh::test::TestSession;
using gh::test::TestSessionOptions;

TestSessionOptions ansi() { return {}; }
// ANSI is switched off here so that AVATAR is the caller's only graphics mode; the case with both
// on builds its own options.
TestSessionOptions avatar() { return {.ansi = false, .avatar = true}; }
TestSessionOptions plain() { return {.ansi = false}; }

// ---- gh_set_attrib ----

struct ColourCase {
    // Put into gh_cur_attrib before the call. -1 stands for a colour not known, so even 0x07 is
    // then sent in full.
    int16_t from;
    int16_t to;
    // Forces the whole sequence even when the colour is unchanged: 0x07 to 0x07 sends nothing
    // without it and "[0;37;40m" with it.
    bool full_colour;
    const char *bytes;  // after ESC; empty when nothing is sent
};

class AnsiColour : public ::testing::TestWithParam<ColourCase> {};

// Attributes hold the foreground in bits 0-2, bright in bit 3, the background in bits 4-6 and
// flashing in bit 7. Turning bright or flashing off goes through code 0, which also drops the
// colours, so everything that still holds must follow it. From 0x8F to 0x0F only flashing ends,
// yet bright, white and black are all sent again: "[0;1;37;40m".
TEST_P(AnsiColour, SendsOnlyWhatChangedUnlessBrightOrFlashingTurnOff) {
    const ColourCase &c = GetParam();
    TestSession s(ansi());
    gh_control.gh_cur_attrib = c.from;
    gh_control.gh_full_colour = c.full_colour;
    gh_set_attrib(c.to);
    // The escape character is added only when bytes are expected; otherwise the "nothing sent" row
    // would wait for a lone ESC.
    std::string expected = *c.bytes ? std::string("\x1b") + c.bytes : std::string();
    EXPECT_EQ(s.sent(), expected);
    // The unary plus hands the macro a promoted copy of the value, not a reference to the member.
    EXPECT_EQ(+gh_control.gh_cur_attrib, c.to);
    EXPECT_EQ(phys_attrib, c.to);
}

// Take 0x07 to 0x8C: flashing gives 5, bright gives 1, and red, 4 in the attribute but 1 in ANSI
// order, gives 31. The background stays black, so no 40 is sent. From 0x1E to 0x1F bright and blue
// both stay, which leaves only 37.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, AnsiColour,
                         ::testing::Values(ColourCase{-1, 0x07, false, "[0;37;40m"},
                                           ColourCase{0x07, 0x0F, false, "[1m"},
                                           ColourCase{0x0F, 0x07, false, "[0;37;40m"},
                                           ColourCase{0x07, 0x1F, false, "[1;44m"},
                                           ColourCase{0x07, 0x8C, false, "[5;1;31m"},
                                           ColourCase{0x8F, 0x0F, false, "[0;1;37;40m"},
                                           ColourCase{0x1E, 0x1F, false, "[37m"},
                                           ColourCase{0x07, 0x07, false, ""},
                                           ColourCase{0x07, 0x07, true, "[0;37;40m"},
                                           ColourCase{0x0F, 0x8F, false, "[5m"},
                                           ColourCase{0x07, 0x70, false, "[30;47m"},
                                           ColourCase{-1, 0x8E, false, "[0;5;1;33;40m"},
                                           ColourCase{0x0C, 0x1C, true, "[0;1;31;44m"}));

TEST(SetAttrib, MinusOneChangesNothing) {
    TestSession s(ansi());
    gh_control.gh_cur_attrib = 0x1F;
    // The local attribute starts at the same value as the recorded one, so a -1 written to either
    // side would show.
    phys_setattrib(0x1F);
    gh_set_attrib(-1);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(+gh_control.gh_cur_attrib, 0x1F);
    EXPECT_EQ(phys_attrib, 0x1F);
}

TEST(SetAttrib, UnchangedColourStillSetsTheLocalAttribute) {
    TestSession s(ansi());
    gh_control.gh_cur_attrib = 0x07;
    // Set apart from the recorded colour on purpose: skipping the bytes for an unchanged colour
    // must not skip the local update as well.
    phys_setattrib(0x4E);
    gh_set_attrib(0x07);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(phys_attrib, 0x07);
}

TEST(SetAttrib, AvatarSendsTheAttributeByteAndSkipsRepeats) {
    TestSession s(avatar());
    gh_set_attrib(0x1F);
    EXPECT_EQ(s.sent(), std::string("\x16\x01\x1F", 3));
    EXPECT_EQ(+gh_control.gh_cur_attrib, 0x1F);
    EXPECT_EQ(phys_attrib, 0x1F);
    s.clear_sent();
    gh_set_attrib(0x1F);
    EXPECT_EQ(s.sent(), "");
    // With full colour on, AVATAR also repeats an attribute it has just sent.
    gh_control.gh_full_colour = TRUE;
    gh_set_attrib(0x1F);
    EXPECT_EQ(s.sent(), std::string("\x16\x01\x1F", 3));
}

TEST(SetAttrib, AvatarWinsOverAnsi) {
    TestSession s({.ansi = true, .avatar = true});
    gh_set_attrib(0x0E);
    EXPECT_EQ(s.sent(), std::string("\x16\x01\x0E", 3));
}

TEST(SetAttrib, AvatarAttributeZeroIsSentAsAByte) {
    TestSession s(avatar());
    gh_set_attrib(0x00);
    // The explicit length is needed because the last byte is zero; built from the bare literal,
    // the string would end after two bytes.
    EXPECT_EQ(s.sent(), std::string("\x16\x01\x00", 3));
}

TEST(SetAttrib, PlainCallerGetsNothingAndErrorTwo) {
    TestSession s(plain());
    phys_setattrib(0x07);
    gh_set_attrib(0x1F);
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_NOGRAPH);
    EXPECT_EQ(s.sent(), "");
    // Still -1, the unknown state the session began with: a refused colour must not be recorded as
    // one the caller has.
    EXPECT_EQ(+gh_control.gh_cur_attrib, -1);
    EXPECT_EQ(phys_attrib, 0x07);
}

// ---- gh_set_cursor ----

TEST(SetCursor, AnsiSendsPositionAndMovesTheLocalCursor) {
    TestSession s(ansi());
    gh_set_cursor(5, 10);
    EXPECT_EQ(s.sent(), "\x1b[5;10H");
    // The call counts rows and columns from 1, the local cursor from 0, so row 5, column 10
    // becomes 4 and 9.
    EXPECT_EQ(phys_cury, 4);
    EXPECT_EQ(phys_curx, 9);
    EXPECT_EQ(+gh_control.gh_error, 0);
}

TEST(SetCursor, AvatarSendsBinaryRowAndColumn) {
    TestSession s(avatar());
    gh_set_cursor(12, 40);
    // Row and column travel as raw bytes, not digits: 12 is 0x0C and 40 is 0x28.
    EXPECT_EQ(s.sent(), std::string("\x16\x08\x0C\x28", 4));
    EXPECT_EQ(phys_cury, 11);
    EXPECT_EQ(phys_curx, 39);
}

TEST(SetCursor, BelowOneIsReportedButStillSent) {
    TestSession s(ansi());
    gh_set_cursor(0, 5);
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_PARAM);
    EXPECT_EQ(s.sent(), "\x1b[0;5H");
    s.clear_sent();
    // The error is cleared by hand so that the next check can't pass on the value left by the call
    // above.
    gh_control.gh_error = 0;
    gh_set_cursor(3, -2);  // no minus sign ever goes into the sequence
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_PARAM);
    EXPECT_EQ(s.sent(), "\x1b[3;0H");
    EXPECT_LT(phys_curx, 80);  // the local driver keeps the cursor in the window
    EXPECT_LT(phys_cury, 23);
}

TEST(SetCursor, AvatarBelowOneIsReportedButStillSent) {
    TestSession s(avatar());
    gh_set_cursor(1, 0);
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_PARAM);
    EXPECT_EQ(s.sent(), std::string("\x16\x08\x01\x00", 4));
}

TEST(SetCursor, PlainCallerGetsNothingAndErrorTwo) {
    TestSession s(plain());
    // phys_gotoxy takes the column first, while gh_set_cursor takes the row first; hence column 2
    // and row 3, counted from 0, below.
    phys_gotoxy(3, 4);
    gh_set_cursor(10, 10);
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_NOGRAPH);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(phys_curx, 2);
    EXPECT_EQ(phys_cury, 3);
}

// ---- gh_clr_scr ----

// Fills every cell of the screen with 'x' so a clear shows.
void scribble() {
    // Each cell is two bytes, the character and then its attribute, so the index moves by two.
    for (int i = 0; i < PHYS_PAGE_BYTES; i += 2) {
        phys_buffer[i] = 'x';
        phys_buffer[i + 1] = 0x4F;
    }
}

TEST(ClearScreen, SendsFormFeedClearsTheWindowAndResendsTheColour) {
    TestSession s(ansi());
    gh_set_attrib(0x1F);
    scribble();
    phys_gotoxy(10, 10);
    s.clear_sent();
    gh_clr_scr();
    // The colour has not changed, yet it comes again in full after the form feed: 0x1F is bright
    // (1), white (37) on blue (44), led by the reset 0.
    EXPECT_EQ(s.sent(), "\x0C\x1b[0;1;37;44m");
    EXPECT_EQ(TestSession::screen_row(1), std::string(80, ' '));
    EXPECT_EQ(TestSession::screen_row(23), std::string(80, ' '));
    EXPECT_EQ(TestSession::char_at(24, 1), 'x');  // the status rows are not the caller's
    EXPECT_EQ(phys_curx, 0);
    EXPECT_EQ(phys_cury, 0);
    EXPECT_EQ(+gh_control.gh_cur_attrib, 0x1F);
}

TEST(ClearScreen, UnknownColourIsNotResent) {
    TestSession s(avatar());
    gh_clr_scr();
    EXPECT_EQ(s.sent(), "\x0C");
    EXPECT_EQ(+gh_control.gh_cur_attrib, -1);
}

TEST(ClearScreen, PlainCallerGetsFormFeed) {
    TestSession s(plain());
    scribble();
    gh_clr_scr();
    EXPECT_EQ(s.sent(), "\x0C");
    EXPECT_EQ(TestSession::screen_row(5), std::string(80, ' '));
    // Unlike colour and cursor calls, clearing is no error for a caller without graphics.
    EXPECT_EQ(+gh_control.gh_error, 0);
}

TEST(ClearScreen, RipCallerGetsTheWindowResetsFirst) {
    TestSession s({.rip = true});
    gh_clr_scr();
    // The window resets come before the form feed. Once gh_default_rip_win is set, only the short
    // "!|*" goes ahead of it.
    EXPECT_EQ(s.sent(), "!|*!|w0000270M12\x0C");
    s.clear_sent();
    gh_control.gh_default_rip_win = TRUE;
    gh_clr_scr();
    EXPECT_EQ(s.sent(), "!|*\x0C");
}

// The clear is skipped only if gh_always_clear is off and the drop file is one that carries the
// caller's setting, marked by gh_extended_info or by the custom info type. In the rows with such a
// source, user_attribute 0x04 or 0x00 skips the clear and 0x02 lets it through.
struct ClearCase {
    const char *name;
    char always_clear;
    char user_attribute;
    char extended_info;
    char info_type;
    bool cleared;
};

class ClearScreenSkip : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ClearScreenSkip, HonoursTheCallersSettingWhereTheDropFileCarriesIt) {
    const ClearCase &c = GetParam();
    TestSession s(ansi());
    gh_control.gh_always_clear = c.always_clear;
    gh_control.user_attribute = c.user_attribute;
    gh_control.gh_extended_info = c.extended_info;
    gh_control.gh_info_type = c.info_type;
    scribble();
    gh_clr_scr();
    EXPECT_EQ(s.sent(), c.cleared ? "\x0C" : "");
    EXPECT_EQ(TestSession::char_at(1, 1), c.cleared ? ' ' : 'x');
}

// The last row has the same 0x00 setting as the custom one but no source that carries it, so the
// screen is cleared. The names become part of the test names, so they must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClearScreenSkip,
    ::testing::Values(ClearCase{"ExtendedInfoClearingOff", 0, 0x04, 1, 0, false},
                      ClearCase{"CustomDropFileClearingOff", 0, 0x00, 0, GH_INFO_CUSTOM, false},
                      ClearCase{"ExtendedInfoClearingOn", 0, 0x02, 1, 0, true},
                      ClearCase{"AlwaysClear", 1, 0x00, 1, GH_INFO_CUSTOM, true},
                      ClearCase{"SourceWithoutTheSetting", 0, 0x00, 0, GH_INFO_DOORSYS, true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- gh_disp, gh_disp_str, gh_putch, gh_repeat ----

TEST(Disp, SendsTheBlockAndEchoesLocallyOnlyWhenAsked) {
    TestSession s(ansi());
    phys_gotoxy(1, 1);
    // The zero byte in the middle shows that the length, not a terminator, decides how much is
    // sent.
    gh_disp("AB\0C", 4, FALSE);
    EXPECT_EQ(s.sent(), std::string("AB\0C", 4));
    EXPECT_EQ(TestSession::char_at(1, 1), ' ');
    gh_disp("xyz", 3, TRUE);
    EXPECT_EQ(TestSession::screen_row(1).substr(0, 3), "xyz");
    EXPECT_EQ(phys_curx, 3);
}

TEST(Disp, LocalSessionOnlyDraws) {
    TestSession s({.baud = 0});
    EXPECT_EQ(s.line(), nullptr);
    phys_gotoxy(1, 1);
    gh_disp_str("local");
    EXPECT_EQ(TestSession::screen_row(1).substr(0, 5), "local");
}

TEST(Disp, NullBlockSendsNothing) {
    TestSession s(ansi());
    // A length of 10 with no block behind it must not lead to a read.
    gh_disp(nullptr, 10, TRUE);
    gh_disp_str(nullptr);
    EXPECT_EQ(s.sent(), "");
}

TEST(DispStr, SendsAndDrawsTheString) {
    TestSession s(ansi());
    phys_gotoxy(1, 1);
    gh_disp_str("Hello\n\rWorld");
    EXPECT_EQ(s.sent(), "Hello\n\rWorld");
    EXPECT_EQ(TestSession::screen_row(1).substr(0, 6), "Hello ");
    EXPECT_EQ(TestSession::screen_row(2).substr(0, 6), "World ");
}

TEST(DispStr, StringLongerThanOneBlockReachesTheCallerWhole) {
    TestSession s({.tx_buf = 4096});
    // 70000 is more than 16 bits can count: a length cut to 16 bits would send only 4464 bytes.
    // The different last character shows that the tail arrives too.
    std::string big(70000, 'q');
    big[69999] = 'z';
    gh_disp_str(big.c_str());
    EXPECT_EQ(s.sent().size(), big.size());
    EXPECT_EQ(s.sent().back(), 'z');
}

TEST(Putch, GoesToBothSides) {
    TestSession s(ansi());
    phys_gotoxy(1, 1);
    gh_putch('Q');
    EXPECT_EQ(s.sent(), "Q");
    EXPECT_EQ(TestSession::char_at(1, 1), 'Q');
}

// The kernel's visible effect here: it moves the caller's waiting characters into the ring.
class PutchThrottle : public ::testing::Test {
protected:
    TestSession s{ansi()};
    // Reports whether gh_putch ran the kernel, given the tick count of its last run and the
    // present one. The clock is moved by the difference, so successive calls need a now_ticks that
    // doesn't go down.
    bool kernel_ran_for(uint32_t last, uint32_t now_ticks) {
        // Equal head and tail mean an empty ring, so any difference after gh_putch comes from the
        // character typed below.
        b_head = b_tail = 0;
        s.clock().advance_ticks(now_ticks - s.clock().ticks());
        _last_kernel = last;
        s.type("k");
        gh_putch('.');
        bool ran = b_head != b_tail;
        if (!ran) take_typing();
        return ran;
    }
    // A character the kernel did not take stays on the line or in the receive ring; take it
    // so the next case starts clean.
    void take_typing() {
        // Called directly, the kernel isn't held back by the tick check in gh_putch; emptying the
        // ring then discards what it fetched.
        gh_kernel();
        b_head = b_tail = 0;
    }
};

TEST_F(PutchThrottle, RunsTheKernelOnlyAfterFourTicksOrWhenTheCountWrapped) {
    EXPECT_FALSE(kernel_ran_for(100, 100));
    EXPECT_FALSE(kernel_ran_for(100, 103));
    EXPECT_TRUE(kernel_ran_for(100, 104));
    EXPECT_TRUE(kernel_ran_for(100, 500));
    // The last run lies above the present count here, so a plain test for "last plus four reached"
    // would hold the kernel off for a very long time.
    EXPECT_TRUE(kernel_ran_for(0xFFFFFFF0u, 600));  // midnight: the count restarted
}

TEST(Repeat, CountZeroDoesNothing) {
    TestSession s(ansi());
    phys_gotoxy(1, 1);
    gh_repeat('*', 0);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(TestSession::char_at(1, 1), ' ');
    EXPECT_EQ(phys_curx, 0);
}

TEST(Repeat, AnsiCallerGetsTheCopies) {
    TestSession s(ansi());
    phys_gotoxy(1, 1);
    gh_repeat('-', 5);
    EXPECT_EQ(s.sent(), "-----");
    // The blank sixth cell shows that exactly five copies were drawn.
    EXPECT_EQ(TestSession::screen_row(1).substr(0, 6), "----- ");
}

TEST(Repeat, AvatarCallerGetsThreeBytes) {
    TestSession s(avatar());
    phys_gotoxy(1, 1);
    gh_repeat('\xC4', 255);
    // The character and its count go out once, with 255 as the single byte 0xFF, while the local
    // screen still gets every copy.
    EXPECT_EQ(s.sent(), std::string("\x19\xC4\xFF", 3));
    EXPECT_EQ(TestSession::char_at(1, 1), 0xC4);
    EXPECT_EQ(TestSession::char_at(4, 15), 0xC4);  // 255 cells: three full rows and 15 more
    EXPECT_EQ(TestSession::char_at(4, 16), ' ');
}

}  // namespace
