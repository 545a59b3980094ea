// interpreter.cpp: the interpreter's byte loop, plain text, and the area fill.
//
// Each byte goes to the ANSI parser or to the AVATAR states according to where the ANSI
// parser stands; the two never run at once (ESC starts an ANSI sequence only outside AVATAR
// sequences, and AVATAR codes count only outside ANSI ones). Everything drawn goes through
// the local screen driver (phys_*), whose window and cursor are the interpreter's coordinates.
// Sending to the caller is the output primitives' job (gh_disp).
#include "terminal/interpreter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/session_link.h"
#include "gatehouse.h"
#include "screen/phys.h"
#include "core/session_state.h"
#include "terminal/interpreter_internal.h"

namespace gh::terminal {

namespace {

constexpr uint8_t kEsc = 27;

EmulatorState state;
EchoSink echo_sink = gh_disp;

// fill_area builds each row in a line of at most one screen width.
constexpr int kFillLineMax = 80;

using LevelHandler = void (*)(EmulatorState &, uint8_t);

void level_none(EmulatorState &st, uint8_t b)
{
    if (b == kEsc && st.avt_seq == kAvtPlain)
        st.seq_level = kSeqEscape;
    else
        detail::avatar_byte(st, b);
}

void level_escape(EmulatorState &st, uint8_t b)
{
    if (b == '[') {
        st.seq_level = kSeqCsi;
        st.param_str_len = 0;
        st.param_str[0] = '\0';
        st.num_params = 0;
        return;
    }
    // Not a sequence after all: the ESC and this byte are shown as they are.
    st.seq_level = kSeqNone;
    phys_putch(kEsc);
    phys_putch(b);
}

constexpr std::array<LevelHandler, 3> kLevels = {level_none, level_escape, detail::ansi_byte};

void emulate_byte(uint8_t b) { kLevels[state.seq_level](state, b); }

}  // namespace

EmulatorState &emulator_state() { return state; }

void emulator_reset_all() { state = EmulatorState{}; }

void set_echo_sink(EchoSink sink) { echo_sink = sink ? sink : gh_disp; }

namespace detail {

void set_colour(uint8_t attrib)
{
    phys_setattrib(attrib);
    gh_control.gh_cur_attrib = attrib;
}

Cursor cursor()
{
    phys_text_info ti;
    phys_gettextinfo(&ti);
    return {ti.curx, ti.cury};
}

void move_to(int x, int y)
{
    phys_gotoxy(static_cast<uint8_t>(std::clamp(x, 1, 255)),
                static_cast<uint8_t>(std::clamp(y, 1, 255)));
}

void plain_char(uint8_t b)
{
    if (state.avt_insert) {
        const Cursor c = cursor();
        if (c.x < kScreenCols)
            phys_movetext(static_cast<uint8_t>(c.x), static_cast<uint8_t>(c.y), kScreenCols - 1,
                          static_cast<uint8_t>(c.y), static_cast<uint8_t>(c.x + 1),
                          static_cast<uint8_t>(c.y));
    }
    phys_putch(b);
}

}  // namespace detail

}  // namespace gh::terminal

using namespace gh::terminal;

namespace {

// Bytes that mean something outside a sequence: ESC, and AVATAR's ^L, ^V and ^Y.
constexpr bool starts_something(uint8_t b) { return b == 27 || b == 0x0C || b == 0x16 || b == 0x19; }

}  // namespace

void emulate_string(const char *string, char remote_echo)
{
    if (!string) return;
    for (auto *p = reinterpret_cast<const uint8_t *>(string); *p;) {
        // Plain text outside every sequence goes to the screen as one run, by the same rules
        // as byte by byte: most of a display file is such runs.
        if (!remote_echo && state.seq_level == kSeqNone && state.avt_seq == kAvtPlain &&
            !state.avt_insert) {
            const uint8_t *q = p;
            while (*q && !starts_something(*q)) ++q;
            if (q != p) {
                phys_putn(reinterpret_cast<const char *>(p), static_cast<std::size_t>(q - p));
                p = q;
                continue;
            }
        }
        emulate_byte(*p);
        if (remote_echo) echo_sink(reinterpret_cast<const char *>(p), 1, FALSE);
        ++p;
    }
}

void emulate_reset()
{
    state.def_attr = 7;
    state.avt_seq = kAvtPlain;
    state.seq_level = kSeqNone;
    state.avt_insert = 0;
}

extern "C" void gh_emulate(char ch)
{
    gh::core::ensure_session();
    if (ch == '\0') return;
    const char one[2] = {ch, '\0'};
    emulate_string(one, TRUE);
}

void fill_area(int left, int top, int right, int bottom, char ch)
{
    phys_text_info ti;
    phys_gettextinfo(&ti);
    const int width = ti.winright - ti.winleft + 1;
    const int height = ti.winbottom - ti.wintop + 1;
    // Only the part inside the window is filled: a row written past the window's edge would
    // wrap onto the next row, and rows below it would all land on its last row.
    left = std::max(left, 1);
    top = std::max(top, 1);
    right = std::min({right, width, left + kFillLineMax - 1});
    bottom = std::min(bottom, height);
    if (right < left || bottom < top) return;

    std::array<char, kFillLineMax + 1> line;
    const auto len = static_cast<std::size_t>(right - left + 1);
    std::memset(line.data(), ch, len);
    line[len] = '\0';

    const uint8_t scroll_was = phys_scroll;
    phys_setscroll(0);
    for (int row = top; row <= bottom; ++row) {
        phys_gotoxy(static_cast<uint8_t>(left), static_cast<uint8_t>(row));
        phys_cputs(line.data());
    }
    phys_gotoxy(ti.curx, ti.cury);
    phys_setscroll(scroll_was);
}
