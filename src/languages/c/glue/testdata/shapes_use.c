/* Calls the Rust port of shapes.c through the generated header; prints one line per failed check. */
#include <stdio.h>
#include <string.h>

#include "shapes_rs.h"

static int failed = 0;
/* The do-while makes the macro a single statement; a failed check is noted without ending the run. */
#define CHECK(cond) \
    do { if (!(cond)) { printf("failed: %s\n", #cond); failed = 1; } } while (0)

int main(void) {
    CHECK(add(2, 40) == 42);
    CHECK(count_vowels("education") == 5);
    /* The C original would dereference NULL here; the port is expected to give 0. */
    CHECK(count_vowels(NULL) == 0);

    char buf[8] = "xxxxxxx";
    fill(buf, 3);
    CHECK(strcmp(buf, "abcxxxx") == 0);
    fill(buf, -1);
    CHECK(strcmp(buf, "abcxxxx") == 0);
    fill(NULL, 5);

    const uint8_t data[] = {1, 2, 3};
    /* Works out as 33 * 31 + 3 = 1026. */
    CHECK(checksum(data, 3) == (1u * 31 + 2) * 31 + 3);
    CHECK(checksum(data, 0) == 0);
    CHECK(checksum(NULL, 3) == 0);
    /* (size_t)-1 is the largest size_t, more than a buffer can hold; 0 is expected rather than a
       read past `data`. */
    CHECK(checksum(data, (size_t)-1) == 0);

    int rem = 0;
    CHECK(divmod(17, 5, &rem) == 3 && rem == 2);
    CHECK(divmod(17, 5, NULL) == 3);

    const char *text = "123abc";
    char *end = NULL;
    CHECK(parse_num(text, &end) == 123 && end == text + 3);
    end = (char *)0x10; /* garbage the port overwrites */
    CHECK(parse_num(text, &end) == 123 && end == text + 3);
    /* With no digits, `end` must point at the start of the string, which here is its terminator. */
    CHECK(parse_num("", &end) == 0 && end != NULL && *end == '\0');
    CHECK(parse_num("42", NULL) == 42);

    const char *hay = "hello";
    CHECK(find(hay, 'l') == hay + 2);
    CHECK(find(hay, 'z') == NULL);
    CHECK(find(NULL, 'h') == NULL);

    Point a = {2, 10}, b = {6, -4};
    Point m = midpoint(a, b);
    CHECK(m.x == 4 && m.y == 3);
    struct span s = {3, 10};
    CHECK(span_len(s) == 7);
    CHECK(kind_of(21) == 42);

    printf(failed ? "some checks failed\n" : "all checks passed\n");
    return failed;
}
