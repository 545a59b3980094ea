// test_tour_dropfiles.cpp: the Tourguide door started from each form of drop file that names
// a local port, one visit per form: the caller's name and location on the sysop's status
// line, the minutes left in the menu prompt, the ANSI or plain display files and closing by
// the caller's setting, and after `q` the drop file as the door leaves it: written back with
// the session's time where the form is written back, untouched where it is not.
//
// The drop files are the real fixtures of tests/fixtures/dropfiles made local by editing only
// the lines that name the port and speed (and, for CALLINFO.BBS, the connection line); the
// forms without a fixture are written by hand after the form's line table. A local call has
// no caller's line: the one pty of PtySetup::local is the sysop's screen and keyboard, and
// what the caller sees is what that screen shows.
//
// Every visit takes two minutes away with the sysop's less-time key before quitting, so the
// minutes the write-back puts in the file are the session's and not the ones read.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "test_tour_fixture.h"

namespace gh::test {
namespace {

using namespace std::chrono_literals;

// ---- Files as lines and bytes ----

std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The CR LF lines of a drop file, without their line ends; a last line without one counts.
std::vector<std::string> crlf_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string crlf_joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) text += line + "\r\n";
    return text;
}

// Line n (1-based) of a drop file and what it says instead.
struct LineEdit {
    int line;
    std::string text;
};

// Bytes at an offset of a binary file and what they become.
struct BytePatch {
    std::size_t offset;
    std::string bytes;
};

std::string with_lines(const std::string &text, const std::vector<LineEdit> &edits,
                       std::optional<std::size_t> line_count = std::nullopt) {
    std::vector<std::string> lines = crlf_lines(text);
    for (const LineEdit &e : edits) {
        EXPECT_LE(static_cast<std::size_t>(e.line), lines.size()) << "line " << e.line;
        if (static_cast<std::size_t>(e.line) <= lines.size()) lines[e.line - 1] = e.text;
    }
    if (line_count) lines.resize(*line_count);
    return crlf_joined(lines);
}

std::string with_bytes(std::string bytes, const std::vector<BytePatch> &patches) {
    for (const BytePatch &p : patches) {
        EXPECT_LE(p.offset + p.bytes.size(), bytes.size()) << "offset " << p.offset;
        if (p.offset + p.bytes.size() <= bytes.size()) bytes.replace(p.offset, p.bytes.size(), p.bytes);
    }
    return bytes;
}

// Where two binary files differ (at most a dozen offsets), or "" when they are the same.
std::string byte_differences(const std::string &got, const std::string &want) {
    std::string out;
    if (got.size() != want.size())
        out += "size " + std::to_string(got.size()) + " not " + std::to_string(want.size()) + "; ";
    int shown = 0;
    for (std::size_t i = 0; i < got.size() && i < want.size() && shown < 12; ++i) {
        if (got[i] == want[i]) continue;
        char text[48];
        std::snprintf(text, sizeof text, "@%zu: %02X not %02X; ", i,
                      static_cast<unsigned char>(got[i]), static_cast<unsigned char>(want[i]));
        out += text;
        ++shown;
    }
    return out;
}

// ---- The forms ----

// One file the BBS leaves in the door's directory, and what it holds after the visit.
struct DropFile {
    std::string name{};                   // as the door looks for it
    std::string fixture{};                // tests/fixtures/dropfiles/<fixture>; empty: `text`
    std::string text{};                   // a file written by hand
    std::vector<LineEdit> made_local{};   // the fixture's lines that make the call local
    std::vector<BytePatch> patched{};     // or bytes of a binary fixture changed for the case
    bool binary = false;
    // After `q`: the lines (or bytes) the write-back changes; every other line stays as it
    // was, byte for byte. Nothing listed: the file is not written back at all.
    std::vector<LineEdit> written{};
    std::optional<std::size_t> lines_written{};  // when the write-back drops lines past these
    std::vector<BytePatch> written_bytes{};
};

struct Form {
    const char *label = "";
    std::vector<DropFile> files{};
    std::string config{};  // TOUR.CFG
    std::string name{};    // the caller on the status line: "<name> of <location> at 0 BPS"
    std::string location{};
    int minutes = 0;    // minutes left, from the drop file
    bool ansi = false;  // the caller's terminal shows ANSI
};

std::string form_name(const testing::TestParamInfo<Form> &info) { return info.param.label; }
void PrintTo(const Form &form, std::ostream *out) { *out << form.label; }

// The DORINFO1.DEF of the fixture with its port line on COM0 (line 5 keeps its 38400: the
// form gives speed 0 to a local port whatever that line says).
DropFile local_dorinfo() {
    return {.name = "DORINFO1.DEF",
            .fixture = "synchronet-DORINFO1.DEF",
            .made_local = {{4, "COM0"}}};
}

std::vector<Form> forms() {
    // The minutes after the sysop's two: 45 - 2 = 43, 1440 - 2 = 1438, and in seconds.
    return {
        {.label = "Dorinfo",
         .files = {local_dorinfo()},
         .name = "John Smith",
         .location = "Springfield, Il",  // the line in name case
         .minutes = 45,
         .ansi = true},
        {.label = "ChainTxt",
         .files = {{.name = "CHAIN.TXT",
                    .fixture = "synchronet-CHAIN.TXT",
                    // Line 15 the remote flag, 20 the speed ("KB" is the local keyboard), 21
                    // the port (0: none).
                    .made_local = {{15, "0"}, {20, "KB"}, {21, "0"}},
                    // Lines 2 and 3 come back in name case; line 16 the seconds left.
                    .written = {{2, "Smitty"}, {3, "John Smith"}, {16, "    2580.00"}}}},
         .name = "John Smith",
         .location = "",  // the form carries no location
         .minutes = 45,   // 2700 seconds
         .ansi = true},
        {.label = "SfdoorsDat",
         .files = {{.name = "SFDOORS.DAT",
                    .fixture = "synchronet-SFDOORS.DAT",
                    // Line 5 the speed, 6 the port (0: none). Line 20, a kept line, keeps the
                    // rate the BBS wrote.
                    .made_local = {{5, "0"}, {6, "0"}},
                    // Lines 3 and 32 come back in name case; line 7 the minutes left.
                    .written = {{3, "Secret"}, {7, "43"}, {32, "Springfield, Il"}}}},
         .name = "John Smith",
         .location = "Springfield, Il",
         .minutes = 45,
         .ansi = true},
        {.label = "DoorSysLong",
         .files = {{.name = "DOOR.SYS",
                    .fixture = "synchronet-DOOR.SYS",
                    // Line 1 the port, lines 2 and 5 the speeds.
                    .made_local = {{1, "COM0:"}, {2, "0"}, {5, "0"}},
                    // The name and the alias come back in upper case; lines 18 and 19 the
                    // seconds and minutes left.
                    .written = {{10, "JOHN SMITH"}, {18, "2580"}, {19, "43"}, {36, "SMITTY"}}}},
         .name = "John Smith",
         .location = "Springfield, IL",  // the location keeps its case in this form
         .minutes = 45,
         .ansi = true},
        {.label = "DoorSysLong31Lines",
         // A real capture of a local call as it stands (COM0:, speed 0, line 5 N): 31 lines,
         // then two empty lines and three comments.
         .files = {{.name = "DOOR.SYS",
                    .fixture = "real-edandd-short31-DOOR.SYS",
                    // Only lines 1-31 go back; the phone numbers keep 12 characters.
                    .written = {{10, "JOHN STEPHENSON"},
                                {12, "(613)542-884"},
                                {13, "(613)542-884"},
                                {18, "86280"},
                                {19, "1438"}},
                    .lines_written = 31}},
         .name = "John Stephenson",
         .location = "Kingston, Ont",
         .minutes = 1440,
         .ansi = true},
        {.label = "DoorSysShort",
         // The five-line form by its table: name, port (0: local), speed, minutes, M for a
         // plain terminal.
         .files = {{.name = "DOOR.SYS",
                    .text = "GRACE HOPPER\r\n0\r\n0\r\n50\r\nM\r\n",
                    // The name in name case, the local port as -1, the minutes left.
                    .written = {{1, "Grace Hopper"}, {2, "-1"}, {4, "48"}}}},
         .name = "Grace Hopper",
         .location = "",
         .minutes = 50,
         .ansi = false},
        {.label = "CallinfoBbs",
         .files = {{.name = "CALLINFO.BBS",
                    .fixture = "synchronet-CALLINFO.BBS",
                    // Line 2 the speed code (5 local), 28 the connection, 29 the port, 31 the
                    // speed: this form gives the speed as written even for COM0.
                    .made_local = {{2, "5"}, {28, "LOCAL"}, {29, "COM0"}, {31, "0"}}}},
         .name = "John Smith",
         .location = "Springfield, Il",
         .minutes = 45,
         .ansi = true},
        {.label = "ExitinfoBesideDorinfo",
         // The record's values win over the DORINFO1.DEF's: its location keeps its case and
         // its attribute byte (0x0E, here with the ANSI bit 0x08 cleared) makes a plain
         // caller of the DORINFO's ANSI one. Its minutes are not read (offset 435 is written
         // only), so the DORINFO's 45 stand. The record carries the speed too (offset 0):
         // 38400 there would make the call remote again, so the local variant has 0.
         .files = {local_dorinfo(),
                   {.name = "EXITINFO.BBS",
                    .fixture = "synchronet-EXITINFO.BBS",
                    .patched = {{0, std::string("\x00\x00", 2)}, {360, std::string("\x06", 1)}},
                    .binary = true,
                    // 903 bytes, read as the 644-byte form and written back from offset 0, the
                    // rest kept: time used (offset 387) 0 + 2 and minutes left (435) 43.
                    .written_bytes = {{387, std::string("\x02\x00", 2)},
                                      {435, std::string("\x2B\x00", 2)}}}},
         .name = "John Smith",
         .location = "Springfield, IL",
         .minutes = 45,
         .ansi = false},
        {.label = "CustomDropFile",
         .files = {{.name = "GUEST.INF",
                    .text = "ALAN\r\nTURING\r\nWILMSLOW, CHESHIRE\r\n0\r\n1:15\r\nN\r\n"}},
         .config = "CustomFileName GUEST.INF\r\n"
                   "CustomFileLine UserFirstName\r\n"
                   "CustomFileLine UserLastName\r\n"
                   "CustomFileLine City\r\n"
                   "CustomFileLine ComPort\r\n"      // 0: port -1, a local call
                   "CustomFileLine MinutesLeft\r\n"  // 1:15, an hour and a quarter
                   "CustomFileLine ANSI\r\n",
         .name = "Alan Turing",
         .location = "Wilmslow, Cheshire",
         .minutes = 75,
         .ansi = false},
    };
}

// What the BBS left, and what the file is to hold after the visit.
struct Prepared {
    std::string before;
    std::string after;
};

Prepared prepare(const DropFile &f) {
    std::string bytes = f.fixture.empty() ? f.text : read_file(fixture_path("dropfiles/" + f.fixture));
    EXPECT_FALSE(bytes.empty()) << f.name;
    Prepared p;
    if (f.binary) {
        p.before = with_bytes(bytes, f.patched);
        p.after = with_bytes(p.before, f.written_bytes);
    } else {
        p.before = f.made_local.empty() ? bytes : with_lines(bytes, f.made_local);
        p.after = f.written.empty() && !f.lines_written
                      ? p.before
                      : with_lines(p.before, f.written, f.lines_written);
    }
    return p;
}

class TourDropFiles : public TourDoor, public testing::WithParamInterface<Form> {
protected:
    // The door's menu and prompt as an ANSI caller sees them (TOURMAIN.ANS: a bright blue
    // double frame, the title in bright white; the prompt in bright red) or a plain one
    // (TOURMAIN.ASC, and no colour at all: a plain terminal is sent none, so the local screen
    // keeps grey on black).
    void expect_menu(bool ansi) {
        if (ansi) {
            EXPECT_EQ(screen().cell(0, 0).text, "╔");
            EXPECT_EQ(attr(0, 0), 0x09);
            EXPECT_EQ(attr(1, 14), 0x0F);
            EXPECT_EQ(attr(17, 0), 0x0C);
        } else {
            EXPECT_EQ(row(0), "+" + std::string(77, '=') + "+");
            EXPECT_EQ(attr(0, 0), 0x07);
            EXPECT_EQ(attr(1, 14), 0x07);
            EXPECT_EQ(attr(17, 0), 0x07);
        }
        EXPECT_EQ(text_at(1, 14, 17), "T O U R G U I D E");
    }
};

TEST_P(TourDropFiles, VisitShowsTheCallerAndLeavesTheDropFileForTheBbs) {
    const Form &form = GetParam();
    std::vector<Prepared> files;
    for (const DropFile &f : form.files) {
        files.push_back(prepare(f));
        write(f.name, files.back().before);
    }
    auto &s = start(form.config);

    // The sysop's status line: the caller, and a local call at 0 BPS.
    const std::string caller = form.name + " of " + form.location + " at 0 BPS";
    ASSERT_TRUE(s.wait_for_text(Term::sysop, caller, kDefaultWait, kStatusRow24));
    EXPECT_EQ(row(kStatusRow24).rfind(caller, 0), 0u) << row(kStatusRow24);
    ASSERT_TRUE(pass_welcome());

    // The menu: the right form of the menu file, the minutes left in the prompt.
    const std::string minutes = std::to_string(form.minutes) + " mins";
    EXPECT_EQ(row(17), "(" + minutes + ") Your Command:") << s.dump();
    expect_menu(form.ansi);
    EXPECT_EQ(row(kStatusRow25).substr(23, minutes.size()), minutes);
    EXPECT_EQ(row(kStatusRow25).find("[ANSI]") != std::string::npos, form.ansi) << row(kStatusRow25);

    // The sysop takes two minutes away, then the caller leaves.
    s.press(Term::sysop, Key::down);
    s.press(Term::sysop, Key::down);
    ASSERT_TRUE(s.wait_for_text(Term::sysop, std::to_string(form.minutes - 2) + " mins", 5s,
                                kStatusRow25));
    s.type(Term::sysop, "q");
    if (form.ansi) {
        EXPECT_TRUE(s.wait_for_text(Term::sysop, "TOUR v1.0", 3s, 8));
    }
    EXPECT_EQ(s.wait_exit(5s), 0);
    // A plain caller's terminal can show no window: the door ends without one. The window's
    // corners ┐ and └ are drawn nowhere else in the visit (the title may reach the terminal
    // in two pieces, a glyph never does).
    const std::string &drawn = s.raw(Term::sysop);
    EXPECT_EQ(drawn.find("┐") != std::string::npos, form.ansi);
    EXPECT_EQ(drawn.find("└") != std::string::npos, form.ansi);

    const std::vector<std::string> events = log_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), form.name + " entering door");
    EXPECT_EQ(events.back(), "Exiting door");

    for (std::size_t i = 0; i < form.files.size(); ++i) {
        const DropFile &f = form.files[i];
        SCOPED_TRACE(f.name);
        const std::string now = read_file(dir_ / f.name);
        if (f.binary) {
            EXPECT_EQ(byte_differences(now, files[i].after), "");
        } else {
            EXPECT_EQ(crlf_lines(now), crlf_lines(files[i].after));
            EXPECT_EQ(now, files[i].after) << "every line ends in CR LF";
        }
        // What the table says the write-back changes did change: the file was written.
        const std::vector<std::string> before = crlf_lines(files[i].before);
        for (const LineEdit &e : f.written)
            EXPECT_NE(before[e.line - 1], e.text) << "line " << e.line;
        for (const BytePatch &p : f.written_bytes)
            EXPECT_NE(files[i].before.substr(p.offset, p.bytes.size()), p.bytes) << "@" << p.offset;
    }
    // Nothing else is left beside the drop files: no temporary file of the write-back.
    for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
        const std::string n = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        bool known = ext == ".ANS" || ext == ".ASC" || n == "TOUR.CFG" || n == "TOUR.LOG";
        for (const DropFile &f : form.files) known = known || n == f.name;
        EXPECT_TRUE(known) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(LocalCalls, TourDropFiles, testing::ValuesIn(forms()), form_name);

}  // namespace
}  // namespace gh::test
