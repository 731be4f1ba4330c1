/*
 * Small sample functions that take and return numbers, strings, sized buffers, out pointers and
 * structs by value.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

typedef struct { int x; int y; } Point;

struct span { long start; long end; };

int add(int a, int b) { return a + b; }

size_t count_vowels(const char *s) {
    size_t n = 0;
    for (; *s; s++) n += (*s == 'a' || *s == 'e' || *s == 'i' || *s == 'o' || *s == 'u');
    return n;
}

void fill(char *buf, int n) {
    /* Writes no terminator; a zero or negative `n` writes nothing. */
    for (int i = 0; i < n; i++) buf[i] = (char)('a' + i % 26);
}

uint32_t checksum(const uint8_t *data, size_t len) {
    uint32_t sum = 0;
    for (size_t i = 0; i < len; i++) sum = sum * 31 + data[i];
    return sum;
}

int divmod(int a, int b, int *rem) {
    *rem = a % b;
    return a / b;
}

long parse_num(const char *s, char **end) {
    return strtol(s, end, 10);
}

char *find(const char *s, int c) {
    /* The terminator is not searched, so a `c` of 0 gives NULL. */
    for (; *s; s++) if (*s == c) return (char *)s;
    return NULL;
}

Point midpoint(Point a, Point b) {
    Point m = { (a.x + b.x) / 2, (a.y + b.y) / 2 };
    return m;
}

long span_len(struct span s) { return s.end - s.start; }

/* `type` is a plain name in C but a reserved word in Rust. */
int kind_of(int type) { return type * 2; }

static int hidden(int x) { return x; }
