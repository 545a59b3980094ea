/* bench_blocked_reader.c: the idle benchmarks' baseline, a program that does nothing but wait
 * in read() on its standard input (a pty) until it closes. It costs what any process that
 * blocks until something arrives costs: no wake-up and no processor time while nothing does,
 * and the least memory a C program has. Owns nothing else. */
#include <errno.h>
#include <unistd.h>

int main(void) {
    char buf[256];
    for (;;) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0 && errno != EINTR) return 1;
    }
}
