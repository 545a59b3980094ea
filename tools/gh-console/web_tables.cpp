// web_tables.cpp: the kit's glyph and key tables as JSON for the page's script.
//
// The page keeps no copy of either table: it is handed these, made from platform/cp437.h
// and platform/keys.h each time the page is served.
#include <cstdint>
#include <string>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "web_page.h"

// Last: it defines macros that clash with the standard headers. The kit names the cursor,
// editing and function keys by ncurses' KEY_ codes; the page's names are the browser's.
#include <curses.h>

namespace gh::console_tool::web {
namespace {

using gh::platform::pc_key_of_char;
using gh::platform::pc_key_of_curses;

// Appends "name":value, with a comma before every member but the first.
void member(std::string &out, bool &first, const std::string &name, long value) {
    if (!first) out += ',';
    first = false;
    out += '"';
    for (char c : name) {
        // Names are the page's own ASCII words and characters; '<' is escaped so that the
        // JSON can stand inside a script element.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '<') {
            out += "\\u003c";
        } else {
            out += c;
        }
    }
    out += "\":";
    out += std::to_string(value);
}

// The browser's names of keys ncurses has a KEY_ code for.
struct NamedKey {
    const char *name;
    int curses;
};
const NamedKey kNamedKeys[] = {
    {"ArrowUp", KEY_UP},     {"ArrowDown", KEY_DOWN}, {"ArrowLeft", KEY_LEFT},
    {"ArrowRight", KEY_RIGHT}, {"Home", KEY_HOME},   {"End", KEY_END},
    {"PageUp", KEY_PPAGE},   {"PageDown", KEY_NPAGE}, {"Insert", KEY_IC},
    {"Delete", KEY_DC},      {"S-Tab", KEY_BTAB},
};

// Keys the browser names that are characters to the kit.
struct CharKey {
    const char *name;
    char32_t ch;
};
const CharKey kCharKeys[] = {
    {"Enter", U'\r'}, {"C-Enter", U'\n'}, {"Escape", 0x1B}, {"Backspace", 0x08}, {"Tab", U'\t'},
};

}  // namespace

std::string tables_json() {
    std::string out = "{\"glyphs\":[";
    for (int b = 0; b < 256; ++b) {
        if (b) out += ',';
        out += std::to_string(static_cast<uint32_t>(gh::platform::cp437_to_unicode(static_cast<uint8_t>(b))));
    }
    out += "],\"chars\":{";
    bool first = true;
    for (char32_t ch = 0; ch < 128; ++ch)
        if (int key = pc_key_of_char(ch); key >= 0) member(out, first, std::to_string(ch), key);
    for (int b = 0x80; b < 256; ++b) {
        const char32_t ch = gh::platform::cp437_to_unicode(static_cast<uint8_t>(b));
        if (int key = pc_key_of_char(ch); key >= 0) member(out, first, std::to_string(ch), key);
    }
    out += "},\"alt\":{";
    first = true;
    for (char ch = ' '; ch < 127; ++ch)
        if (ch < 'A' || ch > 'Z')  // the page asks by the unshifted character
            if (int key = gh::platform::pc_alt_key_of_char(static_cast<char32_t>(ch)); key >= 0)
                member(out, first, std::string(1, ch), key);
    out += "},\"keys\":{";
    first = true;
    for (const NamedKey &k : kNamedKeys)
        if (int key = pc_key_of_curses(k.curses); key >= 0) member(out, first, k.name, key);
    for (const CharKey &k : kCharKeys)
        if (int key = pc_key_of_char(k.ch); key >= 0) member(out, first, k.name, key);
    // Function keys in xterm's numbering, as the kit reads them from a terminal: F13-F24
    // are F1-F12 with Shift, F25-F36 with Ctrl, F49-F60 with Alt.
    const struct {
        const char *prefix;
        int offset;
    } rows[] = {{"", 0}, {"S-", 12}, {"C-", 24}, {"A-", 48}};
    for (const auto &row : rows)
        for (int n = 1; n <= 12; ++n)
            if (int key = pc_key_of_curses(KEY_F(n + row.offset)); key >= 0)
                member(out, first, std::string(row.prefix) + "F" + std::to_string(n), key);
    out += "}}";
    return out;
}

}  // namespace gh::console_tool::web
