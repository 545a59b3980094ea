// phys.h: the local screen driver, the only code that draws on the sysop's screen.
//
// The screen is an in-memory page of 25 rows by 80 cells (phys_buffer); a cell is two bytes,
// the code page 437 character then its attribute, and row r, column c (0-based, absolute) is
// at offset r * 160 + c * 2. All output is confined to one window. Positions in arguments are
// 1-based and relative to the window, except phys_window's corners, which are absolute.
// The presenter (kit/platform/console) shows the page on the sysop's terminal; this layer
// never talks to a terminal itself. There is no video hardware: the "hardware cursor" is a
// record kept here (phys_hardware_cursor) that the presenter shows as the terminal's cursor.
//
// Every write stays inside phys_buffer whatever the arguments: the window is kept on the
// screen, and rectangles given to the block copies are clipped to the screen cell by cell.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console.h"

inline constexpr int PHYS_COLS = 80;
inline constexpr int PHYS_ROWS = 25;
inline constexpr int PHYS_STRIDE = PHYS_COLS * 2;
inline constexpr int PHYS_PAGE_BYTES = PHYS_ROWS * PHYS_STRIDE;

#pragma pack(push, 1)
struct phys_text_info {
    uint8_t winleft;    // 1-based absolute
    uint8_t wintop;
    uint8_t winright;
    uint8_t winbottom;
    uint8_t attrib;
    uint8_t curx;       // 1-based, window-relative
    uint8_t cury;
};
#pragma pack(pop)

// The driver's stand-in for the BIOS cursor: 0-based absolute row and column. Hiding the
// cursor parks it at row 25, column 80, one past the last row and column.
struct phys_hw_cursor {
    uint8_t row;
    uint8_t col;
    uint8_t hidden;
};

// Length of the formatting and frame-row work buffers, terminator not counted.
inline constexpr int PHYS_WORKBUF_CHARS = 80;

// Driver state.
extern uint8_t phys_buffer[PHYS_PAGE_BYTES];
extern uint8_t phys_page;
extern uint8_t phys_winleft, phys_wintop, phys_winright, phys_winbottom;
extern uint8_t phys_curx, phys_cury;
extern uint8_t phys_attrib;
extern uint8_t phys_scroll;
extern uint8_t phys_curon;

// Clears the whole screen to grey blanks, window = the screen, attribute 7, scrolling on,
// cursor shown at the top-left. Called once, at session start.
void phys_init();
// Corners 1-based absolute; each is brought onto the screen, and a reversed rectangle leaves
// the window as it was. The cursor keeps its window-relative place, clamped to the window.
void phys_window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
// x, y 1-based in the window (8-bit: 0 is 255), clamped to the window.
void phys_gotoxy(uint8_t x, uint8_t y);
void phys_setattrib(uint8_t attrib);
// Non-zero: output past the window's last row scrolls the window up.
void phys_setscroll(uint8_t flag);
// Shows (non-zero) or hides the cursor; asking for the state it has does nothing.
void phys_cursor(uint8_t flag);
void phys_gettextinfo(phys_text_info *info);
// Writes one byte: BEL rings, BS, LF and CR move, every other byte (0 too) is a glyph.
void phys_putch(uint8_t ch);
// Writes a string by phys_putch's rules (stopping at its NUL); returns 0.
int phys_cputs(const char *s);
// Writes n bytes by phys_putch's rules (a NUL among them is drawn as a glyph).
void phys_putn(const char *s, std::size_t n);
// Writes a string with every byte drawn as its glyph, control bytes too (BEL, BS, LF and CR
// move nothing): for text from outside that must not steer the local screen.
void phys_cputs_glyphs(const char *s);
// Formats at most 80 characters and writes them; returns how many were written.
int phys_cprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Blanks the window in the current attribute and homes the cursor.
void phys_clrscr();
// Blanks from the cursor to the window's right edge; the cursor stays.
void phys_clreol();
// Copy a window-relative rectangle to or from a block of w x h two-byte cells; cells off the
// screen are skipped (read as grey blanks). Both return 1.
int phys_gettext(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t *block);
int phys_puttext(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, const uint8_t *block);
// Moves a rectangle inside the window (any overlap); 0 and nothing changed when the source
// or the destination reaches outside the window or the rectangle is reversed, else 1.
int phys_movetext(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t destleft,
                  uint8_t desttop);
// Draws a framed box (title cut to fit) and returns what it covered, for phys_delwin; null,
// with nothing drawn, when there is no memory or the box does not fit in the window.
uint8_t *phys_createwin(int16_t left, int16_t top, int16_t right, int16_t bottom,
                        uint8_t frame_attrib, const char *title, uint8_t title_attrib);
// Puts back and frees a block from phys_createwin (same rectangle); null does nothing.
void phys_delwin(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t *block);
// Scrolls the window up one row, blanking its last row; the cursor stays.
void phys_scroll_primitive();
// Takes the cursor from the hardware cursor when it is shown.
void phys_getcursor();
// Puts the hardware cursor on the driver's cursor when it is shown.
void phys_update_cursor();

// The hardware cursor as the presenter shows it.
const phys_hw_cursor &phys_hardware_cursor();
// A count that changes whenever a cell, the cursor or its visibility changes; phys_present
// uses it to skip the work when nothing happened.
uint32_t phys_changes();

// Shows the page on the sysop's console (gh::platform::console()). Redraws at most every
// ~30 ms unless force; the waits call it with force before they block. Without force it
// returns at once when nothing changed since the last call.
void phys_present(bool force);
// The page and the hardware cursor as phys_present hands them over (for the page mirror,
// platform/page_mirror.h, which sends them at its own pace).
gh::platform::ScreenImage phys_screen_image();
