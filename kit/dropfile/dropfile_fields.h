// dropfile_fields.h: how one line of a text drop file becomes a member value and back: the
// member references the line tables use, the number rule, texts with their width and name
// case, and the kept-line slots.
//
// The line tables of each form are dropfile_read.cpp's and dropfile_write.cpp's; the search
// is dropfile_search.cpp's. EXITINFO.BBS's field tables (exitinfo.cpp) name members the same
// way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gatehouse.h"

namespace gh::dropfile {

// A member of gh_control by place and width, so the line tables can be constant data.
struct Member {
    std::size_t offset = 0;
    std::size_t size = 0;
};

#define GH_MEMBER(name) \
    (::gh::dropfile::Member{offsetof(gh_control_record, name), sizeof(gh_control_record::name)})

// Stores the low bytes of value in a numeric member of 1, 2 or 4 bytes.
void set_number(Member m, uint32_t value);
// A numeric member of 1, 2 or 4 bytes, zero-extended.
uint32_t get_number(Member m);
// The member's bytes (a string member's text).
char *member_text(Member m);

// Decimal number of a text line: leading blanks and a sign, then digits up to the first other
// character; no number gives 0. Wraps at 32 bits rather than overflowing.
int32_t parse_long(std::string_view line);
// The rule for members marked 16-bit: the number's low 16 bits as a signed value, widened.
int32_t parse_int16(std::string_view line);

// The line without one trailing line end.
std::string_view without_line_end(std::string_view line);

// Sets a string member to the line's text: the line end and anything from a NUL on dropped,
// at most max_chars characters (never more than the member holds), in name case when asked.
void set_text(Member m, std::string_view line, std::size_t max_chars, bool name_case);
// Appends a space and at most piece_chars characters of the line, in name case, to a string
// member, the whole kept to at most total_chars characters (and to the member's width).
void append_name(Member m, std::string_view line, std::size_t piece_chars, std::size_t total_chars);

// Puts a line into kept slot k as it was read: up to its first NUL, its line end kept. A line
// too long for the slot keeps its first 78 characters and its line end, so that writing the
// slot back still gives one whole line.
void keep_line(std::size_t slot, std::string_view line);
// Empties every allocated slot.
void clear_kept_lines();
// The text of kept slot k; empty when the slot has no block.
std::string_view kept(std::size_t slot);
// TRUE when every slot has its block.
bool kept_lines_ready();

}  // namespace gh::dropfile
