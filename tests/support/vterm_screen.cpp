// vterm_screen.cpp: the libvterm terminal of the tests. Owns the VTerm and the translation of
// its cells into text and PC colours; ptys and processes are pty_harness.cpp's.
#include "vterm_screen.h"

#include <vterm.h>

#include <array>

#include "platform/cp437.h"

namespace gh::test {
namespace {

// ANSI colour index 0-7 (black, red, green, yellow, blue, magenta, cyan, white) to PC colour.
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

// Indexes 0-7 go through the table and 8-15 reuse it with 8 added: ANSI 1 (red) becomes 4, and
// ANSI 9 becomes 12. RGB colours and indexes from 16 up give -1, as does a default colour, which
// is tested first because it may carry an index too.
int pc_colour(const VTermColor &c, bool is_default) {
    if (is_default || !VTERM_COLOR_IS_INDEXED(&c)) return -1;
    int idx = c.indexed.idx;
    if (idx < 8) return kAnsiToPc[idx];
    if (idx < 16) return kAnsiToPc[idx - 8] + 8;
    return -1;
}

VTermModifier modifiers(bool shift, bool ctrl, bool alt) {
    int m = VTERM_MOD_NONE;
    if (shift) m |= VTERM_MOD_SHIFT;
    if (ctrl) m |= VTERM_MOD_CTRL;
    if (alt) m |= VTERM_MOD_ALT;
    return static_cast<VTermModifier>(m);
}

constexpr std::array<std::pair<Key, VTermKey>, 14> kKeys = {{
    {Key::enter, VTERM_KEY_ENTER}, {Key::tab, VTERM_KEY_TAB},
    {Key::backspace, VTERM_KEY_BACKSPACE}, {Key::escape, VTERM_KEY_ESCAPE},
    {Key::up, VTERM_KEY_UP}, {Key::down, VTERM_KEY_DOWN}, {Key::left, VTERM_KEY_LEFT},
    {Key::right, VTERM_KEY_RIGHT}, {Key::insert, VTERM_KEY_INS}, {Key::del, VTERM_KEY_DEL},
    {Key::home, VTERM_KEY_HOME}, {Key::end, VTERM_KEY_END}, {Key::page_up, VTERM_KEY_PAGEUP},
    {Key::page_down, VTERM_KEY_PAGEDOWN},
}};

}  // namespace

// Bright white on blue, held as foreground 7 with bold and background 1, gives 15 | 0x10 = 0x1F.
// The background keeps only three bits because bit 7 is blink, so background 12 counts as 4.
// Reverse and underline have no part in the result.
int VtCell::pc_attribute() const {
    int f = fg < 0 ? 7 : fg;
    if (bold && f < 8) f += 8;
    int b = bg < 0 ? 0 : (bg & 7);
    return f | b << 4 | (blink ? 0x80 : 0);
}

VtScreen::VtScreen(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &VtScreen::on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    // The table is static because libvterm keeps the pointer it is given and does not copy the
    // callbacks, so it must outlive every VtScreen.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks cb{};
        // The lambda bridges libvterm's types to the int and void pointer of on_termprop(), which
        // let the header do without vterm.h.
        cb.settermprop = [](VTermProp prop, VTermValue *val, void *user) {
            return VtScreen::on_termprop(prop, val, user);
        };
        cb.bell = &VtScreen::on_bell;
        return cb;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    // A libvterm screen must be reset before its first use. This comes after the callbacks are
    // set, so property changes made by the reset already reach this object.
    vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

void VtScreen::on_output(const char *s, size_t len, void *user) {
    static_cast<VtScreen *>(user)->out_.append(s, len);
}

int VtScreen::on_termprop(int prop, void *val, void *user) {
    auto *self = static_cast<VtScreen *>(user);
    auto *v = static_cast<VTermValue *>(val);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = v->boolean;
    if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen_ = v->boolean;
    return 1;
}

int VtScreen::on_bell(void *user) {
    ++static_cast<VtScreen *>(user)->bells_;
    return 1;
}

std::string VtScreen::take_output() {
    std::string out;
    // The swap leaves out_ empty, so each answer or key sequence is handed on just once.
    out.swap(out_);
    return out;
}

void VtScreen::feed(std::string_view bytes) {
    raw_.append(bytes);
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
    // The output is taken even when no reply handler is set. Otherwise an old cursor report would
    // stay in out_ and come out in front of the next key's bytes.
    std::string reply = take_output();
    if (!reply.empty() && reply_) reply_(reply);
}

VtCell VtScreen::cell(int row, int col) const {
    VtCell out;
    VTermScreenCell c{};
    // Off the screen the caller gets the default cell: a space with both colours -1.
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_ ||
        !vterm_screen_get_cell(screen_, VTermPos{row, col}, &c))
        return out;
    out.text.clear();
    // 0 marks an empty cell and -1 the right half of a wide glyph. Both read as a space here, so
    // ch keeps its default.
    if (c.chars[0] == 0 || c.chars[0] == static_cast<uint32_t>(-1)) {
        out.text.assign(1, ' ');
    } else {
        out.ch = c.chars[0];
        // A cell can hold a base character with combining marks. The text gets them all, while ch
        // has only the first. The index is checked first because a full array has no terminating
        // 0.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
            gh::platform::utf8_append(out.text, c.chars[i]);
    }
    out.fg = pc_colour(c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg));
    out.bg = pc_colour(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
    out.bold = c.attrs.bold;
    out.blink = c.attrs.blink;
    out.reverse = c.attrs.reverse;
    out.underline = c.attrs.underline != 0;
    return out;
}

std::string VtScreen::row_text(int row) const {
    std::string out;
    for (int col = 0; col < cols_; ++col) {
        VTermScreenCell c{};
        // A row off the screen fails at column 0, so the result is an empty string.
        if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &c)) break;
        if (c.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide glyph
        if (c.chars[0] == 0) {
            out += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
            gh::platform::utf8_append(out, c.chars[i]);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string VtScreen::text() const {
    std::string out;
    for (int row = 0; row < rows_; ++row) out += row_text(row) + '\n';
    return out;
}

int VtScreen::cursor_row() const {
    VTermPos pos{};
    // The position comes from libvterm's state layer, so it reflects all bytes fed so far without
    // a copy kept here.
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
}

int VtScreen::cursor_col() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col;
}

std::string VtScreen::key_bytes(Key key, bool shift, bool ctrl, bool alt) {
    // libvterm encodes the key by its current modes and passes the bytes to on_output() during the
    // call, so they are ready in out_ afterwards. Key::up gives ESC [ A normally and ESC O A in
    // application cursor mode.
    for (auto [k, vk] : kKeys)
        if (k == key) vterm_keyboard_key(vt_, vk, modifiers(shift, ctrl, alt));
    return take_output();
}

std::string VtScreen::function_key_bytes(int n, bool shift, bool ctrl, bool alt) {
    vterm_keyboard_key(vt_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)), modifiers(shift, ctrl, alt));
    return take_output();
}

std::string VtScreen::alt_bytes(char32_t ch) {
    vterm_keyboard_unichar(vt_, ch, VTERM_MOD_ALT);
    return take_output();
}

}  // namespace gh::test
