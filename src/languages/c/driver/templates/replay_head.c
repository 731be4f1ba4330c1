/*
 * Opens the replay program with the helpers its cases call: one rebuilds a double argument from
 * its bits, the others write results and buffers as tokens. Each token starts with a blank, so
 * tokens can follow one another on a case's line.
 */
#ifndef _POSIX_C_SOURCE
/* Has to be defined before the first system header to take effect. */
#define _POSIX_C_SOURCE 200809L
#endif
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double zelvane_f(uint64_t bits) {
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

/* The tokens a case writes: " i<n>", " u<n>", " f<bits>", " x<hex bytes>", " n" (null),
   " v" (void), " p" (a pointer outside the argument it should point into). */
static void zv_int(FILE *f, long long value) { fprintf(f, " i%lld", value); }

static void zv_uint(FILE *f, unsigned long long value) { fprintf(f, " u%llu", value); }

static void zv_float(FILE *f, double value) {
    uint64_t bits;
    /* Writing the bits instead of decimal text loses nothing, including NaN and negative zero. */
    memcpy(&bits, &value, sizeof bits);
    fprintf(f, " f%llx", (unsigned long long)bits);
}

static void zv_bytes(FILE *f, const void *data, size_t size) {
    if (data == NULL) {
        fputs(" n", f);
        return;
    }
    /* Unsigned bytes keep `%02x` at two digits; a negative `char` would be widened and print more. */
    const unsigned char *bytes = (const unsigned char *)data;
    fputs(" x", f);
    for (size_t i = 0; i < size; i++) fprintf(f, "%02x", bytes[i]);
}

static void zv_text(FILE *f, const char *text) {
    zv_bytes(f, text, text == NULL ? 0 : strlen(text));
}

/* The end itself is accepted: with `size` 4, offsets 0 to 4 are written as `u0` to `u4`. */
static void zv_offset(FILE *f, const void *pointer, const void *base, size_t size) {
    const char *at = (const char *)pointer;
    const char *start = (const char *)base;
    if (pointer == NULL)
        fputs(" n", f);
    else if (base != NULL && at >= start && at <= start + size)
        zv_uint(f, (unsigned long long)(at - start));
    else
        fputs(" p", f);
}

