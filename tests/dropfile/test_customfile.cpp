// The custom drop file: CustomFileName finds and opens it as a drop file is found, setting
// the caller's starting values; each CustomFileLine reads its next line as the line type it
// names. Every line type, the lookup of the type names, and the reader's keywords end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "dropfile/dropfile.h"
#include "dropfile/test_dropfile_fixture.h"

namespace {

using namespace gh::test;

// googletest builds a new fixture object for each test, so the members are constructed in this
// order before the test body and destroyed in reverse after it. No test can therefore lean on a
// directory or file that another one left. The bbs directory takes part in the search only after a
// test passes it to set_info_path.
class CustomFile : public ::testing::Test {
protected:
    DropfileRecord record;
    NoBbsEnvironment env;
    TempDir bbs;

    // Writes the custom file with these lines and opens it from info_path.
    void open_with(const std::vector<std::string> &lines) {
        // Lines end in CR LF, so the exact string comparisons in the tests also show that the
        // reader drops both characters: a CR left behind would turn "Only" into "Only" plus an
        // invisible character.
        std::string text;
        for (const auto &l : lines) text += l + "\r\n";
        bbs.write("DOOR.CUS", text);
        set_info_path(bbs.str());
        custom_dropfile_open("DOOR.CUS");
        // A failed ASSERT returns from this helper only, not from the test that called it, so the
        // caller's own checks still run afterwards.
        ASSERT_TRUE(custom_dropfile_is_open());
    }
};

// Each field is first given a value other than the one expected, so a check passes only if opening
// the file wrote that field. The single line "x" is never read: everything checked here comes from
// the open alone.
TEST_F(CustomFile, OpeningSetsTheCustomTypeAndTheCallersStartingValues) {
    auto &c = gh_control;
    c.user_ansi = FALSE;
    c.user_rip = c.user_avatar = TRUE;
    c.gh_page_pausing = FALSE;
    c.gh_page_len = 3;
    c.user_timelimit = 45;
    c.user_attribute = 0;
    c.user_screen_length = 50;
    open_with({"x"});
    EXPECT_EQ(+c.gh_info_type, GH_INFO_CUSTOM);
    // 6 is the bits 2 and 4 together. The ScreenClearing cases take bit 2 away (leaving 4) and put
    // it back.
    EXPECT_EQ(+c.user_attribute, 6);
    EXPECT_EQ(+c.user_screen_length, 23);
    EXPECT_EQ(+c.user_ansi, TRUE);
    EXPECT_EQ(+c.user_rip, FALSE);
    EXPECT_EQ(+c.user_avatar, FALSE);
    EXPECT_EQ(+c.gh_page_pausing, TRUE);
    EXPECT_EQ(+c.gh_page_len, 15);
    // The time must start from zero because the HoursLeft, MinutesLeft and SecondsLeft lines add
    // to it; the 45 set above would otherwise be counted in.
    EXPECT_EQ(+c.user_timelimit, 0);
    EXPECT_STREQ(c.user_name, "Unknown User");
    EXPECT_STREQ(c.user_location, "Unknown Location");
    EXPECT_EQ(+c.user_security, 1);
}

// Each stage adds a file in a place searched earlier and leaves the previous files where they are,
// so the name read tells which directory won. No info path is set until the last stage.
TEST_F(CustomFile, LookedForLikeADropFile) {
    TempDir cwd_dir, ra;
    ScopedCwd cwd(cwd_dir.path());
    ScopedEnv env_ra("RA", ra.str());
    ra.write("door.cus", "From RA\n");
    custom_dropfile_open("DOOR.CUS");  // case-blind on disk
    ASSERT_TRUE(custom_dropfile_is_open());
    custom_dropfile_line("UserName");
    // "RA" comes back as "Ra" because user names are recapitalised word by word.
    EXPECT_STREQ(gh_control.user_name, "From Ra");
    // The close is required between stages, since an open while a file is already open is ignored
    // and the next read would go on in the old file.
    custom_dropfile_close();

    cwd_dir.write("DOOR.CUS", "From Cwd\n");  // the current directory comes before RA
    custom_dropfile_open("DOOR.CUS");
    custom_dropfile_line("UserName");
    EXPECT_STREQ(gh_control.user_name, "From Cwd");
    custom_dropfile_close();

    bbs.write("DOOR.CUS", "From Bbsdir\n");  // and BBSDir before both
    set_info_path(bbs.str());
    custom_dropfile_open("DOOR.CUS");
    custom_dropfile_line("UserName");
    EXPECT_STREQ(gh_control.user_name, "From Bbsdir");
}

TEST_F(CustomFile, NotFoundAlreadyOpenOrLocalModeMeansNoEffect) {
    // A drop file type and a name set beforehand show that a failed open leaves the record alone,
    // including the starting values a successful open writes.
    gh_control.gh_info_type = GH_INFO_DORINFO;
    std::strcpy(gh_control.user_name, "Before");
    set_info_path(bbs.str());
    custom_dropfile_open("MISSING.CUS");
    EXPECT_FALSE(custom_dropfile_is_open());
    EXPECT_EQ(+gh_control.gh_info_type, GH_INFO_DORINFO);
    custom_dropfile_line("UserName");  // nothing open: nothing read
    EXPECT_STREQ(gh_control.user_name, "Before");

    bbs.write("OTHER.CUS", "Other\n");
    // OTHER.CUS exists in the searched directory, so only the forced local mode can keep it from
    // opening.
    gh_control.gh_force_local = TRUE;
    custom_dropfile_open("OTHER.CUS");
    EXPECT_FALSE(custom_dropfile_is_open());
    gh_control.gh_force_local = FALSE;

    // This open succeeds, so "Before" is replaced by the starting name, and the following reads
    // work through its two lines.
    open_with({"First", "Second"});
    custom_dropfile_line("UserName");
    custom_dropfile_open("OTHER.CUS");  // a second name is ignored: the first file goes on
    custom_dropfile_line("UserName");
    // "Second" shows that the position was kept: reopening the first file would give "First", and
    // switching files would give "Other".
    EXPECT_STREQ(gh_control.user_name, "Second");
}

// One case for EveryLineType. The pairs serve twice: their second halves become the file, and
// their first halves are the types then requested in the same order. The check needs no arguments
// because results land in the global gh_control.
struct LineCase {
    const char *name;
    std::vector<std::pair<const char *, std::string>> lines;  // type, line
    std::function<void()> check;
};

// Numbers are converted by type. ComPort is one-based, so "COM2" gives 1 and "0" gives -1, while
// FossilPort is stored as it stands. HoursLeft uses only the first number: "2:30" adds 120
// minutes. MinutesLeft takes two numbers as hours and minutes, 1 * 60 + 30 = 90. SecondsLeft
// rounds down to whole minutes: "3:125" is 3 + 125 / 60 = 5. The sum case is 60 + 15 + 2 = 77.
std::vector<LineCase> line_cases() {
    // Sixty characters exceed every text limit tested with it: 34 for UserName, 35 for Alias, 38
    // for SysopName and 39 for SystemName.
    std::string long_text(60, 'n');
    // A last name is appended after a space and cut to the room left: 30 + 1 + 4 = 35 characters
    // for the user, 36 + 1 + 2 = 39 for the sysop. City is cut at 25 characters, which here leaves
    // a trailing space. SystemName keeps its capitals as written, unlike the personal names and
    // the city.
    return {
        {"Ignore", {{"Ignore", "Somebody"}}, [] { EXPECT_STREQ(gh_control.user_name, "Unknown User"); }},
        {"ComPort", {{"ComPort", "COM2"}}, [] { EXPECT_EQ(+gh_control.port, 1); }},
        {"ComPort 0", {{"ComPort", "0"}}, [] { EXPECT_EQ(static_cast<signed char>(gh_control.port), -1); }},
        {"FossilPort", {{"FossilPort", "1"}}, [] { EXPECT_EQ(+gh_control.port, 1); }},
        {"ModemBPS", {{"ModemBPS", "38400"}}, [] { EXPECT_EQ(+gh_control.baud, 38400u); }},
        {"ModemBPS past 16 bits", {{"ModemBPS", "115200 bps"}}, [] { EXPECT_EQ(+gh_control.baud, 115200u); }},
        {"LocalMode yes", {{"ModemBPS", "2400"}, {"LocalMode", "Y"}}, [] { EXPECT_EQ(+gh_control.baud, 0u); }},
        {"LocalMode no", {{"ModemBPS", "2400"}, {"LocalMode", "N"}}, [] { EXPECT_EQ(+gh_control.baud, 2400u); }},
        {"UserName", {{"UserName", "jOHN sMITH"}}, [] { EXPECT_STREQ(gh_control.user_name, "John Smith"); }},
        {"UserName width", {{"UserName", long_text}}, [] { EXPECT_EQ(std::strlen(gh_control.user_name), 34u); }},
        {"First and last", {{"UserFirstName", "john"}, {"UserLastName", "SMITH"}},
         [] { EXPECT_STREQ(gh_control.user_name, "John Smith"); }},
        {"Last name width", {{"UserFirstName", std::string(30, 'f')}, {"UserLastName", "smith"}},
         [] { EXPECT_EQ(std::string(gh_control.user_name), "F" + std::string(29, 'f') + " Smit"); }},
        {"Alias", {{"Alias", "the DUDE"}}, [] { EXPECT_STREQ(gh_control.user_handle, "The Dude"); }},
        {"Alias width", {{"Alias", long_text}}, [] { EXPECT_EQ(std::strlen(gh_control.user_handle), 35u); }},
        {"HoursLeft", {{"HoursLeft", "2:30"}}, [] { EXPECT_EQ(+gh_control.user_timelimit, 120); }},
        {"MinutesLeft", {{"MinutesLeft", "45"}}, [] { EXPECT_EQ(+gh_control.user_timelimit, 45); }},
        {"MinutesLeft h:m", {{"MinutesLeft", "1:30"}}, [] { EXPECT_EQ(+gh_control.user_timelimit, 90); }},
        {"SecondsLeft", {{"SecondsLeft", "125"}}, [] { EXPECT_EQ(+gh_control.user_timelimit, 2); }},
        {"SecondsLeft m:s", {{"SecondsLeft", "3:125"}}, [] { EXPECT_EQ(+gh_control.user_timelimit, 5); }},
        {"SecondsLeft h:m:s", {{"SecondsLeft", "1:02:59"}}, [] { EXPECT_EQ(+gh_control.user_timelimit, 62); }},
        {"Times add up", {{"HoursLeft", "1"}, {"MinutesLeft", "15"}, {"SecondsLeft", "0:0:120"}},
         [] { EXPECT_EQ(+gh_control.user_timelimit, 77); }},
        {"No number adds nothing", {{"MinutesLeft", "none"}}, [] { EXPECT_EQ(+gh_control.user_timelimit, 0); }},
        {"ANSI no", {{"ANSI", "no"}}, [] { EXPECT_EQ(+gh_control.user_ansi, FALSE); }},
        {"ANSI empty", {{"ANSI", ""}}, [] { EXPECT_EQ(+gh_control.user_ansi, FALSE); }},
        {"ANSI G", {{"ANSI", "  G"}}, [] { EXPECT_EQ(+gh_control.user_ansi, TRUE); }},
        {"AVATAR", {{"AVATAR", "True"}}, [] { EXPECT_EQ(+gh_control.user_avatar, TRUE); }},
        {"PagePausing", {{"PagePausing", "0"}}, [] { EXPECT_EQ(+gh_control.gh_page_pausing, FALSE); }},
        {"ScreenLength", {{"ScreenLength", "50 lines"}}, [] { EXPECT_EQ(+gh_control.user_screen_length, 50); }},
        {"ScreenClearing off", {{"ScreenClearing", "N"}}, [] { EXPECT_EQ(+gh_control.user_attribute, 4); }},
        {"ScreenClearing on", {{"ScreenClearing", "N"}, {"ScreenClearing", "yes"}},
         [] { EXPECT_EQ(+gh_control.user_attribute, 6); }},
        {"Security", {{"Security", "255"}}, [] { EXPECT_EQ(+gh_control.user_security, 255); }},
        {"City", {{"City", "nEW yORK, nEW yORK sTATE ok"}},
         [] { EXPECT_STREQ(gh_control.user_location, "New York, New York State "); }},
        {"Node", {{"Node", "node 7"}}, [] { EXPECT_EQ(_node_number, 7); }},
        {"SysopName", {{"SysopName", "jane doe"}}, [] { EXPECT_STREQ(gh_control.sysop_name, "Jane Doe"); }},
        {"SysopName width", {{"SysopName", long_text}}, [] { EXPECT_EQ(std::strlen(gh_control.sysop_name), 38u); }},
        {"Sysop first and last", {{"SysopFirstName", "JANE"}, {"SysopLastName", "doe"}},
         [] { EXPECT_STREQ(gh_control.sysop_name, "Jane Doe"); }},
        {"Sysop last name width", {{"SysopFirstName", std::string(36, 's')}, {"SysopLastName", "doe"}},
         [] { EXPECT_EQ(std::strlen(gh_control.sysop_name), 39u); }},
        {"SystemName", {{"SystemName", "THE bbs"}}, [] { EXPECT_STREQ(gh_control.system_name, "THE bbs"); }},
        {"SystemName width", {{"SystemName", long_text}}, [] { EXPECT_EQ(std::strlen(gh_control.system_name), 39u); }},
        {"RIP", {{"RIP", "y"}}, [] { EXPECT_EQ(+gh_control.user_rip, TRUE); }},
    };
}

TEST_F(CustomFile, EveryLineType) {
    for (const LineCase &lc : line_cases()) {
        SCOPED_TRACE(lc.name);
        // A new record for each case keeps values from adding up across cases. The loop never
        // calls custom_dropfile_close, and an open while a file is open is ignored, so it also
        // depends on this object to leave no file open between cases.
        DropfileRecord fresh;
        std::vector<std::string> file;
        for (auto &[type, line] : lc.lines) file.push_back(line);
        open_with(file);
        for (auto &[type, line] : lc.lines) custom_dropfile_line(type);
        lc.check();
    }
}

TEST_F(CustomFile, TypeNamesMatchCaseBlindAndFollowTheTable) {
    // Four different words, so the name stored afterwards tells exactly which line a call
    // consumed.
    open_with({"one", "two", "three", "four"});
    custom_dropfile_line("USERNAME");
    EXPECT_STREQ(gh_control.user_name, "One");
    custom_dropfile_line("username");
    EXPECT_STREQ(gh_control.user_name, "Two");
    // A door that renamed an entry: the new name works, the old one matches nothing (and
    // still uses up its line).
    std::strcpy(gh_control.gh_cfg_lines[5], "CALLER");
    custom_dropfile_line("UserName");
    EXPECT_STREQ(gh_control.user_name, "Two");
    custom_dropfile_line("Caller");
    // "Four" rather than "Three": the call with the old name had already consumed the third line.
    EXPECT_STREQ(gh_control.user_name, "Four");
}

// The line-type table, entry by entry in its order; an entry the door filled first stays.
TEST(CustomLineTypes, TableInOrder) {
    // This test has no fixture, so it clears the global record itself, here and again at the end,
    // to keep the renamed entry from reaching other tests.
    gh_control = gh_control_record{};
    std::strcpy(gh_control.gh_cfg_lines[24], "RIPSCRIP");
    apply_line_type_defaults();
    // The array is sized by the constant, so a table that grows without a new name here leaves a
    // null pointer at the end and the comparison fails; a table that shrinks does not compile.
    const char *lines[GH_CFG_LINETYPES] = {
        "Ignore", "ComPort", "FossilPort", "ModemBPS", "LocalMode", "UserName",
        "UserFirstName", "UserLastName", "Alias", "HoursLeft", "MinutesLeft", "SecondsLeft",
        "ANSI", "AVATAR", "PagePausing", "ScreenLength", "ScreenClearing", "Security", "City",
        "Node", "SysopName", "SysopFirstName", "SysopLastName", "SystemName", "RIPSCRIP"};
    for (int i = 0; i < GH_CFG_LINETYPES; ++i)
        EXPECT_STREQ(gh_control.gh_cfg_lines[i], lines[i]) << "line type " << i;
    // The keywords are the configuration reader's: untouched here.
    EXPECT_STREQ(gh_control.gh_cfg_text[0], "");
    gh_control = gh_control_record{};
}

TEST_F(CustomFile, AnUnknownTypeUsesUpItsLine) {
    open_with({"skipped", "Taken"});
    custom_dropfile_line("NoSuchType");
    // A null type name must be accepted and must set nothing.
    custom_dropfile_line(nullptr);
    EXPECT_STREQ(gh_control.user_name, "Unknown User");
    // The file is still open, so this open has no effect; the close is what lets open_with below
    // start again from the first line.
    custom_dropfile_open("DOOR.CUS");
    custom_dropfile_close();
    open_with({"skipped", "Taken"});
    custom_dropfile_line("NoSuchType");
    custom_dropfile_line("UserName");
    EXPECT_STREQ(gh_control.user_name, "Taken");
}

TEST_F(CustomFile, PastTheLastLineNothingHappens) {
    open_with({"Only"});
    custom_dropfile_line("UserName");
    custom_dropfile_line("UserName");
    custom_dropfile_line("Security");
    EXPECT_STREQ(gh_control.user_name, "Only");
    // Still the starting value 1. Text without digits would store 0, so this shows that a call
    // past the end does not act on an empty line.
    EXPECT_EQ(+gh_control.user_security, 1);
}

TEST_F(CustomFile, ALongLineIsCutAndItsRestSkipped) {
    // The first line has 302 characters. Were the 48 beyond the cut not skipped, the next call
    // would take them as the user name.
    open_with({std::string(300, 'x') + "42", "Next Line", std::string(1000, 'S')});
    custom_dropfile_line("Security");  // the 42 lies past the 254 characters read
    custom_dropfile_line("UserName");
    custom_dropfile_line("SystemName");
    // The 254 characters kept hold no digit, so the value becomes 0 instead of staying at the
    // starting 1.
    EXPECT_EQ(+gh_control.user_security, 0);
    EXPECT_STREQ(gh_control.user_name, "Next Line");
    EXPECT_EQ(std::string(gh_control.system_name), std::string(39, 'S'));
}

TEST_F(CustomFile, ClosedAfterTheConfigurationIsRead) {
    open_with({"One", "Two"});
    custom_dropfile_close();
    EXPECT_FALSE(custom_dropfile_is_open());
    custom_dropfile_line("UserName");
    // The name is the starting value set by the open; closing does not undo those values.
    EXPECT_STREQ(gh_control.user_name, "Unknown User");
}

TEST_F(CustomFile, ThroughTheConfigurationReader) {
    // The lines answer the CustomFileLine entries below in order: "3" becomes port 2, "1:15"
    // becomes 75 minutes, and the last is consumed by Ignore.
    bbs.write("MYDROP.TXT", "Joe Caller\r\n3\r\n19200\r\n1:15\r\nY\r\nSecret stuff\r\n");
    std::string cfg = "BBSDir " + bbs.str() +
                      "\n"
                      "CustomFileName MYDROP.TXT\n"
                      "CustomFileLine UserName\n"
                      "CustomFileLine ComPort\n"
                      "CustomFileLine ModemBPS\n"
                      "CustomFileLine MinutesLeft\n"
                      "customfileline ansi ; with a comment\n"
                      "CustomFileLine Ignore\n";
    gh::config::begin(1, nullptr);
    gh::config::read_text(cfg);
    gh::config::finish();
    _is_callback = FALSE;
    // The test never closes the file itself, so the reader must have done so by the end of finish.
    EXPECT_FALSE(custom_dropfile_is_open());
    auto &c = gh_control;
    EXPECT_EQ(+c.gh_info_type, GH_INFO_CUSTOM);
    EXPECT_STREQ(c.user_name, "Joe Caller");
    EXPECT_EQ(+c.port, 2);
    EXPECT_EQ(+c.baud, 19200u);
    EXPECT_EQ(+c.user_timelimit, 75);
    EXPECT_EQ(+c.user_ansi, TRUE);
    EXPECT_STREQ(c.user_location, "Unknown Location");
}

}  // namespace
