// defaults.h: the control record's default values, as data in one place.
#pragma once

// Puts the defaults into gh_control as session start does: members marked "init" are set
// unconditionally, "init if 0" members only when still zero or empty (table entries one by
// one, so an entry the door filled keeps its text). The caller's terminal defaults
// (user_ansi, user_avatar, user_rip, user_attribute, user_screen_length, gh_page_pausing,
// gh_page_len) are left alone when gh_info_type is the custom type: the configuration reader
// has then already read them from the custom drop file. Call it in phase 2 before the drop
// file is read (the drop file's values must win). It also fills the three name tables.
void apply_control_defaults();

// Fills only the empty entries of gh_colour_names, gh_cfg_lines and gh_cfg_text: phase 1,
// before the configuration reader looks its keywords up.
void apply_table_defaults();
