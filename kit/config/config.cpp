// config.cpp: the configuration-file reader: finding and reading the file, the grammar of a
// line, what every keyword does and when, and the contract with session start around phase 2.
//
// Keywords are looked up in the control record's gh_cfg_text (a door may rename them), so the
// keywords' default names and their effects are two tables below, indexed by keyword number
// in the same order. Settings that phase 2 of session start would overwrite (paging hours,
// inactivity, names, page duration) and the change of directory are kept and applied after
// phase 2. The default colour words are here too: the colour keywords are the first to read
// them, through gh_colour_config, which compares against gh_colour_names.
//
// Left to others: the value forms (dropfile/config_values.cpp), colour words to an attribute
// (gh_colour_config), the custom drop file's search and line types (dropfile/), and what
// phase 2 does (session/init.cpp).
#include "config/config.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/session_state.h"
#include "dropfile/dropfile.h"
#include "dropfile/name_tables.h"
#include "gatehouse.h"
#include "platform/clock.h"
#include "sysop/attach_server.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "serial/line_options.h"

char *_final_dir = nullptr;

void restore_final_dir() {
    if (_final_dir == nullptr) return;
    if (::chdir(_final_dir) != 0) {
        // Not reported: the session ends either way.
    }
    std::free(_final_dir);
    _final_dir = nullptr;
}

namespace gh::config {
namespace {

constexpr char kDefaultFileName[] = "door.cfg";
// A keyword counts only with its first 32 characters (the width of a table entry).
constexpr std::size_t kKeywordChars = 32;

struct Reader {
    int weekday = 0;
    void (*config_function)(char *keyword, char *value) = nullptr;
    LateSettings late;
};
Reader reader;

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

template <std::size_t N>
void upper_in_place(char (&text)[N]) {
    for (std::size_t i = 0; i < N && text[i] != '\0'; ++i) text[i] = upper(text[i]);
}

// Copies at most N-1 characters and always terminates: nothing is written past the member.
template <std::size_t N>
void copy_text(char (&member)[N], const char *value) {
    std::size_t n = ::strnlen(value, N - 1);
    std::memcpy(member, value, n);
    member[n] = '\0';
}

// Start and end of paging as minutes after midnight: one number is whole hours.
int16_t read_minutes(const char **p) {
    get_next_time(p);
    unsigned minutes = _gt_num_vals == 1 ? _gt_val[0] * 60u : _gt_val[0] * 60u + _gt_val[1];
    return static_cast<int16_t>(static_cast<uint16_t>(minutes));
}

void paging_hours(int day, const char *value) {
    if (day != reader.weekday) return;
    const char *p = value;
    reader.late.page_start = read_minutes(&p);
    reader.late.page_end = read_minutes(&p);
    reader.late.paging_given = true;
}

void door_dir(const char *value) {
    std::string dir(value, ::strnlen(value, kDoorDirSize - 1));
    // D:\DOORS\ becomes D:\DOORS; a root such as D:\ or \ stays as it is.
    if (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':') dir.pop_back();
    // Only the first DoorDir line records where to return: no directory change happens while
    // reading, so a later line would record the same place (and drop the earlier block).
    if (_final_dir == nullptr) _final_dir = ::getcwd(nullptr, 0);
    std::memcpy(reader.late.door_dir, dir.c_str(), dir.size() + 1);
    reader.late.door_dir_given = true;
}

// The caller's character set by name, in any case; another value leaves the setting alone, and
// so does every value when the command line gave one (--charset).
void caller_charset(const char *value) {
    using gh::serial::Charset;
    static constexpr std::array<std::pair<std::string_view, Charset>, 4> kNames = {{
        {"CP437", Charset::cp437},
        {"UTF8", Charset::utf8},
        {"UTF-8", Charset::utf8},
        {"AUTO", Charset::auto_detect},
    }};
    gh::serial::LineOptions options = gh::serial::line_options();
    if (options.charset_given) return;
    std::string word(value, std::strcspn(value, " \t"));
    for (char &ch : word) ch = upper(ch);
    for (const auto &[name, charset] : kNames) {
        if (word != name) continue;
        options.charset = charset;
        gh::serial::set_line_options(options);
        return;
    }
}

using Effect = void (*)(char *value);
auto &c = gh_control;

// A keyword whose value is colour words, giving the attribute of a colour member.
template <char gh_control_record::*member>
void colour(char *value) {
    c.*member = static_cast<char>(gh_colour_config(value));
}

// A keyword that sets a flag member; its value is not read.
template <char gh_control_record::*member>
void flag(char *) {
    c.*member = TRUE;
}

// The keywords' default names, the entries of gh_cfg_text.
constexpr std::array<std::string_view, GH_CFG_KEYWORDS> kConfigKeywords = {
    "Node", "BBSDir", "DoorDir", "LogFileName", "DisableLogging",
    "SundayPagingHours", "MondayPagingHours", "TuesdayPagingHours", "WednesdayPagingHours",
    "ThursdayPagingHours", "FridayPagingHours", "SaturdayPagingHours",
    "MaximumDoorTime", "SysopName", "SystemName", "SwappingDisable", "SwappingDir",
    "SwappingNoEMS", "LockedBPS", "SerialPort", "CustomFileName", "CustomFileLine",
    "InactivityTimeout", "PageDuration", "ChatUserColour", "ChatSysopColour",
    "FileListTitleColour", "FileListNameColour", "FileListSizeColour",
    "FileListDescriptionColour", "FileListOfflineColour", "Personality", "NoFossil",
    "PortAddress", "PortIRQ", "ReceiveBuffer", "TransmitBuffer", "PagePromptColour",
    "LocalMode", "PopupMenuTitleColour", "PopupMenuBorderColour", "PopupMenuTextColour",
    "PopupMenuKeyColour", "PopupMenuHighlightColour", "PopupMenuHighKeyColour", "NoFIFO",
    "FIFOTriggerSize", "CallerCharset", "ConsoleSocket",
};

// The colour words' default names, the entries of gh_colour_names.
constexpr std::array<std::string_view, GH_COLOUR_NAMES> kColourNames = {
    "BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA",
    "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING",
};
static_assert(gh::dropfile::all_fit(kConfigKeywords) && gh::dropfile::all_fit(kColourNames));

// The effect of each keyword, in the order of gh_cfg_text.
constexpr std::array<Effect, GH_CFG_KEYWORDS> kEffects = {
    /*  0 Node */ [](char *v) { _node_number = static_cast<int16_t>(get_config_unsigned(v)); },
    /*  1 BBSDir */ [](char *v) { copy_text(c.info_path, v); },
    /*  2 DoorDir */ [](char *v) { door_dir(v); },
    /*  3 LogFileName */ [](char *v) { copy_text(c.gh_logfile_name, v); },
    /*  4 DisableLogging */ flag<&gh_control_record::gh_logfile_disable>,
    /*  5 SundayPagingHours */ [](char *v) { paging_hours(0, v); },
    /*  6 MondayPagingHours */ [](char *v) { paging_hours(1, v); },
    /*  7 TuesdayPagingHours */ [](char *v) { paging_hours(2, v); },
    /*  8 WednesdayPagingHours */ [](char *v) { paging_hours(3, v); },
    /*  9 ThursdayPagingHours */ [](char *v) { paging_hours(4, v); },
    /* 10 FridayPagingHours */ [](char *v) { paging_hours(5, v); },
    /* 11 SaturdayPagingHours */ [](char *v) { paging_hours(6, v); },
    /* 12 MaximumDoorTime */ [](char *v) { c.gh_maxtime = get_config_unsigned(v); },
    /* 13 SysopName */
    [](char *v) {
        copy_text(forced_sysop_name, v);
        sysop_name_set = TRUE;
    },
    /* 14 SystemName */
    [](char *v) {
        copy_text(forced_system_name, v);
        system_name_set = TRUE;
    },
    /* 15 SwappingDisable */ flag<&gh_control_record::gh_swapping_disable>,
    /* 16 SwappingDir */ [](char *v) { copy_text(c.gh_swapping_path, v); },
    /* 17 SwappingNoEMS */ flag<&gh_control_record::gh_swapping_noems>,
    /* 18 LockedBPS */ [](char *v) { _forced_bps = get_config_ulong(v); },
    /* 19 SerialPort */
    [](char *v) { _forced_port = static_cast<uint8_t>(get_config_unsigned(v)); },
    /* 20 CustomFileName */ [](char *v) { custom_dropfile_open(v); },
    /* 21 CustomFileLine */ [](char *v) { custom_dropfile_line(v); },
    /* 22 InactivityTimeout */
    [](char *v) {
        reader.late.inactivity = static_cast<int16_t>(get_config_unsigned(v));
        reader.late.inactivity_given = true;
    },
    /* 23 PageDuration */
    [](char *v) {
        reader.late.page_len = static_cast<char>(get_config_unsigned(v));
        reader.late.page_len_given = true;
    },
    /* 24 ChatUserColour */ colour<&gh_control_record::gh_chat_colour2>,
    /* 25 ChatSysopColour */ colour<&gh_control_record::gh_chat_colour1>,
    /* 26 FileListTitleColour */ colour<&gh_control_record::gh_list_title_col>,
    /* 27 FileListNameColour */ colour<&gh_control_record::gh_list_name_col>,
    /* 28 FileListSizeColour */ colour<&gh_control_record::gh_list_size_col>,
    /* 29 FileListDescriptionColour */ colour<&gh_control_record::gh_list_comment_col>,
    /* 30 FileListOfflineColour */ colour<&gh_control_record::gh_list_offline_col>,
    /* 31 Personality */ [](char *v) { copy_text(_desired_personality, v); },
    /* 32 NoFossil */ flag<&gh_control_record::gh_no_fossil>,
    /* 33 PortAddress */
    [](char *v) { c.gh_com_address = static_cast<int16_t>(get_config_hex(v)); },
    /* 34 PortIRQ */ [](char *v) { c.gh_com_irq = static_cast<uint8_t>(get_config_unsigned(v)); },
    /* 35 ReceiveBuffer */ [](char *v) { c.gh_com_rx_buf = get_config_unsigned(v); },
    /* 36 TransmitBuffer */ [](char *v) { c.gh_com_tx_buf = get_config_unsigned(v); },
    /* 37 PagePromptColour */ colour<&gh_control_record::gh_continue_col>,
    /* 38 LocalMode */ flag<&gh_control_record::gh_force_local>,
    /* 39 PopupMenuTitleColour */ colour<&gh_control_record::gh_menu_title_col>,
    /* 40 PopupMenuBorderColour */ colour<&gh_control_record::gh_menu_border_col>,
    /* 41 PopupMenuTextColour */ colour<&gh_control_record::gh_menu_text_col>,
    /* 42 PopupMenuKeyColour */ colour<&gh_control_record::gh_menu_key_col>,
    /* 43 PopupMenuHighlightColour */ colour<&gh_control_record::gh_menu_highlight_col>,
    /* 44 PopupMenuHighKeyColour */ colour<&gh_control_record::gh_menu_highkey_col>,
    /* 45 NoFIFO */ flag<&gh_control_record::gh_com_no_fifo>,
    /* 46 FIFOTriggerSize */
    [](char *v) { c.gh_com_fifo_trigger = static_cast<char>(get_config_unsigned(v)); },
    /* 47 CallerCharset */ [](char *v) { caller_charset(v); },
    /* 48 ConsoleSocket */ [](char *v) { gh::sysop::set_console_socket(v, false); },
};

// Applies one line held in a NUL-terminated buffer that the reader may cut up.
void apply_line(char *line) {
    line[std::strcspn(line, "\n\r;")] = '\0';
    char *p = line;
    while (is_blank(*p)) ++p;
    if (*p == '\0') return;

    char keyword[kKeywordChars + 1];
    std::size_t length = 0;
    for (; *p != '\0' && !is_blank(*p); ++p)
        if (length < kKeywordChars) keyword[length++] = upper(*p);
    keyword[length] = '\0';

    while (is_blank(*p)) ++p;
    char *value = p;
    char *end = value + std::strlen(value);
    while (end > value && is_blank(end[-1])) --end;
    *end = '\0';

    bool matched = false;
    for (std::size_t i = 0; i < GH_CFG_KEYWORDS; ++i) {
        const char *entry = gh_control.gh_cfg_text[i];
        if (std::strncmp(keyword, entry, sizeof gh_control.gh_cfg_text[i]) != 0) continue;
        matched = true;
        kEffects[i](value);
    }
    if (!matched && reader.config_function != nullptr) reader.config_function(keyword, value);
}

// Applies every line of a reader; a line longer than kLineChunk is taken as several lines.
// Before the first line both keyword tables are put in upper case, so that a keyword read in
// upper case compares exactly.
void apply_lines(gh::platform::TextReader &text) {
    // Session start has filled the tables already; filling again touches only empty entries.
    apply_colour_name_defaults();
    apply_line_type_defaults();
    apply_keyword_defaults();
    for (auto &entry : gh_control.gh_cfg_text) upper_in_place(entry);
    for (auto &entry : gh_control.gh_cfg_lines) upper_in_place(entry);

    char line[kLineChunk + 1];
    while (auto piece = text.next(kLineChunk, gh::platform::LongLines::split)) {
        std::memcpy(line, piece->text.data(), piece->text.size());
        line[piece->text.size()] = '\0';
        apply_line(line);
    }
}

std::optional<gh::platform::TextReader> open_found(std::string_view name) {
    auto path = gh::platform::find_file(gh::platform::normalise_path(name));
    if (!path) return std::nullopt;
    return gh::platform::TextReader::open(*path);
}

// The name as given; failing that, when it has a directory or drive part, the bare file name
// in the current directory.
std::optional<gh::platform::TextReader> open_config_file(std::string_view name) {
    if (auto f = open_found(name)) return f;
    auto cut = name.find_last_of("\\:/");
    if (cut == std::string_view::npos) return std::nullopt;
    return open_found(name.substr(cut + 1));
}

}  // namespace

void apply_keyword_defaults() { gh::dropfile::fill_empty_entries(gh_control.gh_cfg_text, kConfigKeywords); }

void apply_colour_name_defaults() {
    gh::dropfile::fill_empty_entries(gh_control.gh_colour_names, kColourNames);
}

void begin(int weekday, void (*config_function)(char *keyword, char *value)) {
    // From here until finish() any gh_init call returns at once, so kit operations used
    // while reading (colour words) cannot start the session.
    _is_callback = TRUE;
    reader = Reader{};
    reader.weekday = weekday;
    reader.config_function = config_function;
}

void read_text(std::string_view text) {
    auto reader = gh::platform::TextReader::from_bytes(text);
    apply_lines(reader);
}

void finish() {
    custom_dropfile_close();
    _is_callback = FALSE;
}

const LateSettings &late() { return reader.late; }

void apply_late() {
    const LateSettings &s = reader.late;
    if (s.paging_given) {
        gh_control.gh_pagestartmin = s.page_start;
        gh_control.gh_pageendmin = s.page_end;
    }
    if (s.inactivity_given && s.inactivity > 0) gh_control.gh_inactivity = s.inactivity;
    if (sysop_name_set) copy_text(gh_control.sysop_name, forced_sysop_name);
    if (system_name_set) copy_text(gh_control.system_name, forced_system_name);
    if (s.page_len_given) gh_control.gh_page_len = s.page_len;
    if (s.door_dir_given) {
        std::string dir = gh::platform::normalise_path(s.door_dir);
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
            // Not reported: the door runs on in the directory it started in.
        }
    }
}

void run(void (*phase2)()) {
    begin(gh::platform::local_time().tm_wday, gh_control.gh_config_function);

    const char *name = gh_control.gh_config_filename;
    if (name == nullptr) name = kDefaultFileName;
    if (auto file = open_config_file(name)) {
        apply_lines(*file);
    } else {
        gh_control.gh_error = GH_ERR_FILE;
    }
    finish();

    _called_from_config = TRUE;
    if (phase2 != nullptr) phase2();
    _called_from_config = FALSE;
    apply_late();
}

}  // namespace gh::config

void option_config(void) { gh::config::run(gh_init); }
