// session_test_door: a small door for the end-to-end tests of session start, the kernel, the
// status line and the session end, and for the idle benchmark.
//
// It reads SESSION.CFG from its working directory with the kit's configuration reader (the
// tests put LocalMode and a SysopName there), logs to SESSION.LOG, and echoes every key it
// reads: printable keys as themselves, Enter as a new line, a key without a character as
// <XX> with its scan code. Keys with a meaning of their own:
//   q   returns from main (the program-exit handler ends the session)
//   x   ends the session itself with gh_exit(9, FALSE)
//   r   writes its processor time so far to RUSAGE.TXT as "<user us> <system us>" and a
//       line end (the benchmark's probe; a file, since the screen update on the pty is
//       free to move the cursor over blanks instead of writing them)
// It writes "READY" once the session has started.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "gatehouse.h"

namespace {

long long micros(const timeval &tv) { return tv.tv_sec * 1000000LL + tv.tv_usec; }

void report_rusage() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    if (std::FILE *f = std::fopen("RUSAGE.TMP", "w")) {
        std::fprintf(f, "%lld %lld\n", micros(ru.ru_utime), micros(ru.ru_stime));
        std::fclose(f);
        std::rename("RUSAGE.TMP", "RUSAGE.TXT");  // the reader never sees half a line
    }
}

}  // namespace

int main() {
    std::strcpy(gh_control.gh_prog_name, "Session Test Door");
    std::strcpy(gh_control.gh_logfile_name, "SESSION.LOG");
    gh_control.gh_logfile = option_logfile;
    gh_control.gh_config_file = option_config;
    gh_control.gh_config_filename = const_cast<char *>("SESSION.CFG");
    gh_init();

    gh_disp_str("READY\n\r");
    for (;;) {
        uint8_t key = gh_get_key(TRUE);
        switch (key) {
        case 'q': return 0;
        case 'x': gh_exit(9, FALSE); break;
        case 'r': report_rusage(); break;
        case '\r': gh_disp_str("\n\r"); break;
        case 0: gh_printf("<%02X>", gh_get_key(TRUE)); break;
        default: gh_putch(static_cast<char>(key)); break;
        }
    }
}
