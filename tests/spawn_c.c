/* A door written in C that runs child programs through gh_spawnvpe: the public header's spawn
 * links against the kit from a C translation unit and runs a child, whose exit code comes
 * back in the low byte; a program that is not there gives -1 with ENOENT. The session is a
 * local one (no drop file) on no terminal, as under ctest. */
#include "gatehouse.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    char *exit7[] = {"sh", "-c", "exit 7", NULL};
    char *missing[] = {"no-such-program", NULL};
    int16_t result;

    strcpy(gh_control.gh_prog_name, "C Spawn Check");
    gh_control.gh_force_local = TRUE;
    gh_control.gh_swapping_disable = TRUE; /* the door's directory may not be writable */
    gh_init();

    result = gh_spawnvpe(0, "/bin/sh", exit7, NULL);
    if (result != 7) {
        fprintf(stderr, "gh_spawnvpe gave %d, not 7\n", result);
        return 1;
    }
    errno = 0;
    result = gh_spawnvpe(0, "/nonexistent/no-such-program", missing, NULL);
    if (result != -1 || errno != ENOENT || gh_control.gh_error != GH_ERR_FILE) {
        fprintf(stderr, "a missing program gave %d, errno %d, gh_error %d\n", result, errno,
                gh_control.gh_error);
        return 1;
    }
    return 0;
}
