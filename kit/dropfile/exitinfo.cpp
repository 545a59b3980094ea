// exitinfo.cpp: the EXITINFO.BBS record: its four forms (basic, basic with a menu stack,
// basic with its extension, the full record), told apart by the file's size, mapped into
// gh_control on reading and filled from it for the write-back.
//
// Each form is a table of fields: offset, kind (byte, little-endian word or long, a
// length-prefixed string, raw bytes), the member and whether it is read, written or both.
// The record is kept as read, so the bytes no field maps go back as they were; bytes past
// the end of a short file count as zero. The menu stack of the 644-byte form is the only
// part whose layout depends on a value in it, so it has code of its own.
//
// Finding exitpath is the drop-file search's; the atomic file replacement is files.h's.
#include "dropfile/exitinfo.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "dropfile/dropfile.h"
#include "dropfile/dropfile_fields.h"
#include "gatehouse.h"
#include "platform/files.h"

namespace gh::exitinfo {
namespace {

using dropfile::Member;

enum class Kind : uint8_t {
    byte,     // 1 byte
    word,     // 2 bytes, little-endian
    dword,    // 4 bytes, little-endian
    pstring,  // a length byte, then up to len characters: string[len]
    raw,      // len bytes copied as they are
};

enum Access : uint8_t { kRead = 1, kWrite = 2, kBoth = kRead | kWrite };

// One field, or `count` fields of one kind side by side mapping an array member.
struct Field {
    uint16_t offset;
    Kind kind;
    uint16_t len;  // pstring: its maximum; raw: its bytes
    Member member;
    uint8_t count = 1;
    Access access = kBoth;
};

constexpr std::size_t width(const Field &f) {
    switch (f.kind) {
    case Kind::byte: return 1;
    case Kind::word: return 2;
    case Kind::dword: return 4;
    case Kind::pstring: return f.len + 1u;
    case Kind::raw: return f.len;
    }
    return 0;
}

constexpr Field byte(uint16_t at, Member m, Access a = kBoth) { return {at, Kind::byte, 0, m, 1, a}; }
constexpr Field word(uint16_t at, Member m, Access a = kBoth) { return {at, Kind::word, 0, m, 1, a}; }
constexpr Field dword(uint16_t at, Member m) { return {at, Kind::dword, 0, m, 1, kBoth}; }
constexpr Field pstr(uint16_t at, uint16_t n, Member m) { return {at, Kind::pstring, n, m, 1, kBoth}; }
constexpr Field raw(uint16_t at, uint16_t n, Member m) { return {at, Kind::raw, n, m, 1, kBoth}; }
// An array member: count fields in a row, one per element.
constexpr Field each(Field f, uint8_t count) {
    f.count = count;
    f.member.size /= count;
    return f;
}

// ---- The basic record (476 bytes) ----

constexpr std::array kBasic = {
    word(0, GH_MEMBER(baud), kRead),
    dword(2, GH_MEMBER(system_calls)),
    pstr(6, 35, GH_MEMBER(system_last_caller)),
    pstr(170, 8, GH_MEMBER(timelog_start_date)),
    each(word(179, GH_MEMBER(timelog_busyperhour)), 24),
    each(word(227, GH_MEMBER(timelog_busyperday)), 7),
    pstr(241, 35, GH_MEMBER(user_name)),
    pstr(277, 25, GH_MEMBER(user_location)),
    pstr(303, 15, GH_MEMBER(user_password)),
    pstr(319, 12, GH_MEMBER(user_dataphone)),
    pstr(332, 12, GH_MEMBER(user_homephone)),
    pstr(345, 5, GH_MEMBER(user_lasttime)),
    pstr(351, 8, GH_MEMBER(user_lastdate)),
    byte(360, GH_MEMBER(user_attribute)),
    raw(361, 4, GH_MEMBER(user_flags)),
    word(365, GH_MEMBER(user_net_credit)),
    word(367, GH_MEMBER(user_pending)),
    word(369, GH_MEMBER(user_messages)),
    word(371, GH_MEMBER(user_lastread)),
    word(373, GH_MEMBER(user_security)),
    word(375, GH_MEMBER(user_numcalls)),
    word(377, GH_MEMBER(user_uploads)),
    word(379, GH_MEMBER(user_downloads)),
    word(381, GH_MEMBER(user_upk)),
    word(383, GH_MEMBER(user_downk)),
    word(385, GH_MEMBER(user_todayk)),
    word(387, GH_MEMBER(user_time_used)),
    word(389, GH_MEMBER(user_screen_length)),
    byte(391, GH_MEMBER(user_last_pwdchange)),
    byte(392, GH_MEMBER(user_attrib2)),
    byte(393, GH_MEMBER(user_group)),
    word(394, GH_MEMBER(user_xi_record)),
    byte(399, GH_MEMBER(event_status)),
    pstr(400, 5, GH_MEMBER(event_starttime)),
    byte(406, GH_MEMBER(event_errorlevel)),
    byte(407, GH_MEMBER(event_days)),
    byte(408, GH_MEMBER(event_force)),
    pstr(409, 8, GH_MEMBER(event_last_run)),
    byte(418, GH_MEMBER(user_netmailentered)),
    byte(419, GH_MEMBER(user_echomailentered)),
    pstr(420, 5, GH_MEMBER(user_logintime)),
    pstr(426, 8, GH_MEMBER(user_logindate)),
    word(435, GH_MEMBER(user_timelimit), kWrite),
    dword(437, GH_MEMBER(user_loginsec)),
    dword(441, GH_MEMBER(user_credit)),
    word(445, GH_MEMBER(user_num)),
    word(447, GH_MEMBER(user_readthru)),
    word(449, GH_MEMBER(user_numpages)),
    word(451, GH_MEMBER(user_downlimit)),
};

// The end of the basic record, in the 452-to-476-byte and extended forms only: in the
// 644-byte form the menu stack lies here.
constexpr std::array kBasicTail = {
    pstr(453, 5, GH_MEMBER(user_timeofcreation)),
    pstr(459, 15, GH_MEMBER(user_logonpassword)),
    byte(475, GH_MEMBER(user_wantchat)),
};

// ---- The 644-byte form's menu stack (code below) ----

constexpr uint16_t kMenuWantChat = 453;
constexpr uint16_t kMenuPointer = 454;
constexpr uint16_t kMenuStack = 455;
constexpr uint16_t kMenuCurrent = 635;
constexpr uint8_t kMenuRoom = 20;  // stacked menus the form has room for
constexpr uint16_t kMenuName = 8;  // string[8]

// ---- The extension (1017 bytes after the basic record) ----

constexpr std::array kExtension = {
    word(0, GH_MEMBER(user_deducted_time)),
    each(pstr(2, 8, GH_MEMBER(user_menustack)), 50),
    byte(452, GH_MEMBER(user_menustackpointer)),
    pstr(453, 35, GH_MEMBER(user_handle)),
    pstr(489, 80, GH_MEMBER(user_comment)),
    pstr(570, 8, GH_MEMBER(user_firstcall)),
    raw(579, 25, GH_MEMBER(user_combinedrecord)),
    pstr(604, 8, GH_MEMBER(user_birthday)),
    pstr(613, 8, GH_MEMBER(user_subdate)),
    byte(622, GH_MEMBER(user_screenwidth)),
    byte(623, GH_MEMBER(user_msg_area)),
    byte(624, GH_MEMBER(user_file_area)),
    byte(625, GH_MEMBER(user_language)),
    byte(626, GH_MEMBER(user_date_format)),
    pstr(627, 35, GH_MEMBER(user_forward_to)),
    byte(706, GH_MEMBER(user_error_free)),
    byte(707, GH_MEMBER(sysop_next)),
    byte(708, GH_MEMBER(user_emsi_session)),
    pstr(709, 40, GH_MEMBER(user_emsi_crtdef)),
    pstr(750, 40, GH_MEMBER(user_emsi_protocols)),
    pstr(791, 40, GH_MEMBER(user_emsi_capabilities)),
    pstr(832, 40, GH_MEMBER(user_emsi_requests)),
    pstr(873, 40, GH_MEMBER(user_emsi_software)),
    byte(914, GH_MEMBER(user_hold_attr1)),
    byte(915, GH_MEMBER(user_hold_attr2)),
    byte(916, GH_MEMBER(user_hold_len)),
};

// ---- The full record (2363 bytes) ----

constexpr std::array kFull = {
    word(0, GH_MEMBER(baud)),
    dword(2, GH_MEMBER(system_calls)),
    pstr(6, 35, GH_MEMBER(system_last_caller)),
    pstr(170, 8, GH_MEMBER(timelog_start_date)),
    each(word(179, GH_MEMBER(timelog_busyperhour)), 24),
    each(word(227, GH_MEMBER(timelog_busyperday)), 7),
    pstr(241, 35, GH_MEMBER(user_name)),
    pstr(277, 25, GH_MEMBER(user_location)),
    pstr(303, 50, GH_MEMBER(user_org)),
    each(pstr(354, 50, GH_MEMBER(user_address)), 3),
    pstr(507, 35, GH_MEMBER(user_handle)),
    pstr(543, 80, GH_MEMBER(user_comment)),
    dword(624, GH_MEMBER(user_pwd_crc)),
    pstr(628, 15, GH_MEMBER(user_dataphone)),
    pstr(644, 15, GH_MEMBER(user_homephone)),
    pstr(660, 5, GH_MEMBER(user_lasttime)),
    pstr(666, 8, GH_MEMBER(user_lastdate)),
    byte(675, GH_MEMBER(user_attribute)),
    byte(676, GH_MEMBER(user_attrib2)),
    raw(677, 4, GH_MEMBER(user_flags)),
    dword(681, GH_MEMBER(user_net_credit)),
    dword(685, GH_MEMBER(user_pending)),
    word(689, GH_MEMBER(user_messages)),
    word(691, GH_MEMBER(user_security)),
    dword(693, GH_MEMBER(user_lastread)),
    dword(697, GH_MEMBER(user_numcalls)),
    dword(701, GH_MEMBER(user_uploads)),
    dword(705, GH_MEMBER(user_downloads)),
    dword(709, GH_MEMBER(user_upk)),
    dword(713, GH_MEMBER(user_downk)),
    dword(717, GH_MEMBER(user_todayk)),
    word(721, GH_MEMBER(user_time_used)),
    word(723, GH_MEMBER(user_screen_length)),
    byte(725, GH_MEMBER(user_last_pwdchange)),
    word(726, GH_MEMBER(user_group)),
    raw(728, 200, GH_MEMBER(user_combinedrecord)),
    pstr(1128, 8, GH_MEMBER(user_firstcall)),
    pstr(1137, 8, GH_MEMBER(user_birthday)),
    pstr(1146, 8, GH_MEMBER(user_subdate)),
    byte(1155, GH_MEMBER(user_screenwidth)),
    byte(1156, GH_MEMBER(user_language)),
    byte(1157, GH_MEMBER(user_date_format)),
    pstr(1158, 35, GH_MEMBER(user_forward_to)),
    word(1194, GH_MEMBER(user_msg_area)),
    word(1196, GH_MEMBER(user_file_area)),
    byte(1198, GH_MEMBER(user_protocol)),
    word(1199, GH_MEMBER(user_file_group)),
    byte(1201, GH_MEMBER(user_last_birthday_check)),
    byte(1202, GH_MEMBER(user_sex)),
    dword(1203, GH_MEMBER(user_xi_record)),
    word(1207, GH_MEMBER(user_msg_group)),
    byte(1257, GH_MEMBER(event_status)),
    pstr(1258, 5, GH_MEMBER(event_starttime)),
    byte(1264, GH_MEMBER(event_errorlevel)),
    byte(1265, GH_MEMBER(event_days)),
    byte(1266, GH_MEMBER(event_force)),
    pstr(1267, 8, GH_MEMBER(event_last_run)),
    byte(1276, GH_MEMBER(user_netmailentered)),
    byte(1277, GH_MEMBER(user_echomailentered)),
    pstr(1278, 5, GH_MEMBER(user_logintime)),
    pstr(1284, 8, GH_MEMBER(user_logindate)),
    word(1293, GH_MEMBER(user_timelimit)),
    dword(1295, GH_MEMBER(user_loginsec)),
    word(1299, GH_MEMBER(user_num)),
    word(1301, GH_MEMBER(user_readthru)),
    word(1303, GH_MEMBER(user_numpages)),
    word(1305, GH_MEMBER(user_downlimit)),
    pstr(1307, 5, GH_MEMBER(user_timeofcreation)),
    dword(1313, GH_MEMBER(user_logon_pwd_crc)),
    byte(1317, GH_MEMBER(user_wantchat)),
    word(1318, GH_MEMBER(user_deducted_time)),
    each(pstr(1320, 8, GH_MEMBER(user_menustack)), 50),
    byte(1770, GH_MEMBER(user_menustackpointer)),
    byte(1971, GH_MEMBER(user_error_free)),
    byte(1972, GH_MEMBER(sysop_next)),
    byte(1973, GH_MEMBER(user_emsi_session)),
    pstr(1974, 40, GH_MEMBER(user_emsi_crtdef)),
    pstr(2015, 40, GH_MEMBER(user_emsi_protocols)),
    pstr(2056, 40, GH_MEMBER(user_emsi_capabilities)),
    pstr(2097, 40, GH_MEMBER(user_emsi_requests)),
    pstr(2138, 40, GH_MEMBER(user_emsi_software)),
    byte(2179, GH_MEMBER(user_hold_attr1)),
    byte(2180, GH_MEMBER(user_hold_attr2)),
    byte(2181, GH_MEMBER(user_hold_len)),
    pstr(2182, 77, GH_MEMBER(user_reasonforchat)),
    pstr(2264, 8, GH_MEMBER(user_last_cost_menu)),
    word(2273, GH_MEMBER(user_menu_cost)),
    byte(2276, GH_MEMBER(user_rip)),
};

// A table is sound when its fields lie inside the buffer, follow each other without
// overlapping, and fit their members (a string with its NUL, a number in 1, 2 or 4 bytes).
constexpr bool sound(std::span<const Field> table, std::size_t buffer) {
    std::size_t end = 0;
    for (const Field &f : table) {
        std::size_t w = width(f);
        if (f.offset < end || f.offset + w * f.count > buffer) return false;
        end = f.offset + w * f.count;
        switch (f.kind) {
        case Kind::pstring:
            if (f.member.size < f.len + 1u) return false;
            break;
        case Kind::raw:
            if (f.member.size < f.len) return false;
            break;
        default:
            if (f.member.size != 1 && f.member.size != 2 && f.member.size != 4) return false;
            if (f.member.size < w) return false;
        }
    }
    return true;
}
static_assert(sound(kBasic, kBasicSize));
static_assert(sound(kBasicTail, kBasicSize) && kBasicTail.front().offset > kBasic.back().offset);
static_assert(sound(kExtension, kExtSize));
static_assert(sound(kFull, kFullSize));
static_assert(kMenuCurrent == kMenuStack + kMenuRoom * (kMenuName + 1));
static_assert(kMenuCurrent + kMenuName + 1 <= kMenuStackSize);

// ---- Mapping ----

uint32_t load(const uint8_t *p, std::size_t n) {
    uint32_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

void store(uint8_t *p, std::size_t n, uint32_t v) {
    for (std::size_t i = 0; i < n; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// pasc2c: a length past the field's maximum gives an empty string.
void pstring_in(const uint8_t *field, std::size_t max, char *member, std::size_t member_size) {
    std::size_t len = field[0];
    if (len > max) len = 0;
    len = std::min(len, member_size - 1);
    std::memcpy(member, field + 1, len);
    member[len] = '\0';
}

// c2pasc: the string's length or the maximum, whichever is smaller.
void pstring_out(uint8_t *field, std::size_t max, const char *member, std::size_t member_size) {
    std::size_t len = std::min(::strnlen(member, member_size), max);
    field[0] = static_cast<uint8_t>(len);
    std::memcpy(field + 1, member, len);
}

void map_in(std::span<const Field> table, const uint8_t *record) {
    for (const Field &f : table) {
        if (!(f.access & kRead)) continue;
        for (std::size_t i = 0; i < f.count; ++i) {
            const uint8_t *field = record + f.offset + i * width(f);
            Member m{f.member.offset + i * f.member.size, f.member.size};
            char *member = dropfile::member_text(m);
            switch (f.kind) {
            case Kind::pstring:
                pstring_in(field, f.len, member, m.size);
                break;
            case Kind::raw:
                std::memcpy(member, field, f.len);
                break;
            default:
                dropfile::set_number(m, load(field, width(f)));
            }
        }
    }
}

void map_out(std::span<const Field> table, uint8_t *record) {
    for (const Field &f : table) {
        if (!(f.access & kWrite)) continue;
        for (std::size_t i = 0; i < f.count; ++i) {
            uint8_t *field = record + f.offset + i * width(f);
            Member m{f.member.offset + i * f.member.size, f.member.size};
            const char *member = dropfile::member_text(m);
            switch (f.kind) {
            case Kind::pstring:
                pstring_out(field, f.len, member, m.size);
                break;
            case Kind::raw:
                std::memcpy(field, member, f.len);
                break;
            default:
                store(field, width(f), dropfile::get_number(m));
            }
        }
    }
}

char *menu_name(std::size_t i) { return gh_control.user_menustack[i]; }

void menu_stack_in(const uint8_t *record) {
    auto &c = gh_control;
    c.user_wantchat = static_cast<char>(record[kMenuWantChat]);
    uint8_t n = std::min(record[kMenuPointer], kMenuRoom);
    c.user_menustackpointer = static_cast<char>(n);
    for (std::size_t i = 0; i < n; ++i)
        pstring_in(record + kMenuStack + i * (kMenuName + 1), kMenuName, menu_name(i), sizeof c.user_menustack[i]);
    pstring_in(record + kMenuCurrent, kMenuName, menu_name(n), sizeof c.user_menustack[n]);
}

void menu_stack_out(uint8_t *record) {
    auto &c = gh_control;
    record[kMenuWantChat] = static_cast<uint8_t>(c.user_wantchat);
    // The form has room for 20; a longer stack in the member keeps its first 20 here.
    uint8_t n = std::min(static_cast<uint8_t>(c.user_menustackpointer), kMenuRoom);
    record[kMenuPointer] = n;
    for (std::size_t i = 0; i < n; ++i)
        pstring_out(record + kMenuStack + i * (kMenuName + 1), kMenuName, menu_name(i), sizeof c.user_menustack[i]);
    pstring_out(record + kMenuCurrent, kMenuName, menu_name(n), sizeof c.user_menustack[n]);
}

// ---- The buffers kept from reading to the write-back ----

template <std::size_t N>
using Buffer = std::unique_ptr<std::array<uint8_t, N>>;

template <std::size_t N>
Buffer<N> allocate() {
    return Buffer<N>(new (std::nothrow) std::array<uint8_t, N>{});
}

Buffer<kMenuStackSize> exitinfo;  // the basic record (and the menu-stack form)
Buffer<kExtSize> ext_exitinfo;    // the extension
Buffer<kFullSize> ra2exitinfo;    // the full record
std::string record_path;          // the file read, for the write-back

// Basic, menu stack or full record, mapped: ANSI and AVATAR follow the record's bits.
void graphics_from_attributes() {
    auto &c = gh_control;
    c.user_ansi = (c.user_attribute & 0x08) ? TRUE : FALSE;
    c.user_avatar = (c.user_attrib2 & 0x02) ? TRUE : FALSE;
}

void set_form(char info_type, bool ra) {
    gh_control.gh_extended_info = TRUE;
    gh_control.gh_ra_info = ra ? TRUE : FALSE;
    gh_control.gh_info_type = info_type;
}

// Reads the form a file of `size` bytes holds from its first bytes (at least min(size,
// kFullSize) of them). TRUE when a form was read.
bool read_form(std::string_view bytes, std::size_t size) {
    if (size >= kFullSize) {
        ra2exitinfo = allocate<kFullSize>();
        if (!ra2exitinfo || bytes.size() < kFullSize) {
            ra2exitinfo.reset();
            return false;
        }
        std::memcpy(ra2exitinfo->data(), bytes.data(), kFullSize);
        map_in(kFull, ra2exitinfo->data());
        graphics_from_attributes();
        set_form(GH_INFO_EXITINFO_RA2, true);
        return true;
    }
    if (size >= kExtFileSize) {
        if (!read_exitinfo_primitive(bytes, kBasicSize)) return false;
        ext_exitinfo = allocate<kExtSize>();
        if (!ext_exitinfo || bytes.size() < kExtFileSize) {
            ext_exitinfo.reset();
            return false;
        }
        std::memcpy(ext_exitinfo->data(), bytes.data() + kBasicSize, kExtSize);
        map_in(kBasicTail, exitinfo->data());
        map_in(kExtension, ext_exitinfo->data());
        set_form(GH_INFO_EXITINFO_EXT, true);
        return true;
    }
    if (size > kBasicSize) {
        if (!read_exitinfo_primitive(bytes, std::min(size, kMenuStackSize))) return false;
        menu_stack_in(exitinfo->data());
        set_form(GH_INFO_EXITINFO_MENU, false);
        return true;
    }
    if (size >= kMinBasicSize) {
        if (!read_exitinfo_primitive(bytes, size)) return false;
        map_in(kBasicTail, exitinfo->data());
        set_form(GH_INFO_EXITINFO, false);
        return true;
    }
    return false;
}

// The file's first bytes, up to the longest form, and its size. nullopt when it cannot be
// opened or read.
std::optional<std::pair<std::string, std::size_t>> read_head(const std::string &path) {
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::string head(kFullSize, '\0');
    std::size_t got = std::fread(head.data(), 1, head.size(), file.get());
    if (std::ferror(file.get())) return std::nullopt;
    head.resize(got);
    std::size_t size = got;
    if (got == kFullSize && std::fseek(file.get(), 0, SEEK_END) == 0) {
        long end = std::ftell(file.get());
        if (end > 0) size = static_cast<std::size_t>(end);
    }
    return std::make_pair(std::move(head), size);
}

}  // namespace
}  // namespace gh::exitinfo

using namespace gh::exitinfo;

bool read_exitinfo_primitive(std::string_view bytes, std::size_t count) {
    count = std::min(count, kMenuStackSize);
    exitinfo = allocate<kMenuStackSize>();
    if (!exitinfo) return false;
    if (bytes.size() < count) {
        exitinfo.reset();
        return false;
    }
    std::memcpy(exitinfo->data(), bytes.data(), count);
    map_in(kBasic, exitinfo->data());
    graphics_from_attributes();
    return true;
}

bool write_exitinfo_primitive(std::string &out, std::size_t count) {
    if (!exitinfo) return false;
    count = std::min(count, kMenuStackSize);
    map_out(kBasic, exitinfo->data());
    out.append(reinterpret_cast<const char *>(exitinfo->data()), count);
    exitinfo.reset();
    return true;
}

bool exitinfo_read_bytes(std::string_view bytes) {
    gh_control.gh_extended_info = FALSE;
    gh_control.gh_ra_info = FALSE;
    bool ok = read_form(bytes, bytes.size());
    gh_control.gh_page_pausing = (gh_control.user_attribute & 0x04) ? TRUE : FALSE;
    return ok;
}

std::string exitinfo_build() {
    std::string out;
    if (!gh_control.gh_extended_info) return out;
    switch (static_cast<uint8_t>(gh_control.gh_info_type)) {
    case GH_INFO_EXITINFO_RA2:
        if (!ra2exitinfo) break;
        map_out(kFull, ra2exitinfo->data());
        out.assign(reinterpret_cast<const char *>(ra2exitinfo->data()), kFullSize);
        break;
    case GH_INFO_EXITINFO:
        if (!exitinfo) break;
        map_out(kBasicTail, exitinfo->data());
        write_exitinfo_primitive(out, kBasicSize);
        break;
    case GH_INFO_EXITINFO_EXT:
        if (!exitinfo || !ext_exitinfo) break;
        map_out(kExtension, ext_exitinfo->data());
        map_out(kBasicTail, exitinfo->data());
        if (write_exitinfo_primitive(out, kBasicSize))
            out.append(reinterpret_cast<const char *>(ext_exitinfo->data()), kExtSize);
        break;
    case GH_INFO_EXITINFO_MENU:
        if (!exitinfo) break;
        menu_stack_out(exitinfo->data());
        write_exitinfo_primitive(out, kMenuStackSize);
        break;
    default:
        break;
    }
    return out;
}

void exitinfo_reset() {
    exitinfo.reset();
    ext_exitinfo.reset();
    ra2exitinfo.reset();
    record_path.clear();
}

void load_exitinfo() {
    auto &c = gh_control;
    uint8_t type = static_cast<uint8_t>(c.gh_info_type);
    if (type == GH_INFO_LOCAL || type == GH_INFO_CUSTOM || (c.gh_disable & GH_DISABLE_DROPFILE)) return;
    exitinfo_reset();
    c.gh_extended_info = FALSE;
    c.gh_ra_info = FALSE;
    auto path = gh::platform::find_file(gh::platform::normalise_path(makepath(exitpath, kFileName)));
    if (!path) return;
    auto head = read_head(*path);
    if (!head) return;
    if (read_form(head->first, head->second)) record_path = *path;
    // Whether or not a form could be read, page pausing follows the caller's attribute.
    c.gh_page_pausing = (c.user_attribute & 0x04) ? TRUE : FALSE;
}

bool write_exitinfo() {
    std::string bytes = exitinfo_build();
    std::string path = std::move(record_path);
    exitinfo_reset();
    // The record is updated in place: a file that is no longer there is not made anew.
    if (bytes.empty() || path.empty() || !gh::platform::find_file(path)) return false;
    return gh::platform::replace_file(path, bytes, true);
}
