/* bench_startup_writer.c: the start-up benchmark's baseline. Writes the bytes of the file
 * named by its argument (what the door sends before it waits for the first key) to its
 * standard output, then waits in read() on its standard input, as the door waits for the
 * key, until that closes. Owns nothing else; the timing is bench_startup.cpp's. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    FILE *f = fopen(argv[1], "rb");
    if (!f) return 1;
    static char bytes[1 << 20];
    size_t len = fread(bytes, 1, sizeof bytes, f);
    fclose(f);
    for (size_t at = 0; at < len;) {
        ssize_t n = write(1, bytes + at, len - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 1;
        at += (size_t)n;
    }
    char key[16];
    for (;;) {
        ssize_t n = read(0, key, sizeof key);
        if (n == 0) return 0;
        if (n < 0 && errno != EINTR) return 1;
    }
}
