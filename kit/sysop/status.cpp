// status.cpp: the sysop's status line on rows 24 and 25 of the local screen: switching its
// pages (gh_set_statusline), the cursor save and restore that every drawing outside the
// caller's window is wrapped in, and the standard personality pdef_gatehouse.
//
// The caller never sees the status line: it is drawn with the local screen operations only,
// and while it is shown the caller's output is confined to rows 1-23. A personality knows
// how to draw the pages; when to refresh them is the kernel's business (kernel.cpp).
#include "sysop/status.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <cstdint>

#include "core/session_link.h"
#include "gatehouse.h"
#include "core/session_state.h"

int8_t status_line = STATUS_OFF;

namespace {

constexpr uint8_t kStatusRow1 = 24;
constexpr uint8_t kStatusRow2 = 25;
constexpr uint8_t kAttrStatus = 0x70;  // black on light grey
constexpr uint8_t kAttrFlag = 0xF0;    // flashing black on light grey
constexpr uint8_t kAttrBlank = 0x07;
constexpr int kNodeLimit = 1000;       // four digits do not fit before column 80

// Personality operations.
constexpr uint8_t kOpPage0 = 0;
constexpr uint8_t kOpHelp = 7;
constexpr uint8_t kOpRefresh0 = 10;
constexpr uint8_t kOpInit = 20;

// Standard sysop keys (PC key codes).
constexpr uint16_t kAltC = 0x2E00, kAltH = 0x2300, kAltL = 0x2600, kAltJ = 0x2400,
                   kAltK = 0x2500, kAltD = 0x2000, kAltN = 0x3100;
constexpr uint16_t kCursorUp = 0x4800, kCursorDown = 0x5000;
constexpr std::array<uint16_t, 9> kStatusKeys = {0x3B00, 0, 0, 0, 0, 0, 0, 0x4300, 0x4400};

// The cell at column 80, row 25 is written directly: putting a character there through the
// cursor would scroll the screen.
void put_last_cell(uint8_t attrib) {
    const uint8_t cell[2] = {' ', attrib};
    phys_puttext(PHYS_COLS, kStatusRow2, PHYS_COLS, kStatusRow2, cell);
}

void put_at(uint8_t column, uint8_t row, const char *text) {
    if (text == nullptr) return;
    phys_gotoxy(column, row);
    phys_cputs(text);
}

void draw_page0() {
    const auto &c = gh_control;
    phys_setattrib(kAttrStatus);
    put_at(1, kStatusRow1, c.gh_status_line[0]);
    if (c.gh_status_line[1]) {
        phys_gotoxy(1, kStatusRow1);
        // The caller's name and location come from the drop file: a CR, LF or BEL in them is
        // shown as its glyph, never acted on. Cut at the line's 80 characters, as before.
        char line[PHYS_WORKBUF_CHARS + 1];
        std::snprintf(line, sizeof line, c.gh_status_line[1], c.user_name, c.user_location,
                      static_cast<unsigned>(c.baud));
        phys_cputs_glyphs(line);
    }
    phys_gotoxy(77, kStatusRow1);
    if (c.gh_node < kNodeLimit)
        phys_cprintf("%d]", static_cast<int>(c.gh_node));
    else
        phys_cputs("?]");

    put_at(1, kStatusRow2, c.gh_status_line[2]);
    put_last_cell(kAttrStatus);
    phys_gotoxy(11, kStatusRow2);
    phys_cprintf("%u", static_cast<unsigned>(c.user_security));
    if (c.gh_time_left) {
        phys_gotoxy(24, kStatusRow2);
        phys_cprintf(c.gh_time_left, static_cast<int>(c.user_timelimit));
    }
    if (c.user_ansi) put_at(40, kStatusRow2, "[ANSI]");
    if (c.user_avatar) put_at(47, kStatusRow2, "[AVT]");
    if (c.sysop_next) put_at(35, kStatusRow2, c.gh_sysop_next);
    phys_setattrib(kAttrFlag);
    if (c.user_wantchat) put_at(57, kStatusRow2, c.gh_want_chat);
    if (!c.gh_user_keyboard_on) put_at(58, kStatusRow1, c.gh_no_keyboard);
}

// The fields of page 0 that change; each is written over its whole width so a shorter
// value leaves nothing of the longer one behind.
void refresh_page0() {
    const auto &c = gh_control;
    phys_setattrib(kAttrStatus);
    if (c.gh_time_left) {
        phys_gotoxy(24, kStatusRow2);
        phys_cprintf(c.gh_time_left, static_cast<int>(c.user_timelimit));
    }
    phys_gotoxy(35, kStatusRow2);
    phys_cputs(c.sysop_next && c.gh_sysop_next ? c.gh_sysop_next : "     ");
    phys_cputs(c.user_ansi ? "[ANSI] " : "       ");
    phys_cputs(c.user_avatar ? "[AVT] " : "      ");

    phys_gotoxy(58, kStatusRow1);
    if (!c.gh_user_keyboard_on && c.gh_no_keyboard) {
        phys_setattrib(kAttrFlag);
        phys_cputs(c.gh_no_keyboard);
    } else {
        phys_setattrib(kAttrStatus);
        phys_cputs("          ");
    }
    phys_gotoxy(57, kStatusRow2);
    if (c.user_wantchat && c.gh_want_chat) {
        phys_setattrib(kAttrFlag);
        phys_cputs(c.gh_want_chat);
    } else {
        phys_setattrib(kAttrStatus);
        phys_cputs("           ");
    }
}

void draw_help() {
    phys_setattrib(kAttrStatus);
    put_last_cell(kAttrStatus);
    put_at(1, kStatusRow1, gh_control.gh_help_text);
    put_at(1, kStatusRow2, gh_control.gh_help_text2);
}

void set_default_keys() {
    auto &c = gh_control;
    c.key_hangup = kAltH;
    c.key_drop2bbs = kAltD;
    c.key_dosshell = kAltJ;
    c.key_chat = kAltC;
    c.key_sysopnext = kAltN;
    c.key_lockout = kAltL;
    c.key_keyboardoff = kAltK;
    c.key_moretime = kCursorUp;
    c.key_lesstime = kCursorDown;
    for (std::size_t i = 0; i < kStatusKeys.size(); ++i) c.key_status[i] = kStatusKeys[i];
    c.gh_page_statusline = -1;
}

// Blanks rows 24 and 25 without scrolling: the window is then the whole screen.
void clear_status_rows() {
    phys_setattrib(kAttrBlank);
    phys_gotoxy(1, kStatusRow1);
    for (int i = 0; i < PHYS_COLS; ++i) phys_putch(' ');
    put_last_cell(kAttrBlank);
    phys_gotoxy(1, kStatusRow2);
    for (int i = 0; i < PHYS_COLS - 1; ++i) phys_putch(' ');
}

}  // namespace

void gh_local_text(int16_t column, int16_t row, const char *text, uint8_t attribute) {
    gh::core::ensure_session();
    if (!text || column < 1 || column > PHYS_COLS || row < 1 || row > PHYS_ROWS) {
        gh_control.gh_error = GH_ERR_PARAM;
        return;
    }
    // Cells written directly: no cursor walk that could wrap or scroll at the screen's end.
    const std::size_t room = static_cast<std::size_t>(PHYS_COLS - column + 1);
    const std::size_t n = std::min(std::strlen(text), room);
    std::array<uint8_t, PHYS_COLS * 2> cells{};
    for (std::size_t i = 0; i < n; ++i) {
        cells[i * 2] = static_cast<uint8_t>(text[i]);
        cells[i * 2 + 1] = attribute;
    }
    if (n == 0) return;
    phys_puttext(static_cast<uint8_t>(column), static_cast<uint8_t>(row),
                 static_cast<uint8_t>(column + n - 1), static_cast<uint8_t>(row), cells.data());
}

void gh_set_statusline(char page) {
    gh::core::ensure_session();
    auto &c = gh_control;
    if (!c.gh_status_on) return;
    int8_t p = static_cast<int8_t>(page);
    if (p < 0 || p > STATUS_OFF) p = 0;
    if (p == status_line && !c.gh_update_status_now) return;

    store_cursor();
    phys_window(1, 1, PHYS_COLS, PHYS_ROWS);
    if (status_line == STATUS_OFF) {
        // The caller's window shrinks from 25 rows to 23: keep the cursor's line visible by
        // moving the text up as far as the cursor is below row 23.
        int d = user_text.wintop + user_text.cury - 1 - _output_bottom;
        if (d > 0) {
            phys_movetext(1, static_cast<uint8_t>(1 + d), PHYS_COLS,
                          static_cast<uint8_t>(_output_bottom + d), 1, 1);
            user_text.cury = static_cast<uint8_t>(user_text.cury - d);
        }
    }
    status_line = p;
    c.gh_current_statusline = p;

    if (p == STATUS_OFF) {
        clear_status_rows();  // the window stays the whole screen: the caller gets 25 rows
    } else {
        phys_cursor(FALSE);
        phys_setscroll(FALSE);
        if (current_status_function) current_status_function(static_cast<uint8_t>(p));
        phys_cursor(TRUE);
        phys_setscroll(TRUE);
        phys_window(1, _output_top, PHYS_COLS, _output_bottom);
    }
    phys_setattrib(user_text.attrib);
    phys_gotoxy(user_text.curx, user_text.cury);
}

void pdef_gatehouse(uint8_t operation) {
    switch (operation) {
    case kOpPage0: draw_page0(); break;
    case kOpHelp: draw_help(); break;
    case kOpRefresh0: refresh_page0(); break;
    case kOpInit: set_default_keys(); break;
    default: break;  // pages 1-6, their refreshes, the help page's refresh, hot keys
    }
}
