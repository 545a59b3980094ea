// dropfile_fields.cpp: members by place, the number rule, texts and the kept-line slots of
// the text drop files. Nothing here knows which line of which form is which.
#include "dropfile/dropfile_fields.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/session_state.h"
#include "dropfile/dropfile.h"

namespace gh::dropfile {

// keep_line and kept check a slot number against kSlots alone before indexing storestr, so the two
// counts must agree.
static_assert(sizeof(storestr) / sizeof(storestr[0]) == kSlots, "one storestr pointer per slot");

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where the digits of a number start: after blanks and one sign.
std::size_t number_start(std::string_view line, bool &negative) {
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    negative = false;
    // One sign at most is stepped over: in "--5" the second minus is no digit, so parse_long stops
    // there and gives 0.
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
    return i;
}

// The line's text as a member may hold it: no line end, nothing from a NUL on.
std::string_view plain_text(std::string_view line) {
    line = without_line_end(line);
    // Cut here, the length the callers copy by matches what a C string reader would later see.
    if (auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    return line;
}

}  // namespace

// The bytes are copied, so the member's signedness doesn't matter: 0xFFFFFFFF in a 2-byte member
// is stored as 0xFFFF, which a signed member reads as -1. Another width leaves the member
// unchanged.
void set_number(Member m, uint32_t value) {
    char *p = member_text(m);
    if (m.size == 1) {
        auto v = static_cast<uint8_t>(value);
        std::memcpy(p, &v, 1);
    } else if (m.size == 2) {
        auto v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
    } else if (m.size == 4) {
        std::memcpy(p, &value, 4);
    }
}

// A signed 16-bit member holding -1 comes back as 65535; a caller that needs the sign must narrow
// the result itself. Another width gives 0.
uint32_t get_number(Member m) {
    const char *p = member_text(m);
    if (m.size == 1) {
        uint8_t v;
        std::memcpy(&v, p, 1);
        return v;
    }
    if (m.size == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v = 0;
    if (m.size == 4) std::memcpy(&v, p, 4);
    return v;
}

char *member_text(Member m) { return reinterpret_cast<char *>(&gh_control) + m.offset; }

int32_t parse_long(std::string_view line) {
    bool negative = false;
    uint32_t value = 0;
    for (std::size_t i = number_start(line, negative); i < line.size() && is_digit(line[i]); ++i)
        value = value * 10u + static_cast<uint32_t>(line[i] - '0');
    // Negated while unsigned, so "-2147483648" gives the lowest int32_t without signed overflow.
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

int32_t parse_int16(std::string_view line) {
    // 40000 becomes -25536 and 65536 becomes 0.
    return static_cast<int16_t>(static_cast<uint16_t>(parse_long(line)));
}

std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

void set_text(Member m, std::string_view line, std::size_t max_chars, bool name_case) {
    std::string_view text = plain_text(line);
    // One byte stays free for the NUL; a member of size 0 would wrap this bound, so the size must
    // be at least 1.
    std::size_t n = std::min({text.size(), max_chars, m.size - 1});
    char *dst = member_text(m);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
    if (name_case) toname(dst);
}

void append_name(Member m, std::string_view line, std::size_t piece_chars, std::size_t total_chars) {
    char *dst = member_text(m);
    std::size_t limit = std::min(total_chars, m.size - 1);
    // The bounded count keeps the scan inside the member even if it has no NUL.
    std::size_t used = ::strnlen(dst, m.size - 1);
    std::string_view text = plain_text(line);
    std::string piece(text.substr(0, std::min(text.size(), piece_chars)));
    toname(piece.data());  // the copy is NUL-terminated, so toname sees only the piece
    piece.resize(std::strlen(piece.c_str()));
    // An empty piece still adds the space, so a caller that doesn't want "John " must test the
    // line first, as the DORINFO handlers do.
    std::string whole = std::string(dst, used) + ' ' + piece;
    whole.resize(std::min(whole.size(), limit));
    std::memcpy(dst, whole.data(), whole.size());
    dst[whole.size()] = '\0';
}

void keep_line(std::size_t slot, std::string_view line) {
    if (slot >= kSlots || storestr[slot] == nullptr) return;
    bool ended = !line.empty() && line.back() == '\n';
    std::string_view text = plain_text(line);
    // With its line end a kept line holds kSlotChars characters in all.
    std::size_t room = ended ? kSlotChars - 1 : kSlotChars;
    std::size_t n = std::min(text.size(), room);
    std::memcpy(storestr[slot], text.data(), n);
    if (ended) storestr[slot][n++] = '\n';
    storestr[slot][n] = '\0';
}

void clear_kept_lines() {
    // Slots without a block are passed over, so this may run before they are allocated.
    for (char *slot : storestr)
        if (slot != nullptr) slot[0] = '\0';
}

std::string_view kept(std::size_t slot) {
    if (slot >= kSlots || storestr[slot] == nullptr) return {};
    return {storestr[slot], ::strnlen(storestr[slot], kSlotSize - 1)};
}

bool kept_lines_ready() {
    for (const char *slot : storestr)
        if (slot == nullptr) return false;
    return true;
}

}  // namespace gh::dropfile
