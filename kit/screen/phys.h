// phys.h: the local screen driver, the only code that draws on the sysop's screen.
//
// The screen is an in-memory page of 25 rows by 80 cells (phys_buffer); a cell is two bytes,
// the code page 437 character then its attribute, and row r, column c (0-based, absolute) is
// at offset r * 160 + c * 2. All output is confined to one window. Positions in arguments are
// 1-based and relative to the window, except phys_window's corners, which are absolute.
// The presenter (kit/platform/console) shows the page on the sysop's terminal; this layer
// never talks to a terminal itself.
#pragma once

#include <cstdint>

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

// Driver state.
extern uint8_t phys_buffer[PHYS_PAGE_BYTES];
extern uint8_t phys_page;
extern uint8_t phys_winleft, phys_wintop, phys_winright, phys_winbottom;
extern uint8_t phys_curx, phys_cury;
extern uint8_t phys_attrib;
extern uint8_t phys_scroll;
extern uint8_t phys_curon;

void phys_init();
void phys_window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void phys_gotoxy(uint8_t x, uint8_t y);
void phys_setattrib(uint8_t attrib);
void phys_setscroll(uint8_t flag);
void phys_cursor(uint8_t flag);
void phys_gettextinfo(phys_text_info *info);
void phys_putch(uint8_t ch);
int phys_cputs(const char *s);
int phys_cprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void phys_clrscr();
void phys_clreol();
int phys_gettext(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t *block);
int phys_puttext(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, const uint8_t *block);
int phys_movetext(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t destleft,
                  uint8_t desttop);
uint8_t *phys_createwin(int16_t left, int16_t top, int16_t right, int16_t bottom,
                        uint8_t frame_attrib, const char *title, uint8_t title_attrib);
void phys_delwin(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t *block);
void phys_scroll_primitive();
void phys_getcursor();
void phys_update_cursor();

// Shows the page on the sysop's console (gh::platform::console()). Redraws at most every
// ~30 ms unless force; the waits call it with force before they block.
void phys_present(bool force);
