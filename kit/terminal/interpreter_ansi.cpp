// interpreter_ansi.cpp: ANSI sequences (ESC [ parameters final) on the local screen.
//
// Parameters are collected a character at a time into param_str (at most three) and stored
// in param (at most ten); the final character then acts through a table of handlers indexed
// by that byte. Positions are 1-based and window-relative; moves stay within 80 columns and
// 25 rows, and the screen driver keeps them inside the window.
#include <algorithm>
#include <array>

#include "gatehouse.h"
#include "screen/phys.h"
#include "terminal/interpreter_internal.h"

namespace gh::terminal::detail {

namespace {

// ANSI colour number 0-7 to PC colour number.
constexpr std::array<uint8_t, 8> ansi_color = {0, 4, 2, 6, 1, 5, 3, 7};

// The parameter text's value: "?9" is the only text with a '?' that means something.
int16_t param_value(const EmulatorState &st)
{
    if (st.param_str[0] == '?') return (st.param_str[1] == '9' && st.param_str[2] == '\0') ? kParamQuery9 : 0;
    int16_t v = 0;
    for (const char *p = st.param_str; *p >= '0' && *p <= '9'; ++p) v = static_cast<int16_t>(v * 10 + (*p - '0'));
    return v;
}

void store_param(EmulatorState &st)
{
    st.param[st.num_params++] = st.param_str_len ? param_value(st) : kParamEmpty;
    st.param_str_len = 0;
    st.param_str[0] = '\0';
}

// A final character's view of the sequence.
struct Seq {
    int n;
    int p0;
    int p1;
    const int16_t *param;
};

using FinalHandler = void (*)(const Seq &, Cursor);

// An empty count ("ESC [ ; A") is 1 as well: taken as the marker value -1 it would move the
// cursor one step the other way.
int count_or_one(const Seq &s) { return s.n == 0 || s.p0 == kParamEmpty ? 1 : s.p0; }

void cursor_up(const Seq &s, Cursor c) { move_to(c.x, std::clamp(c.y - count_or_one(s), 1, kScreenRows)); }
void cursor_down(const Seq &s, Cursor c) { move_to(c.x, std::clamp(c.y + count_or_one(s), 1, kScreenRows)); }
void cursor_right(const Seq &s, Cursor c) { move_to(std::clamp(c.x + count_or_one(s), 1, kScreenCols), c.y); }
void cursor_left(const Seq &s, Cursor c) { move_to(std::clamp(c.x - count_or_one(s), 1, kScreenCols), c.y); }

void cursor_position(const Seq &s, Cursor c)
{
    if (s.n >= 2) {
        // Row or column 0 (or empty) means the first one, as on the caller's terminal.
        const int row = s.p0 == kParamEmpty ? 1 : s.p0;
        move_to(std::clamp(s.p1, 1, kScreenCols), std::clamp(row, 1, kScreenRows));
    } else if (s.n == 1) {
        move_to(1, s.p0 > 0 ? std::min(s.p0, kScreenRows) : c.y);
    } else {
        move_to(1, 1);
    }
}

void erase_display(const Seq &s, Cursor)
{
    if (s.n >= 1 && s.p0 == 2) phys_clrscr();
}

void erase_line(const Seq &s, Cursor)
{
    if (s.n == 0 || s.p0 == 0) phys_clreol();
}

// The colour after one parameter of 'm', or -1 when the parameter is not one of them.
int colour_after(int attr, int p)
{
    switch (p) {
    case 0: return 7;
    case 1: return attr | 0x08;
    case 2: return attr & ~0x08;
    case 4: return (attr & ~0x07) | 0x01;
    case 5: return attr | 0x80;
    case 7: return ((attr & 0x0F) << 4) | ((attr >> 4) & 0x0F);
    case 8: return (attr & 0xF0) | ((attr >> 4) & 0x07);
    default: break;
    }
    if (p >= 30 && p <= 37) return (attr & ~0x07) | ansi_color[p - 30];
    if (p >= 40 && p <= 47) return (attr & 0x8F) | (ansi_color[p - 40] << 4);
    return -1;
}

void select_colours(const Seq &s, Cursor)
{
    for (int i = 0; i < s.n; ++i) {
        const int next = colour_after(phys_attrib, s.param[i]);
        if (next >= 0) set_colour(static_cast<uint8_t>(next));
    }
}

void save_cursor(const Seq &, Cursor c)
{
    EmulatorState &st = emulator_state();
    st.saved_x = static_cast<uint8_t>(c.x);
    st.saved_y = static_cast<uint8_t>(c.y);
}

void restore_cursor(const Seq &, Cursor)
{
    const EmulatorState &st = emulator_state();
    move_to(st.saved_x, st.saved_y);
}

void set_mode(const Seq &s, Cursor)
{
    if (s.n >= 1 && s.p0 == kParamQuery9) move_to(1, 1);
}

// Final characters that act; every other byte ends the sequence with no effect.
constexpr std::array<FinalHandler, 256> kFinals = [] {
    std::array<FinalHandler, 256> t{};
    t['A'] = cursor_up;
    t['B'] = cursor_down;
    t['C'] = cursor_right;
    t['D'] = cursor_left;
    t['H'] = cursor_position;
    t['f'] = cursor_position;
    t['J'] = erase_display;
    t['K'] = erase_line;
    t['m'] = select_colours;
    t['s'] = save_cursor;
    t['u'] = restore_cursor;
    t['h'] = set_mode;
    return t;
}();

void final_char(EmulatorState &st, uint8_t b)
{
    st.seq_level = kSeqNone;
    if (st.param_str_len && st.num_params < kMaxParams) store_param(st);
    const FinalHandler handler = kFinals[b];
    if (!handler) return;
    const Seq s{st.num_params, st.num_params > 0 ? st.param[0] : 0,
                st.num_params > 1 ? st.param[1] : 0, st.param};
    handler(s, cursor());
}

}  // namespace

void ansi_byte(EmulatorState &st, uint8_t b)
{
    if ((b >= '0' && b <= '9') || b == '?') {
        if (st.param_str_len < kParamChars) {
            st.param_str[st.param_str_len++] = static_cast<char>(b);
            st.param_str[st.param_str_len] = '\0';
        } else {
            st.seq_level = kSeqNone;  // too long a parameter: the sequence is abandoned
        }
    } else if (b == ';') {
        if (st.num_params >= kMaxParams)
            st.seq_level = kSeqNone;  // an eleventh parameter: abandoned
        else
            store_param(st);
    } else {
        final_char(st, b);
    }
}

}  // namespace gh::terminal::detail
