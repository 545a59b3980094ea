// spawn_test_door: a small door for the end-to-end tests of a door's own child programs.
//
// It reads SESSION.CFG from its working directory with the kit's configuration reader, logs
// to SESSION.LOG and writes "READY" once the session has started. On 's' (from either side)
// it runs the program its own command line names, with the rest of that command line as the
// program's arguments, through gh_spawnvpe, and shows "RESULT <r> ERRNO <name>" and the
// minutes left as "LEFT <n>"; 'q' returns from main; any other key is echoed.
#include <cerrno>
#include <cstring>

#include "gatehouse.h"

namespace {

const char *errno_name(int e) {
    switch (e) {
    case 0: return "0";
    case ENOENT: return "ENOENT";
    case E2BIG: return "E2BIG";
    case EACCES: return "EACCES";
    case EINVAL: return "EINVAL";
    case ENOEXEC: return "ENOEXEC";
    default: return "other";
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::strcpy(gh_control.gh_prog_name, "Spawn Test Door");
    std::strcpy(gh_control.gh_logfile_name, "SESSION.LOG");
    gh_control.gh_logfile = option_logfile;
    gh_control.gh_config_file = option_config;
    gh_control.gh_config_filename = const_cast<char *>("SESSION.CFG");
    gh_init();

    gh_disp_str("READY\n\r");
    for (;;) {
        uint8_t key = gh_get_key(TRUE);
        if (key == 'q') return 0;
        if (key != 's') {
            gh_putch(static_cast<char>(key));
            continue;
        }
        if (argc < 2) continue;
        errno = 0;
        int16_t result = gh_spawnvpe(0, argv[1], argv + 1, nullptr);
        const char *name = errno_name(result == -1 ? errno : 0);
        gh_printf("RESULT %d ERRNO %s LEFT %d\n\r", result, name, gh_control.user_timelimit);
    }
}
