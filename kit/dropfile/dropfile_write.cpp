// dropfile_write.cpp: the bytes written back into the drop file at the session end, for the
// forms a BBS reads back (CHAIN.TXT, SFDOORS.DAT, DOOR.SYS long and short).
//
// Each form is a table, one row per line written: a kept slot as it was read, or a member in
// its format. Numbers print a 16-bit member's low 16 bits and a 32-bit member whole. Writing
// the file (atomically, at ipath) is dropfile.cpp's.
//
// Two guards keep the file's line structure whole: a member's text is written up to its
// first line end (a line end inside it would push every later line down one), and every row
// ends in CR LF, a kept line that had none (the old file's last line) included.
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dropfile/dropfile.h"
#include "dropfile/dropfile_fields.h"
#include "gatehouse.h"

namespace gh::dropfile {
namespace {

enum class Out : uint8_t {
    slot,          // kept slot `slot`
    slot_if_any,   // kept slot `slot`, only when it holds something
    text,          // "%s" member
    text_upper,    // "%s" member, the member itself put in upper case first
    d16,           // "%d" the member's low 16 bits
    u16,           // "%u" the member's low 16 bits
    u32,           // "%lu" the member
    ch,            // "%c" member
    true_false,    // "TRUE" or "FALSE"
    yes_no,        // "Y" or "N"
    special,       // a function of its own
};

struct WriteLine {
    Out out = Out::slot;
    Member member{};
    uint8_t slot = 0;
    std::string (*line)() = nullptr;
};

constexpr WriteLine slot(uint8_t k) { return {.out = Out::slot, .slot = k}; }
constexpr WriteLine slot_if_any(uint8_t k) { return {.out = Out::slot_if_any, .slot = k}; }
constexpr WriteLine put(Out out, Member m) { return {.out = out, .member = m}; }
constexpr WriteLine special(std::string (*f)()) { return {.out = Out::special, .line = f}; }

auto &c = gh_control;

std::string com_port_plus_one() { return std::to_string(static_cast<signed char>(c.port) + 1); }

void upper_in_place(Member m) {
    for (char *p = member_text(m), *end = p + m.size; p < end && *p != '\0'; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

// ---- CHAIN.TXT ----

std::string chain_sysop() { return std::to_string(is_sysop); }
std::string chain_cosys() { return std::to_string(is_cosys); }
std::string chain_remote() { return c.baud == 0 ? "0" : "1"; }
// The seconds in 32 bits: in 16 a caller with more than 546 minutes would be written back
// with a negative time.
std::string chain_seconds() { return "    " + std::to_string(int32_t{c.user_timelimit} * 60) + ".00"; }
std::string chain_speed() { return c.baud == 0 ? "KB" : std::to_string(c.baud); }

constexpr std::array kChain = {
    /*  1 */ put(Out::d16, GH_MEMBER(user_num)),
    /*  2 */ put(Out::text, GH_MEMBER(user_handle)),
    /*  3 */ put(Out::text, GH_MEMBER(user_name)),
    /*  4 */ put(Out::text, GH_MEMBER(user_callsign)),
    /*  5 */ slot(0),
    /*  6 */ put(Out::ch, GH_MEMBER(user_sex)),
    /*  7 */ slot(1),
    /*  8 */ put(Out::text, GH_MEMBER(user_lastdate)),
    /*  9 */ put(Out::d16, GH_MEMBER(user_screenwidth)),
    /* 10 */ put(Out::d16, GH_MEMBER(user_screen_length)),
    /* 11 */ put(Out::d16, GH_MEMBER(user_security)),
    /* 12 */ special(chain_sysop),
    /* 13 */ special(chain_cosys),
    /* 14 */ put(Out::d16, GH_MEMBER(user_ansi)),
    /* 15 */ special(chain_remote),
    /* 16 */ special(chain_seconds),
    /* 17 */ slot(3),
    /* 18 */ slot(4),
    /* 19 */ slot(5),
    /* 20 */ special(chain_speed),
    /* 21 */ special(com_port_plus_one),
    /* 22 */ slot(6),
    /* 23 */ put(Out::text, GH_MEMBER(user_password)),
    /* 24 */ slot(2),
    /* 25 */ slot(7),
    /* 26 */ slot(8),
    /* 27 */ slot(9),
    /* 28 */ slot(10),
    /* 29 */ slot(11),
    /* 30 */ slot(12),
};

// ---- SFDOORS.DAT ----

constexpr std::array kSfdoors = {
    /*  1 */ put(Out::u16, GH_MEMBER(user_num)),
    /*  2 */ put(Out::text, GH_MEMBER(user_name)),
    /*  3 */ put(Out::text, GH_MEMBER(user_password)),
    /*  4 */ slot(0),
    /*  5 */ put(Out::u32, GH_MEMBER(baud)),
    /*  6 */ special(com_port_plus_one),
    /*  7 */ put(Out::d16, GH_MEMBER(user_timelimit)),
    /*  8 */ slot(13),
    /*  9 */ slot(14),
    /* 10 */ put(Out::true_false, GH_MEMBER(user_ansi)),
    /* 11 */ put(Out::u16, GH_MEMBER(user_security)),
    /* 12 */ put(Out::u16, GH_MEMBER(user_uploads)),
    /* 13 */ put(Out::u16, GH_MEMBER(user_downloads)),
    /* 14 */ slot(1),
    /* 15 */ slot(2),
    /* 16 */ slot(3),
    /* 17 */ put(Out::true_false, GH_MEMBER(sysop_next)),
    /* 18 */ slot(4),
    /* 19 */ slot(5),
    /* 20 */ slot(6),
    /* 21 */ put(Out::true_false, GH_MEMBER(user_error_free)),
    /* 22 */ put(Out::u16, GH_MEMBER(user_msg_area)),
    /* 23 */ put(Out::u16, GH_MEMBER(user_file_area)),
    /* 24 */ put(Out::u16, GH_MEMBER(gh_node)),
    /* 25 */ slot(10),
    /* 26 */ slot(11),
    /* 27 */ slot(12),
    /* 28 */ put(Out::u16, GH_MEMBER(user_todayk)),
    /* 29 */ put(Out::u16, GH_MEMBER(user_upk)),
    /* 30 */ put(Out::u16, GH_MEMBER(user_downk)),
    /* 31 */ put(Out::text, GH_MEMBER(user_homephone)),
    /* 32 */ put(Out::text, GH_MEMBER(user_location)),
    /* 33 */ slot_if_any(15),
};

// ---- DOOR.SYS ----

std::string doorsys_port() { return c.baud == 0 ? "COM0:" : "COM" + com_port_plus_one() + ":"; }
std::string doorsys_speed() {
    if (doorsys_lock == 1) return "N";
    if (doorsys_lock == 2) return "Y";
    return std::to_string(c.baud);
}
// Seconds left, unsigned and in 32 bits so that a long limit is not cut to 16; a negative
// limit (time already used up) is 0 seconds.
std::string doorsys_seconds() {
    int32_t seconds = int32_t{c.user_timelimit} * 60;
    return std::to_string(seconds < 0 ? 0 : seconds);
}
std::string doorsys_graphics() {
    if (c.user_rip) return "RIP";
    return c.user_ansi ? "GR" : "NG";
}

constexpr std::array kDoorsysLong = {
    /*  1 */ special(doorsys_port),
    /*  2 */ slot(0),
    /*  3 */ slot(1),
    /*  4 */ put(Out::u16, GH_MEMBER(gh_node)),
    /*  5 */ special(doorsys_speed),
    /*  6 */ slot(3),
    /*  7 */ slot(4),
    /*  8 */ slot(5),
    /*  9 */ slot(22),
    /* 10 */ put(Out::text_upper, GH_MEMBER(user_name)),
    /* 11 */ put(Out::text, GH_MEMBER(user_location)),
    /* 12 */ put(Out::text, GH_MEMBER(user_homephone)),
    /* 13 */ put(Out::text, GH_MEMBER(user_dataphone)),
    /* 14 */ put(Out::text, GH_MEMBER(user_password)),
    /* 15 */ put(Out::u16, GH_MEMBER(user_security)),
    /* 16 */ put(Out::d16, GH_MEMBER(user_numcalls)),
    /* 17 */ put(Out::text, GH_MEMBER(user_lastdate)),
    /* 18 */ special(doorsys_seconds),
    /* 19 */ put(Out::d16, GH_MEMBER(user_timelimit)),
    /* 20 */ special(doorsys_graphics),
    /* 21 */ put(Out::d16, GH_MEMBER(user_screen_length)),
    /* 22 */ slot(8),
    /* 23 */ slot(9),
    /* 24 */ slot(10),
    /* 25 */ put(Out::text, GH_MEMBER(user_subdate)),
    /* 26 */ put(Out::u16, GH_MEMBER(user_num)),
    /* 27 */ slot(6),
    /* 28 */ put(Out::u16, GH_MEMBER(user_uploads)),
    /* 29 */ put(Out::u16, GH_MEMBER(user_downloads)),
    /* 30 */ put(Out::u16, GH_MEMBER(user_todayk)),
    /* 31 */ slot(21),
    // The rest only for a file read with all 52 lines.
    /* 32 */ put(Out::text, GH_MEMBER(user_birthday)),
    /* 33 */ slot(11),
    /* 34 */ slot(12),
    /* 35 */ put(Out::text, GH_MEMBER(sysop_name)),
    /* 36 */ put(Out::text_upper, GH_MEMBER(user_handle)),
    /* 37 */ put(Out::text, GH_MEMBER(event_starttime)),
    /* 38 */ put(Out::yes_no, GH_MEMBER(user_error_free)),
    /* 39 */ slot(7),
    /* 40 */ slot(13),
    /* 41 */ slot(14),
    /* 42 */ slot(15),
    /* 43 */ slot(16),
    /* 44 */ put(Out::text, GH_MEMBER(user_logintime)),
    /* 45 */ put(Out::text, GH_MEMBER(user_lasttime)),
    /* 46 */ slot(18),
    /* 47 */ slot(19),
    /* 48 */ put(Out::u16, GH_MEMBER(user_upk)),
    /* 49 */ put(Out::u16, GH_MEMBER(user_downk)),
    /* 50 */ put(Out::text, GH_MEMBER(user_comment)),
    /* 51 */ slot(20),
    /* 52 */ put(Out::u16, GH_MEMBER(user_messages)),
};
constexpr std::size_t kDoorsysShortFormLines = 31;

std::string short_port() { return c.baud == 0 ? "-1" : com_port_plus_one(); }
std::string short_graphics() { return c.user_ansi ? "G" : "M"; }

constexpr std::array kDoorsysShort = {
    /* 1 */ put(Out::text, GH_MEMBER(user_name)),
    /* 2 */ special(short_port),
    /* 3 */ put(Out::u32, GH_MEMBER(baud)),
    /* 4 */ put(Out::d16, GH_MEMBER(user_timelimit)),
    /* 5 */ special(short_graphics),
};

constexpr bool sound(std::span<const WriteLine> table) {
    for (const WriteLine &w : table) {
        if ((w.out == Out::slot || w.out == Out::slot_if_any) && w.slot >= kSlots) return false;
        if (w.out == Out::special && w.line == nullptr) return false;
        if ((w.out == Out::d16 || w.out == Out::u16 || w.out == Out::u32) &&
            w.member.size != 1 && w.member.size != 2 && w.member.size != 4)
            return false;
    }
    return true;
}
static_assert(kChain.size() == 30 && sound(kChain));
static_assert(kSfdoors.size() == 33 && sound(kSfdoors));
static_assert(kDoorsysLong.size() == 52 && sound(kDoorsysLong));
static_assert(kDoorsysShort.size() == 5 && sound(kDoorsysShort));

// A member's text up to its NUL or first line end.
std::string_view member_line(Member m) {
    std::string_view text(member_text(m), ::strnlen(member_text(m), m.size));
    return text.substr(0, text.find_first_of("\r\n"));
}

// The line a row gives, without its line end; nullopt for a row that writes nothing.
std::optional<std::string> line_of(const WriteLine &w) {
    switch (w.out) {
    case Out::slot:
        return std::string(without_line_end(kept(w.slot)));
    case Out::slot_if_any:
        if (kept(w.slot).empty()) return std::nullopt;
        return std::string(without_line_end(kept(w.slot)));
    case Out::text_upper:
        upper_in_place(w.member);
        return std::string(member_line(w.member));
    case Out::text:
        return std::string(member_line(w.member));
    // A 32-bit member is written whole, as it was read, so the BBS gets its count back.
    case Out::d16:
        if (w.member.size >= sizeof(uint32_t))
            return std::to_string(static_cast<int32_t>(get_number(w.member)));
        return std::to_string(static_cast<int16_t>(get_number(w.member)));
    case Out::u16:
        if (w.member.size >= sizeof(uint32_t)) return std::to_string(get_number(w.member));
        return std::to_string(static_cast<uint16_t>(get_number(w.member)));
    case Out::u32:
        return std::to_string(get_number(w.member));
    case Out::ch: {
        char ch = static_cast<char>(get_number(w.member));
        // No character (an empty line was read) is written as the empty line it was.
        return ch == '\0' || ch == '\n' || ch == '\r' ? std::string() : std::string(1, ch);
    }
    case Out::true_false:
        return get_number(w.member) != 0 ? "TRUE" : "FALSE";
    case Out::yes_no:
        return get_number(w.member) != 0 ? "Y" : "N";
    case Out::special:
        return w.line();
    }
    return std::nullopt;
}

// The rows' lines, each ended with CR LF as DOS text mode writes "\n". A kept line that had
// no line end (the old file's last line) gets one too, so that every row stays a line.
std::string build(std::span<const WriteLine> table) {
    std::string out;
    for (const WriteLine &w : table) {
        auto line = line_of(w);
        if (!line) continue;
        out += *line;
        out += "\r\n";
    }
    return out;
}

}  // namespace

std::string dropfile_build() {
    if (!kept_lines_ready()) return {};
    switch (static_cast<uint8_t>(c.gh_info_type)) {
    case GH_INFO_CHAIN:
        return build(kChain);
    case GH_INFO_SFDOORS:
        return build(kSfdoors);
    case GH_INFO_DOORSYS:
        return build(std::span(kDoorsysLong).first(kDoorsysShortFormLines));
    case GH_INFO_DOORSYS_FULL:
        return build(kDoorsysLong);
    case GH_INFO_DOORSYS_SHORT:
        return build(kDoorsysShort);
    default:
        return {};
    }
}

}  // namespace gh::dropfile
