// dropfile_read.cpp: reading the text forms (DORINFOx.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS
// long and short, CALLINFO.BBS, DOOR32.SYS) into gh_control and the kept-line slots.
//
// Each form is a table, one row per line in file order: what the line sets, or which slot
// keeps it. One loop walks a table; the few lines with rules of their own have a handler.
// Finding the file is dropfile_search.cpp's, opening it and the module state dropfile.cpp's.
//
// Line rules shared by every form:
//   - a line is read with at most kLineChars characters; the rest of a longer line is skipped,
//     so a long line never shifts the lines after it onto the wrong members;
//   - a member never receives a line end (it would end up as an extra line in the write-back);
//   - a missing required line fails the whole read, leaving what was already set.
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dropfile/dropfile.h"
#include "dropfile/dropfile_fields.h"
#include "gatehouse.h"
#include "platform/text_file.h"

namespace gh::dropfile {
namespace {

// Reads drop-file lines: the line end kept, the rest of an over-long line skipped.
class LineReader {
public:
    explicit LineReader(platform::TextReader &reader) : reader_(reader) {}
    std::optional<std::string> next() {
        auto line = reader_.next(kLineChars, platform::LongLines::skip, true);
        if (!line) return std::nullopt;
        return std::move(line->text);
    }

private:
    platform::TextReader &reader_;
};

enum class Rule : uint8_t {
    skip,         // read and not used
    keep,         // into kept slot `slot`
    text,         // member = the line, at most `chars` characters, name case when asked
    number16,     // member = the number's low 16 bits, signed, widened (32-bit members: whole)
    number32,     // member = the number
    flag,         // member = when_match if the first character is one of letters, else the other
    port_char,    // port = the character at `chars` minus '1'
    port_number,  // port = the number minus 1
    baud_local,   // baud = the number, 0 when port is -1 (local)
    special,      // a handler of its own
};

// A handler gets the reader for lines that read on. FALSE when such a line is missing.
using Handler = bool (*)(LineReader &reader, const std::string &line);

struct LineRule {
    Rule rule = Rule::skip;
    Member member{};
    uint8_t chars = 0;
    bool name_case = false;
    uint8_t slot = 0;
    std::string_view letters{};
    bool when_match = true;
    Handler handler = nullptr;
    bool optional = false;  // missing: the reading ends here and the file is accepted
};

constexpr LineRule skip() { return {}; }
constexpr LineRule keep(uint8_t slot) { return {.rule = Rule::keep, .slot = slot}; }
constexpr LineRule text(Member m, uint8_t chars, bool name_case) {
    return {.rule = Rule::text, .member = m, .chars = chars, .name_case = name_case};
}
constexpr LineRule name(Member m, uint8_t chars) { return text(m, chars, true); }
constexpr LineRule number16(Member m) { return {.rule = Rule::number16, .member = m}; }
constexpr LineRule number32(Member m) { return {.rule = Rule::number32, .member = m}; }
constexpr LineRule flag(Member m, std::string_view letters, bool when_match) {
    return {.rule = Rule::flag, .member = m, .letters = letters, .when_match = when_match};
}
constexpr LineRule port_char(uint8_t index) { return {.rule = Rule::port_char, .chars = index}; }
constexpr LineRule port_number() { return {.rule = Rule::port_number}; }
constexpr LineRule baud_local() { return {.rule = Rule::baud_local}; }
constexpr LineRule special(Handler h) { return {.rule = Rule::special, .handler = h}; }
constexpr LineRule optional(LineRule r) {
    r.optional = true;
    return r;
}

auto &c = gh_control;

void set_port(int value) { c.port = static_cast<char>(value); }
// port -1 (0xFF) is a local session, whatever the signedness of char.
bool local_port() { return static_cast<signed char>(c.port) == -1; }

constexpr char upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

// ---- Lines with rules of their own ----

bool dorinfo_sysop_last(LineReader &, const std::string &line) {
    if (!without_line_end(line).empty()) append_name(GH_MEMBER(sysop_name), line, 19, 39);
    return true;
}

bool dorinfo_speed(LineReader &, const std::string &line) {
    keep_line(0, line);
    c.baud = local_port() ? 0 : static_cast<uint32_t>(parse_long(line));
    return true;
}

bool dorinfo_user_last(LineReader &, const std::string &line) {
    if (!without_line_end(line).empty()) append_name(GH_MEMBER(user_name), line, 17, 35);
    return true;
}

bool chain_sex(LineReader &, const std::string &line) {
    std::string_view text = without_line_end(line);
    c.user_sex = text.empty() ? '\0' : text.front();
    return true;
}

bool chain_sysop(LineReader &, const std::string &line) {
    is_sysop = static_cast<int16_t>(parse_int16(line));
    return true;
}

bool chain_cosys(LineReader &, const std::string &line) {
    is_cosys = static_cast<int16_t>(parse_int16(line));
    return true;
}

// Seconds left ("2700" or "    2700.00"). Taken in 32 bits: in 16 bits anything over 32767
// seconds (546 minutes) would turn negative and end the call at once.
bool chain_seconds(LineReader &, const std::string &line) {
    c.user_timelimit = static_cast<int16_t>(parse_long(line) / 60);
    return true;
}

// The login time is kept as the BBS wrote it; the number is seconds since midnight, as the
// one writer on record (Synchronet) gives it, shown as HH:MM.
bool sfdoors_login(LineReader &, const std::string &line) {
    keep_line(2, line);
    constexpr int64_t kDay = 24 * 60 * 60;
    int64_t seconds = ((static_cast<int64_t>(parse_long(line)) % kDay) + kDay) % kDay;
    std::snprintf(c.user_logintime, sizeof c.user_logintime, "%02d:%02d",
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60));
    return true;
}

bool contains_letter(std::string_view text, char letter) {
    for (char ch : text)
        if (upper(ch) == letter) return true;
    return false;
}

// Line 5 is the line rate, or N / Y for a locked rate: N takes line 2's number, Y 19200.
bool doorsys_speed(LineReader &, const std::string &line) {
    std::string_view text = without_line_end(line);
    if (contains_letter(text, 'N')) {
        doorsys_lock = 1;
        c.baud = static_cast<uint32_t>(parse_long(kept(0)));
    } else if (contains_letter(text, 'Y')) {
        doorsys_lock = 2;
        c.baud = 19200;
    } else {
        c.baud = static_cast<uint32_t>(parse_long(line));
    }
    if (local_port()) c.baud = 0;
    return true;
}

bool doorsys_graphics(LineReader &, const std::string &line) {
    std::string text(without_line_end(line));
    for (char &ch : text) ch = upper(ch);
    bool rip = text == "RIP";
    c.user_rip = rip ? TRUE : FALSE;
    c.user_ansi = rip || (!text.empty() && text.front() == 'G') ? TRUE : FALSE;
    return true;
}

// Line 24; a line with a comma is still line 23 (a conference list that went on), so the
// first line without one is taken as line 24.
bool doorsys_line24(LineReader &reader, const std::string &first) {
    std::string line = first;
    while (line.find(',') != std::string::npos) {
        auto more = reader.next();
        if (!more) return false;
        line = std::move(*more);
    }
    keep_line(10, line);
    return true;
}

// Line 36 read: lines 32, 35 and 36 give the birthday, the sysop's name and the alias.
bool doorsys_line36(LineReader &, const std::string &line) {
    keep_line(14, line);
    set_text(GH_MEMBER(user_birthday), kept(7), 8, false);
    set_text(GH_MEMBER(sysop_name), kept(13), 39, true);
    set_text(GH_MEMBER(user_handle), kept(14), 35, true);
    return true;
}

bool doorsys_line52(LineReader &, const std::string &line) {
    set_number(GH_MEMBER(user_messages), static_cast<uint32_t>(parse_int16(line)));
    c.gh_info_type = GH_INFO_DOORSYS_FULL;
    return true;
}

// DOOR32.SYS: comm type and handle are the session's, to choose the caller's line with.
bool door32_comm(LineReader &, const std::string &line) {
    door32_comm_type = static_cast<int16_t>(parse_int16(line));
    return true;
}

// Blanks, and a CR that a line end of CR CR LF leaves behind.
constexpr bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool door32_handle_line(LineReader &, const std::string &line) {
    door32_handle = std::string(trimmed(without_line_end(line)));
    return true;
}

// The rate. The form has no port and no local marker: the caller is never the local keyboard
// here (comm type 0 is a stdio caller on several hosts), so a session is remote even when the
// host wrote no rate; only LocalMode makes it local.
constexpr uint32_t kUnstatedRate = 38400;
bool door32_rate(LineReader &, const std::string &line) {
    int32_t rate = parse_long(line);
    c.baud = rate > 0 ? static_cast<uint32_t>(rate) : kUnstatedRate;
    c.port = 0;
    return true;
}

constexpr bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// The BBS line of the host that writes seconds for minutes: "WWIV" and its version ("WWIV",
// "WWIV 5.9", "WWIV v5.9"), not a board that merely has the word in its name.
bool written_by_wwiv(std::string_view bbs) {
    if (bbs.size() < 4 || upper(bbs[0]) != 'W' || upper(bbs[1]) != 'W' || upper(bbs[2]) != 'I' ||
        upper(bbs[3]) != 'V')
        return false;
    bbs.remove_prefix(4);
    if (bbs.empty()) return true;
    while (!bbs.empty() && bbs.front() == ' ') bbs.remove_prefix(1);
    if (!bbs.empty() && upper(bbs.front()) == 'V') bbs.remove_prefix(1);
    return !bbs.empty() && is_digit(bbs.front());
}

// Minutes left. WWIV writes seconds here. Taken in 32 bits and kept to 0-32767 minutes: cut to
// 16 bits, a large count would turn negative and end the call at once.
constexpr int32_t kMaxMinutes = 32767;
bool door32_minutes(LineReader &, const std::string &line) {
    int32_t minutes = parse_long(line);
    if (written_by_wwiv(c.system_name)) minutes /= 60;
    if (minutes < 0) minutes = 0;
    if (minutes > kMaxMinutes) minutes = kMaxMinutes;
    c.user_timelimit = static_cast<int16_t>(minutes);
    return true;
}

// Emulation: 0 plain, 1 ANSI, 2 AVATAR, 3 RIP, 4 the host's richest ("max graphics"). A BBS
// means AVATAR and RIP terminals to take ANSI too; the richest is taken as ANSI, which every
// such terminal shows. Anything else is plain text, which every terminal shows.
bool door32_emulation(LineReader &, const std::string &line) {
    int32_t e = parse_long(line);
    c.user_ansi = e >= 1 && e <= 4 ? TRUE : FALSE;
    c.user_avatar = e == 2 ? TRUE : FALSE;
    c.user_rip = e == 3 ? TRUE : FALSE;
    return true;
}

// ---- The forms ----

constexpr std::array kDorinfo = {
    /*  1 */ text(GH_MEMBER(system_name), 39, false),
    /*  2 */ name(GH_MEMBER(sysop_name), 19),
    /*  3 */ special(dorinfo_sysop_last),
    /*  4 */ port_char(3),
    /*  5 */ special(dorinfo_speed),
    /*  6 */ keep(1),
    /*  7 */ name(GH_MEMBER(user_name), 17),
    /*  8 */ special(dorinfo_user_last),
    /*  9 */ name(GH_MEMBER(user_location), 25),
    /* 10 */ flag(GH_MEMBER(user_ansi), "0", false),
    /* 11 */ number16(GH_MEMBER(user_security)),
    /* 12 */ number16(GH_MEMBER(user_timelimit)),
};

constexpr std::array kChain = {
    /*  1 */ number16(GH_MEMBER(user_num)),
    /*  2 */ name(GH_MEMBER(user_handle), 34),
    /*  3 */ name(GH_MEMBER(user_name), 34),
    /*  4 */ name(GH_MEMBER(user_callsign), 11),
    /*  5 */ keep(0),
    /*  6 */ special(chain_sex),
    /*  7 */ keep(1),
    /*  8 */ text(GH_MEMBER(user_lastdate), 8, false),
    /*  9 */ number16(GH_MEMBER(user_screenwidth)),
    /* 10 */ number16(GH_MEMBER(user_screen_length)),
    /* 11 */ number16(GH_MEMBER(user_security)),
    /* 12 */ special(chain_sysop),
    /* 13 */ special(chain_cosys),
    /* 14 */ number16(GH_MEMBER(user_ansi)),
    /* 15 */ skip(),
    /* 16 */ special(chain_seconds),
    /* 17 */ keep(3),
    /* 18 */ keep(4),
    /* 19 */ keep(5),
    /* 20 */ number32(GH_MEMBER(baud)),  // "KB" (local) has no number: 0
    /* 21 */ port_number(),
    /* 22 */ keep(6),
    /* 23 */ name(GH_MEMBER(user_password), 14),
    /* 24 */ keep(2),
    /* 25 */ keep(7),
    /* 26 */ keep(8),
    /* 27 */ keep(9),
    /* 28 */ keep(10),
    /* 29 */ keep(11),
    /* 30 */ keep(12),
};

constexpr std::array kSfdoors = {
    /*  1 */ number16(GH_MEMBER(user_num)),
    /*  2 */ name(GH_MEMBER(user_name), 35),
    /*  3 */ name(GH_MEMBER(user_password), 15),
    /*  4 */ keep(0),
    /*  5 */ number32(GH_MEMBER(baud)),
    /*  6 */ port_number(),
    /*  7 */ number16(GH_MEMBER(user_timelimit)),
    /*  8 */ keep(13),
    /*  9 */ keep(14),
    /* 10 */ flag(GH_MEMBER(user_ansi), "Tt", true),
    /* 11 */ number16(GH_MEMBER(user_security)),
    /* 12 */ number16(GH_MEMBER(user_uploads)),
    /* 13 */ number16(GH_MEMBER(user_downloads)),
    /* 14 */ keep(1),
    /* 15 */ special(sfdoors_login),
    /* 16 */ keep(3),
    /* 17 */ flag(GH_MEMBER(sysop_next), "Tt", true),
    /* 18 */ keep(4),
    /* 19 */ keep(5),
    /* 20 */ keep(6),
    /* 21 */ flag(GH_MEMBER(user_error_free), "Tt", true),
    /* 22 */ number16(GH_MEMBER(user_msg_area)),
    /* 23 */ number16(GH_MEMBER(user_file_area)),
    /* 24 */ number16(GH_MEMBER(gh_node)),
    /* 25 */ keep(10),
    /* 26 */ keep(11),
    /* 27 */ keep(12),
    /* 28 */ number16(GH_MEMBER(user_todayk)),
    /* 29 */ number16(GH_MEMBER(user_upk)),
    /* 30 */ number16(GH_MEMBER(user_downk)),
    /* 31 */ name(GH_MEMBER(user_homephone), 12),
    /* 32 */ name(GH_MEMBER(user_location), 25),
    /* 33 */ optional(keep(15)),
};

constexpr std::array kDoorsysLong = {
    /*  1 */ port_char(3),
    /*  2 */ keep(0),
    /*  3 */ keep(1),
    /*  4 */ number16(GH_MEMBER(gh_node)),
    /*  5 */ special(doorsys_speed),
    /*  6 */ keep(3),
    /*  7 */ keep(4),
    /*  8 */ keep(5),
    /*  9 */ keep(22),
    /* 10 */ name(GH_MEMBER(user_name), 35),
    /* 11 */ text(GH_MEMBER(user_location), 25, false),
    /* 12 */ name(GH_MEMBER(user_homephone), 12),
    /* 13 */ name(GH_MEMBER(user_dataphone), 12),
    /* 14 */ text(GH_MEMBER(user_password), 15, false),
    /* 15 */ number16(GH_MEMBER(user_security)),
    /* 16 */ number16(GH_MEMBER(user_numcalls)),
    /* 17 */ name(GH_MEMBER(user_lastdate), 8),
    /* 18 */ skip(),
    /* 19 */ number16(GH_MEMBER(user_timelimit)),
    /* 20 */ special(doorsys_graphics),
    /* 21 */ number16(GH_MEMBER(user_screen_length)),
    /* 22 */ keep(8),
    /* 23 */ keep(9),  // a line too long for the slot keeps 78 characters and its line end
    /* 24 */ special(doorsys_line24),
    /* 25 */ name(GH_MEMBER(user_subdate), 8),
    /* 26 */ number16(GH_MEMBER(user_num)),
    /* 27 */ keep(6),
    /* 28 */ number16(GH_MEMBER(user_uploads)),
    /* 29 */ number16(GH_MEMBER(user_downloads)),
    /* 30 */ number16(GH_MEMBER(user_todayk)),
    /* 31 */ keep(21),
    // Lines 32 to 36 come together: without line 36 the file is the 31-line form.
    /* 32 */ optional(keep(7)),
    /* 33 */ optional(keep(11)),
    /* 34 */ optional(keep(12)),
    /* 35 */ optional(keep(13)),
    /* 36 */ optional(special(doorsys_line36)),
    /* 37 */ optional(text(GH_MEMBER(event_starttime), 5, false)),
    /* 38 */ optional(flag(GH_MEMBER(user_error_free), "yY", true)),
    /* 39 */ optional(keep(7)),
    /* 40 */ optional(keep(13)),
    /* 41 */ optional(keep(14)),
    /* 42 */ optional(keep(15)),
    /* 43 */ optional(keep(16)),
    /* 44 */ optional(text(GH_MEMBER(user_logintime), 5, false)),
    /* 45 */ optional(text(GH_MEMBER(user_lasttime), 5, false)),
    /* 46 */ optional(keep(18)),
    /* 47 */ optional(keep(19)),
    /* 48 */ optional(number16(GH_MEMBER(user_upk))),
    /* 49 */ optional(number16(GH_MEMBER(user_downk))),
    /* 50 */ optional(text(GH_MEMBER(user_comment), 79, false)),
    /* 51 */ optional(keep(20)),
    /* 52 */ optional(special(doorsys_line52)),
};

constexpr std::array kDoorsysShort = {
    /* 1 */ name(GH_MEMBER(user_name), 35),
    /* 2 */ port_char(0),
    /* 3 */ baud_local(),
    /* 4 */ number16(GH_MEMBER(user_timelimit)),
    /* 5 */ flag(GH_MEMBER(user_ansi), "G", true),
};

constexpr std::array kCallinfo = {
    /*  1 */ name(GH_MEMBER(user_name), 35),
    /*  2 */ skip(),
    /*  3 */ name(GH_MEMBER(user_location), 25),
    /*  4 */ number16(GH_MEMBER(user_security)),
    /*  5 */ number16(GH_MEMBER(user_timelimit)),
    /*  6 */ flag(GH_MEMBER(user_ansi), "M", false),
    /*  7 */ name(GH_MEMBER(user_password), 15),
    /*  8 */ skip(), skip(), skip(), skip(), skip(), skip(), skip(), skip(), skip(),  // 8-16
    /* 17 */ name(GH_MEMBER(user_homephone), 12),
    /* 18 */ skip(), skip(), skip(), skip(), skip(),  // 18-22
    /* 23 */ number16(GH_MEMBER(user_screen_length)),
    /* 24 */ skip(), skip(), skip(), skip(), skip(),  // 24-28
    /* 29 */ port_char(3),
    /* 30 */ skip(),
    /* 31 */ number32(GH_MEMBER(baud)),
};

constexpr std::array kDoor32 = {
    /*  1 */ special(door32_comm),
    /*  2 */ special(door32_handle_line),
    /*  3 */ special(door32_rate),
    /*  4 */ text(GH_MEMBER(system_name), 39, false),
    /*  5 */ number16(GH_MEMBER(user_num)),
    /*  6 */ name(GH_MEMBER(user_name), 35),    // the real name
    /*  7 */ name(GH_MEMBER(user_handle), 35),  // the alias
    /*  8 */ number16(GH_MEMBER(user_security)),
    /*  9 */ special(door32_minutes),
    /* 10 */ special(door32_emulation),
    /* 11 */ number16(GH_MEMBER(gh_node)),
};

// A table is sound when every text fits its member, every numeric member has a width the
// number rules know and every slot exists.
constexpr bool sound(std::span<const LineRule> table) {
    for (const LineRule &r : table) {
        if (r.rule == Rule::text && r.chars + 1u > r.member.size) return false;
        if ((r.rule == Rule::number16 || r.rule == Rule::number32 || r.rule == Rule::flag) &&
            r.member.size != 1 && r.member.size != 2 && r.member.size != 4)
            return false;
        if (r.rule == Rule::keep && r.slot >= kSlots) return false;
        if (r.rule == Rule::special && r.handler == nullptr) return false;
    }
    return true;
}
static_assert(kDorinfo.size() == 12 && sound(kDorinfo));
static_assert(kChain.size() == 30 && sound(kChain));
static_assert(kSfdoors.size() == 33 && sound(kSfdoors));
static_assert(kDoorsysLong.size() == 52 && sound(kDoorsysLong));
static_assert(kDoorsysShort.size() == 5 && sound(kDoorsysShort));
static_assert(kCallinfo.size() == 31 && sound(kCallinfo));
static_assert(kDoor32.size() == 11 && sound(kDoor32));

// Applies one line by its rule. FALSE when a line the rule reads on is missing.
bool apply(const LineRule &r, LineReader &reader, const std::string &line) {
    switch (r.rule) {
    case Rule::skip:
        return true;
    case Rule::keep:
        keep_line(r.slot, line);
        return true;
    case Rule::text:
        set_text(r.member, line, r.chars, r.name_case);
        return true;
    case Rule::number16:
        // A 32-bit member takes the whole number: cut to 16 bits, a count such as 178230
        // kilobytes uploaded would go back to the BBS as 47158.
        set_number(r.member, static_cast<uint32_t>(r.member.size >= sizeof(uint32_t)
                                                       ? parse_long(line)
                                                       : parse_int16(line)));
        return true;
    case Rule::number32:
        set_number(r.member, static_cast<uint32_t>(parse_long(line)));
        return true;
    case Rule::flag: {
        bool match = !line.empty() && r.letters.find(line.front()) != std::string_view::npos;
        set_number(r.member, match == r.when_match ? TRUE : FALSE);
        return true;
    }
    case Rule::port_char:
        set_port((r.chars < line.size() ? line[r.chars] : '\0') - '1');
        return true;
    case Rule::port_number:
        // In unsigned arithmetic: a line of -2147483648 must wrap, not overflow.
        set_port(static_cast<int>(static_cast<uint32_t>(parse_long(line)) - 1u));
        return true;
    case Rule::baud_local:
        c.baud = local_port() ? 0 : static_cast<uint32_t>(parse_long(line));
        return true;
    case Rule::special:
        return r.handler(reader, line);
    }
    return true;
}

// Walks a table from its first row; `first` is line 1 when the caller has read it already.
// FALSE when a required line is missing.
bool walk(std::span<const LineRule> table, LineReader &reader,
          std::optional<std::string> first = std::nullopt) {
    for (const LineRule &r : table) {
        std::optional<std::string> line = first ? std::move(first) : reader.next();
        first.reset();
        if (!line) return r.optional;
        if (!apply(r, reader, *line)) return false;
    }
    return true;
}

// DOOR.SYS: a first line naming a port ("COM2:") makes the long form, anything else is the
// caller's name of the short form.
bool read_doorsys(LineReader &reader) {
    c.gh_info_type = GH_INFO_DOORSYS;
    auto first = reader.next();
    if (!first) return false;
    const std::string &l = *first;
    bool long_form = l.size() >= 5 && l.compare(0, 3, "COM") == 0 && l[4] == ':';
    if (long_form) return walk(kDoorsysLong, reader, std::move(first));
    c.gh_info_type = GH_INFO_DOORSYS_SHORT;
    return walk(kDoorsysShort, reader, std::move(first));
}

}  // namespace

bool read_dropfile_form(DropForm form, platform::TextReader &file) {
    LineReader reader(file);
    clear_kept_lines();
    doorsys_lock = 0;
    is_sysop = is_cosys = 0;
    door32_comm_type = -1;
    door32_handle.clear();
    switch (form) {
    case DropForm::dorinfo:
        c.gh_info_type = GH_INFO_DORINFO;
        return walk(kDorinfo, reader);
    case DropForm::chain:
        c.gh_info_type = GH_INFO_CHAIN;
        return walk(kChain, reader);
    case DropForm::sfdoors:
        c.gh_info_type = GH_INFO_SFDOORS;
        return walk(kSfdoors, reader);
    case DropForm::doorsys:
        return read_doorsys(reader);
    case DropForm::callinfo:
        c.gh_info_type = GH_INFO_CALLINFO;
        return walk(kCallinfo, reader);
    case DropForm::door32:
        c.gh_info_type = GH_INFO_DOOR32;
        return walk(kDoor32, reader);
    }
    return false;
}

bool read_dropfile_bytes(DropForm form, std::string_view bytes) {
    if (!allocate_kept_lines()) {
        gh_control.gh_error = GH_ERR_MEMORY;
        return false;
    }
    auto reader = platform::TextReader::from_bytes(bytes);
    return read_dropfile_form(form, reader);
}

}  // namespace gh::dropfile
