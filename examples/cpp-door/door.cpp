// door.cpp: a small door in C++ on the Gatehouse kit.
//
// Shows a menu, from a table, from which the caller views a display file (NEWS.ANS or
// NEWS.ASC, whichever the caller's terminal takes), answers a question, pages the sysop, or
// quits. The kit owns the session (drop file, the caller's line, the sysop's screen, the log);
// the door owns its menu and its texts. Configuration: CPPDOOR.CFG in the current directory
// (LocalMode runs it on this terminal with no BBS); log: CPPDOOR.LOG.
#include <array>
#include <cstdio>
#include <string>

#include <gatehouse.h>

namespace {

struct MenuItem {
    char key;
    const char *text;
    void (*action)();
};

void wait_for_enter() {
    while (gh_get_key(TRUE) != '\r') {
    }
}

void view_news() {
    gh_clr_scr();
    if (!gh_send_file("NEWS")) gh_disp_str("There is no news today.\n\r");
    gh_log_write("Viewed the news");
    gh_disp_str("\n\rPress [Enter] to continue...");
    wait_for_enter();
}

void ask_colour() {
    gh_disp_str("\n\rYour favourite colour: ");
    std::array<char, 31> answer{};
    gh_input_str(answer.data(), answer.size() - 1, ' ', 126);
    const std::string colour = answer[0] ? answer.data() : "none";
    gh_log_write(("Favourite colour: " + colour).c_str());
    gh_printf("So it is %s.\n\rPress [Enter] to continue...", colour.c_str());
    wait_for_enter();
}

void page_sysop() { gh_page(); }

constexpr std::array<MenuItem, 3> kMenu = {{
    {'n', "Read the news", view_news},
    {'c', "Tell us your favourite colour", ask_colour},
    {'p', "Page the sysop", page_sysop},
}};

}  // namespace

int main(int argc, char **argv) {
    static char config_filename[] = "CPPDOOR.CFG";
    // Who the door is, before anything starts the session.
    std::snprintf(gh_control.gh_prog_name, sizeof gh_control.gh_prog_name, "%s",
                  "C++ example door");
    std::snprintf(gh_control.gh_logfile_name, sizeof gh_control.gh_logfile_name, "%s",
                  "CPPDOOR.LOG");
    gh_control.gh_config_file = option_config;
    gh_control.gh_config_filename = config_filename;
    gh_control.gh_logfile = option_logfile;
    gh_command_line(argc, argv);
    gh_init();

    std::string keys;
    for (const MenuItem &item : kMenu) keys += item.key;
    keys += 'q';

    for (;;) {
        gh_clr_scr();
        gh_set_attrib(0x0B);
        gh_disp_str("The C++ example door\n\r\n\r");
        gh_set_attrib(0x0F);
        for (const MenuItem &item : kMenu) gh_printf(" [%c] %s\n\r", item.key - 'a' + 'A', item.text);
        gh_disp_str(" [Q] Quit\n\r\n\r");
        gh_set_attrib(0x0C);
        gh_printf("(%d mins) Your choice: ", gh_control.user_timelimit);

        const char key = gh_get_answer(keys.c_str());
        if (key == 'q') break;
        for (const MenuItem &item : kMenu)
            if (item.key == key) item.action();
    }
    // Returning ends the session with errorlevel 0: gh_init registered the session end.
    return 0;
}
