// interpreter_internal.h: what the interpreter's files call in one another.
//
// interpreter.cpp holds the byte loop, plain text and fill_area; interpreter_ansi.cpp the
// ESC [ parameters and final characters; interpreter_avatar.cpp the AVATAR states.
#pragma once

#include <cstdint>

#include "terminal/interpreter_state.h"

namespace gh::terminal::detail {

// Screen limits of cursor moves, whatever the window.
inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;

// Sets the local colour and notes it as the colour the output primitives last set.
void set_colour(uint8_t attrib);

// The cursor, 1-based and window-relative.
struct Cursor {
    int x;
    int y;
};
Cursor cursor();
// Moves the cursor to x, y (1-based, window-relative), each first kept within 1..255 so that
// no value wraps around as a byte.
void move_to(int x, int y);

// Writes b as a character, shifting the row right first while insert mode is on.
void plain_char(uint8_t b);

// One byte inside ESC [.
void ansi_byte(EmulatorState &st, uint8_t b);
// One byte in AVATAR state st.avt_seq (also state 0, plain text).
void avatar_byte(EmulatorState &st, uint8_t b);

}  // namespace gh::terminal::detail
