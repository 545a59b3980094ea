// defaults.cpp: the control record's default values, as data in one place: the kit's log
// messages, the status-line templates, every prompt and message text, and the colours, flags
// and numbers session start puts in place.
//
// It owns what the defaults are and which ones a door may pre-empt ("init if 0": only empty
// members and table entries are filled). When they are applied is session start's business
// (init.cpp); the status-line personality sets the sysop keys and gh_page_statusline itself,
// and session start chooses the node number. The tables of names belong to their readers:
// the keywords and colour words to the configuration reader (config/config.cpp), the line
// types to the custom drop file (dropfile/dropfile_custom.cpp); this only has them filled.
//
// The record's text pointers point at read-only static strings: the kit only ever reads
// through them, and a door that wants another text points the member elsewhere.
#include "session/defaults.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "config/config.h"
#include "dropfile/dropfile.h"
#include "gatehouse.h"

namespace {

// ---- The kit's log messages (filled entry by entry, only where the entry is NULL) ----

constexpr std::array<const char *, GH_LOG_MESSAGES> kLogMessages = {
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
    "%s entering door",
    "Reason for chat: %s",
    "Exiting door",
};

// ---- Status line, day and month names ----

constexpr char kStatusLine0[] =
    "                                                                     [Node:     ";
constexpr char kStatusLine1[] = "%s of %s at %u BPS";
constexpr char kStatusLine2[] =
    "Security:        Time:                                               [F9]=Help ";
static_assert(sizeof kStatusLine0 - 1 == 80 && sizeof kStatusLine2 - 1 == 79);

constexpr std::array<const char *, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                   "Thu", "Fri", "Sat"};
constexpr std::array<const char *, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr",
                                                      "May", "Jun", "Jul", "Aug",
                                                      "Sep", "Oct", "Nov", "Dec"};

// The help page's two rows: row 24 is 80 columns; row 25 stops at column 79, since the cell
// at column 80 is written on its own so that the screen never scrolls.
constexpr char kHelpText[] =
    "  Alt: [C]hat [H]angup [L]ockout [J]Shell [K]eyboard-Off [D]rop to BBS          ";
constexpr char kHelpText2[] =
    "  Up/Down: Time +/-   Alt-[N]: Sysop Next   F1: Status   F10: Status Off       ";
static_assert(sizeof kHelpText - 1 == 80 && sizeof kHelpText2 - 1 == 79);

constexpr char kChatReason[] =
    "               Why would you like to chat? (Blank line to cancel)\n\r";

// ---- Prompts and messages: set unconditionally, as pointers to these texts ----

struct TextDefault {
    std::size_t offset;  // of the char * member in gh_control_record
    const char *text;
};

#define GH_TEXT(member, text) TextDefault{offsetof(gh_control_record, member), text}

constexpr std::array kTextDefaults = {
    GH_TEXT(gh_after_chat, "\n\rChat mode ended.\n\r\n\r"),
    GH_TEXT(gh_after_shell, "\n\r...Thanks for waiting\n\r\n\r"),
    GH_TEXT(gh_before_chat,
            "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r"),
    GH_TEXT(gh_before_shell, "\n\rPlease wait a moment...\n\r"),
    GH_TEXT(gh_chat_reason, kChatReason),
    GH_TEXT(gh_hanging_up, "Terminating Call"),
    GH_TEXT(gh_help_text, kHelpText),
    GH_TEXT(gh_help_text2, kHelpText2),
    GH_TEXT(gh_inactivity_timeout,
            "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r"),
    GH_TEXT(gh_inactivity_warning,
            "\n\rWARNING: Inactivity timeout in 5 seconds, press a key now to remain online."
            "\n\r\n\r"),
    GH_TEXT(gh_no_keyboard, "[Keyboard]"),
    GH_TEXT(gh_no_sysop, "\n\rSorry, the system operator is not available at this time.\n\r"),
    GH_TEXT(gh_no_response, " No response.\n\r\n\r"),
    GH_TEXT(gh_no_time, "\n\rSorry, you have used up of your time for this session.\n\r\n\r"),
    GH_TEXT(gh_offline, "[OFFLINE] "),
    GH_TEXT(gh_paging, "\n\rPaging system operator for chat"),
    GH_TEXT(gh_press_key, "Press [Enter] to continue"),
    GH_TEXT(gh_sending_rip, "\xB4 Sending RIP File \xC3"),  // CP437 ┤ and ├
    GH_TEXT(gh_status_line[0], kStatusLine0),
    GH_TEXT(gh_status_line[1], kStatusLine1),
    GH_TEXT(gh_status_line[2], kStatusLine2),
    GH_TEXT(gh_sysop_next, "[SN] "),
    GH_TEXT(gh_time_left, "%d mins   "),
    GH_TEXT(gh_time_warning,
            "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r"),
    GH_TEXT(gh_want_chat, "[Want-Chat]"),
    GH_TEXT(gh_continue, "Continue? [Y/n/=]"),
};

#undef GH_TEXT

// ---- Colours a door may choose first (set only while still 0) ----

struct ColourDefault {
    char gh_control_record::*member;
    unsigned char value;
};

constexpr std::array<ColourDefault, 14> kColourDefaults = {{
    {&gh_control_record::gh_list_title_col, 0x0F},
    {&gh_control_record::gh_continue_col, 0x0F},
    {&gh_control_record::gh_list_name_col, 0x0E},
    {&gh_control_record::gh_list_size_col, 0x0D},
    {&gh_control_record::gh_list_comment_col, 0x03},
    {&gh_control_record::gh_list_offline_col, 0x0C},
    {&gh_control_record::gh_menu_title_col, 0x74},
    {&gh_control_record::gh_menu_border_col, 0x70},
    {&gh_control_record::gh_menu_text_col, 0x70},
    {&gh_control_record::gh_menu_key_col, 0x7F},
    {&gh_control_record::gh_menu_highlight_col, 0x07},
    {&gh_control_record::gh_menu_highkey_col, 0x0F},
    {&gh_control_record::gh_chat_colour1, 0x0C},
    {&gh_control_record::gh_chat_colour2, 0x0F},
}};

// ---- Flags and small numbers set unconditionally ----

struct FlagDefault {
    char gh_control_record::*member;
    char value;
};

// Set before the caller is taken: a drop file or EXITINFO.BBS may then change them.
constexpr std::array<FlagDefault, 5> kSessionFlagDefaults = {{
    {&gh_control_record::user_wantchat, FALSE},
    {&gh_control_record::sysop_next, FALSE},
    {&gh_control_record::gh_user_keyboard_on, TRUE},
    {&gh_control_record::gh_list_stop, TRUE},
    {&gh_control_record::gh_list_pause, TRUE},
}};

// Set after the caller is taken, over whatever the door or its hook put there.
constexpr std::array<FlagDefault, 10> kFlagDefaults = {{
    {&gh_control_record::gh_noexit, FALSE},
    {&gh_control_record::gh_colour_char, 0x40},
    {&gh_control_record::gh_colour_delimiter, 0x60},
    {&gh_control_record::gh_okaytopage, 2},
    {&gh_control_record::gh_clear_on_exit, TRUE},
    {&gh_control_record::gh_no_ra_codes, TRUE},
    {&gh_control_record::gh_status_on, TRUE},
    {&gh_control_record::gh_continue_yes, 'y'},
    {&gh_control_record::gh_continue_no, 'n'},
    {&gh_control_record::gh_continue_nonstop, '='},
}};

// The caller's terminal defaults, which a custom drop file read with the configuration
// already set (so they apply only when gh_info_type is not the custom type).
constexpr std::array<FlagDefault, 5> kCallerDefaults = {{
    {&gh_control_record::user_ansi, FALSE},
    {&gh_control_record::user_avatar, FALSE},
    {&gh_control_record::user_rip, FALSE},
    {&gh_control_record::user_attribute, 6},
    {&gh_control_record::gh_page_pausing, TRUE},
}};
constexpr uint16_t kScreenLength = 23;
constexpr char kPageLength = 15;

// Frame characters of pop-up windows: single-line corners and sides of code page 437. The
// last two entries (bottom edge, right side) stay as the door left them: 0 means "as the top
// edge and left side".
constexpr std::array<unsigned char, 6> kBoxChars = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};

constexpr char kSysopName[] = "Sysop";
constexpr char kLogFileName[] = "DOOR.LOG";
constexpr char kProgName[] = "Gatehouse 5.00";

template <std::size_t W, std::size_t N>
void fill_if_empty(char (&member)[W], const char (&text)[N]) {
    static_assert(N <= W);
    if (member[0] == '\0') std::memcpy(member, text, N);
}

// Pointer members of the packed record may sit at any byte: write them with memcpy.
void set_text_pointer(std::size_t offset, char *text) {
    std::memcpy(reinterpret_cast<unsigned char *>(&gh_control) + offset, &text, sizeof text);
}

// Writable copies of the default texts. The record's members point here, not at the literals,
// so a door may change a default in place (within its length) or point the member at its own
// text; session start copies the defaults in afresh.
std::array<std::string, kTextDefaults.size()> text_store;
std::array<std::string, kDayNames.size()> day_store;
std::array<std::string, kMonthNames.size()> month_store;
std::array<std::string, kLogMessages.size()> log_message_store;

char *writable_copy(std::string &store, const char *text) {
    store.assign(text);
    return store.data();
}


}  // namespace

void apply_table_defaults() {
    gh::config::apply_colour_name_defaults();
    apply_line_type_defaults();
    gh::config::apply_keyword_defaults();
}

void apply_start_defaults() {
    auto &c = gh_control;
    apply_table_defaults();

    for (std::size_t i = 0; i < kBoxChars.size(); ++i)
        c.gh_box_chars[i] = static_cast<char>(kBoxChars[i]);

    if (c.gh_info_type != GH_INFO_CUSTOM) {
        for (const auto &d : kCallerDefaults) c.*d.member = d.value;
        c.user_screen_length = kScreenLength;
        c.gh_page_len = kPageLength;
    }
    for (const auto &d : kSessionFlagDefaults) c.*d.member = d.value;
    c.user_reasonforchat[0] = '\0';
}

void apply_finish_defaults() {
    auto &c = gh_control;
    for (const auto &d : kColourDefaults)
        if (c.*d.member == 0) c.*d.member = static_cast<char>(d.value);
    for (const auto &d : kFlagDefaults) c.*d.member = d.value;
    c.gh_pagestartmin = 1440;
    c.gh_pageendmin = 1440;
    c.gh_inactivity = 200;
    c.gh_inactive_warning = 10;
    c.gh_cur_attrib = -1;

    for (std::size_t i = 0; i < kTextDefaults.size(); ++i)
        set_text_pointer(kTextDefaults[i].offset, writable_copy(text_store[i], kTextDefaults[i].text));
    for (std::size_t i = 0; i < kDayNames.size(); ++i)
        c.gh_day[i] = writable_copy(day_store[i], kDayNames[i]);
    for (std::size_t i = 0; i < kMonthNames.size(); ++i)
        c.gh_month[i] = writable_copy(month_store[i], kMonthNames[i]);

    fill_if_empty(c.gh_logfile_name, kLogFileName);
    fill_if_empty(c.gh_prog_name, kProgName);
    fill_if_empty(c.sysop_name, kSysopName);
    for (std::size_t i = 0; i < kLogMessages.size(); ++i)
        if (c.gh_logfile_messages[i] == nullptr)
            c.gh_logfile_messages[i] = writable_copy(log_message_store[i], kLogMessages[i]);
}

void apply_control_defaults() {
    apply_start_defaults();
    apply_finish_defaults();
}
