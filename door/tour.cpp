// tour.cpp: the Tourguide door.
//
// Greets the caller with a welcome screen and its logo, then runs a menu from which the
// caller views ten numbered information files and a list of BBSes, pages the sysop, or
// leaves through a closing window. Everything goes through the kit's gh_ operations, so it
// reaches the caller's line and the sysop's screen alike. The door never ends the session
// itself: it returns from main, and the session end that gh_init registered runs at exit.
// The kit owns the session (drop file, line, screen, kernel, log); the door owns only its
// screens, its menu and the names of its display files.
#include <array>
#include <cstdint>
#include <cstdio>

#include "gatehouse.h"

namespace {

// Colours (PC text attributes) of the door's screens.
constexpr unsigned char blue_clr = 0x09;              // credit line of the welcome screen
constexpr unsigned char red_clr = 0x0C;               // welcome line, menu prompt
constexpr unsigned char lblue_clr = 0x0B;             // logo, title, menu file, file prompt
constexpr unsigned char lmagneta_clr = 0x0D;          // the welcome screen's prompt
constexpr unsigned char sblue_clr = 0x03;             // in force while the menu waits
constexpr unsigned char shell_window_title = 0x1A;    // closing window: title
constexpr unsigned char shell_window_boarder = 0x1F;  // closing window: border
constexpr unsigned char shell_window_text = 0x1B;     // closing window: inside and texts

int key = 0;                     // the last menu answer
void *shell_window = nullptr;    // the closing window, kept until the program ends

constexpr unsigned char kEnter = 13;
// How long the closing window stands before the door returns to the BBS.
constexpr uint16_t kClosingWindowMs = 1000;

// The short name in block letters, 33 columns of code page 437 box-drawing characters
// after 22 spaces. As drawn:
//   ┌────╖   ┌────╖   ┌╖  ┌╖   ┌────╖
//   ╘╕ ╔═╝   │┌──╖║   │║  │║   │┌─╖ ║
//    │ ║     ││  ║║   │║  │║   │╘═╝╔╝
//    │ ║     ││  ║║   │║  │║   │┌╖ ╚╗
//    │ ║     │╘══╝║   │╚══╛║   ││║  ║
//    ╘═╝     ╘════╝   ╘════╝   ╘╛╚══╝
constexpr std::array<const char *, 6> kLogo = {
    "                      \xDA\xC4\xC4\xC4\xC4\xB7   \xDA\xC4\xC4\xC4\xC4\xB7   \xDA\xB7  \xDA\xB7"
    "   \xDA\xC4\xC4\xC4\xC4\xB7\n\r",
    "                      \xD4\xB8 \xC9\xCD\xBC   \xB3\xDA\xC4\xC4\xB7\xBA   \xB3\xBA  \xB3\xBA"
    "   \xB3\xDA\xC4\xB7 \xBA\n\r",
    "                       \xB3 \xBA     \xB3\xB3  \xBA\xBA   \xB3\xBA  \xB3\xBA"
    "   \xB3\xD4\xCD\xBC\xC9\xBC\n\r",
    "                       \xB3 \xBA     \xB3\xB3  \xBA\xBA   \xB3\xBA  \xB3\xBA"
    "   \xB3\xDA\xB7 \xC8\xBB\n\r",
    "                       \xB3 \xBA     \xB3\xD4\xCD\xCD\xBC\xBA   \xB3\xC8\xCD\xCD\xBE\xBA"
    "   \xB3\xB3\xBA  \xBA\n\r",
    "                       \xD4\xCD\xBC     \xD4\xCD\xCD\xCD\xCD\xBC   \xD4\xCD\xCD\xCD\xCD\xBC"
    "   \xD4\xBE\xC8\xCD\xCD\xBC\n\r\n\r",
};

// The menu's file commands: the key, the display file's base name and the log line.
struct MenuFile {
    char command;
    const char *base_name;
    const char *log_line;
};
constexpr std::array<MenuFile, 11> kMenuFiles = {{
    {'1', "TOUR1", "Viewed Info #1"},
    {'2', "TOUR2", "Viewed Info #2"},
    {'3', "TOUR3", "Viewed Info #3"},
    {'4', "TOUR4", "Viewed Info #4"},
    {'5', "TOUR5", "Viewed Info #5"},
    {'6', "TOUR6", "Viewed Info #6"},
    {'7', "TOUR7", "Viewed Info #7"},
    {'8', "TOUR8", "Viewed Info #8"},
    {'9', "TOUR9", "Viewed Info #9"},
    {'0', "TOUR0", "Viewed Info #0"},
    {'l', "BBSLIST", "Viewed BBS list"},
}};

const MenuFile *menu_file(int command) {
    for (const MenuFile &f : kMenuFiles)
        if (f.command == command) return &f;
    return nullptr;
}

// Waits for carriage return; every other key is dropped. Line feed does not count.
void wait_for_enter() {
    while (gh_get_key(TRUE) != kEnter) {
    }
}

void show_welcome() {
    gh_set_attrib(red_clr);
    gh_disp_str("                                 Welcome to...\n\r\n\r\n\r\n\r");
    gh_set_attrib(lblue_clr);
    for (const char *line : kLogo) gh_disp_str(line);
    gh_disp_str("                     The Tourguide Door  v1.0\n\r\n\r\n\r\n\r");
    gh_set_attrib(blue_clr);
    gh_disp_str("                   Written by Corwick, Lanternfield BBS\n\r\n\r");
    gh_set_attrib(lmagneta_clr);
    gh_disp_str("                                              Press [Enter] to continue...");
    wait_for_enter();
}

void run_menu() {
    do {
        gh_clr_scr();
        gh_set_attrib(lblue_clr);
        gh_send_file("TOURMAIN");
        gh_set_attrib(red_clr);
        gh_printf("\n\r(%d mins) Your Command:", gh_control.user_timelimit);
        gh_set_attrib(sblue_clr);
        key = gh_get_answer("1234567890lpq\n\r");

        if (const MenuFile *file = menu_file(key)) {
            gh_clr_scr();
            // A missing file shows nothing; the viewing is logged and the prompt shown anyway.
            gh_send_file(file->base_name);
            gh_log_write(file->log_line);
            gh_set_attrib(lblue_clr);
            gh_disp_str("\n\rPress [Enter] to continue...");
            wait_for_enter();
        } else if (key == 'p') {
            gh_page();
        }
        // Enter, line feed and 'q' do nothing here: the menu is drawn again or left.
    } while (key != 'q');
}

// The closing window stays on screen as the door ends; the session end clears the screen.
void show_closing_window() {
    shell_window = gh_window_create(17, 9, 63, 15, "TOUR v1.0", shell_window_boarder,
                                    shell_window_title, shell_window_text, 0);
    if (shell_window == nullptr) return;  // a plain-text caller: no window, no pause
    gh_set_cursor(11, 38);
    gh_set_attrib(shell_window_text);
    gh_printf("TOUR");
    gh_set_cursor(12, 27);
    gh_printf("The Tourguide Door");
    gh_set_cursor(13, 20);
    gh_printf("Written by Corwick, Lanternfield BBS");
    gh_sleep(kClosingWindowMs);
}

}  // namespace

int main(int argc, char **argv) {
    // Who the door is, before anything starts the session.
    static char config_filename[] = "TOUR.CFG";
    std::snprintf(gh_control.gh_prog_name, sizeof gh_control.gh_prog_name, "%s",
                  "Tourguide Door v1.0");
    std::snprintf(gh_control.gh_logfile_name, sizeof gh_control.gh_logfile_name, "%s", "TOUR.LOG");
    gh_control.gh_config_file = option_config;
    gh_control.gh_config_filename = config_filename;
    gh_control.gh_logfile = option_logfile;
    // The host's arguments (drop file, node, the caller's line), or --help and --version.
    gh_command_line(argc, argv);

    gh_init();
    gh_clear_keybuffer();
    gh_clr_scr();

    show_welcome();
    run_menu();
    show_closing_window();

    // A normal end: the exit handler ends the session and the BBS sees errorlevel 0.
    return 0;
}
