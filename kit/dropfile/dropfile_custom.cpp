// dropfile_custom.cpp: the custom drop file, a layout the sysop describes in the
// configuration file: CustomFileName opens it, each CustomFileLine reads its next line as
// the type that line names.
//
// The configuration reader owns the keywords and calls these; the value forms (numbers,
// truth values, times) are the reader's own, so a custom line reads as a configuration value
// does. The line types are looked up in gh_cfg_lines, so a door may rename them; their
// default names and their effects are the two tables below, in the same order. The custom
// file is never written back.
#include <strings.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/session_state.h"
#include "dropfile/config_values.h"
#include "dropfile/dropfile.h"
#include "dropfile/dropfile_fields.h"
#include "dropfile/name_tables.h"
#include "gatehouse.h"
#include "platform/text_file.h"

namespace {

using gh::dropfile::Member;

std::optional<gh::platform::TextReader> custom_file;

auto &c = gh_control;

// A line type's effect; line is the line without its line end (up to kLineChars).
using Effect = void (*)(const char *line);

void add_minutes(int minutes) {
    c.user_timelimit = static_cast<int16_t>(c.user_timelimit + minutes);
}

void minutes_left(const char *line) {
    get_next_time(&line);
    if (_gt_num_vals == 1) add_minutes(_gt_val[0]);
    else if (_gt_num_vals >= 2) add_minutes(60 * _gt_val[0] + _gt_val[1]);
}

void seconds_left(const char *line) {
    get_next_time(&line);
    if (_gt_num_vals == 1) add_minutes(_gt_val[0] / 60);
    else if (_gt_num_vals == 2) add_minutes(_gt_val[0] + _gt_val[1] / 60);
    else if (_gt_num_vals == 3) add_minutes(60 * _gt_val[0] + _gt_val[1] + _gt_val[2] / 60);
}

void set_name(Member m, const char *line, std::size_t chars) {
    gh::dropfile::set_text(m, line, chars, true);
}

void screen_clearing(const char *line) {
    if (is_true(line))
        c.user_attribute = static_cast<char>(c.user_attribute | 0x02);
    else
        c.user_attribute = static_cast<char>(c.user_attribute & ~0x02);
}

constexpr std::size_t kWholeLine = gh::dropfile::kLineChars;

// The line types' default names, the entries of gh_cfg_lines.
constexpr std::array<std::string_view, GH_CFG_LINETYPES> kCustomLineTypes = {
    "Ignore", "ComPort", "FossilPort", "ModemBPS", "LocalMode", "UserName", "UserFirstName",
    "UserLastName", "Alias", "HoursLeft", "MinutesLeft", "SecondsLeft", "ANSI", "AVATAR",
    "PagePausing", "ScreenLength", "ScreenClearing", "Security", "City", "Node", "SysopName",
    "SysopFirstName", "SysopLastName", "SystemName", "RIP",
};
static_assert(gh::dropfile::all_fit(kCustomLineTypes));

// The effect of each line type, in the order of gh_cfg_lines.
constexpr std::array<Effect, GH_CFG_LINETYPES> kEffects = {
    /*  0 Ignore */ [](const char *) {},
    /*  1 ComPort */ [](const char *l) { c.port = static_cast<char>(get_config_unsigned(l) - 1); },
    /*  2 FossilPort */ [](const char *l) { c.port = static_cast<char>(get_config_unsigned(l)); },
    // The whole speed: in 16 bits 115200 would read as 49664.
    /*  3 ModemBPS */ [](const char *l) { c.baud = get_config_ulong(l); },
    /*  4 LocalMode */ [](const char *l) { if (is_true(l)) c.baud = 0; },
    /*  5 UserName */ [](const char *l) { set_name(GH_MEMBER(user_name), l, 34); },
    /*  6 UserFirstName */ [](const char *l) { set_name(GH_MEMBER(user_name), l, 34); },
    /*  7 UserLastName */
    [](const char *l) { gh::dropfile::append_name(GH_MEMBER(user_name), l, kWholeLine, 35); },
    /*  8 Alias */ [](const char *l) { set_name(GH_MEMBER(user_handle), l, 35); },
    /*  9 HoursLeft */ [](const char *l) { add_minutes(60 * get_config_unsigned(l)); },
    /* 10 MinutesLeft */ minutes_left,
    /* 11 SecondsLeft */ seconds_left,
    /* 12 ANSI */ [](const char *l) { c.user_ansi = static_cast<char>(is_true(l)); },
    /* 13 AVATAR */ [](const char *l) { c.user_avatar = static_cast<char>(is_true(l)); },
    /* 14 PagePausing */ [](const char *l) { c.gh_page_pausing = static_cast<char>(is_true(l)); },
    /* 15 ScreenLength */ [](const char *l) { c.user_screen_length = get_config_unsigned(l); },
    /* 16 ScreenClearing */ screen_clearing,
    /* 17 Security */ [](const char *l) { c.user_security = get_config_unsigned(l); },
    /* 18 City */ [](const char *l) { set_name(GH_MEMBER(user_location), l, 25); },
    /* 19 Node */ [](const char *l) { _node_number = static_cast<int16_t>(get_config_unsigned(l)); },
    /* 20 SysopName */ [](const char *l) { set_name(GH_MEMBER(sysop_name), l, 38); },
    /* 21 SysopFirstName */ [](const char *l) { set_name(GH_MEMBER(sysop_name), l, 38); },
    /* 22 SysopLastName */
    [](const char *l) { gh::dropfile::append_name(GH_MEMBER(sysop_name), l, kWholeLine, 39); },
    /* 23 SystemName */ [](const char *l) { gh::dropfile::set_text(GH_MEMBER(system_name), l, 39, false); },
    /* 24 RIP */ [](const char *l) { c.user_rip = static_cast<char>(is_true(l)); },
};

// The caller's values a custom file starts from; its lines then change them.
void set_custom_defaults() {
    c.gh_info_type = GH_INFO_CUSTOM;
    c.user_attribute = 6;
    c.user_screen_length = 23;
    c.user_ansi = TRUE;
    c.user_rip = FALSE;
    c.user_avatar = FALSE;
    c.gh_page_pausing = TRUE;
    c.gh_page_len = 15;
    c.user_timelimit = 0;
    std::strcpy(c.user_name, "Unknown User");
    std::strcpy(c.user_location, "Unknown Location");
    c.user_security = 1;
}

}  // namespace

void apply_line_type_defaults() { gh::dropfile::fill_empty_entries(c.gh_cfg_lines, kCustomLineTypes); }

bool custom_dropfile_is_open() { return custom_file.has_value(); }

void custom_dropfile_open(const char *name) {
    if (custom_file || c.gh_force_local || name == nullptr || name[0] == '\0') return;
    const char *names[] = {name};
    std::string path;
    if (search_for_infofile(names, 1, path, nullptr) == gh::dropfile::kNotFound) return;
    auto file = gh::platform::TextReader::open(path);
    if (!file) return;
    custom_file.emplace(std::move(*file));
    set_custom_defaults();
}

void custom_dropfile_line(const char *type_name) {
    if (!custom_file) return;
    auto line = custom_file->next(gh::dropfile::kLineChars, gh::platform::LongLines::skip);
    if (!line || type_name == nullptr) return;
    for (std::size_t i = 0; i < kEffects.size(); ++i) {
        const char *entry = c.gh_cfg_lines[i];
        if (entry[0] == '\0' || ::strncasecmp(entry, type_name, sizeof c.gh_cfg_lines[i]) != 0) continue;
        kEffects[i](line->text.c_str());
        return;
    }
}

void custom_dropfile_close() { custom_file.reset(); }
