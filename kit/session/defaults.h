// defaults.h: the control record's default values, as data in one place.
#pragma once

// Puts the defaults into gh_control as session start does, in its two steps. Members marked
// "init" are set unconditionally, "init if 0" members only when still zero or empty (table
// entries one by one, so an entry the door filled keeps its text).
//
// apply_start_defaults runs before the caller is taken, so the drop file's values win: the
// name tables, the frame characters, the caller's terminal defaults (user_ansi, user_avatar,
// user_rip, user_attribute, user_screen_length, gh_page_pausing, gh_page_len; left alone when
// gh_info_type is the custom type, whose file the configuration reader has already read), and
// the session flags (user_wantchat, sysop_next, the keyboard and the list keys).
//
// apply_finish_defaults runs after it: colours, the flags and limits set unconditionally
// (gh_inactivity and the like, over anything the door or its no-drop-file hook set), the
// prompt and message texts, the log and program names, and "Sysop" where the drop file left
// the sysop's name empty.
//
// apply_control_defaults is both, in that order: the record as a started session has it.
void apply_start_defaults();
void apply_finish_defaults();
void apply_control_defaults();

// Fills only the empty entries of gh_colour_names, gh_cfg_lines and gh_cfg_text: phase 1,
// before the configuration reader looks its keywords up. The names are their readers'
// (gh::config::apply_colour_name_defaults, apply_line_type_defaults,
// gh::config::apply_keyword_defaults); this runs all three.
void apply_table_defaults();
