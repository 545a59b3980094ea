/*
 * door.c: a small door in C on the Gatehouse kit.
 *
 * Shows a menu from which the caller views a display file (WELCOME.ANS or WELCOME.ASC,
 * whichever the caller's terminal takes), leaves a line for the sysop, pages the sysop, or
 * quits. The kit owns the session (drop file, the caller's line, the sysop's screen, the log);
 * the door owns its menu and its texts. Configuration: CDOOR.CFG in the current directory
 * (LocalMode runs it on this terminal with no BBS); log: CDOOR.LOG.
 */
#include <stdio.h>

#include <gatehouse.h>

/* Waits for carriage return; every other key is dropped. */
static void wait_for_enter(void) {
    while (gh_get_key(TRUE) != '\r') {
    }
}

static void show_menu(void) {
    gh_clr_scr();
    gh_set_attrib(0x0B);
    gh_disp_str("The C example door\n\r\n\r");
    gh_set_attrib(0x0F);
    gh_disp_str(" [V] View the welcome screen\n\r");
    gh_disp_str(" [M] Leave a message for the sysop\n\r");
    gh_disp_str(" [P] Page the sysop\n\r");
    gh_disp_str(" [Q] Quit\n\r\n\r");
    gh_set_attrib(0x0C);
    gh_printf("(%d mins) Your choice: ", gh_control.user_timelimit);
}

static void leave_message(void) {
    char line[61];
    char entry[80];
    gh_disp_str("\n\rYour message (Enter ends it):\n\r");
    gh_input_str(line, sizeof line - 1, ' ', 255);
    if (line[0] == '\0') return;
    snprintf(entry, sizeof entry, "Message: %s", line);
    gh_log_write(entry);
    gh_disp_str("Thank you.\n\r");
    gh_disp_str("Press [Enter] to continue...");
    wait_for_enter();
}

int main(int argc, char **argv) {
    static char config_filename[] = "CDOOR.CFG";
    char key;

    /* Who the door is, before anything starts the session. */
    snprintf(gh_control.gh_prog_name, sizeof gh_control.gh_prog_name, "%s", "C example door");
    snprintf(gh_control.gh_logfile_name, sizeof gh_control.gh_logfile_name, "%s", "CDOOR.LOG");
    gh_control.gh_config_file = option_config;
    gh_control.gh_config_filename = config_filename;
    gh_control.gh_logfile = option_logfile;
    gh_command_line(argc, argv);
    gh_init();

    do {
        show_menu();
        key = gh_get_answer("vmpq");
        switch (key) {
        case 'v':
            gh_clr_scr();
            if (!gh_send_file("WELCOME")) gh_disp_str("The welcome screen is missing.\n\r");
            gh_log_write("Viewed the welcome screen");
            gh_disp_str("\n\rPress [Enter] to continue...");
            wait_for_enter();
            break;
        case 'm':
            leave_message();
            break;
        case 'p':
            gh_page();
            break;
        }
    } while (key != 'q');

    /* Returning ends the session with errorlevel 0: gh_init registered the session end. */
    return 0;
}
