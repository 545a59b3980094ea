// keys.cpp: the US keyboard's scan codes as tables, and the ESC/Alt decoder over them.
//
// Owns the translation only. Which terminal the keys come from, and waiting for them, belong
// to the presenter (console_curses.cpp); the CP437 glyph table belongs to screen/cp437.
#include "platform/keys.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/cp437.h"

// Last: it defines macros that clash with the standard headers.
#include <curses.h>

namespace gh::platform {
namespace {

constexpr uint16_t code(uint8_t scan, uint8_t ch) { return static_cast<uint16_t>(scan << 8 | ch); }

// Scan codes of the printable characters: (character, scan code), unshifted and shifted.
constexpr std::pair<char, uint8_t> kPrintableScan[] = {
    {'1', 0x02}, {'!', 0x02}, {'2', 0x03}, {'@', 0x03}, {'3', 0x04}, {'#', 0x04},
    {'4', 0x05}, {'$', 0x05}, {'5', 0x06}, {'%', 0x06}, {'6', 0x07}, {'^', 0x07},
    {'7', 0x08}, {'&', 0x08}, {'8', 0x09}, {'*', 0x09}, {'9', 0x0A}, {'(', 0x0A},
    {'0', 0x0B}, {')', 0x0B}, {'-', 0x0C}, {'_', 0x0C}, {'=', 0x0D}, {'+', 0x0D},
    {'[', 0x1A}, {'{', 0x1A}, {']', 0x1B}, {'}', 0x1B}, {';', 0x27}, {':', 0x27},
    {'\'', 0x28}, {'"', 0x28}, {'`', 0x29}, {'~', 0x29}, {'\\', 0x2B}, {'|', 0x2B},
    {',', 0x33}, {'<', 0x33}, {'.', 0x34}, {'>', 0x34}, {'/', 0x35}, {'?', 0x35},
    {' ', 0x39},
};

// Scan codes of the letters a-z.
constexpr std::array<uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// PC key codes of the 128 ASCII characters as a terminal sends them.
constexpr std::array<uint16_t, 128> make_ascii_table() {
    std::array<uint16_t, 128> t{};
    for (int i = 0; i < 26; ++i) {
        t[static_cast<size_t>('a' + i)] = code(kLetterScan[i], static_cast<uint8_t>('a' + i));
        t[static_cast<size_t>('A' + i)] = code(kLetterScan[i], static_cast<uint8_t>('A' + i));
        t[static_cast<size_t>(1 + i)] = code(kLetterScan[i], static_cast<uint8_t>(1 + i));  // Ctrl
    }
    for (auto [ch, scan] : kPrintableScan) t[static_cast<size_t>(ch)] = code(scan, static_cast<uint8_t>(ch));
    t[0] = 0x0300;            // Ctrl-2 (Ctrl-@)
    t[8] = pckey::backspace;  // ^H
    t[9] = pckey::tab;
    t[10] = 0x1C0A;           // Ctrl-Enter
    t[13] = pckey::enter;
    t[27] = pckey::esc;
    t[28] = 0x2B1C;           // Ctrl-backslash
    t[29] = 0x1B1D;           // Ctrl-]
    t[30] = 0x071E;           // Ctrl-6
    t[31] = 0x0C1F;           // Ctrl-minus
    t[127] = pckey::backspace;  // terminals send DEL for the Backspace key
    return t;
}
constexpr auto kAscii = make_ascii_table();

// Alt with a digit or '-' / '=': the PC gives these their own codes, 0x7800 up.
constexpr std::pair<char, uint16_t> kAltOther[] = {
    {'1', 0x7800}, {'2', 0x7900}, {'3', 0x7A00}, {'4', 0x7B00}, {'5', 0x7C00}, {'6', 0x7D00},
    {'7', 0x7E00}, {'8', 0x7F00}, {'9', 0x8000}, {'0', 0x8100}, {'-', 0x8200}, {'=', 0x8300},
};

// ncurses KEY_ codes with a PC key code. Function keys past F12 follow xterm's numbering:
// F13-F24 shifted, F25-F36 with Ctrl, F49-F60 with Alt.
constexpr std::pair<int, uint16_t> kCursesKeys[] = {
    {KEY_UP, pckey::up}, {KEY_DOWN, pckey::down}, {KEY_LEFT, pckey::left},
    {KEY_RIGHT, pckey::right}, {KEY_HOME, 0x4700}, {KEY_END, 0x4F00}, {KEY_PPAGE, 0x4900},
    {KEY_NPAGE, 0x5100}, {KEY_IC, 0x5200}, {KEY_DC, 0x5300}, {KEY_BACKSPACE, pckey::backspace},
    {KEY_ENTER, pckey::enter}, {KEY_BTAB, 0x0F00}, {KEY_A1, 0x4700}, {KEY_A3, 0x4900},
    {KEY_B2, 0x4C00}, {KEY_C1, 0x4F00}, {KEY_C3, 0x5100},
    {KEY_F(11), 0x8500}, {KEY_F(12), 0x8600}, {KEY_F(23), 0x8700}, {KEY_F(24), 0x8800},
    {KEY_F(35), 0x8900}, {KEY_F(36), 0x8A00}, {KEY_F(59), 0x8B00}, {KEY_F(60), 0x8C00},
};

// Function keys 1-10 of each shift state: (first ncurses number, PC scan code of F1).
constexpr std::pair<int, uint8_t> kFunctionRows[] = {{1, 0x3B}, {13, 0x54}, {25, 0x5E}, {49, 0x68}};

// The CP437 byte (0x80-0xFF) showing a character beyond ASCII, or 0.
uint8_t cp437_byte_of(char32_t ch) {
    static const auto table = [] {
        std::array<std::pair<char32_t, uint8_t>, 128> t{};
        for (int b = 0x80; b <= 0xFF; ++b)
            t[static_cast<size_t>(b - 0x80)] = {gh::platform::cp437_to_unicode(static_cast<uint8_t>(b)),
                                                static_cast<uint8_t>(b)};
        std::sort(t.begin(), t.end());
        return t;
    }();
    auto it = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, uint8_t>{ch, 0});
    return it != table.end() && it->first == ch ? it->second : 0;
}

}  // namespace

int pc_key_of_char(char32_t ch) {
    if (ch < kAscii.size()) return kAscii[ch];
    if (uint8_t b = cp437_byte_of(ch)) return b;
    return -1;
}

int pc_alt_key_of_char(char32_t ch) {
    if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
    if (ch >= 'a' && ch <= 'z') return kLetterScan[ch - 'a'] << 8;
    for (auto [c, key] : kAltOther)
        if (static_cast<char32_t>(c) == ch) return key;
    return -1;
}

int pc_key_of_curses(int key) {
    for (auto [first, scan] : kFunctionRows)
        if (key >= KEY_F(first) && key < KEY_F(first + 10)) return (scan + key - KEY_F(first)) << 8;
    for (auto [k, pc] : kCursesKeys)
        if (k == key) return pc;
    return -1;
}

InputEvent KeyDecoder::take(InputSource &source) {
    if (pending_.kind != InputEvent::Kind::none) return std::exchange(pending_, InputEvent{});
    return source.read_now();
}

int KeyDecoder::next(InputSource &source) {
    for (;;) {
        InputEvent ev = take(source);
        switch (ev.kind) {
        case InputEvent::Kind::none:
            return -1;
        case InputEvent::Kind::key:
            if (int pc = pc_key_of_curses(static_cast<int>(ev.value)); pc >= 0) return pc;
            continue;
        case InputEvent::Kind::character:
            break;
        }
        if (ev.value == 27) {
            InputEvent after = source.read_now();
            if (after.kind == InputEvent::Kind::character && after.value != 27)
                if (int alt = pc_alt_key_of_char(after.value); alt >= 0) return alt;
            pending_ = after;  // not an Alt key: it is the next key after a plain ESC
            return pckey::esc;
        }
        if (meta_bit_ && ev.value >= 0x80 && ev.value <= 0xFF)
            if (int alt = pc_alt_key_of_char(ev.value & 0x7F); alt >= 0) return alt;
        if (int pc = pc_key_of_char(ev.value); pc >= 0) return pc;
    }
}

}  // namespace gh::platform
