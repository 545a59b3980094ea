// printf.cpp: formatted output with in-line colour codes (gh_printf), and the colour words
// that name an attribute (gh_colour_config). Sending and setting the colour are output.cpp's.
//
// Two kinds of code: gh_colour_char followed by the attribute byte itself, and colour words
// between two gh_colour_delimiter characters ("`bright red`"). Either is off when its
// character is 0. The plain text between codes goes out as whole runs, however long.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/session_link.h"
#include "gatehouse.h"
#include "serial/com.h"
#include "core/session_state.h"

namespace {

constexpr size_t PRINTF_INITIAL_BUF = 512;  // grown to fit what is formatted
constexpr size_t COLOUR_WORD_CHARS = 39;    // only this much of a colour word is compared
constexpr uint8_t START_ATTRIB = 0x07;

// Colour-name entries: 0-7 the colours, then these.
constexpr int NAME_BROWN = 8;
constexpr int NAME_GREY = 9;
constexpr int NAME_BRIGHT = 10;
constexpr int NAME_FLASHING = 11;
constexpr int BROWN_COLOUR = 6;
constexpr int GREY_COLOUR = 7;

// Extra stop character for gh_colour_config: set only while gh_printf parses a delimited
// code, 0 otherwise.
char colour_check_char = 0;
// Where gh_colour_config stopped.
const char *colour_end_pos = nullptr;

// gh_printf's work buffer, taken on first use and kept to the end of the program.
std::unique_ptr<char[]> work_buf;
size_t work_size = 0;

bool ensure_work_buf(size_t needed) {
    if (work_buf && work_size >= needed) return true;
    size_t size = std::max(needed, PRINTF_INITIAL_BUF);
    std::unique_ptr<char[]> fresh(new (std::nothrow) char[size]);
    if (!fresh) return false;
    work_buf = std::move(fresh);
    work_size = size;
    return true;
}

bool ends_word(char c) {
    return c == '\0' || c == ' ' || c == '\t' || (colour_check_char && c == colour_check_char);
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Sends a run of plain text to both sides.
void send_run(const char *from, const char *to) {
    gh_disp(from, static_cast<uint16_t>(to - from), TRUE);
}

// Sends the formatted text, acting on the colour codes in it.
void send_with_codes(const char *text) {
    const char colour_char = gh_control.gh_colour_char;
    const char delimiter = gh_control.gh_colour_delimiter;
    const char *run = text;
    const char *p = text;
    bool any_code = false;
    while (*p) {
        if (delimiter && *p == delimiter) {
            any_code = true;
            send_run(run, p);
            if (*++p == '\0') return;
            colour_check_char = delimiter;
            uint8_t attrib = gh_colour_config(p);
            colour_check_char = 0;
            gh_set_attrib(attrib);
            p = colour_end_pos;
            if (*p == '\0') return;     // no closing delimiter
            if (*++p == '\0') return;   // nothing after it
            run = p;
        } else if (colour_char && *p == colour_char) {
            any_code = true;
            send_run(run, p);
            if (*++p == '\0') return;
            gh_set_attrib(static_cast<int8_t>(*p));  // 0xFF reads as -1: no change
            if (*++p == '\0') return;
            run = p;
        } else {
            ++p;
        }
    }
    if (!any_code)
        gh_disp_str(text);
    else
        send_run(run, p);
}

}  // namespace

void gh_printf(const char *format, ...) {
    gh::core::ensure_session();
    if (!format) return;
    gh::serial::OutputBatch batch;  // the text and its colour changes leave together
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    bool ok = needed >= 0 && ensure_work_buf(static_cast<size_t>(needed) + 1);
    if (ok) std::vsnprintf(work_buf.get(), work_size, format, again);
    va_end(again);
    // Out of memory, or a format the C library refuses: nothing is sent, nothing reported.
    if (!ok) return;

    if (!gh_control.gh_colour_char && !gh_control.gh_colour_delimiter)
        gh_disp_str(work_buf.get());
    else
        send_with_codes(work_buf.get());
}

uint8_t gh_colour_config(const char *text) {
    gh::core::ensure_session();
    uint8_t attrib = START_ATTRIB;
    bool foreground_next = true;
    if (!text) text = "";
    const char *p = text;
    while (*p && !(colour_check_char && *p == colour_check_char)) {
        if (*p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        std::array<char, COLOUR_WORD_CHARS + 1> word{};
        size_t len = 0;
        for (; !ends_word(*p); ++p)
            if (len < COLOUR_WORD_CHARS) word[len++] = upper(*p);
        for (int i = 0; i < GH_COLOUR_NAMES; ++i) {
            if (std::strncmp(word.data(), gh_control.gh_colour_names[i],
                             sizeof gh_control.gh_colour_names[i]) != 0)
                continue;
            int colour = i == NAME_BROWN ? BROWN_COLOUR : i == NAME_GREY ? GREY_COLOUR : i;
            if (i == NAME_BRIGHT) {
                attrib |= 0x08;
            } else if (i == NAME_FLASHING) {
                attrib |= 0x80;
            } else if (foreground_next) {
                attrib = static_cast<uint8_t>((attrib & ~0x07) | colour);
                foreground_next = false;
            } else {
                attrib = static_cast<uint8_t>((attrib & ~0x70) | (colour << 4));
            }
            break;
        }
    }
    colour_end_pos = p;
    return attrib;
}
