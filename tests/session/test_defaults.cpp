// test_defaults.cpp: the control record's defaults: what is always set, what a door may set
// first, the three name tables filled entry by entry at phase 1, and the exact default texts.
// The tables' own entries are checked beside them (tests/config, tests/dropfile).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gatehouse.h"
#include "session/defaults.h"

namespace {

// Each test starts from an all-zero gh_control, the state in which a door has set nothing, and
// adds only what it wants to have set. Clearing it again afterwards also drops pointers to a
// test's own texts.
class Defaults : public ::testing::Test {
protected:
    void SetUp() override { std::memset(&gh_control, 0, sizeof gh_control); }
    void TearDown() override { std::memset(&gh_control, 0, sizeof gh_control); }
};

// Building a std::string from a null pointer is undefined, so a text that was not filled in is
// turned into "(null)" and shows up as an ordinary mismatch.
std::string text(const char *p) { return p ? std::string(p) : std::string("(null)"); }

// The values set first all differ from the defaults expected further down, so a member that the
// call skipped would be noticed. A value added here must differ from its default too.
TEST_F(Defaults, InitMembersOverwriteWhatTheDoorSetFirst) {
    auto &c = gh_control;
    c.gh_inactivity = 600;
    c.gh_inactive_warning = 1;
    c.gh_okaytopage = 1;
    c.gh_pagestartmin = 5;
    c.gh_pageendmin = 6;
    c.gh_cur_attrib = 0x07;
    c.gh_noexit = TRUE;
    c.gh_clear_on_exit = FALSE;
    c.gh_no_ra_codes = FALSE;
    c.gh_colour_char = '^';
    c.gh_colour_delimiter = '|';
    c.gh_status_on = FALSE;
    c.gh_user_keyboard_on = FALSE;
    c.user_wantchat = TRUE;
    c.sysop_next = TRUE;
    c.gh_list_stop = FALSE;
    c.gh_list_pause = FALSE;
    c.user_ansi = TRUE;
    c.user_avatar = TRUE;
    c.user_rip = TRUE;
    c.user_attribute = 0;
    c.user_screen_length = 50;
    c.gh_page_pausing = FALSE;
    c.gh_page_len = 3;
    std::strcpy(c.user_reasonforchat, "old reason");
    // Static, so that the pointer in gh_control is still good if the call fails to replace it and
    // the text is read by the expectation below.
    static char mine[] = "mine";
    c.gh_no_sysop = mine;
    c.gh_continue_yes = 'j';

    apply_control_defaults();

    // The unary plus yields a temporary copy. EXPECT_EQ takes its arguments by reference, and the
    // record is packed, so a member wider than a byte cannot be bound directly.
    EXPECT_EQ(+c.gh_inactivity, 200);
    EXPECT_EQ(+c.gh_inactive_warning, 10);
    EXPECT_EQ(c.gh_okaytopage, 2);
    EXPECT_EQ(+c.gh_pagestartmin, 1440);
    EXPECT_EQ(+c.gh_pageendmin, 1440);
    EXPECT_EQ(+c.gh_cur_attrib, -1);
    EXPECT_EQ(c.gh_noexit, FALSE);
    EXPECT_EQ(c.gh_clear_on_exit, TRUE);
    EXPECT_EQ(c.gh_no_ra_codes, TRUE);
    // In ASCII, 0x40 is '@' and 0x60 is the backquote; they replace the '^' and '|' set above.
    EXPECT_EQ(c.gh_colour_char, 0x40);
    EXPECT_EQ(c.gh_colour_delimiter, 0x60);
    EXPECT_EQ(c.gh_status_on, TRUE);
    EXPECT_EQ(c.gh_user_keyboard_on, TRUE);
    EXPECT_EQ(c.user_wantchat, FALSE);
    EXPECT_EQ(c.sysop_next, FALSE);
    EXPECT_EQ(c.gh_list_stop, TRUE);
    EXPECT_EQ(c.gh_list_pause, TRUE);
    EXPECT_EQ(c.user_ansi, FALSE);
    EXPECT_EQ(c.user_avatar, FALSE);
    EXPECT_EQ(c.user_rip, FALSE);
    EXPECT_EQ(c.user_attribute, 6);
    EXPECT_EQ(+c.user_screen_length, 23);
    EXPECT_EQ(c.gh_page_pausing, TRUE);
    EXPECT_EQ(c.gh_page_len, 15);
    EXPECT_STREQ(c.user_reasonforchat, "");
    EXPECT_EQ(text(c.gh_no_sysop),
              "\n\rSorry, the system operator is not available at this time.\n\r");
    EXPECT_EQ(c.gh_continue_yes, 'y');
    // This member and the next were not set beforehand, so for them the test shows only that an
    // empty value is filled.
    EXPECT_EQ(c.gh_continue_no, 'n');
    EXPECT_EQ(c.gh_continue_nonstop, '=');
}

// The exception to the rule above: with GH_INFO_CUSTOM the seven members about the caller's
// terminal and paging keep what is in them, since the door supplies them itself.
TEST_F(Defaults, CustomDropFileKeepsTheCallersTerminalSettings) {
    auto &c = gh_control;
    // Has to be in place before apply_control_defaults, which decides by it whether the terminal
    // members are overwritten.
    c.gh_info_type = GH_INFO_CUSTOM;
    c.user_ansi = TRUE;
    c.user_avatar = TRUE;
    c.user_rip = TRUE;
    c.user_attribute = 0x0E;
    c.user_screen_length = 40;
    // FALSE and the 4 below are kept just as the TRUE values are: for a custom drop file the
    // values do not matter, so even a zero here is not taken as unset.
    c.gh_page_pausing = FALSE;
    c.gh_page_len = 4;

    apply_control_defaults();

    EXPECT_EQ(c.user_ansi, TRUE);
    EXPECT_EQ(c.user_avatar, TRUE);
    EXPECT_EQ(c.user_rip, TRUE);
    EXPECT_EQ(c.user_attribute, 0x0E);
    EXPECT_EQ(+c.user_screen_length, 40);
    EXPECT_EQ(c.gh_page_pausing, FALSE);
    EXPECT_EQ(c.gh_page_len, 4);
    EXPECT_EQ(+c.gh_inactivity, 200);  // everything else still applies
}

// For this group zero means "not set": an empty string or a zero colour gets the default and
// anything else stays. It follows that a door cannot choose colour 0x00 for these members, as it
// is replaced.
TEST_F(Defaults, InitIfZeroKeepsWhatTheDoorSet) {
    auto &c = gh_control;
    std::strcpy(c.gh_prog_name, "Tourguide Door v1.0");
    std::strcpy(c.gh_logfile_name, "TOUR.LOG");
    std::strcpy(c.sysop_name, "Jane Doe");
    c.gh_chat_colour1 = 0x1E;
    c.gh_list_title_col = 0x02;
    c.gh_menu_highkey_col = 0x4F;

    apply_control_defaults();

    EXPECT_STREQ(c.gh_prog_name, "Tourguide Door v1.0");
    EXPECT_STREQ(c.gh_logfile_name, "TOUR.LOG");
    EXPECT_STREQ(c.sysop_name, "Jane Doe");
    EXPECT_EQ(c.gh_chat_colour1, 0x1E);
    // Left at zero above while gh_chat_colour1 was set: each member is decided by itself, so
    // setting one of a pair does not keep the other from being filled.
    EXPECT_EQ(c.gh_chat_colour2, 0x0F);
    EXPECT_EQ(c.gh_list_title_col, 0x02);
    EXPECT_EQ(c.gh_menu_highkey_col, 0x4F);
}

TEST_F(Defaults, InitIfZeroFillsWhatIsEmpty) {
    apply_control_defaults();
    auto &c = gh_control;
    EXPECT_STREQ(c.gh_prog_name, "Gatehouse 5.00");
    EXPECT_STREQ(c.gh_logfile_name, "DOOR.LOG");
    EXPECT_STREQ(c.sysop_name, "Sysop");

    // value is a copy of the member, which avoids references into the packed record; name is
    // printed when a colour is wrong, as the loop would not tell otherwise.
    struct Colour {
        const char *name;
        char value;
        int expected;
    };
    const Colour colours[] = {
        {"gh_list_title_col", c.gh_list_title_col, 0x0F},
        {"gh_continue_col", c.gh_continue_col, 0x0F},
        {"gh_list_name_col", c.gh_list_name_col, 0x0E},
        {"gh_list_size_col", c.gh_list_size_col, 0x0D},
        {"gh_list_comment_col", c.gh_list_comment_col, 0x03},
        {"gh_list_offline_col", c.gh_list_offline_col, 0x0C},
        {"gh_menu_title_col", c.gh_menu_title_col, 0x74},
        {"gh_menu_border_col", c.gh_menu_border_col, 0x70},
        {"gh_menu_text_col", c.gh_menu_text_col, 0x70},
        {"gh_menu_key_col", c.gh_menu_key_col, 0x7F},
        {"gh_menu_highlight_col", c.gh_menu_highlight_col, 0x07},
        {"gh_menu_highkey_col", c.gh_menu_highkey_col, 0x0F},
        {"gh_chat_colour1", c.gh_chat_colour1, 0x0C},
        {"gh_chat_colour2", c.gh_chat_colour2, 0x0F},
    };
    // The cast compares the byte as 0 to 255. Where char is signed, a colour of 0x80 or more would
    // come out negative, 0x8F as -113, and never equal its table value.
    for (const auto &col : colours)
        EXPECT_EQ(static_cast<unsigned char>(col.value), col.expected) << col.name;
}

// Only the first six entries are defaults and are overwritten whatever they hold, so the '+' goes;
// the last two are left as the door set them, so '=' and '!' stay.
TEST_F(Defaults, BoxCharactersAreTheSingleLineFrame) {
    gh_control.gh_box_chars[0] = '+';
    gh_control.gh_box_chars[6] = '=';
    gh_control.gh_box_chars[7] = '!';
    apply_control_defaults();
    const unsigned char expected[8] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9, '=', '!'};
    EXPECT_EQ(std::memcmp(gh_control.gh_box_chars, expected, 8), 0);
}

// One entry is set in each of the three tables, and the entries around it must still be filled: a
// set entry is skipped and does not stop the fill. For example, gh_cfg_lines[23] gets its default
// while [24] keeps "RIPSCRIP".
TEST_F(Defaults, TablesAreFilledEntryByEntry) {
    std::strcpy(gh_control.gh_cfg_text[0], "Knoten");
    std::strcpy(gh_control.gh_cfg_lines[24], "RIPSCRIP");
    std::strcpy(gh_control.gh_colour_names[9], "GRAY");
    apply_table_defaults();

    EXPECT_STREQ(gh_control.gh_cfg_text[0], "Knoten");
    EXPECT_STREQ(gh_control.gh_cfg_text[1], "BBSDir");
    EXPECT_STREQ(gh_control.gh_cfg_text[29], "FileListDescriptionColour");
    EXPECT_STREQ(gh_control.gh_cfg_text[46], "FIFOTriggerSize");
    EXPECT_STREQ(gh_control.gh_cfg_lines[0], "Ignore");
    EXPECT_STREQ(gh_control.gh_cfg_lines[23], "SystemName");
    EXPECT_STREQ(gh_control.gh_cfg_lines[24], "RIPSCRIP");
    EXPECT_STREQ(gh_control.gh_colour_names[8], "BROWN");
    EXPECT_STREQ(gh_control.gh_colour_names[9], "GRAY");
    EXPECT_STREQ(gh_control.gh_colour_names[11], "FLASHING");
}

// Messages are pointers, so "not set" means null here and not an empty text.
TEST_F(Defaults, LogMessagesAreFilledEntryByEntry) {
    static char own[] = "%s arrives";
    gh_control.gh_logfile_messages[11] = own;
    apply_control_defaults();

    // Compares the address and not the text: the door's own pointer has to stay, not a copy of
    // what it points at. The cast makes a temporary of the packed member.
    EXPECT_EQ(static_cast<char *>(gh_control.gh_logfile_messages[11]), own);
    const char *expected[GH_LOG_MESSAGES] = {
        "Carrier lost, exiting door",
        "System operator terminating call, exiting door",
        "User's time limit expired, exiting door",
        "User keyboard inactivity time limit exceeded, exiting door",
        "System operator returning user to BBS, exiting door",
        "Exiting door with errorlevel %d",
        "Invoking operating system shell",
        "Returning from operating system shell",
        "User paging system operator",
        "Entering sysop chat mode",
        "Terminating sysop chat mode",
        "%s arrives",
        "Reason for chat: %s",
        "Exiting door"};
    // The table has one text for each index below GH_LOG_MESSAGES; with a larger count the missing
    // ones would be null pointers, so both have to change together.
    for (int i = 0; i < GH_LOG_MESSAGES; ++i)
        EXPECT_EQ(text(gh_control.gh_logfile_messages[i]), expected[i]) << "message " << i;
}

// Covers the two ways a door can alter a text, writing into it and replacing the pointer, and
// checks that both are undone by apply_finish_defaults.
TEST_F(Defaults, DefaultTextsAreWritableAndComeBackAtTheNextStart) {
    apply_control_defaults();
    // A door may change a default text in place: the members point at writable copies.
    gh_control.gh_continue[0] = 'c';
    gh_control.gh_day[1][0] = 'm';
    gh_control.gh_month[0][0] = 'j';
    gh_control.gh_logfile_messages[0][0] = 'c';
    EXPECT_STREQ(gh_control.gh_continue, "continue? [Y/n/=]");
    EXPECT_STREQ(gh_control.gh_day[1], "mon");
    // Or point a member at a text of its own.
    char mine[] = "More? [Y/n/=]";
    gh_control.gh_continue = mine;
    EXPECT_STREQ(gh_control.gh_continue, "More? [Y/n/=]");
    // The next session start gives the defaults back (log messages a door set stay its own).
    char *own_message = gh_control.gh_logfile_messages[0];
    // Putting the pointers back is not enough: the default texts themselves were changed in place.
    // gh_day[1] was never pointed elsewhere, so "Mon" can return only if its characters are
    // written again.
    apply_finish_defaults();
    EXPECT_STREQ(gh_control.gh_continue, "Continue? [Y/n/=]");
    EXPECT_STREQ(gh_control.gh_day[1], "Mon");
    EXPECT_STREQ(gh_control.gh_month[0], "Jan");
    char *message_now = gh_control.gh_logfile_messages[0];  // a copy: packed members bind no reference
    // Only the address is checked. Message 0 was filled by the first call and is no longer null,
    // so it counts as set; nothing is said here about the 'c' written into it.
    EXPECT_EQ(message_now, own_message);
}

TEST_F(Defaults, PromptAndMessageTexts) {
    apply_control_defaults();
    const auto &c = gh_control;
    // expected is a std::string so that long runs of blanks can be written as a count, as in the
    // status lines, where a miscounted literal would be hard to see.
    struct Case {
        const char *member;
        const char *actual;
        std::string expected;
    };
    const Case cases[] = {
        {"gh_after_chat", c.gh_after_chat, "\n\rChat mode ended.\n\r\n\r"},
        {"gh_after_shell", c.gh_after_shell, "\n\r...Thanks for waiting\n\r\n\r"},
        {"gh_before_chat", c.gh_before_chat,
         "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r"},
        {"gh_before_shell", c.gh_before_shell, "\n\rPlease wait a moment...\n\r"},
        {"gh_chat_reason", c.gh_chat_reason,
         std::string(15, ' ') + "Why would you like to chat? (Blank line to cancel)\n\r"},
        {"gh_hanging_up", c.gh_hanging_up, "Terminating Call"},
        {"gh_help_text", c.gh_help_text,
         "  Alt: [C]hat [H]angup [L]ockout [J]Shell [K]eyboard-Off [D]rop to BBS          "},
        {"gh_inactivity_timeout", c.gh_inactivity_timeout,
         "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r"},
        {"gh_inactivity_warning", c.gh_inactivity_warning,
         "\n\rWARNING: Inactivity timeout in 5 seconds, press a key now to remain online.\n\r\n\r"},
        {"gh_no_keyboard", c.gh_no_keyboard, "[Keyboard]"},
        {"gh_no_sysop", c.gh_no_sysop,
         "\n\rSorry, the system operator is not available at this time.\n\r"},
        {"gh_no_response", c.gh_no_response, " No response.\n\r\n\r"},
        {"gh_no_time", c.gh_no_time,
         "\n\rSorry, you have used up of your time for this session.\n\r\n\r"},
        {"gh_offline", c.gh_offline, "[OFFLINE] "},
        {"gh_paging", c.gh_paging, "\n\rPaging system operator for chat"},
        {"gh_press_key", c.gh_press_key, "Press [Enter] to continue"},
        {"gh_sending_rip", c.gh_sending_rip, "\xB4 Sending RIP File \xC3"},
        {"gh_status_line[0]", c.gh_status_line[0], std::string(69, ' ') + "[Node:     "},
        {"gh_status_line[1]", c.gh_status_line[1], "%s of %s at %u BPS"},
        {"gh_status_line[2]", c.gh_status_line[2],
         "Security:" + std::string(8, ' ') + "Time:" + std::string(47, ' ') + "[F9]=Help "},
        {"gh_sysop_next", c.gh_sysop_next, "[SN] "},
        {"gh_time_left", c.gh_time_left, "%d mins   "},
        {"gh_time_warning", c.gh_time_warning,
         "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r"},
        {"gh_want_chat", c.gh_want_chat, "[Want-Chat]"},
        {"gh_continue", c.gh_continue, "Continue? [Y/n/=]"},
    };
    // Going through text() lets a null member fail its own case by name while the rest of the
    // table is still checked.
    for (const auto &k : cases) EXPECT_EQ(text(k.actual), k.expected) << k.member;
    // 69 blanks and the 11 characters of "[Node:     " make the full 80 columns.
    EXPECT_EQ(std::strlen(c.gh_status_line[0]), 80u);
    // 9 for "Security:", 8 blanks, 5 for "Time:", 47 blanks and 10 for "[F9]=Help " make 79, one
    // short of the full row.
    EXPECT_EQ(std::strlen(c.gh_status_line[2]), 79u);
    EXPECT_EQ(std::strlen(c.gh_help_text), 80u);
}

TEST_F(Defaults, HelpTextTwoFitsRowTwentyFive) {
    apply_control_defaults();
    // Has to be an ASSERT: the strlen below would read through a null pointer if the text were
    // missing.
    ASSERT_NE(static_cast<char *>(gh_control.gh_help_text2), nullptr);
    // Row 25 stops at column 79; column 80 is written on its own so the screen never scrolls.
    EXPECT_EQ(std::strlen(gh_control.gh_help_text2), 79u);
    // The wording is left open here; apart from the length, only the mention of F10 is required.
    EXPECT_NE(std::string(gh_control.gh_help_text2).find("F10"), std::string::npos);
}

// Both tables start at 0 with Sunday and January, the same counting as tm_wday and tm_mon of the C
// library, so those can index them directly.
TEST_F(Defaults, DayAndMonthNames) {
    apply_control_defaults();
    const char *days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char *months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(text(gh_control.gh_day[i]), days[i]);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(text(gh_control.gh_month[i]), months[i]);
}

// The second call meets members that the first one filled, and must treat them so that nothing
// differs.
TEST_F(Defaults, ApplyingTwiceChangesNothing) {
    apply_control_defaults();
    gh_control_record first;
    // The whole record is copied and compared as bytes, pointers included. Default texts placed at
    // a new address on each call would therefore fail, even with the same wording.
    std::memcpy(&first, &gh_control, sizeof first);
    apply_control_defaults();
    EXPECT_EQ(std::memcmp(&first, &gh_control, sizeof first), 0);
}

}  // namespace
