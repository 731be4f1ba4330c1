#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L
#endif
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static double zelvane_f(uint64_t bits) {
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

static double now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

static volatile uint64_t sink;

// A call can end the program or never return: each case is named in ZELVANE_BENCH_CASES
// ("<position>\t<name>") before its first call, and "-\t<name>" before the timed passes of a name,
// so that the runner knows which case to stop and leave out of the next build.
static int zelvane_announced = -1;

static void zelvane_announce(const char *line) {
    if (zelvane_announced < 0) return;
    size_t left = strlen(line);
    while (left > 0) {
        ssize_t written = write(zelvane_announced, line, left);
        if (written <= 0) return;
        line += written;
        left -= (size_t)written;
    }
}

// The cases timed so far and all of them, a line "<done>/<total>" each time a name is done, for
// the count on a terminal.
static FILE *zelvane_progress;
static long zelvane_done;

static void zelvane_advance(long count, long total) {
    zelvane_done += count;
    if (zelvane_progress == NULL) return;
    fprintf(zelvane_progress, "%ld/%ld\n", zelvane_done, total);
    fflush(zelvane_progress);
}

