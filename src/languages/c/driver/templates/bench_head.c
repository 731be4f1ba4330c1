#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L
#endif
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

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

