/*
 * One-line functions that vary what an export reader has to tell apart: linkage, parameter and
 * result types, typedefs, pointers that are read or written, and calls that allocate.
 */
#include <stdint.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

typedef unsigned int u32;
/* Resolves in two steps, handle_t to u32 to unsigned int, so a reader has to follow the chain. */
typedef u32 handle_t;
struct point { int x, y; };
typedef struct point point_t;

static int scale(int x) { return x * 2; }

inline int answer(void) { return 42; }

int main(int argc, char **argv) { return 0; }

/* A prototype without a body, in contrast to the definition of `add` below it. */
int pair(int, int);
int add(int a, int b) { return a + b; }

int unnamed(int, int) { return 0; }

size_t count_words(const char *text) { return strlen(text); }

int hash(const uint8_t *data, size_t len) { return data[0] + (int)len; }

int fill(char *buf, int flags, size_t bufsize) { return flags + (int)bufsize + buf[0]; }

void copy(char *dst, const char *src, size_t n) { strncpy(dst, src, n); }

int put(const char *s, size_t len) { return (int)len + s[0]; }

long strtol_like(const char *s, char **end) { *end = (char *)s; return 0; }

void get(int *out) { *out = 1; }

double sum(double *xs, int n) { return xs[0] * n; }

void by_pointer(struct point *p) { p->x = 0; }

int norm(struct point p) { return p.x + p.y; }

int norm_t(point_t p) { return p.x; }

handle_t open_handle(handle_t h, u32 flags) { return h + flags; }

int apply(int (*cb)(int)) { return cb(1); }

int printf_like(const char *fmt, ...) { return fmt[0]; }

char *skip_ws(char *s, size_t n) { return s + n; }

/* The result is new memory from strdup, which the caller has to free. */
char *dup_name(const char *s) { return strdup(s); }

char *copy_out(char *s, size_t n) { char *t = malloc(n); return t ? t : s; }

float half(float f) { return f / 2; }

int uses_file(FILE *f) { return 0; }

#ifdef EXTRA
/* Exists for the compiler only when EXTRA is defined, and in the syntax tree it sits below the
   conditional, not directly under the root. */
int hidden(void) { return 1; }
#endif

int read_env(void) { return getenv("HOME") != NULL; }
