// test_popup.cpp: pop-up windows on both screens and copies of local screen cells.
//
// The local screen is read from the cell page; the caller's screen is libvterm fed the bytes
// the kit sent. libvterm does not know code page 437: in its 8-bit mode it drops the high
// bit of a graphic byte, so the caller's characters are compared with the local ones modulo
// that bit, and the exact frame bytes are checked on the local screen.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "screen/phys.h"
#include "support/test_session.h"
#include "terminal/popup.h"

namespace {

using gh::test::TestSession;
using gh::test::TestSessionOptions;

constexpr uint8_t kBorder = 0x1F;
constexpr uint8_t kTitle = 0x1A;
constexpr uint8_t kInside = 0x1B;

// PC colour number of each ANSI colour index 0-7.
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The caller's terminal.
class CallerScreen {
public:
    CallerScreen() : vt_(vterm_new(25, 80)) {
        vterm_set_utf8(vt_, 0);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 1);
    }
    ~CallerScreen() { vterm_free(vt_); }
    CallerScreen(const CallerScreen &) = delete;
    CallerScreen &operator=(const CallerScreen &) = delete;

    void feed(const std::string &bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    VTermScreenCell cell(int row, int col) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
        return c;
    }
    int ch(int row, int col) const { return static_cast<int>(cell(row, col).chars[0]); }
    // The PC attribute of a cell drawn with explicit ANSI colours.
    int attr(int row, int col) const {
        const VTermScreenCell c = cell(row, col);
        const int fg = c.fg.indexed.idx;
        const int bg = c.bg.indexed.idx;
        return (fg >= 8 ? 0x08 : 0) | kPcOfAnsi[fg & 7] | kPcOfAnsi[bg & 7] << 4;
    }

private:
    VTerm *vt_;
    VTermScreen *screen_ = nullptr;
};

uint8_t cell_char(int row, int col) { return TestSession::char_at(row, col); }
uint8_t cell_attr(int row, int col) { return TestSession::attr_at(row, col); }

// Marks every cell of the page so that what a window covers is recognisable.
void fill_page_pattern() {
    for (int r = 0; r < PHYS_ROWS; ++r)
        for (int c = 0; c < PHYS_COLS; ++c) {
            phys_buffer[r * PHYS_STRIDE + c * 2] = static_cast<uint8_t>('a' + (r + c) % 26);
            phys_buffer[r * PHYS_STRIDE + c * 2 + 1] = static_cast<uint8_t>(r + c);
        }
}

// The door's closing window, in both terminal languages.
class DoorWindow : public ::testing::TestWithParam<TestSessionOptions> {};

TEST_P(DoorWindow, DrawsFrameTitleAndInsideOnBothScreens) {
    TestSession s(GetParam());
    fill_page_pattern();
    const std::vector<uint8_t> before(phys_buffer, phys_buffer + PHYS_PAGE_BYTES);

    void *handle = gh_window_create(17, 9, 63, 15, "TOUR v1.0", kBorder, kTitle, kInside, 0);
    ASSERT_NE(handle, nullptr);

    // Handle: the corners, then the cells the window covered as they were.
    const auto *header = static_cast<const gh_window_header *>(handle);
    EXPECT_EQ(header->left, 17);
    EXPECT_EQ(header->top, 9);
    EXPECT_EQ(header->right, 63);
    EXPECT_EQ(header->bottom, 15);
    const uint8_t *cells = gh_window_cells(handle);
    for (int r = 9; r <= 15; ++r)
        for (int c = 17; c <= 63; ++c) {
            const int i = ((r - 9) * 47 + (c - 17)) * 2;
            const int o = (r - 1) * PHYS_STRIDE + (c - 1) * 2;
            ASSERT_EQ(cells[i], before[o]) << r << "," << c;
            ASSERT_EQ(cells[i + 1], before[o + 1]) << r << "," << c;
        }

    // Top edge: 45 inner columns, the title centred between single spaces: 17 lines, " TOUR
    // v1.0 ", 17 lines.
    EXPECT_EQ(cell_char(9, 17), 0xDA);
    EXPECT_EQ(cell_char(9, 63), 0xBF);
    for (int c = 18; c <= 34; ++c) EXPECT_EQ(cell_char(9, c), 0xC4) << c;
    for (int c = 46; c <= 62; ++c) EXPECT_EQ(cell_char(9, c), 0xC4) << c;
    EXPECT_EQ(TestSession::screen_row(9).substr(34, 11), " TOUR v1.0 ");
    for (int c = 35; c <= 45; ++c) EXPECT_EQ(cell_attr(9, c), kTitle) << c;
    EXPECT_EQ(cell_attr(9, 17), kBorder);
    EXPECT_EQ(cell_attr(9, 34), kBorder);
    EXPECT_EQ(cell_attr(9, 46), kBorder);

    // Sides and inside.
    for (int r = 10; r <= 14; ++r) {
        EXPECT_EQ(cell_char(r, 17), 0xB3) << r;
        EXPECT_EQ(cell_char(r, 63), 0xB3) << r;
        EXPECT_EQ(cell_attr(r, 17), kBorder) << r;
        EXPECT_EQ(cell_attr(r, 63), kBorder) << r;
        for (int c = 18; c <= 62; ++c) {
            ASSERT_EQ(cell_char(r, c), ' ') << r << "," << c;
            ASSERT_EQ(cell_attr(r, c), kInside) << r << "," << c;
        }
    }

    // Bottom edge, with the bottom and right entries taken from the top edge and left side.
    EXPECT_EQ(cell_char(15, 17), 0xC0);
    EXPECT_EQ(cell_char(15, 63), 0xD9);
    for (int c = 18; c <= 62; ++c) EXPECT_EQ(cell_char(15, c), 0xC4) << c;
    EXPECT_EQ(static_cast<uint8_t>(gh_control.gh_box_chars[6]), 0xC4);
    EXPECT_EQ(static_cast<uint8_t>(gh_control.gh_box_chars[7]), 0xB3);

    // Nothing outside the rectangle changed.
    for (int r = 1; r <= 23; ++r)
        for (int c = 1; c <= 80; ++c) {
            if (r >= 9 && r <= 15 && c >= 17 && c <= 63) continue;
            const int o = (r - 1) * PHYS_STRIDE + (c - 1) * 2;
            ASSERT_EQ(phys_buffer[o], before[o]) << r << "," << c;
        }

    // The cursor is left after the bottom-right corner, the colour at the border's.
    phys_text_info info{};
    phys_gettextinfo(&info);
    EXPECT_EQ(info.cury, 15);
    EXPECT_EQ(info.curx, 64);
    EXPECT_EQ(+gh_control.gh_cur_attrib, kBorder);
    std::free(handle);
}

INSTANTIATE_TEST_SUITE_P(Terminals, DoorWindow,
                         ::testing::Values(TestSessionOptions{},
                                           TestSessionOptions{.ansi = false, .avatar = true}),
                         [](const auto &info) { return info.param.avatar ? "Avatar" : "Ansi"; });

TEST(PopupAnsi, CallerSeesTheSameWindowAsTheLocalScreen) {
    TestSession s;
    void *handle = gh_window_create(17, 9, 63, 15, "TOUR v1.0", kBorder, kTitle, kInside, 0);
    ASSERT_NE(handle, nullptr);
    CallerScreen caller;
    caller.feed(s.sent());
    for (int r = 9; r <= 15; ++r)
        for (int c = 17; c <= 63; ++c) {
            ASSERT_EQ(caller.ch(r, c), cell_char(r, c) & 0x7F) << r << "," << c;
            ASSERT_EQ(caller.attr(r, c), cell_attr(r, c)) << r << "," << c;
        }
    // The inside is painted a row at a time: no AVATAR code reaches an ANSI caller.
    EXPECT_EQ(s.sent().find('\x16'), std::string::npos);
    std::free(handle);
}

TEST(PopupAvatar, PaintsTheInsideWithOneAreaFill) {
    TestSession s({.ansi = false, .avatar = true});
    void *handle = gh_window_create(17, 9, 63, 15, "TOUR v1.0", kBorder, kTitle, kInside, 0);
    ASSERT_NE(handle, nullptr);
    // ^V ^L, the inside colour, 5 rows, 45 columns, right after the first left side.
    const std::string fill = std::string("\xB3\x16\x0C") + static_cast<char>(kInside) + "\x05" +
                             static_cast<char>(45);
    EXPECT_NE(s.sent().find(fill), std::string::npos);
    // The cursor is placed by AVATAR codes, never by ANSI ones, and no run of spaces is sent.
    // (The inside colour 0x1B is the ESC byte itself, so look for ESC [.)
    EXPECT_EQ(s.sent().find("\x1b["), std::string::npos);
    EXPECT_NE(s.sent().find("\x16\x08\x0A\x11"), std::string::npos);  // row 10, column 17
    EXPECT_EQ(s.sent().find("  "), std::string::npos);
    std::free(handle);
}

TEST(PopupAvatar, BlackInsideIsPaintedRowByRowSoTheCodeStaysWhole) {
    TestSession s({.ansi = false, .avatar = true});
    void *handle = gh_window_create(10, 5, 20, 8, nullptr, kBorder, kTitle, 0x00, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(s.sent().find("\x16\x0C"), std::string::npos);
    for (int r = 6; r <= 7; ++r)
        for (int c = 11; c <= 19; ++c) {
            EXPECT_EQ(cell_char(r, c), ' ');
            EXPECT_EQ(cell_attr(r, c), 0x00);
        }
    EXPECT_EQ(cell_char(6, 20), 0xB3);
    std::free(handle);
}

struct TitleCase {
    const char *name;
    int16_t left, right;
    const char *title;
    const char *top;  // the top edge as drawn, with '-' for the line, '<' '>' for corners
};

class PopupTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(PopupTitle, IsCentredCutOrLeftOut) {
    const TitleCase &t = GetParam();
    TestSession s;
    void *handle = gh_window_create(t.left, 3, t.right, 6, t.title, kBorder, kTitle, kInside, 0);
    ASSERT_NE(handle, nullptr);
    std::string top;
    for (int c = t.left; c <= t.right; ++c) {
        const uint8_t ch = cell_char(3, c);
        top += ch == 0xC4 ? '-' : ch == 0xDA ? '<' : ch == 0xBF ? '>' : static_cast<char>(ch);
    }
    EXPECT_EQ(top, t.top);
    std::free(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, PopupTitle,
    ::testing::Values(TitleCase{"Null", 1, 10, nullptr, "<-------->"},
                      TitleCase{"Empty", 1, 10, "", "<-------->"},
                      TitleCase{"Centred", 1, 12, "ab", "<--- ab --->"},
                      TitleCase{"OddSpareGoesRight", 1, 11, "ab", "<-- ab --->"},
                      TitleCase{"CutToInnerWidthLessFour", 1, 10, "ABCDEFGH", "<- ABCD ->"},
                      TitleCase{"SevenColumnsKeepOneCharacter", 1, 7, "XYZ", "<- X ->"},
                      TitleCase{"SixColumnsLeaveItOut", 1, 6, "X", "<---->"}),
    [](const auto &info) { return info.param.name; });

TEST(PopupFailure, PlainCallerGetsNoWindowAndNothingIsDrawn) {
    TestSession s({.ansi = false});
    fill_page_pattern();
    const std::vector<uint8_t> before(phys_buffer, phys_buffer + PHYS_PAGE_BYTES);
    EXPECT_EQ(gh_window_create(17, 9, 63, 15, "TOUR v1.0", kBorder, kTitle, kInside, 0), nullptr);
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_NOGRAPH);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(std::memcmp(before.data(), phys_buffer, PHYS_PAGE_BYTES), 0);
}

void *no_memory(std::size_t) { return nullptr; }

TEST(PopupFailure, NoMemoryForTheHandleDrawsNothing) {
    TestSession s;
    fill_page_pattern();
    const std::vector<uint8_t> before(phys_buffer, phys_buffer + PHYS_PAGE_BYTES);
    popup_alloc = no_memory;
    void *handle = gh_window_create(17, 9, 63, 15, "TOUR v1.0", kBorder, kTitle, kInside, 0);
    popup_alloc = std::malloc;
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_MEMORY);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(std::memcmp(before.data(), phys_buffer, PHYS_PAGE_BYTES), 0);
}

struct BadRect {
    const char *name;
    int16_t left, top, right, bottom;
};

class PopupBadRectangle : public ::testing::TestWithParam<BadRect> {};

TEST_P(PopupBadRectangle, FailsWithParameterErrorAndDrawsNothing) {
    const BadRect &b = GetParam();
    TestSession s;
    fill_page_pattern();
    const std::vector<uint8_t> before(phys_buffer, phys_buffer + PHYS_PAGE_BYTES);
    EXPECT_EQ(gh_window_create(b.left, b.top, b.right, b.bottom, "T", kBorder, kTitle, kInside, 0),
              nullptr);
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_PARAM);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(std::memcmp(before.data(), phys_buffer, PHYS_PAGE_BYTES), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, PopupBadRectangle,
    ::testing::Values(BadRect{"LeftZero", 0, 5, 10, 10}, BadRect{"TopZero", 5, 0, 10, 10},
                      BadRect{"PastColumn80", 70, 5, 81, 10},
                      BadRect{"PastRow25", 5, 20, 10, 26}, BadRect{"TooNarrow", 5, 5, 6, 10},
                      BadRect{"TooLow", 5, 5, 10, 6}, BadRect{"Reversed", 10, 5, 5, 10},
                      // Rows 24 and 25 belong to the status line, outside the caller's window.
                      BadRect{"OverStatusLine24", 5, 20, 30, 24},
                      BadRect{"OverStatusLine25", 5, 20, 30, 25}),
    [](const auto &info) { return info.param.name; });

// ---- gh_gettext ----

TEST(PopupGettext, CopiesTheRectangleRowByRow) {
    TestSession s;
    fill_page_pattern();
    uint8_t block[3 * 2 * 2] = {};
    ASSERT_TRUE(gh_gettext(4, 2, 6, 3, block));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(block[(r * 3 + c) * 2], cell_char(2 + r, 4 + c));
            EXPECT_EQ(block[(r * 3 + c) * 2 + 1], cell_attr(2 + r, 4 + c));
        }
}

TEST(PopupGettext, WholeCallerWindowIsAllowed) {
    TestSession s;
    std::vector<uint8_t> block(80 * 23 * 2);
    EXPECT_TRUE(gh_gettext(1, 1, 80, 23, block.data()));
}

TEST(PopupGettext, RefusesBadRectanglesAndPlainCallers) {
    TestSession s;
    uint8_t block[80 * 2] = {};
    struct Case {
        int16_t l, t, r, b;
        void *block;
    };
    const Case bad[] = {{0, 1, 2, 1, block},  {1, 0, 2, 1, block}, {1, 1, 81, 1, block},
                        {1, 1, 2, 24, block}, {3, 1, 2, 1, block}, {1, 2, 2, 1, block},
                        {1, 1, 2, 1, nullptr}};
    for (const Case &c : bad) {
        gh_control.gh_error = 0;
        EXPECT_FALSE(gh_gettext(c.l, c.t, c.r, c.b, c.block)) << c.l << c.t << c.r << c.b;
        EXPECT_EQ(+gh_control.gh_error, GH_ERR_PARAM);
    }
    gh_control.user_ansi = FALSE;
    EXPECT_FALSE(gh_gettext(1, 1, 2, 1, block));
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_NOGRAPH);
}

}  // namespace
