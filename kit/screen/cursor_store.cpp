// cursor_store.cpp: store_cursor and restore_cursor, one saved window and cursor at a time.
#include "screen/cursor_store.h"

phys_text_info user_text{};

void store_cursor() { phys_gettextinfo(&user_text); }

void restore_cursor() {
    phys_window(user_text.winleft, user_text.wintop, user_text.winright, user_text.winbottom);
    phys_setattrib(user_text.attrib);
    phys_gotoxy(user_text.curx, user_text.cury);
}
