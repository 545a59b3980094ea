// test_config.cpp: the configuration reader: every keyword's effect (one table of cases), the
// grammar of a line, keywords the door renamed or added, which settings wait for phase 2, the
// door directory, and finding the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "core/session_state.h"
#include "dropfile/dropfile.h"
#include "gatehouse.h"
#include "platform/clock.h"
#include "serial/line_options.h"
#include "session/defaults.h"

namespace {

namespace fs = std::filesystem;

// The numbers count from Sunday as 0, like tm_wday in struct tm, so the table can write Saturday
// as kMonday + 5, which is 6.
constexpr int kSunday = 0, kMonday = 1, kTuesday = 2, kFriday = 5;

// This sits outside the fixture because record_line is passed as a plain function pointer and has
// no way to reach a test object. SetUp empties it, so entries from one test do not show up in the
// next.
std::vector<std::pair<std::string, std::string>> seen;  // lines handed to the door
// The strings copy both texts at once, so the recorded pairs do not depend on the buffers the
// reader passes in.
void record_line(char *keyword, char *value) { seen.emplace_back(keyword, value); }

// Gives an empty string when getcwd fails, which then differs from a real directory in the
// comparisons below.
std::string cwd() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

// These settings are variables of their own, so clearing gh_control does not reach them. A value
// left by one test, such as a forced rate or node, would otherwise look like the result of the
// next one's text.
void reset_reader_state() {
    // Comes first because a DoorDir test may still be standing in its scratch directory; this goes
    // back to where the test started and clears _final_dir.
    restore_final_dir();
    // The value that stands for no node read: the table expects -1 when the text holds nothing but
    // comments or a keyword glued to its value.
    _node_number = -1;
    _forced_bps = 1;
    _forced_port = 0xFF;
    sysop_name_set = FALSE;
    forced_sysop_name[0] = '\0';
    system_name_set = FALSE;
    forced_system_name[0] = '\0';
    _desired_personality[0] = '\0';
    _is_callback = FALSE;
    _called_from_config = FALSE;
    gh::serial::reset_line_options();
}

// Gives a test its own scratch directory and a record holding just the defaults. The derived
// fixtures call this SetUp first, since they put files in dir_, and this TearDown last.
class Config : public ::testing::Test {
protected:
    // The time zone is fixed before anything asks for the time, so a weekday worked out from the
    // clock does not depend on the machine's setting.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        start_dir_ = cwd();
        // mkdtemp writes the generated name over the X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/gh_cfg_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The record is cleared before the defaults go in; the other way round the defaults would
        // be wiped, and checks such as inactivity 200 or paging 1440-1440 would fail.
        std::memset(&gh_control, 0, sizeof gh_control);
        reset_reader_state();
        apply_control_defaults();
        // Session start has begun (phase 1 sets inited before it calls the reader).
        inited = TRUE;
        seen.clear();
    }
    void TearDown() override {
        reset_reader_state();
        // Some tests change into dir_ themselves, which restore_final_dir knows nothing about. The
        // process has to be out of the directory before remove_all deletes it, or later getcwd
        // calls would fail.
        ASSERT_EQ(::chdir(start_dir_.c_str()), 0);
        inited = FALSE;
        std::memset(&gh_control, 0, sizeof gh_control);
        fs::remove_all(dir_);
    }

    // Reads text as the configuration file's contents, then applies the late settings, without
    // running phase 2.
    void read(const std::string &text, int weekday = kMonday,
              void (*config_function)(char *, char *) = nullptr) {
        // Tests that look at the state between reading and applying make these calls one by one
        // instead. With read() the checks see the record after the late settings have reached it.
        gh::config::begin(weekday, config_function);
        gh::config::read_text(text);
        gh::config::finish();
        gh::config::apply_late();
    }

    void write_file(const std::string &path, const std::string &text) {
        // Lets a test name a file in a subdirectory that does not exist yet, such as cfg/TOUR.CFG;
        // directories already there are left as they are.
        fs::create_directories(fs::path(path).parent_path());
        // Binary mode keeps the CR and LF bytes exactly as the test wrote them.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    std::string start_dir_;
    std::string dir_;
};

// Taking a long turns one-byte members into digits; as characters, an IRQ of 5 would come out as a
// control character.
std::string num(long v) { return std::to_string(v); }

// The setting is turned into a word so that it fits the table's string comparison. The switch has
// no default, which lets the compiler warn when an enumerator is added without a case; the final
// return serves values outside the enumeration.
std::string charset_setting() {
    switch (gh::serial::line_options().charset) {
    case gh::serial::Charset::cp437: return "cp437";
    case gh::serial::Charset::utf8: return "utf8";
    case gh::serial::Charset::auto_detect: return "auto";
    }
    return "?";
}

// ---- Every keyword ----

struct KeywordCase {
    // Owns its text because several cases build it by joining a keyword and a long value.
    std::string text;
    int weekday;
    const char *what;
    // A function rather than a value, because the table is built before the first read; it is
    // called after the case's text has been applied.
    std::function<std::string()> actual;
    std::string expected;
};

// One loop serves the whole table, so a new keyword needs just a row. Colour members are cast to
// unsigned char before printing: flashing red is 0x84, which prints as 132 but would print as -124
// from a signed char.
TEST_F(Config, Keywords) {
    // Refers to the global record itself, not a copy, so the lambdas see what a read changes even
    // though SetUp clears the record in between.
    const auto &c = gh_control;
    // Longer than the limits it is used against, which are 59 for the path, 39 for the sysop name
    // and 32 for the personality. The log name keeps 79 characters, so it needs the longer string
    // below.
    const std::string long70(70, 'x');
    const std::string long100(100, 'y');
    // Times are minutes after midnight: 21:30 is 21 * 60 + 30 = 1290, and a lone 45 taken as hours
    // gives 2700. The untouched default is 1440-1440. Byte-sized members keep the low 8 bits, so
    // 260 becomes 260 - 256 = 4. 40000 read as a signed 16-bit number is -25536, hence the timeout
    // stays at 200. Colours combine as foreground, 8 for bright, 16 times the background and 0x80
    // for flashing: bright white on blue is 7 + 8 + 16 = 0x1F.
    const KeywordCase cases[] = {
        // Node, with comments, case and blanks that do not matter.
        {"node 3 ; our second line", kMonday, "node", [] { return num(_node_number); }, "3"},
        {"  \tNODE\t 12  \r\n", kMonday, "node", [] { return num(_node_number); }, "12"},
        {"Node 3\nNode 4\n", kMonday, "later line wins", [] { return num(_node_number); }, "4"},
        {"Node 3;4", kMonday, "comment cuts the value", [] { return num(_node_number); }, "3"},
        {"; Node 9\n\n   \n\t;\n", kMonday, "comments only", [] { return num(_node_number); },
         "-1"},
        {"Node3", kMonday, "keyword glued to value", [] { return num(_node_number); }, "-1"},
        // Paths and names: text as written, cut to the member.
        {"BBSDir C:\\BBS\\NODE1\\", kMonday, "info_path", [&] { return std::string(c.info_path); },
         "C:\\BBS\\NODE1\\"},
        {("BBSDir " + long70), kMonday, "info_path cut", [&] { return std::string(c.info_path); },
         std::string(59, 'x')},
        {"LogFileName  TOUR2.LOG  ", kMonday, "log name",
         [&] { return std::string(c.gh_logfile_name); }, "TOUR2.LOG"},
        {("LogFileName " + long100), kMonday, "log name cut",
         [&] { return std::string(c.gh_logfile_name); }, std::string(79, 'y')},
        {"DisableLogging no", kMonday, "logging off", [&] { return num(c.gh_logfile_disable); },
         "1"},
        // Paging hours: only today's line counts, applied after phase 2.
        {"MondayPagingHours 9:00 21:30", kMonday, "paging on Monday",
         [&] { return num(c.gh_pagestartmin) + "-" + num(c.gh_pageendmin); }, "540-1290"},
        {"MondayPagingHours 9:00 21:30", kTuesday, "Monday's line on Tuesday",
         [&] { return num(c.gh_pagestartmin) + "-" + num(c.gh_pageendmin); }, "1440-1440"},
        {"SundayPagingHours 9 17", kSunday, "whole hours",
         [&] { return num(c.gh_pagestartmin) + "-" + num(c.gh_pageendmin); }, "540-1020"},
        {"FridayPagingHours 22:00 2:00", kFriday, "past midnight",
         [&] { return num(c.gh_pagestartmin) + "-" + num(c.gh_pageendmin); }, "1320-120"},
        {"MondayPagingHours 9 17\nMondayPagingHours 10 11\nTuesdayPagingHours 1 2", kMonday,
         "later line for today wins",
         [&] { return num(c.gh_pagestartmin) + "-" + num(c.gh_pageendmin); }, "600-660"},
        {"mondaypaginghours 8.15 17.45", kMonday, "full stop as separator",
         [&] { return num(c.gh_pagestartmin) + "-" + num(c.gh_pageendmin); }, "495-1065"},
        {"MondayPagingHours 8.15,17.45", kMonday, "a comma joins the groups: 8:15:17, then 45",
         [&] { return num(c.gh_pagestartmin) + "-" + num(c.gh_pageendmin); }, "495-2700"},
        {"SaturdayPagingHours", kMonday + 5, "no times",
         [&] { return num(c.gh_pagestartmin) + "-" + num(c.gh_pageendmin); }, "0-0"},
        {"MaximumDoorTime 30", kMonday, "maxtime", [&] { return num(c.gh_maxtime); }, "30"},
        {"SysopName Jane  Doe", kMonday, "sysop name", [&] { return std::string(c.sysop_name); },
         "Jane  Doe"},
        {("SysopName " + long70), kMonday, "sysop name cut",
         [&] { return std::string(c.sysop_name); }, std::string(39, 'x')},
        {"SystemName Lanternfield BBS", kMonday, "system name",
         [&] { return std::string(c.system_name); }, "Lanternfield BBS"},
        {"SwappingDisable", kMonday, "no swapping", [&] { return num(c.gh_swapping_disable); },
         "1"},
        {"SwappingDir D:\\SWAP\\", kMonday, "swap dir",
         [&] { return std::string(c.gh_swapping_path); }, "D:\\SWAP\\"},
        {"SwappingNoEMS", kMonday, "no EMS", [&] { return num(c.gh_swapping_noems); }, "1"},
        {"LockedBPS 19200", kMonday, "locked rate", [] { return num(_forced_bps); }, "19200"},
        {"LockedBPS 115200", kMonday, "locked rate 32 bits", [] { return num(_forced_bps); },
         "115200"},
        {"SerialPort 1", kMonday, "COM2", [] { return num(_forced_port); }, "1"},
        // Inactivity: 0 (or a value that reads as negative) leaves the timeout alone.
        {"InactivityTimeout 600", kMonday, "inactivity", [&] { return num(c.gh_inactivity); },
         "600"},
        {"InactivityTimeout 0", kMonday, "inactivity 0", [&] { return num(c.gh_inactivity); },
         "200"},
        {"InactivityTimeout 40000", kMonday, "inactivity negative",
         [&] { return num(c.gh_inactivity); }, "200"},
        {"InactivityTimeout -30", kMonday, "minus ignored", [&] { return num(c.gh_inactivity); },
         "30"},
        {"PageDuration 30", kMonday, "page rings", [&] { return num(c.gh_page_len); }, "30"},
        {"PageDuration 260", kMonday, "page rings low 8 bits", [&] { return num(c.gh_page_len); },
         "4"},
        {"Personality Wildcat", kMonday, "personality",
         [] { return std::string(_desired_personality); }, "Wildcat"},
        {("Personality " + long70), kMonday, "personality cut",
         [] { return std::string(_desired_personality); }, std::string(32, 'x')},
        {"NoFossil no", kMonday, "no fossil, value not read", [&] { return num(c.gh_no_fossil); },
         "1"},
        {"PortAddress 3E8", kMonday, "hex address", [&] { return num(c.gh_com_address); },
         num(0x3E8)},
        {"PortAddress E8", kMonday, "hex needs a decimal digit first",
         [&] { return num(c.gh_com_address); }, "8"},
        {"PortIRQ 5", kMonday, "irq", [&] { return num(c.gh_com_irq); }, "5"},
        {"PortIRQ 260", kMonday, "irq low 8 bits", [&] { return num(c.gh_com_irq); }, "4"},
        {"ReceiveBuffer 4096", kMonday, "rx ring", [&] { return num(c.gh_com_rx_buf); }, "4096"},
        {"TransmitBuffer 8192", kMonday, "tx ring", [&] { return num(c.gh_com_tx_buf); }, "8192"},
        {"LocalMode", kMonday, "local", [&] { return num(c.gh_force_local); }, "1"},
        {"NoFIFO", kMonday, "no fifo", [&] { return num(c.gh_com_no_fifo); }, "1"},
        {"FIFOTriggerSize 14", kMonday, "fifo trigger", [&] { return num(c.gh_com_fifo_trigger); },
         "14"},
        // Colours.
        {"ChatUserColour bright white on blue", kMonday, "chat caller",
         [&] { return num(static_cast<unsigned char>(c.gh_chat_colour2)); }, num(0x1F)},
        {"ChatSysopColour red", kMonday, "chat sysop",
         [&] { return num(static_cast<unsigned char>(c.gh_chat_colour1)); }, num(0x04)},
        {"FileListTitleColour yellow", kMonday, "list title",
         [&] { return num(static_cast<unsigned char>(c.gh_list_title_col)); }, num(0x06)},
        {"FileListNameColour bright cyan", kMonday, "list name",
         [&] { return num(static_cast<unsigned char>(c.gh_list_name_col)); }, num(0x0B)},
        {"FileListSizeColour magenta", kMonday, "list size",
         [&] { return num(static_cast<unsigned char>(c.gh_list_size_col)); }, num(0x05)},
        {"FileListDescriptionColour green", kMonday, "list description",
         [&] { return num(static_cast<unsigned char>(c.gh_list_comment_col)); }, num(0x02)},
        {"FileListOfflineColour flashing red", kMonday, "list offline",
         [&] { return num(static_cast<unsigned char>(c.gh_list_offline_col)); }, num(0x84)},
        {"PagePromptColour white on red", kMonday, "page prompt",
         [&] { return num(static_cast<unsigned char>(c.gh_continue_col)); }, num(0x47)},
        {"PopupMenuTitleColour black on grey", kMonday, "menu title",
         [&] { return num(static_cast<unsigned char>(c.gh_menu_title_col)); }, num(0x70)},
        {"PopupMenuBorderColour blue on white", kMonday, "menu border",
         [&] { return num(static_cast<unsigned char>(c.gh_menu_border_col)); }, num(0x71)},
        {"PopupMenuTextColour cyan", kMonday, "menu text",
         [&] { return num(static_cast<unsigned char>(c.gh_menu_text_col)); }, num(0x03)},
        {"PopupMenuKeyColour bright red", kMonday, "menu key",
         [&] { return num(static_cast<unsigned char>(c.gh_menu_key_col)); }, num(0x0C)},
        {"PopupMenuHighlightColour brown", kMonday, "menu highlight",
         [&] { return num(static_cast<unsigned char>(c.gh_menu_highlight_col)); }, num(0x06)},
        {"PopupMenuHighKeyColour bright yellow on blue", kMonday, "menu high key",
         [&] { return num(static_cast<unsigned char>(c.gh_menu_highkey_col)); }, num(0x1E)},
        {"ChatUserColour black", kMonday, "black is a colour",
         [&] { return num(static_cast<unsigned char>(c.gh_chat_colour2)); }, "0"},
        // The caller's character set, by name in any case.
        {"CallerCharset UTF8", kMonday, "utf8", charset_setting, "utf8"},
        {"CallerCharset utf-8", kMonday, "utf-8", charset_setting, "utf8"},
        {"CallerCharset Auto", kMonday, "auto", charset_setting, "auto"},
        {"CallerCharset UTF8\nCallerCharset cp437", kMonday, "cp437 again", charset_setting, "cp437"},
        {"CallerCharset Klingon", kMonday, "unknown name", charset_setting, "cp437"},
        {"CallerCharset", kMonday, "no value", charset_setting, "cp437"},
    };
    for (const auto &k : cases) {
        // The comparison is the same source line for every row, so the trace is what tells which
        // row failed.
        SCOPED_TRACE(std::string(k.what) + ": " + k.text);
        // The framework has already run SetUp once, so tearing down first keeps the calls paired,
        // and its own final TearDown matches the last SetUp made here. Without the fresh start, a
        // case that expects -1 would find the node number of the row before.
        TearDown();
        SetUp();
        read(k.text, k.weekday);
        EXPECT_EQ(k.actual(), k.expected);
    }
}

// ---- The grammar of a line and keywords that are not built in ----

TEST_F(Config, UnknownKeywordsGoToTheDoor) {
    // A keyword ends at the first blank, so Node3 and SysopNameJane are words of their own and not
    // Node or SysopName with a value. The built-in Node 2 in between has to be acted on and must
    // not reach the handler.
    read(
        "Node3\n"
        "  myOption   some value  with spaces \t \r\n"
        "Flag\n"
        "ThisKeywordIsLongerThanThirtyTwoCharacters value\n"
        "Node 2\n"
        "SysopNameJane\n",
        kMonday, record_line);
    // Keywords arrive in upper case and cut to 32 characters, here just after TWO. Values keep
    // their case and inner blanks but lose the blanks and line end around them; a missing value is
    // an empty string, not a null pointer.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"NODE3", ""},         {"MYOPTION", "some value  with spaces"},
        {"FLAG", ""},          {"THISKEYWORDISLONGERTHANTHIRTYTWO", "value"},
        {"SYSOPNAMEJANE", ""},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(_node_number, 2);
    // Shows that SysopNameJane was not matched by its first nine letters.
    EXPECT_EQ(sysop_name_set, FALSE);
}

// The command line's --charset wins over the configuration file.
TEST_F(Config, CallerCharsetLeavesACommandLineSettingAlone) {
    gh::serial::LineOptions given;
    given.charset = gh::serial::Charset::utf8;
    given.charset_given = true;
    // Set in the test body because SetUp resets the line options. The charset_given flag marks the
    // choice as already made, so the CP437 line, which is valid by itself, leaves utf8 in place.
    gh::serial::set_line_options(given);
    read("CallerCharset CP437\n");
    EXPECT_EQ(charset_setting(), "utf8");
}

TEST_F(Config, UnknownKeywordsWithoutAHandlerAreIgnored) {
    // The unknown keyword comes first, so the node number also proves that reading goes on after
    // it.
    read("Whatever 1\nNode 6\n");
    EXPECT_EQ(_node_number, 6);
}

TEST_F(Config, DoorRenamedKeywords) {
    // SetUp has already filled the tables, so the new words replace the defaults. Node is then an
    // unknown keyword, and its line goes to the handler instead of overwriting the 4.
    std::memset(gh_control.gh_cfg_text[0], 0, sizeof gh_control.gh_cfg_text[0]);
    std::strcpy(gh_control.gh_cfg_text[0], "Knoten");
    // Entry 32 is NoFossil in the keyword order checked further down. The action belongs to the
    // position, so the renamed word still sets gh_no_fossil.
    std::strcpy(gh_control.gh_cfg_text[32], "KeinFossil");
    read("knoten 4\nNode 5\nKEINFOSSIL\n", kMonday, record_line);
    EXPECT_EQ(_node_number, 4);
    EXPECT_EQ(gh_control.gh_no_fossil, TRUE);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "NODE");
    // The tables stay upper-cased afterwards.
    EXPECT_STREQ(gh_control.gh_cfg_text[0], "KNOTEN");
    EXPECT_STREQ(gh_control.gh_cfg_text[1], "BBSDIR");
    // The table of custom drop file line types is in upper case after a read too, although this
    // text names no such line.
    EXPECT_STREQ(gh_control.gh_cfg_lines[5], "USERNAME");
}

TEST_F(Config, EmptyTablesAreFilledBeforeLookup) {
    // Takes away the words SetUp provided, so Node can be recognised only if reading fills the
    // table again before its first lookup.
    std::memset(gh_control.gh_cfg_text, 0, sizeof gh_control.gh_cfg_text);
    read("Node 8\n");
    EXPECT_EQ(_node_number, 8);
}

// The keyword and colour-word tables, entry by entry in their order; an entry the door filled
// first stays.
TEST(ConfigTables, KeywordsAndColourWordsInOrder) {
    // This test has no fixture, so it blanks the record itself, here and again at the end, and
    // leaves no renamed words for the tests that follow.
    gh_control = gh_control_record{};
    // The entries are set before the defaults are applied. Knoten has to come back in mixed case,
    // which shows that filling the defaults does not change case; that happens when a
    // configuration is read.
    std::strcpy(gh_control.gh_cfg_text[0], "Knoten");
    std::strcpy(gh_control.gh_colour_names[9], "GRAY");
    gh::config::apply_keyword_defaults();
    gh::config::apply_colour_name_defaults();

    // The array has the size of the keyword count. Too many words here would not compile, and a
    // missing one leaves a null pointer at the end, which EXPECT_STREQ reports as a difference.
    const char *keywords[GH_CFG_KEYWORDS] = {
        "Knoten", "BBSDir", "DoorDir", "LogFileName", "DisableLogging", "SundayPagingHours",
        "MondayPagingHours", "TuesdayPagingHours", "WednesdayPagingHours",
        "ThursdayPagingHours", "FridayPagingHours", "SaturdayPagingHours", "MaximumDoorTime",
        "SysopName", "SystemName", "SwappingDisable", "SwappingDir", "SwappingNoEMS",
        "LockedBPS", "SerialPort", "CustomFileName", "CustomFileLine", "InactivityTimeout",
        "PageDuration", "ChatUserColour", "ChatSysopColour", "FileListTitleColour",
        "FileListNameColour", "FileListSizeColour", "FileListDescriptionColour",
        "FileListOfflineColour", "Personality", "NoFossil", "PortAddress", "PortIRQ",
        "ReceiveBuffer", "TransmitBuffer", "PagePromptColour", "LocalMode",
        "PopupMenuTitleColour", "PopupMenuBorderColour", "PopupMenuTextColour",
        "PopupMenuKeyColour", "PopupMenuHighlightColour", "PopupMenuHighKeyColour", "NoFIFO",
        "FIFOTriggerSize", "CallerCharset", "ConsoleSocket"};
    for (int i = 0; i < GH_CFG_KEYWORDS; ++i)
        EXPECT_STREQ(gh_control.gh_cfg_text[i], keywords[i]) << "keyword " << i;

    // The position is the meaning: gh_colour_config uses entries 0 to 7 directly as colour
    // numbers, maps 8 to 6 and 9 to 7, and treats 10 and 11 as the bright and flashing bits. RED
    // at 4 gives 0x04 as foreground and 0x40 as background, so moving a word changes the colours.
    const char *colours[GH_COLOUR_NAMES] = {"BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA",
                                            "YELLOW", "WHITE", "BROWN", "GRAY", "BRIGHT",
                                            "FLASHING"};
    for (int i = 0; i < GH_COLOUR_NAMES; ++i)
        EXPECT_STREQ(gh_control.gh_colour_names[i], colours[i]) << "colour " << i;
    // The line types are the custom drop file's: untouched here.
    EXPECT_STREQ(gh_control.gh_cfg_lines[0], "");
    gh_control = gh_control_record{};
}

TEST_F(Config, LongLineIsTakenAsSeveralLines) {
    // 256 characters in the first piece, then "Node 9" starts a line of its own.
    std::string line = "Node 1";
    // Padding with blanks makes the first piece exactly kLineChunk long and still a valid Node 1
    // line. The text added after it therefore begins the second piece, and its 9 wins as the later
    // line.
    line.resize(gh::config::kLineChunk, ' ');
    read(line + "Node 9\n");
    EXPECT_EQ(_node_number, 9);

    TearDown();  // a fresh reader, and the first scratch directory gone
    SetUp();
    // The rest of the long line is now an unknown keyword with no handler, so it is dropped. The
    // last line has a trailing blank and no line end and must still count.
    read(line + "garbage after\nNode 7 ");
    EXPECT_EQ(_node_number, 7);
}

TEST_F(Config, LineEndsOfEveryKind) {
    read("Node 1\rMaximumDoorTime 30\r\nPortIRQ 3\nSerialPort 2");
    // A lone CR ends the line's text; what follows it on that line is not read.
    EXPECT_EQ(_node_number, 1);
    // Still 0 because MaximumDoorTime stands behind the lone CR. The plus sign turns the member
    // into a temporary int, so the macro binds its reference to that and not to the member.
    EXPECT_EQ(+gh_control.gh_maxtime, 0);
    EXPECT_EQ(gh_control.gh_com_irq, 3);
    EXPECT_EQ(_forced_port, 2);  // a last line without a line end
}

TEST_F(Config, BinaryGarbageIsHarmless) {
    const char raw[] = "Node 5\0 garbage\nPortIRQ\x01\xff 7\n\xff\xfe\n";
    // The length is passed explicitly because the text contains a NUL, at which a plain conversion
    // would stop. One is taken off for the terminator the literal adds.
    std::string junk(raw, sizeof raw - 1);
    read(junk, kMonday, record_line);
    EXPECT_EQ(_node_number, 5);  // the line ends at its NUL
    ASSERT_EQ(seen.size(), 2u);
    // The bytes after PORTIRQ belong to the word, so it is not the built-in keyword and goes to
    // the handler; upper-casing leaves 0x01 and 0xFF as they are.
    EXPECT_EQ(seen[0].first, "PORTIRQ\x01\xff");
}

// ---- The custom drop file ----

class ConfigCustom : public Config {
protected:
    void SetUp() override {
        // Runs first because it creates dir_, which the file below is written into.
        Config::SetUp();
        write_file(dir_ + "/CUSTOM.DAT",
                   "JOHN SMITH\r\n1:30\r\nN\r\nskipped\r\nspringfield\r\nY\r\n");
        // The tests put this line ahead of CustomFileName, so that the file is looked for in the
        // scratch directory. It is stored without a trailing separator.
        bbsdir_ = "BBSDir " + dir_ + "\n";
    }
    std::string bbsdir_;
};

TEST_F(ConfigCustom, LinesAreReadInTheFilesOrder) {
    // Each CustomFileLine takes the next line of the file: the name, then 1:30 as 60 + 30 = 90
    // minutes, then N for ANSI, then one line thrown away, then the city. The file name and the
    // line types are written in another case than the file or the table to show that case does not
    // matter.
    read(bbsdir_ +
         "CustomFileName custom.dat\n"
         "CustomFileLine UserName\n"
         "CustomFileLine MinutesLeft\n"
         "customfileline ansi\n"
         "CustomFileLine Ignore\n"
         "CustomFileLine city\n"
         "CustomFileLine NoSuchType\n"  // uses up the Y line
         "CustomFileLine RIP\n");       // no line left
    EXPECT_EQ(gh_control.gh_info_type, GH_INFO_CUSTOM);
    EXPECT_STREQ(gh_control.user_name, "John Smith");
    EXPECT_EQ(+gh_control.user_timelimit, 90);
    EXPECT_EQ(gh_control.user_ansi, FALSE);
    EXPECT_STREQ(gh_control.user_location, "Springfield");
    // If the unknown type did not use up its line, RIP would read the Y and this would be TRUE.
    EXPECT_EQ(gh_control.user_rip, FALSE);
    EXPECT_FALSE(custom_dropfile_is_open());  // closed when the configuration is read
}

TEST_F(ConfigCustom, IgnoredAfterLocalMode) {
    // The order matters here: LocalMode stands before the file name, and the file itself exists,
    // so a missing file cannot be the reason that nothing was read.
    read(bbsdir_ + "LocalMode\nCustomFileName CUSTOM.DAT\nCustomFileLine UserName\n");
    EXPECT_NE(gh_control.gh_info_type, GH_INFO_CUSTOM);
    EXPECT_STREQ(gh_control.user_name, "");
}

TEST_F(ConfigCustom, LinesWithoutAFileDoNothing) {
    // One line request comes before a file is named and the other after a name that cannot be
    // opened; both have to leave the user name empty.
    read(bbsdir_ +
         "CustomFileLine UserName\nCustomFileName MISSING.DAT\nCustomFileLine UserName\n");
    EXPECT_NE(gh_control.gh_info_type, GH_INFO_CUSTOM);
    EXPECT_STREQ(gh_control.user_name, "");
}

TEST_F(ConfigCustom, SecondFileNameIsIgnoredWhileOneIsOpen) {
    // The second file is real, so opening it would succeed, and the name that ends up in the
    // record tells which file was read.
    write_file(dir_ + "/OTHER.DAT", "OTHER PERSON\r\n");
    read(bbsdir_ +
         "CustomFileName CUSTOM.DAT\nCustomFileName OTHER.DAT\nCustomFileLine UserName\n");
    EXPECT_STREQ(gh_control.user_name, "John Smith");
}

// ---- What waits for phase 2 ----

TEST_F(Config, LateSettingsWaitForPhaseTwo) {
    // The steps are made by hand so that the state after finish and before apply_late can be
    // checked.
    gh::config::begin(kMonday, nullptr);
    gh::config::read_text(
        "MondayPagingHours 9 17\nInactivityTimeout 300\nSysopName Jane Doe\n"
        "SystemName Lanternfield\nPageDuration 5\nMaximumDoorTime 45\n");
    gh::config::finish();

    // Direct: the cap is in the record now, for phase 2's time limit.
    EXPECT_EQ(+gh_control.gh_maxtime, 45);
    // Kept: nothing of these is in the record yet.
    EXPECT_EQ(+gh_control.gh_pagestartmin, 1440);
    // The expected values here are the defaults from SetUp, so a setting written straight into the
    // record would show at once.
    EXPECT_EQ(+gh_control.gh_inactivity, 200);
    EXPECT_STREQ(gh_control.sysop_name, "Sysop");
    EXPECT_STREQ(gh_control.system_name, "");
    EXPECT_EQ(gh_control.gh_page_len, 15);
    const auto &late = gh::config::late();
    // The flag is needed beside the values because they cannot tell by themselves: a paging line
    // without times gives 0-0, which is applied like other hours.
    EXPECT_TRUE(late.paging_given);
    EXPECT_EQ(late.page_start, 540);
    EXPECT_EQ(late.page_end, 1020);
    EXPECT_TRUE(late.inactivity_given);
    EXPECT_EQ(late.inactivity, 300);
    EXPECT_TRUE(late.page_len_given);
    EXPECT_EQ(late.page_len, 5);
    // The names wait in variables of their own and not in late(), which is why reset_reader_state
    // clears them and their flags.
    EXPECT_STREQ(forced_sysop_name, "Jane Doe");
    EXPECT_STREQ(forced_system_name, "Lanternfield");

    gh::config::apply_late();
    EXPECT_EQ(+gh_control.gh_pagestartmin, 540);
    EXPECT_EQ(+gh_control.gh_pageendmin, 1020);
    EXPECT_EQ(+gh_control.gh_inactivity, 300);
    EXPECT_STREQ(gh_control.sysop_name, "Jane Doe");
    EXPECT_STREQ(gh_control.system_name, "Lanternfield");
    EXPECT_EQ(gh_control.gh_page_len, 5);
}

TEST_F(Config, NothingGivenLeavesPhaseTwosValues) {
    // Plays the part of phase 2 by putting a name in the record before reading; with no SysopName
    // line it must survive apply_late.
    std::strcpy(gh_control.sysop_name, "From Dropfile");
    gh_control.gh_page_len = 15;
    read("Node 2\n");
    EXPECT_EQ(+gh_control.gh_pagestartmin, 1440);
    EXPECT_EQ(+gh_control.gh_pageendmin, 1440);
    EXPECT_EQ(+gh_control.gh_inactivity, 200);
    EXPECT_STREQ(gh_control.sysop_name, "From Dropfile");
    EXPECT_EQ(gh_control.gh_page_len, 15);
}

// ---- The door directory ----

TEST_F(Config, DoorDirChangesDirectoryAfterPhaseTwoAndKeepsTheWayBack) {
    fs::create_directories(dir_ + "/doors/tour");
    // Builds a DOS path with a drive letter and a trailing backslash for a directory that really
    // exists, so that the drive, the separators and the ending all have to be converted before the
    // change can succeed.
    std::string dos = "C:" + dir_ + "/doors/tour\\";
    for (char &ch : dos)
        if (ch == '/') ch = '\\';
    gh::config::begin(kMonday, nullptr);
    gh::config::read_text("DoorDir " + dos + "\n");
    gh::config::finish();
    EXPECT_EQ(cwd(), start_dir_);  // not while reading
    // The way back is already stored while reading, before the change of directory, so it holds
    // the starting point.
    ASSERT_NE(_final_dir, nullptr);
    EXPECT_STREQ(_final_dir, start_dir_.c_str());

    gh::config::apply_late();
    // Both sides are resolved paths: getcwd returns one without symbolic links, and the temporary
    // directory may be reached through a link.
    EXPECT_EQ(fs::path(cwd()), fs::canonical(dir_ + "/doors/tour"));

    restore_final_dir();
    EXPECT_EQ(cwd(), start_dir_);
    EXPECT_EQ(_final_dir, nullptr);
    restore_final_dir();  // nothing left to do
    EXPECT_EQ(cwd(), start_dir_);
}

TEST_F(Config, DoorDirWithoutDriveAndLaterLineWins) {
    fs::create_directories(dir_ + "/one");
    fs::create_directories(dir_ + "/two");
    // Mixes forward slashes from the scratch path with backslashes, and leaves out the drive
    // letter.
    std::string two = dir_ + "\\two\\";
    read("DoorDir " + dir_ + "/one\nDoorDir " + two + "\n");
    EXPECT_EQ(fs::path(cwd()), fs::canonical(dir_ + "/two"));
    // The way back is the directory the door started in, not the first DoorDir.
    ASSERT_NE(_final_dir, nullptr);
    EXPECT_STREQ(_final_dir, start_dir_.c_str());
}

TEST_F(Config, DoorDirTrailingBackslash) {
    struct Case {
        const char *value;
        const char *kept;
    };
    // The last backslash is cut except where it is the root itself: D: without it would mean the
    // current directory of that drive, and a lone backslash would become an empty path.
    const Case cases[] = {
        {"D:\\DOORS\\", "D:\\DOORS"},         {"D:\\", "D:\\"},   {"\\", "\\"},
        {"\\DOORS\\TOUR\\", "\\DOORS\\TOUR"}, {"doors", "doors"},
    };
    for (const auto &k : cases) {
        // apply_late is left out, so no change of directory is tried and the paths need not exist.
        gh::config::begin(kMonday, nullptr);
        gh::config::read_text(std::string("DoorDir ") + k.value);
        gh::config::finish();
        EXPECT_TRUE(gh::config::late().door_dir_given);
        EXPECT_STREQ(gh::config::late().door_dir, k.kept) << k.value;
    }
}

TEST_F(Config, DoorDirThatDoesNotExistIsNotReported) {
    read("DoorDir " + dir_ + "/missing\n");
    EXPECT_EQ(cwd(), start_dir_);
    EXPECT_EQ(+gh_control.gh_error, 0);
}

// ---- Finding the file and the run around phase 2 ----

struct PhaseTwoSeen {
    int calls = 0;
    char is_callback = -1;
    char called_from_config = -1;
} phase2_seen;

// Stands in for phase 2 of session start: records the contract flags and, as phase 2 does,
// puts the defaults back and lets a drop file name the sysop.
void fake_phase2() {
    ++phase2_seen.calls;
    // The flags are copied at this moment because run has cleared them again by the time the test
    // can look.
    phase2_seen.is_callback = _is_callback;
    phase2_seen.called_from_config = _called_from_config;
    // Puts the defaults over the record, so a late setting applied before this call would be lost;
    // the names below do the same for the sysop and the system.
    apply_control_defaults();
    std::strcpy(gh_control.sysop_name, "Dropfile Sysop");
    std::strcpy(gh_control.system_name, "Dropfile BBS");
}

class ConfigRun : public Config {
protected:
    void SetUp() override {
        Config::SetUp();
        // The record is global, so without this the call count would carry over from the test
        // before.
        phase2_seen = {};
        clock_.set(1766361600 + 10 * 3600);  // Monday 2025-12-22 10:00 UTC
        gh::platform::set_clock(&clock_);
    }
    void TearDown() override {
        // Detaches the clock while the fixture that owns it still exists, so that no pointer to a
        // destroyed object stays behind.
        gh::platform::set_clock(nullptr);
        Config::TearDown();
    }
    void set_name(const std::string &name) {
        name_ = name;
        // The record holds just a pointer, so the text is kept in name_, which lives as long as
        // the test. Pointing at the argument would dangle once the caller's temporary string is
        // gone.
        gh_control.gh_config_filename = name_.data();
    }

    std::string name_;
    gh::platform::FakeClock clock_;
};

TEST_F(ConfigRun, PhaseTwoRunsBetweenReadingAndTheLateSettings) {
    write_file(dir_ + "/TOUR.CFG",
               "MondayPagingHours 9:00 21:30\nTuesdayPagingHours 1 2\nInactivityTimeout 500\n"
               "SysopName Jane Doe\nSystemName Lanternfield BBS\nPageDuration 20\nLocalMode\n");
    set_name(dir_ + "/TOUR.CFG");
    gh::config::run(fake_phase2);

    EXPECT_EQ(phase2_seen.calls, 1);
    EXPECT_EQ(phase2_seen.is_callback, FALSE);
    EXPECT_EQ(phase2_seen.called_from_config, TRUE);
    // Both flags are down again after the run, so a later session start does not take itself for
    // one called from the reader.
    EXPECT_EQ(_is_callback, FALSE);
    EXPECT_EQ(_called_from_config, FALSE);
    // The late settings win over what phase 2 put there.
    EXPECT_EQ(+gh_control.gh_pagestartmin, 540);
    EXPECT_EQ(+gh_control.gh_pageendmin, 1290);
    EXPECT_EQ(+gh_control.gh_inactivity, 500);
    EXPECT_STREQ(gh_control.sysop_name, "Jane Doe");
    EXPECT_STREQ(gh_control.system_name, "Lanternfield BBS");
    EXPECT_EQ(gh_control.gh_page_len, 20);
    // LocalMode acts while reading rather than late, so this also shows that the defaults applied
    // in phase 2 do not undo it.
    EXPECT_EQ(gh_control.gh_force_local, TRUE);
}

TEST_F(ConfigRun, ColourWordsWhileReadingCannotStartTheSession) {
    inited = FALSE;  // as if the reader ran before anything started the session
    write_file(dir_ + "/TOUR.CFG", "ChatUserColour bright white\n");
    set_name(dir_ + "/TOUR.CFG");
    // Passing no phase 2 is allowed. gh_colour_config starts with ensure_session, which makes a
    // colour keyword the case where reading might start a session; the flag has to stay FALSE
    // while the colour still comes out as 7 + 8 = 0x0F.
    gh::config::run(nullptr);
    EXPECT_EQ(inited, FALSE);
    EXPECT_EQ(static_cast<unsigned char>(gh_control.gh_chat_colour2), 0x0F);
}

TEST_F(ConfigRun, FileFoundCaseBlind) {
    write_file(dir_ + "/tour.cfg", "Node 4\n");
    set_name(dir_ + "/TOUR.CFG");
    gh::config::run(fake_phase2);
    EXPECT_EQ(_node_number, 4);
    // The exact name does not exist, yet no error remains, so the match in another case counts as
    // finding the file.
    EXPECT_EQ(+gh_control.gh_error, 0);
}

TEST_F(ConfigRun, DosPathIsFollowed) {
    write_file(dir_ + "/cfg/TOUR.CFG", "Node 6\n");
    std::string dos = "C:" + dir_ + "\\cfg\\TOUR.CFG";
    set_name(dos);
    gh::config::run(fake_phase2);
    EXPECT_EQ(_node_number, 6);
}

TEST_F(ConfigRun, BareNameRetryInTheCurrentDirectory) {
    write_file(dir_ + "/TOUR.CFG", "Node 7\n");
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    // None of these places holds the file, so the last part of the name has to be tried in the
    // current directory. The part is cut after a backslash, after a drive's colon and after a
    // slash in turn.
    const char *names[] = {"D:\\BBS\\TOUR.CFG", "D:TOUR.CFG", "/no/such/dir/TOUR.CFG"};
    for (const char *name : names) {
        // Cleared before each name; otherwise the 7 from the pass before would hide a name that
        // was not found.
        _node_number = -1;
        set_name(name);
        gh::config::run(fake_phase2);
        EXPECT_EQ(_node_number, 7) << name;
    }
}

TEST_F(ConfigRun, DefaultNameIsDoorCfg) {
    write_file(dir_ + "/DOOR.CFG", "Node 8\n");
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    gh_control.gh_config_filename = nullptr;
    gh::config::run(fake_phase2);
    EXPECT_EQ(_node_number, 8);
    // The default name is used without being written into the record, so the door's pointer stays
    // null.
    EXPECT_EQ(static_cast<char *>(gh_control.gh_config_filename), nullptr);
}

TEST_F(ConfigRun, MissingFileIsErrorFourAndPhaseTwoStillRuns) {
    set_name(dir_ + "/NOPE.CFG");
    gh_control.gh_error = 0;
    gh::config::run(fake_phase2);
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_FILE);
    EXPECT_EQ(phase2_seen.calls, 1);
    EXPECT_EQ(phase2_seen.called_from_config, TRUE);
    EXPECT_EQ(_is_callback, FALSE);
    EXPECT_EQ(_called_from_config, FALSE);
    EXPECT_STREQ(gh_control.sysop_name, "Dropfile Sysop");  // nothing late to apply
    EXPECT_EQ(+gh_control.gh_inactivity, 200);
}

TEST_F(ConfigRun, DirectoryUnderTheNameIsNotAFile) {
    // On Linux a directory can be opened for reading without an error, so success in opening is
    // not enough to call it a file.
    fs::create_directories(dir_ + "/TOUR.CFG");
    set_name(dir_ + "/TOUR.CFG");
    gh::config::run(fake_phase2);
    EXPECT_EQ(+gh_control.gh_error, GH_ERR_FILE);
}

TEST_F(ConfigRun, TodaysWeekdayComesFromTheClock) {
    write_file(dir_ + "/TOUR.CFG", "MondayPagingHours 9 17\nTuesdayPagingHours 10 11\n");
    set_name(dir_ + "/TOUR.CFG");
    gh::config::run(fake_phase2);
    EXPECT_EQ(+gh_control.gh_pagestartmin, 540);

    // The second run reads the same file again and must ask the clock anew. Now the Tuesday line
    // counts, 10 * 60 = 600 to 11 * 60 = 660, and Monday's hours are gone.
    clock_.advance(24 * 3600);  // Tuesday
    gh::config::run(fake_phase2);
    EXPECT_EQ(+gh_control.gh_pagestartmin, 600);
    EXPECT_EQ(+gh_control.gh_pageendmin, 660);
}

TEST_F(ConfigRun, ConfigFunctionIsTakenFromTheRecord) {
    write_file(dir_ + "/TOUR.CFG", "TourColour red\n");
    set_name(dir_ + "/TOUR.CFG");
    // Here the handler comes from the record, where the tests using read() pass it to begin
    // directly.
    gh_control.gh_config_function = record_line;
    gh::config::run(fake_phase2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("TOURCOLOUR"), std::string("red")));
}

}  // namespace
