// EXITINFO.BBS: the four forms by size, every member of each table at its offset (read and
// written back), the length-prefixed strings, the bytes no member maps kept as read, the
// real records of tests/fixtures/dropfiles, the lookup beside the drop file and the
// write-back at the session end.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/dropfile_fields.h"
#include "dropfile/exitinfo.h"
#include "dropfile/test_dropfile_fixture.h"

namespace {

using gh::dropfile::Member;
using namespace gh::test;
namespace ex = gh::exitinfo;

// How a field is stored in the record. The three numbers are little-endian; pstr is a length byte
// followed by room for the text, with no terminating NUL; raw bytes are compared and copied
// without any interpretation.
enum class K { byte, word, dword, pstr, raw };

// A field as the record's layout gives it, written out here on its own so the tests do not
// take the kit's tables on trust.
struct F {
    // Counted from the first byte of the file. For a repeated field this is where element 0
    // starts.
    int offset;
    K kind;
    int len;  // pstr: its maximum; raw: bytes
    // Covers the whole member, so for an array it spans all its elements; element() cuts out one
    // of them.
    Member m;
    // Elements lie back to back, element i at offset + i * width. The 24 words at 179 therefore
    // fill 179 to 226, and the next field starts at 227.
    int count = 1;
    // Which directions the kit maps the field in. expect_read skips a field with read false;
    // expect_written skips one with written false and so expects the old bytes to stay there.
    bool read = true, written = true;
};

// Short enough to keep the tables at one field per line.
#define M(name) GH_MEMBER(name)

// A field that is read but not written back. F is taken by value, so the change lands on a copy,
// and the comma expression then returns that copy.
F ro(F f) { return f.written = false, f; }
// The reverse: a field that is written from its member but not read into it.
F wo(F f) { return f.read = false, f; }

// Shared by the 476-byte, menu-stack and 1493-byte forms, which agree up to byte 452. Holes
// between entries are deliberate: the string at 6 takes 36 bytes and ends at 41, and nothing is
// mapped from 42 to 169. The tests require such bytes to come back unchanged, so a hole must not
// be closed by stretching a neighbour.
const std::vector<F> kBasic = {
    ro({0, K::word, 0, M(baud)}),
    {2, K::dword, 0, M(system_calls)},
    {6, K::pstr, 35, M(system_last_caller)},
    {170, K::pstr, 8, M(timelog_start_date)},
    {179, K::word, 0, M(timelog_busyperhour), 24},
    {227, K::word, 0, M(timelog_busyperday), 7},
    {241, K::pstr, 35, M(user_name)},
    {277, K::pstr, 25, M(user_location)},
    {303, K::pstr, 15, M(user_password)},
    {319, K::pstr, 12, M(user_dataphone)},
    {332, K::pstr, 12, M(user_homephone)},
    {345, K::pstr, 5, M(user_lasttime)},
    {351, K::pstr, 8, M(user_lastdate)},
    {360, K::byte, 0, M(user_attribute)},
    {361, K::raw, 4, M(user_flags)},
    {365, K::word, 0, M(user_net_credit)},
    {367, K::word, 0, M(user_pending)},
    {369, K::word, 0, M(user_messages)},
    {371, K::word, 0, M(user_lastread)},
    {373, K::word, 0, M(user_security)},
    {375, K::word, 0, M(user_numcalls)},
    {377, K::word, 0, M(user_uploads)},
    {379, K::word, 0, M(user_downloads)},
    {381, K::word, 0, M(user_upk)},
    {383, K::word, 0, M(user_downk)},
    {385, K::word, 0, M(user_todayk)},
    {387, K::word, 0, M(user_time_used)},
    {389, K::word, 0, M(user_screen_length)},
    {391, K::byte, 0, M(user_last_pwdchange)},
    {392, K::byte, 0, M(user_attrib2)},
    {393, K::byte, 0, M(user_group)},
    {394, K::word, 0, M(user_xi_record)},
    {399, K::byte, 0, M(event_status)},
    {400, K::pstr, 5, M(event_starttime)},
    {406, K::byte, 0, M(event_errorlevel)},
    {407, K::byte, 0, M(event_days)},
    {408, K::byte, 0, M(event_force)},
    {409, K::pstr, 8, M(event_last_run)},
    {418, K::byte, 0, M(user_netmailentered)},
    {419, K::byte, 0, M(user_echomailentered)},
    {420, K::pstr, 5, M(user_logintime)},
    {426, K::pstr, 8, M(user_logindate)},
    wo({435, K::word, 0, M(user_timelimit)}),
    {437, K::dword, 0, M(user_loginsec)},
    {441, K::dword, 0, M(user_credit)},
    {445, K::word, 0, M(user_num)},
    {447, K::word, 0, M(user_readthru)},
    {449, K::word, 0, M(user_numpages)},
    {451, K::word, 0, M(user_downlimit)},
};

// Bytes 453 to 475, kept apart from kBasic because the menu-stack form uses the same place for
// something else: there 453 is the chat flag, 454 the stack pointer and 455 the first stacked
// menu.
const std::vector<F> kBasicTail = {
    {453, K::pstr, 5, M(user_timeofcreation)},
    {459, K::pstr, 15, M(user_logonpassword)},
    {475, K::byte, 0, M(user_wantchat)},
};

// Offsets in the file: the extension follows the 476-byte basic record.
constexpr int X = 476;
// The menu stack is 50 strings of 9 bytes, 450 in all, which is why the pointer after it sits at X
// + 452. The last entry ends at file offset 1392, so the final 100 bytes of the 1493 are mapped by
// no entry.
const std::vector<F> kExtension = {
    {X + 0, K::word, 0, M(user_deducted_time)},
    {X + 2, K::pstr, 8, M(user_menustack), 50},
    {X + 452, K::byte, 0, M(user_menustackpointer)},
    {X + 453, K::pstr, 35, M(user_handle)},
    {X + 489, K::pstr, 80, M(user_comment)},
    {X + 570, K::pstr, 8, M(user_firstcall)},
    {X + 579, K::raw, 25, M(user_combinedrecord)},
    {X + 604, K::pstr, 8, M(user_birthday)},
    {X + 613, K::pstr, 8, M(user_subdate)},
    {X + 622, K::byte, 0, M(user_screenwidth)},
    {X + 623, K::byte, 0, M(user_msg_area)},
    {X + 624, K::byte, 0, M(user_file_area)},
    {X + 625, K::byte, 0, M(user_language)},
    {X + 626, K::byte, 0, M(user_date_format)},
    {X + 627, K::pstr, 35, M(user_forward_to)},
    {X + 706, K::byte, 0, M(user_error_free)},
    {X + 707, K::byte, 0, M(sysop_next)},
    {X + 708, K::byte, 0, M(user_emsi_session)},
    {X + 709, K::pstr, 40, M(user_emsi_crtdef)},
    {X + 750, K::pstr, 40, M(user_emsi_protocols)},
    {X + 791, K::pstr, 40, M(user_emsi_capabilities)},
    {X + 832, K::pstr, 40, M(user_emsi_requests)},
    {X + 873, K::pstr, 40, M(user_emsi_software)},
    {X + 914, K::byte, 0, M(user_hold_attr1)},
    {X + 915, K::byte, 0, M(user_hold_attr2)},
    {X + 916, K::byte, 0, M(user_hold_len)},
};

// A layout of its own, not an extension of the basic one: past offset 276 the same members sit
// elsewhere and often in a wider field, such as user_uploads, a word at 377 there and a dword at
// 701 here. Baud and the time limit go both ways in this form, so neither ro nor wo is needed.
const std::vector<F> kFull = {
    {0, K::word, 0, M(baud)},
    {2, K::dword, 0, M(system_calls)},
    {6, K::pstr, 35, M(system_last_caller)},
    {170, K::pstr, 8, M(timelog_start_date)},
    {179, K::word, 0, M(timelog_busyperhour), 24},
    {227, K::word, 0, M(timelog_busyperday), 7},
    {241, K::pstr, 35, M(user_name)},
    {277, K::pstr, 25, M(user_location)},
    {303, K::pstr, 50, M(user_org)},
    {354, K::pstr, 50, M(user_address), 3},
    {507, K::pstr, 35, M(user_handle)},
    {543, K::pstr, 80, M(user_comment)},
    {624, K::dword, 0, M(user_pwd_crc)},
    {628, K::pstr, 15, M(user_dataphone)},
    {644, K::pstr, 15, M(user_homephone)},
    {660, K::pstr, 5, M(user_lasttime)},
    {666, K::pstr, 8, M(user_lastdate)},
    {675, K::byte, 0, M(user_attribute)},
    {676, K::byte, 0, M(user_attrib2)},
    {677, K::raw, 4, M(user_flags)},
    {681, K::dword, 0, M(user_net_credit)},
    {685, K::dword, 0, M(user_pending)},
    {689, K::word, 0, M(user_messages)},
    {691, K::word, 0, M(user_security)},
    {693, K::dword, 0, M(user_lastread)},
    {697, K::dword, 0, M(user_numcalls)},
    {701, K::dword, 0, M(user_uploads)},
    {705, K::dword, 0, M(user_downloads)},
    {709, K::dword, 0, M(user_upk)},
    {713, K::dword, 0, M(user_downk)},
    {717, K::dword, 0, M(user_todayk)},
    {721, K::word, 0, M(user_time_used)},
    {723, K::word, 0, M(user_screen_length)},
    {725, K::byte, 0, M(user_last_pwdchange)},
    {726, K::word, 0, M(user_group)},
    {728, K::raw, 200, M(user_combinedrecord)},
    {1128, K::pstr, 8, M(user_firstcall)},
    {1137, K::pstr, 8, M(user_birthday)},
    {1146, K::pstr, 8, M(user_subdate)},
    {1155, K::byte, 0, M(user_screenwidth)},
    {1156, K::byte, 0, M(user_language)},
    {1157, K::byte, 0, M(user_date_format)},
    {1158, K::pstr, 35, M(user_forward_to)},
    {1194, K::word, 0, M(user_msg_area)},
    {1196, K::word, 0, M(user_file_area)},
    {1198, K::byte, 0, M(user_protocol)},
    {1199, K::word, 0, M(user_file_group)},
    {1201, K::byte, 0, M(user_last_birthday_check)},
    {1202, K::byte, 0, M(user_sex)},
    {1203, K::dword, 0, M(user_xi_record)},
    {1207, K::word, 0, M(user_msg_group)},
    {1257, K::byte, 0, M(event_status)},
    {1258, K::pstr, 5, M(event_starttime)},
    {1264, K::byte, 0, M(event_errorlevel)},
    {1265, K::byte, 0, M(event_days)},
    {1266, K::byte, 0, M(event_force)},
    {1267, K::pstr, 8, M(event_last_run)},
    {1276, K::byte, 0, M(user_netmailentered)},
    {1277, K::byte, 0, M(user_echomailentered)},
    {1278, K::pstr, 5, M(user_logintime)},
    {1284, K::pstr, 8, M(user_logindate)},
    {1293, K::word, 0, M(user_timelimit)},
    {1295, K::dword, 0, M(user_loginsec)},
    {1299, K::word, 0, M(user_num)},
    {1301, K::word, 0, M(user_readthru)},
    {1303, K::word, 0, M(user_numpages)},
    {1305, K::word, 0, M(user_downlimit)},
    {1307, K::pstr, 5, M(user_timeofcreation)},
    {1313, K::dword, 0, M(user_logon_pwd_crc)},
    {1317, K::byte, 0, M(user_wantchat)},
    {1318, K::word, 0, M(user_deducted_time)},
    {1320, K::pstr, 8, M(user_menustack), 50},
    {1770, K::byte, 0, M(user_menustackpointer)},
    {1971, K::byte, 0, M(user_error_free)},
    {1972, K::byte, 0, M(sysop_next)},
    {1973, K::byte, 0, M(user_emsi_session)},
    {1974, K::pstr, 40, M(user_emsi_crtdef)},
    {2015, K::pstr, 40, M(user_emsi_protocols)},
    {2056, K::pstr, 40, M(user_emsi_capabilities)},
    {2097, K::pstr, 40, M(user_emsi_requests)},
    {2138, K::pstr, 40, M(user_emsi_software)},
    {2179, K::byte, 0, M(user_hold_attr1)},
    {2180, K::byte, 0, M(user_hold_attr2)},
    {2181, K::byte, 0, M(user_hold_len)},
    {2182, K::pstr, 77, M(user_reasonforchat)},
    {2264, K::pstr, 8, M(user_last_cost_menu)},
    {2273, K::word, 0, M(user_menu_cost)},
    {2276, K::byte, 0, M(user_rip)},
};

// Bytes one element takes in the file. A pstr counts its length byte too, so a maximum of 35
// occupies 36 bytes.
int width(const F &f) {
    switch (f.kind) {
    case K::byte: return 1;
    case K::word: return 2;
    case K::dword: return 4;
    case K::pstr: return f.len + 1;
    case K::raw: return f.len;
    }
    return 0;
}

// The part of an array member that belongs to element i, found by dividing the member's size by
// the count. This holds only while the count in the table equals the array's real length; a
// smaller count would give too large a stride and point at the wrong elements. With a count of 1
// it returns the member as it is.
Member element(const F &f, int i) {
    std::size_t size = f.m.size / static_cast<std::size_t>(f.count);
    return {f.m.offset + static_cast<std::size_t>(i) * size, size};
}

// Reads n bytes, at most 4, as a little-endian number, starting from the highest: bytes 34 12 give
// 0x12 and then 0x1234. There is no range check, so the caller must know that at + n lies inside
// the string.
uint32_t le(const std::string &b, int at, int n) {
    uint32_t v = 0;
    // The cast to uint8_t matters where char is signed: a byte such as 0x96 would otherwise be
    // sign-extended and overwrite the upper bits of v.
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[static_cast<std::size_t>(at + i)]);
    return v;
}

// The inverse of le(). Bits of v that do not fit in n bytes are dropped, and a small value fills
// the upper bytes with zero: 5 in two bytes is stored as 05 00.
void put_le(std::string &b, int at, int n, uint32_t v) {
    for (int i = 0; i < n; ++i, v >>= 8) b[static_cast<std::size_t>(at + i)] = static_cast<char>(v & 0xFF);
}

// A record of `size` bytes: random bytes everywhere, then every field of the tables given a
// value of its own: numbers that differ from field to field, strings of a length that fits
// and characters that are not NUL.
std::string make_record(std::size_t size, const std::vector<const std::vector<F> *> &tables, unsigned seed) {
    // Seeded by the caller, so a failing record can be produced again exactly.
    std::mt19937 rng(seed);
    std::string b(size, '\0');
    // The fill also covers the holes between fields and the unused ends of strings. With zeros
    // there, a build that cleared those bytes would go unnoticed.
    for (char &ch : b) ch = static_cast<char>(rng());
    // Numbers the elements across all the tables, so that neighbouring fields get different
    // lengths and letters. It advances for skipped elements too.
    int n = 0;
    for (auto *table : tables)
        for (const F &f : *table)
            for (int i = 0; i < f.count; ++i, ++n) {
                int at = f.offset + i * width(f);
                // A field cut off by the end of the record gets no value. In a 452-byte record the
                // word at 451 would need byte 452, so it keeps the random fill.
                if (at + width(f) > static_cast<int>(size)) continue;
                switch (f.kind) {
                case K::pstr: {
                    // Gives 1 up to the field's maximum. For n = 2 and a maximum of 35 the length
                    // is 1 + 14 % 35 = 15, and the text starts with 'D'. The rest of the field
                    // stays random, so a read that runs past the length is caught.
                    int len = 1 + (n * 7) % f.len;
                    b[static_cast<std::size_t>(at)] = static_cast<char>(len);
                    for (int j = 1; j <= len; ++j) b[static_cast<std::size_t>(at + j)] = static_cast<char>('A' + (n + j) % 26);
                    break;
                }
                case K::raw:
                    break;  // random bytes are as good as any
                default:
                    // Setting the lowest bit keeps the value nonzero in a field of any width, so a
                    // member that was left at zero cannot pass for one that was read.
                    put_le(b, at, width(f), static_cast<uint32_t>(rng()) | 1u);
                }
            }
    return b;
}

// Every readable field of the tables has its member filled from the record.
void expect_read(const std::string &b, const std::vector<F> &table) {
    for (const F &f : table) {
        if (!f.read) continue;
        for (int i = 0; i < f.count; ++i) {
            int at = f.offset + i * width(f);
            // The same cut-off as in make_record: a field that does not fit was given no value, so
            // there is nothing to compare.
            if (at + width(f) > static_cast<int>(b.size())) continue;
            Member m = element(f, i);
            const char *member = gh::dropfile::member_text(m);
            SCOPED_TRACE(::testing::Message() << "offset " << at);
            switch (f.kind) {
            case K::pstr: {
                // Through uint8_t first: a length byte of 128 or more could be negative as a char
                // and would become a huge size_t.
                std::size_t len = static_cast<uint8_t>(b[static_cast<std::size_t>(at)]);
                // The left side runs to the member's NUL, so this checks the terminator as well as
                // the text. It relies on make_record keeping NUL out of strings and lengths within
                // the field.
                EXPECT_EQ(std::string(member), b.substr(static_cast<std::size_t>(at + 1), len));
                break;
            }
            case K::raw:
                // An explicit length, because raw bytes may contain zeros and there is no
                // terminator to stop at.
                EXPECT_EQ(std::string(member, static_cast<std::size_t>(f.len)), b.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(f.len)));
                break;
            default: {
                // Unsigned and widened; a member narrower than its field takes the low bytes.
                uint32_t field = le(b, at, width(f));
                // Keeps as many low bits as the member has: a one-byte member gives 0xFF. Members
                // of four bytes or more are handled apart, since shifting a 32-bit 1 by 32 is
                // undefined.
                uint32_t mask = m.size >= 4 ? 0xFFFFFFFFu : (1u << (8 * m.size)) - 1;
                EXPECT_EQ(gh::dropfile::get_number(m), field & mask);
            }
            }
        }
    }
}

// Every written field of the tables is set in the members to a new value; the built record
// must hold exactly those values there and the old bytes everywhere else.
void expect_written(const std::string &before, const std::vector<const std::vector<F> *> &tables,
                    std::size_t built_size) {
    // substr takes what there is when the record read was shorter than the record built; the
    // resize then fills the missing end with zeros.
    std::string expected = before.substr(0, built_size);
    expected.resize(built_size, '\0');
    int n = 0;
    for (auto *table : tables)
        for (const F &f : *table) {
            // The bytes of a field that is not written stay in expected as they were read, so a
            // build that touched them would fail.
            if (!f.written) continue;
            for (int i = 0; i < f.count; ++i, ++n) {
                int at = f.offset + i * width(f);
                Member m = element(f, i);
                char *member = gh::dropfile::member_text(m);
                switch (f.kind) {
                case K::pstr: {
                    // At least one letter and at most the field's maximum. For n = 1 and a maximum
                    // of 35 that is 1 + 3 % 35 = 4 letters, "bbbb".
                    std::string text(static_cast<std::size_t>(1 + (n * 3) % f.len), static_cast<char>('a' + n % 26));
                    std::strcpy(member, text.c_str());
                    expected[static_cast<std::size_t>(at)] = static_cast<char>(text.size());
                    // Replaces just the letters in use. Whatever followed them in the field stays
                    // in expected, so the build must not pad or clear the remainder of a string
                    // field.
                    expected.replace(static_cast<std::size_t>(at + 1), text.size(), text);
                    break;
                }
                case K::raw:
                    for (int j = 0; j < f.len; ++j) member[j] = static_cast<char>(n + j);
                    expected.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(f.len), member, static_cast<std::size_t>(f.len));
                    break;
                default: {
                    // The product wraps in 32 bits. The odd factor keeps the values of
                    // neighbouring fields apart even when just their low byte is stored.
                    uint32_t v = 0x9E3779B1u * static_cast<uint32_t>(n + 1);
                    gh::dropfile::set_number(m, v);
                    // Expects what the member really holds, not v: a member narrower than v has
                    // already dropped its upper bits. put_le then drops what the field itself has
                    // no room for.
                    put_le(expected, at, width(f), gh::dropfile::get_number(m));
                }
                }
            }
        }
    // Built once, after all members are set, so a field that spills into its neighbour shows up as
    // a wrong byte there.
    std::string built = exitinfo_build();
    // Must stop here on a mismatch, since the loop below indexes built up to built_size. A failing
    // ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(built.size(), built_size);
    // Compared byte by byte so that the failure names offsets, which can be looked up in the
    // tables; two whole binary strings would be hard to read.
    for (std::size_t i = 0; i < built_size; ++i)
        if (built[i] != expected[i]) ADD_FAILURE() << "byte " << i << " is " << int(uint8_t(built[i])) << ", not " << int(uint8_t(expected[i]));
}

// gtest constructs a new fixture object for each test. Its members are built in the order declared
// and destroyed in reverse, so the temporary directory goes first at the end.
class Exitinfo : public ::testing::Test {
protected:
    DropfileRecord record;
    NoBbsEnvironment env;
    TempDir dir;
};

// One size of input with what reading it must set and what building it must give.
struct FormCase {
    // Length of the record handed to the reader.
    std::size_t size;
    int info_type;
    bool ra;
    std::vector<const std::vector<F> *> tables;
    // Length of the record built from it. The two differ when the input is short of its form or
    // runs past it: 452 bytes are written as 476, and 1600 as 1493.
    std::size_t written;
};

// Takes three of the four forms. The menu-stack form is left to its own test, because its bytes
// from 453 on do not follow kBasicTail.
TEST_F(Exitinfo, EveryMemberOfEachFormAtItsOffsetReadAndWrittenBack) {
    const FormCase forms[] = {
        {476, GH_INFO_EXITINFO, false, {&kBasic, &kBasicTail}, 476},
        {1493, GH_INFO_EXITINFO_EXT, true, {&kBasic, &kBasicTail, &kExtension}, 1493},
        {2363, GH_INFO_EXITINFO_RA2, true, {&kFull}, 2363},
    };
    unsigned seed = 1;
    for (const FormCase &form : forms) {
        SCOPED_TRACE(::testing::Message() << form.size << " bytes");
        // One per pass, so that values left in the members by the previous form cannot satisfy the
        // checks of this one.
        DropfileRecord fresh;
        std::string bytes = make_record(form.size, form.tables, seed++);
        gh_control.user_timelimit = 77;  // the basic record writes it without reading it
        ASSERT_TRUE(exitinfo_read_bytes(bytes));
        // The unary plus hands the macro a promoted copy, so that a small member is compared and
        // printed as a number rather than as a character.
        EXPECT_EQ(+gh_control.gh_info_type, form.info_type);
        EXPECT_EQ(+gh_control.gh_extended_info, TRUE);
        EXPECT_EQ(+gh_control.gh_ra_info, form.ra ? TRUE : FALSE);
        // The reads have to be checked before expect_written, which overwrites the same members.
        // That helper in turn counts on these bytes being the last record read, since the build
        // starts from them.
        for (auto *table : form.tables) expect_read(bytes, *table);
        expect_written(bytes, form.tables, form.written);
    }
}

// Goes through read and build with no change in between. The odd sizes are the point: 452 bytes
// end in the middle of the word at 451, whose low byte must survive while the rest counts as zero,
// and 1600 bytes are longer than their form.
TEST_F(Exitinfo, NothingChangedMeansEveryByteGoesBackAsItWas) {
    const FormCase forms[] = {
        {452, GH_INFO_EXITINFO, false, {&kBasic, &kBasicTail}, 476},
        {476, GH_INFO_EXITINFO, false, {&kBasic, &kBasicTail}, 476},
        {1600, GH_INFO_EXITINFO_EXT, true, {&kBasic, &kBasicTail, &kExtension}, 1493},
        {2363, GH_INFO_EXITINFO_RA2, true, {&kFull}, 2363},
    };
    unsigned seed = 100;
    for (const FormCase &form : forms) {
        SCOPED_TRACE(::testing::Message() << form.size << " bytes");
        DropfileRecord fresh;
        std::string bytes = make_record(form.size, form.tables, seed++);
        // These forms write the time limit without reading it, so the member is first given the
        // record's own word. Otherwise the build would put some other value at 435 and the
        // comparison would fail. The full record reads the field at 1293 and needs no help.
        if (form.info_type != GH_INFO_EXITINFO_RA2) gh_control.user_timelimit = static_cast<int16_t>(le(bytes, 435, 2));
        ASSERT_TRUE(exitinfo_read_bytes(bytes));
        std::string expected = bytes.substr(0, form.written);
        expected.resize(form.written, '\0');  // past a short file the record counts as zero
        EXPECT_EQ(exitinfo_build(), expected);
    }
}

// Layout from 453 on: chat flag, stack pointer, twenty 9-byte entries from 455 to 634, then the
// current menu at 635, which ends the record at 644. The record is made from kBasic alone because
// kBasicTail does not apply here.
TEST_F(Exitinfo, TheMenuStackForm) {
    std::string bytes = make_record(644, {&kBasic}, 7);
    bytes[453] = 1;  // wants chat
    bytes[454] = 3;  // three stacked menus, then the current one at 635
    // Stores a length byte and the text and leaves the rest of the entry random, so the length
    // alone tells where a name ends.
    auto name = [&](int at, const std::string &s) {
        bytes[static_cast<std::size_t>(at)] = static_cast<char>(s.size());
        bytes.replace(static_cast<std::size_t>(at + 1), s.size(), s);
    };
    name(455, "MAIN");
    name(464, "FILES");
    name(473, "MESSAGES");
    name(635, "DOORS");
    ASSERT_TRUE(exitinfo_read_bytes(bytes));
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_EXITINFO_MENU);
    EXPECT_EQ(+gh_control.gh_extended_info, TRUE);
    EXPECT_EQ(+gh_control.gh_ra_info, FALSE);
    expect_read(bytes, kBasic);
    EXPECT_EQ(+gh_control.user_wantchat, 1);
    EXPECT_EQ(+gh_control.user_menustackpointer, 3);
    EXPECT_STREQ(gh_control.user_menustack[0], "MAIN");
    EXPECT_STREQ(gh_control.user_menustack[2], "MESSAGES");
    // The current menu goes to the index given by the stack pointer. The record's own entry 3, at
    // 455 + 3 * 9 = 482, is random fill and must not end up here.
    EXPECT_STREQ(gh_control.user_menustack[3], "DOORS");

    // Written back: the stack as it now is, the rest as read.
    std::strcpy(gh_control.user_menustack[1], "BULLETIN");
    // With the pointer at 2, index 2 is the current menu: CHAT must be written at 635 and not into
    // the stacked entry at 473.
    gh_control.user_menustackpointer = 2;
    std::strcpy(gh_control.user_menustack[2], "CHAT");
    gh_control.user_wantchat = 0;
    std::string out = exitinfo_build();
    ASSERT_EQ(out.size(), 644u);
    EXPECT_EQ(out[453], 0);
    EXPECT_EQ(out[454], 2);
    // The literal is split because B is a hexadecimal digit: written in one piece, the escape
    // would go on into the name. The same holds for the C of CHAT below.
    EXPECT_EQ(out.substr(464, 9), std::string("\x08" "BULLETIN"));
    EXPECT_EQ(out.substr(635, 5), std::string("\x04" "CHAT"));
    // From 473 to the end a mere five bytes may differ, at 635 - 473 = 162. MESSAGES therefore
    // stays in entry 2 although the member now holds CHAT, and the last letter of DOORS stays
    // behind the shorter name.
    EXPECT_EQ(out.substr(473, 171), bytes.substr(473, 171).replace(162, 5, "\x04" "CHAT"));
}

// The member has 50 places but the record's stack has 20, so the pointer is limited to 20 in both
// directions.
TEST_F(Exitinfo, TheMenuStackHasRoomForTwenty) {
    std::string bytes(700, '\0');
    // As a signed char this byte would be negative and slip under an upper limit, so the test also
    // shows that the pointer is taken as unsigned.
    bytes[454] = static_cast<char>(200);
    bytes[635] = 3;
    bytes.replace(636, 3, "TOP");
    ASSERT_TRUE(exitinfo_read_bytes(bytes));
    EXPECT_EQ(+gh_control.user_menustackpointer, 20);
    // Slot 20 follows from the limited pointer. Using the raw 200 as an index would land far
    // outside the array of 50.
    EXPECT_STREQ(gh_control.user_menustack[20], "TOP");
    // A longer stack in the record is written as its first 20 and the 21st as the current.
    gh_control.user_menustackpointer = 45;
    std::strcpy(gh_control.user_menustack[20], "NOW");
    std::string out = exitinfo_build();
    EXPECT_EQ(out[454], 20);
    EXPECT_EQ(out.substr(635, 4), std::string("\x03" "NOW"));
}

TEST_F(Exitinfo, TheFormFollowsTheSizeForEverySizeUpTo2400) {
    std::mt19937 rng(42);
    for (std::size_t size = 0; size <= 2400; ++size) {
        SCOPED_TRACE(size);
        DropfileRecord fresh;
        std::string bytes(size, '\0');
        for (char &ch : bytes) ch = static_cast<char>(rng());  // length bytes past their fields too
        // Checked from the largest size down, so the first match decides. Any size from 477 to
        // 1492 is the menu-stack form, even 500, which is shorter than the 644 bytes written for
        // it. Below 452 the type stays as the fresh record left it.
        int type = size >= 2363 ? GH_INFO_EXITINFO_RA2
                   : size >= 1493 ? GH_INFO_EXITINFO_EXT
                   : size > 476   ? GH_INFO_EXITINFO_MENU
                   : size >= 452  ? GH_INFO_EXITINFO
                                  : GH_INFO_DORINFO;
        std::size_t written = size >= 2363 ? 2363 : size >= 1493 ? 1493 : size > 476 ? 644 : size >= 452 ? 476 : 0;
        EXPECT_EQ(exitinfo_read_bytes(bytes), size >= 452);
        EXPECT_EQ(+gh_control.gh_info_type, type);
        EXPECT_EQ(+gh_control.gh_extended_info, size >= 452 ? TRUE : FALSE);
        EXPECT_EQ(+gh_control.gh_ra_info, size >= 1493 ? TRUE : FALSE);
        // strnlen returns the full size when it finds no NUL, so being less than the size proves
        // that the text is terminated inside its array, whatever the random length byte said.
        EXPECT_LT(::strnlen(gh_control.user_name, sizeof gh_control.user_name), sizeof gh_control.user_name);
        EXPECT_LT(::strnlen(gh_control.user_comment, sizeof gh_control.user_comment), sizeof gh_control.user_comment);
        // Slot 20 is the highest index the limited stack pointer can reach. The 9 is eight
        // characters and the NUL.
        EXPECT_LT(::strnlen(gh_control.user_menustack[20], 9), 9u);
        EXPECT_LT(::strnlen(gh_control.user_reasonforchat, sizeof gh_control.user_reasonforchat),
                  sizeof gh_control.user_reasonforchat);
        // Also for records too short to be read: those leave nothing to build, and the result is
        // empty.
        EXPECT_EQ(exitinfo_build().size(), written);
    }
}

// A length above the field's maximum makes the text empty; it is not cut to fit. Lengths 35 and 36
// test both sides of that limit.
TEST_F(Exitinfo, LengthPrefixedStrings) {
    struct Case {
        std::size_t size;
        int name_at;
        uint8_t length;
        const char *name;
    } cases[] = {
        {2363, 241, 40, ""},  // the field holds 35: a longer length gives nothing
        {2363, 241, 36, ""},
        {2363, 241, 35, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI"},
        {476, 241, 10, "ABCDEFGHIJ"},
        {476, 241, 255, ""},
        {476, 241, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes, length " << int(c.length));
        DropfileRecord fresh;
        std::string bytes(c.size, '\0');
        bytes[static_cast<std::size_t>(c.name_at)] = static_cast<char>(c.length);
        // Forty letters, more than the field's 35, so that a reader which shortened an excessive
        // length or ignored it would return visible text instead of an empty string.
        for (int i = 0; i < 40; ++i) bytes[static_cast<std::size_t>(c.name_at + 1 + i)] = static_cast<char>('A' + i % 26);
        ASSERT_TRUE(exitinfo_read_bytes(bytes));
        EXPECT_STREQ(gh_control.user_name, c.name);
    }
    // Written at most at the field's maximum: the basic record's phones hold 12 of the 15.
    DropfileRecord fresh;
    ASSERT_TRUE(exitinfo_read_bytes(std::string(476, '\0')));
    // Fifteen characters fit the member because the full record stores phones of that length. The
    // basic field has to cut them to 12 and write 12 as the length.
    std::strcpy(gh_control.user_dataphone, "123456789012345");
    std::string out = exitinfo_build();
    EXPECT_EQ(out.substr(319, 13), std::string("\x0c" "123456789012"));
}

// The bits the cases pin down: 0x08 of the first byte is ANSI, 0x04 is page pausing, and 0x02 of
// the second byte is AVATAR. 0x0E also has 0x02 set, but in the first byte, where it must not turn
// AVATAR on; 0xFD has all bits but that one.
TEST_F(Exitinfo, AttributesGiveAnsiAvatarAndPagePausing) {
    struct Case {
        uint8_t attribute, attrib2;
        char ansi, avatar, pausing;
    } cases[] = {{0x0E, 0x00, TRUE, FALSE, TRUE}, {0x00, 0x02, FALSE, TRUE, FALSE}, {0x04, 0x00, FALSE, FALSE, TRUE},
                 {0x08, 0xFD, TRUE, FALSE, FALSE}};
    for (const Case &c : cases) {
        for (std::size_t size : {476u, 644u, 1493u, 2363u}) {
            SCOPED_TRACE(::testing::Message() << size << " bytes, attribute " << int(c.attribute));
            DropfileRecord fresh;
            // Starts from the opposite of the expected value, so the read has to clear the flag as
            // well as set it.
            gh_control.user_ansi = TRUE - c.ansi;
            std::string bytes(size, '\0');
            // The full record keeps the two bytes side by side at 675 and 676; the other three
            // forms have them at 360 and 392.
            bytes[size == 2363 ? 675 : 360] = static_cast<char>(c.attribute);
            bytes[size == 2363 ? 676 : 392] = static_cast<char>(c.attrib2);
            ASSERT_TRUE(exitinfo_read_bytes(bytes));
            EXPECT_EQ(+gh_control.user_ansi, c.ansi);
            EXPECT_EQ(+gh_control.user_avatar, c.avatar);
            EXPECT_EQ(+gh_control.gh_page_pausing, c.pausing);
        }
    }
}

TEST_F(Exitinfo, ATooShortRecordReadsNothingButStillSetsPagePausing) {
    gh_control.user_attribute = 0;  // as the drop file left it
    gh_control.user_ansi = TRUE;
    std::strcpy(gh_control.user_name, "From Drop File");
    // One byte below the smallest record. The fill would make the name eight control characters if
    // it were read after all.
    std::string bytes(451, '\x08');
    EXPECT_FALSE(exitinfo_read_bytes(bytes));
    EXPECT_EQ(+gh_control.gh_extended_info, FALSE);
    // Recomputed from the member user_attribute, which has no 0x04 bit, even though the read
    // failed. ANSI is not: the same attribute of 0 would have turned it off, yet it stays TRUE
    // below.
    EXPECT_EQ(+gh_control.gh_page_pausing, FALSE);
    EXPECT_EQ(+gh_control.user_ansi, TRUE);
    EXPECT_STREQ(gh_control.user_name, "From Drop File");
    EXPECT_EQ(exitinfo_build(), "");
}

// ---- Real records ----

TEST_F(Exitinfo, SynchronetRecordBesideItsDorinfoFile) {
    // Synchronet writes 903 bytes (QuickBBS layout) beside DORINFO1.DEF: the menu-stack form.
    dir.write("DORINFO1.DEF", dropfile_fixture("synchronet-DORINFO1.DEF"));
    std::string original = dropfile_fixture("synchronet-EXITINFO.BBS");
    // Places the record between 477 and 1492 and leaves 903 - 644 = 259 bytes at the end that the
    // form does not cover.
    ASSERT_EQ(original.size(), 903u);
    dir.write("EXITINFO.BBS", original);
    set_info_path(dir.str());
    // Has to come before load_exitinfo, which uses the drop file's type and the place where it was
    // found.
    ASSERT_TRUE(read_dropfile());
    load_exitinfo();
    auto &c = gh_control;
    EXPECT_EQ(+c.gh_info_type, GH_INFO_EXITINFO_MENU);
    EXPECT_EQ(+c.gh_extended_info, TRUE);
    EXPECT_EQ(+c.gh_ra_info, FALSE);
    EXPECT_EQ(+c.baud, 38400u);
    EXPECT_EQ(+c.system_calls, 12345);
    EXPECT_STREQ(c.user_name, "John Smith");
    EXPECT_STREQ(c.user_location, "Springfield, IL");  // the record's case replaces the drop file's
    EXPECT_STREQ(c.user_password, "");
    EXPECT_STREQ(c.user_dataphone, "217-555-0142");
    EXPECT_STREQ(c.user_homephone, "217-555-0142");
    EXPECT_STREQ(c.user_lasttime, "21:05");
    EXPECT_STREQ(c.user_lastdate, "03/14/24");
    EXPECT_EQ(+c.user_attribute, 0x0E);
    EXPECT_EQ(+c.user_flags[0], 1);
    EXPECT_EQ(+c.user_messages, 5);
    EXPECT_EQ(+c.user_security, 30);
    EXPECT_EQ(+c.user_uploads, 3u);
    EXPECT_EQ(+c.user_downloads, 12u);
    EXPECT_EQ(+c.user_upk, 250u);
    EXPECT_EQ(+c.user_downk, 1480u);
    EXPECT_EQ(+c.user_screen_length, 24);
    EXPECT_STREQ(c.user_logintime, "14:30");
    EXPECT_STREQ(c.user_logindate, "06/15/24");
    EXPECT_EQ(+c.user_timelimit, 45);  // the record's 60 is per call from the config: not read
    EXPECT_EQ(+c.user_num, 17);
    EXPECT_EQ(+c.user_ansi, TRUE);
    EXPECT_EQ(+c.user_avatar, FALSE);
    EXPECT_EQ(+c.gh_page_pausing, TRUE);
    EXPECT_EQ(+c.user_menustackpointer, 0);

    // The session end writes the record back, and not DORINFO1.DEF: only the time limit
    // changed (it is written from the member), and the bytes past 644 stay.
    std::string dorinfo_before = dir.read("DORINFO1.DEF");
    write_dropfile();
    std::string after = dir.read("EXITINFO.BBS");
    std::string expected = original;
    // The limit of 45 fits in the low byte of the word, so the high byte at 436 becomes zero.
    expected[435] = 45;
    expected[436] = 0;
    // Compares all 903 bytes, so a write that shortened the file to its 644-byte form would fail.
    EXPECT_EQ(after, expected);
    EXPECT_EQ(dir.read("DORINFO1.DEF"), dorinfo_before);
}

TEST_F(Exitinfo, RemoteAccessFullRecord) {
    std::string original = dropfile_fixture("ra2-doc-EXITINFO.BBS");
    ASSERT_TRUE(exitinfo_read_bytes(original));
    auto &c = gh_control;
    EXPECT_EQ(+c.gh_info_type, GH_INFO_EXITINFO_RA2);
    EXPECT_EQ(+c.gh_ra_info, TRUE);
    EXPECT_EQ(+c.baud, 38400u);
    EXPECT_EQ(+c.system_calls, 12345);
    EXPECT_STREQ(c.system_last_caller, "Mary Jones");
    EXPECT_STREQ(c.timelog_start_date, "06-15-24");
    EXPECT_STREQ(c.user_name, "John Smith");
    EXPECT_STREQ(c.user_location, "Springfield, IL");
    EXPECT_STREQ(c.user_handle, "Smitty");
    EXPECT_STREQ(c.user_dataphone, "217-555-0142");
    EXPECT_STREQ(c.user_lasttime, "21:05");
    EXPECT_STREQ(c.user_lastdate, "03-14-24");
    EXPECT_EQ(+c.user_attribute, 0x0E);
    EXPECT_EQ(+c.user_security, 30);
    EXPECT_EQ(+c.user_numcalls, 42u);
    EXPECT_EQ(+c.user_screen_length, 24);
    EXPECT_EQ(+c.user_group, 1);
    EXPECT_STREQ(c.user_firstcall, "01-02-23");
    EXPECT_STREQ(c.user_birthday, "07-04-70");
    EXPECT_EQ(+c.user_screenwidth, 80);
    EXPECT_EQ(+c.user_date_format, 2);
    EXPECT_EQ(+c.user_msg_area, 1);
    EXPECT_EQ(+c.user_protocol, 'Z');
    EXPECT_EQ(+c.event_status, 2);
    EXPECT_STREQ(c.event_starttime, "00:00");
    EXPECT_STREQ(c.user_logintime, "14:30");
    // Taken from the record, at 1293: unlike the basic forms, this one reads the time limit.
    EXPECT_EQ(+c.user_timelimit, 60);
    // Seconds since midnight for the login time above: 14 * 3600 + 30 * 60 = 52200.
    EXPECT_EQ(+c.user_loginsec, 52200);
    EXPECT_EQ(+c.user_num, 16);
    EXPECT_STREQ(c.user_timeofcreation, "14:30");
    EXPECT_EQ(+c.user_error_free, 1);
    EXPECT_EQ(+c.user_rip, 0);
    EXPECT_EQ(+c.user_ansi, TRUE);
    EXPECT_EQ(+c.user_avatar, FALSE);
    // All fields are mapped both ways in this form, so with nothing changed the whole file must
    // come back without setting up any member first.
    EXPECT_EQ(exitinfo_build(), original);
}

// ---- Lookup and write-back on disk ----

TEST_F(Exitinfo, LookedForWhereTheDropFileWasFound) {
    dir.write("DOOR.SYS", dropfile_fixture("synchronet-DOOR.SYS"));
    dir.write("exitinfo.bbs", std::string(476, '\0'));  // any case on disk
    set_info_path(dir.str());
    ASSERT_TRUE(read_dropfile());
    load_exitinfo();
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_EXITINFO);

    // With the drop file named by the door, the current directory.
    TempDir cwd_dir;
    // Declared after the directory it enters, so it is destroyed before that directory is.
    ScopedCwd cwd(cwd_dir.path());
    // A different size from the record in the other directory, so the resulting type tells which
    // of the two files was read.
    cwd_dir.write("EXITINFO.BBS", std::string(2363, '\0'));
    set_info_path(dir.str() + "/DOOR.SYS");
    ASSERT_TRUE(read_dropfile());
    // An empty path stands for the current directory; the directory part of the name given by the
    // door is not used for the record.
    EXPECT_EQ(exitpath, "");
    load_exitinfo();
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_EXITINFO_RA2);
}

TEST_F(Exitinfo, NotLookedForInALocalSessionAfterACustomFileOrWhenDisabled) {
    TempDir cwd_dir;
    ScopedCwd cwd(cwd_dir.path());
    // A readable record is in place, so in the cases below it is the lookup rule and not a missing
    // file that keeps it from being loaded.
    cwd_dir.write("EXITINFO.BBS", std::string(476, '\0'));
    for (int type : {GH_INFO_LOCAL, GH_INFO_CUSTOM}) {
        gh_control.gh_info_type = static_cast<char>(type);
        load_exitinfo();
        EXPECT_EQ(+gh_control.gh_info_type, type);
        EXPECT_EQ(+gh_control.gh_extended_info, FALSE);
    }
    gh_control.gh_info_type = GH_INFO_DORINFO;
    gh_control.gh_disable = GH_DISABLE_DROPFILE;
    load_exitinfo();
    EXPECT_EQ(+gh_control.gh_extended_info, FALSE);
    // The same file is now accepted, which shows that the refusals above came from the type and
    // the flag.
    gh_control.gh_disable = 0;
    load_exitinfo();
    EXPECT_EQ(+gh_control.gh_extended_info, TRUE);
}

TEST_F(Exitinfo, AMissingFileChangesNothing) {
    TempDir cwd_dir;
    ScopedCwd cwd(cwd_dir.path());
    gh_control.gh_info_type = GH_INFO_DOORSYS;
    // Left over from an earlier record, so to speak: load_exitinfo has to clear it even when it
    // finds no file, or the session end would take the record path.
    gh_control.gh_extended_info = TRUE;
    gh_control.user_attribute = 0;  // page pausing would turn off if the file were opened
    load_exitinfo();
    EXPECT_EQ(+gh_control.gh_extended_info, FALSE);
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DOORSYS);
    EXPECT_EQ(+gh_control.gh_page_pausing, TRUE);
}

// Each limit is tried from both sides through the file on disk. The empty file comes last, after a
// pass that set gh_extended_info, so the flag must be cleared and not just left alone.
TEST_F(Exitinfo, OnDiskTheSizesDecideTheForm) {
    struct Case {
        std::size_t size;
        int info_type;
        bool extended;
    } cases[] = {{451, GH_INFO_DOORSYS, false},         {452, GH_INFO_EXITINFO, true},
                 {476, GH_INFO_EXITINFO, true},         {477, GH_INFO_EXITINFO_MENU, true},
                 {1492, GH_INFO_EXITINFO_MENU, true},   {1493, GH_INFO_EXITINFO_EXT, true},
                 {2362, GH_INFO_EXITINFO_EXT, true},    {2363, GH_INFO_EXITINFO_RA2, true},
                 {5000, GH_INFO_EXITINFO_RA2, true},    {0, GH_INFO_DOORSYS, false}};
    TempDir cwd_dir;
    ScopedCwd cwd(cwd_dir.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        cwd_dir.write("EXITINFO.BBS", std::string(c.size, '\x01'));
        // Set again in each pass, because the previous one may have replaced it and a rejected
        // file must leave exactly this type.
        gh_control.gh_info_type = GH_INFO_DOORSYS;
        load_exitinfo();
        EXPECT_EQ(+gh_control.gh_info_type, c.info_type);
        EXPECT_EQ(+gh_control.gh_extended_info, c.extended ? TRUE : FALSE);
    }
}

TEST_F(Exitinfo, WriteBackUpdatesFromOffsetZeroAndKeepsTheTail) {
    TempDir cwd_dir;
    ScopedCwd cwd(cwd_dir.path());
    // 37 bytes longer than the form, and random, so a change in the tail cannot hide.
    std::string original = make_record(2400, {&kFull}, 9);
    cwd_dir.write("EXITINFO.BBS", original);
    gh_control.gh_info_type = GH_INFO_CHAIN;
    load_exitinfo();
    ASSERT_EQ(+gh_control.gh_info_type, GH_INFO_EXITINFO_RA2);
    gh_control.user_timelimit = 5;
    EXPECT_TRUE(write_exitinfo());
    std::string after = cwd_dir.read("EXITINFO.BBS");
    std::string expected = original;
    // The one difference allowed is the word at 1293, now 05 00.
    put_le(expected, 1293, 2, 5);
    EXPECT_EQ(after, expected);
}

TEST_F(Exitinfo, WriteBackNeedsTheRecordStillThereAndARecordRead) {
    TempDir cwd_dir;
    ScopedCwd cwd(cwd_dir.path());
    cwd_dir.write("EXITINFO.BBS", std::string(476, '\0'));
    gh_control.gh_info_type = GH_INFO_DOORSYS;
    load_exitinfo();
    ASSERT_EQ(+gh_control.gh_extended_info, TRUE);
    // Removed between reading and writing: the write-back updates an existing record and must not
    // create a new one.
    std::filesystem::remove(cwd_dir.path() / "EXITINFO.BBS");
    EXPECT_FALSE(write_exitinfo());
    EXPECT_FALSE(std::filesystem::exists(cwd_dir.path() / "EXITINFO.BBS"));

    cwd_dir.write("EXITINFO.BBS", std::string(476, '\0'));
    gh_control.gh_info_type = GH_INFO_DOORSYS;
    load_exitinfo();
    // With the flag off, write_dropfile must leave the record alone, although one has been loaded
    // and its file exists. The changed security level would show at 373 if it were written.
    gh_control.gh_extended_info = FALSE;
    gh_control.user_security = 99;
    write_dropfile();
    EXPECT_EQ(cwd_dir.read("EXITINFO.BBS"), std::string(476, '\0'));
}

TEST_F(Exitinfo, WithARecordTheTextDropFileIsNotWrittenBack) {
    std::string door_sys = dropfile_fixture("synchronet-DOOR.SYS");
    dir.write("DOOR.SYS", door_sys);
    dir.write("EXITINFO.BBS", std::string(1493, '\0'));
    set_info_path(dir.str());
    ASSERT_TRUE(read_dropfile());
    load_exitinfo();
    ASSERT_EQ(+gh_control.gh_info_type, GH_INFO_EXITINFO_EXT);
    // Two different bytes, so that a swapped byte order would be noticed: the record must hold 34
    // 12 at 373.
    gh_control.user_security = 0x1234;
    write_dropfile();
    EXPECT_EQ(dir.read("DOOR.SYS"), door_sys);
    std::string record = dir.read("EXITINFO.BBS");
    ASSERT_EQ(record.size(), 1493u);
    EXPECT_EQ(le(record, 373, 2), 0x1234u);
}

}  // namespace
