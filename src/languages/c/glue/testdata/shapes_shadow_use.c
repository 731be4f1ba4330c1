/* Calls shapes.c through the shadow harness, with inputs the original accepts. */
#include <stdio.h>

#include "shapes_rs.h"

extern long zelvane_shadow_calls;
extern long zelvane_shadow_mismatches;

int main(void) {
    char buf[8] = "xxxxxxx";
    const uint8_t data[] = {1, 2, 3};
    const char *text = "123abc";
    char *end = NULL;
    int rem = 0;
    Point a = {2, 10}, b = {6, -4};
    struct span s = {3, 10};
    /* The results are dropped here because the wrappers do the comparing. */
    add(2, 40);
    count_vowels("education");
    fill(buf, 3);
    checksum(data, 3);
    divmod(17, 5, &rem);
    parse_num(text, &end);
    find(text, 'a');
    find(text, 'z');
    midpoint(a, b);
    span_len(s);
    kind_of(21);
    /* The eleven calls above are counted when both sides run; the one-sided modes return before
       the counter moves. */
    printf("%ld calls, %ld mismatches\n", zelvane_shadow_calls, zelvane_shadow_mismatches);
    return 0;
}
