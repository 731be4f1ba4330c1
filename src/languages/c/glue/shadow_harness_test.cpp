/*
 * Checks the generated C as text, without compiling or running it. Each test describes one
 * function with `param` and an ExportedFn; `wrapper_of` puts it in a one-function manifest,
 * generates the harness and cuts away what precedes the wrapper. The first test compares the whole
 * wrapper and so fixes the order of its steps. The others look for fragments that belong to one
 * kind of parameter or return value, so even a change of spacing in the emitted text breaks them.
 */
#include "languages/c/glue/shadow_harness.h"

#include <gtest/gtest.h>

namespace zelvane::codegen {
namespace {

// `kind` lands in `ts_type`, which the C glue parses: `len:0` is the length of parameter 0,
// `outptr:0` a slot whose pointer is measured from parameter 0. `type` is the C spelling used in
// prototypes and casts.
model::Param param(std::string name, std::string kind, std::optional<std::string> type = {}) {
  model::Param p;
  p.name = std::move(name);
  p.ts_type = std::move(kind);
  p.native_type = std::move(type);
  return p;
}

// The wrapper of the one function of the harness: the text after its two declarations.
std::string wrapper_of(model::ExportedFn fn) {
  model::Manifest manifest;
  manifest.unit = "m.c";
  manifest.exports = {std::move(fn)};
  std::string text = c_shadow_harness_source(manifest);
  std::size_t head = text.find("long zelvane_shadow_mismatches = 0;\n\n");
  EXPECT_NE(head, std::string::npos);
  // Searching from head + 40 passes the match inside the counter line itself, which is 37
  // characters long with its newlines. The first prototype is followed by a single newline, so it
  // does not match; the + 3 steps over the match.
  return text.substr(text.find(";\n\n", head + 40) + 3);
}

TEST(CShadowHarness, ComparesACopiedBuffer) {
  // The copy must come before both calls and the free after the check. `buf` goes to the original
  // and `copy_buf` to the port, while `n` is passed as it is.
  EXPECT_EQ(wrapper_of({.name = "fill",
                        .params = {param("buf", "buffer", "char*"), param("n", "len:0", "int")},
                        .returns = "void",
                        .native_return = "void"}),
            "void fill(char *buf, int n) {\n"
            "    if (zelvane_shadow_mode() == 2) {\n"
            "        zelvane_fill(buf, n);\n"
            "        return;\n"
            "    }\n"
            "    if (zelvane_shadow_mode() == 1) {\n"
            "        fill__original(buf, n);\n"
            "        return;\n"
            "    }\n"
            "    int differ = 0;\n"
            "    size_t len_buf = (n > 0 ? (size_t)n : 0);\n"
            "    unsigned char *copy_buf = (buf && len_buf) ? malloc(len_buf) : NULL;\n"
            "    if (copy_buf) memcpy(copy_buf, buf, len_buf);\n"
            "    fill__original(buf, n);\n"
            "    zelvane_fill((char*)copy_buf, n);\n"
            "    if (buf && copy_buf && memcmp(copy_buf, buf, len_buf) != 0) differ = 1;\n"
            "    free(copy_buf);\n"
            "    zelvane_shadow_calls++;\n"
            "    if (differ) {\n"
            "        zelvane_shadow_mismatches++;\n"
            "        if (zelvane_shadow_mismatches <= 10)\n"
            "            fprintf(stderr, \"[zelvane] mismatch in fill\\n\");\n"
            "    }\n"
            "}\n\n");
}

TEST(CShadowHarness, ComparesOffsetsOfOutPointersAndReturnedPointers) {
  // The result variables take their type from `native_return` (long), not from `returns` (int).
  // `s` is not copied, so both end pointers are measured from `s`: if each side stops at the x of
  // "12x", both offsets are 2.
  std::string text = wrapper_of(
      {.name = "parse",
       .params = {param("s", "string", "const char*"), param("end", "outptr:0", "char**")},
       .returns = "int",
       .native_return = "long"});
  EXPECT_NE(text.find("    char *copy_end = end ? *end : NULL;\n"
                      "    long expected = parse__original(s, end);\n"
                      "    long actual = zelvane_parse(s, end ? &copy_end : NULL);\n"
                      "    if (memcmp(&expected, &actual, sizeof expected) != 0) differ = 1;\n"
                      "    if (end && ((*end == NULL) != (copy_end == NULL) || (*end && (const "
                      "char *)*end - (const char *)s != (const char *)copy_end - (const char "
                      "*)s))) differ = 1;\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    return expected;\n}\n"), std::string::npos);

  // Here the base is copied, so `copy_at` is first moved into `copy_buf`, and the returned
  // pointers are measured from `buf` and `copy_buf`. If both sides return the third byte, each
  // offset is 2 although the addresses differ.
  text = wrapper_of({.name = "cut",
                     .params = {param("buf", "buffer", "char*"), param("cap", "len:0", "size_t"),
                                param("at", "outptr:0", "char**")},
                     .returns = "ptr:0",
                     .native_return = "char*"});
  EXPECT_NE(
      text.find("    char *copy_at = at ? *at : NULL;\n"
                "    if (copy_at && copy_buf) copy_at = (char*)((unsigned char *)copy_buf + "
                "((const char *)copy_at - (const char *)buf));\n"
                "    char *expected = cut__original(buf, cap, at);\n"
                "    char *actual = zelvane_cut((char*)copy_buf, cap, at ? &copy_at : NULL);\n"
                "    if ((expected == NULL) != (actual == NULL) || (expected && (const char "
                "*)expected - (const char *)buf != (const char *)actual - (const char "
                "*)copy_buf)) differ = 1;\n"),
      std::string::npos)
      << text;
}

TEST(CShadowHarness, ComparesStructsFieldByFieldAndOutValuesWhole) {
  // The struct parameter is passed by value to both sides and needs no copy. The returned struct
  // gets one check per field of its spec, x then y, before the out value is checked.
  std::string text = wrapper_of(
      {.name = "mid",
       .params = {param("a", "struct:Point:int x,int y", "Point"), param("q", "out", "int*")},
       .returns = "struct:Point:int x,int y",
       .native_return = "Point"});
  EXPECT_NE(
      text.find("    int copy_q = q ? *q : 0;\n"
                "    Point expected = mid__original(a, q);\n"
                "    Point actual = zelvane_mid(a, q ? &copy_q : NULL);\n"
                "    if (memcmp(&expected.x, &actual.x, sizeof expected.x) != 0) differ = 1;\n"
                "    if (memcmp(&expected.y, &actual.y, sizeof expected.y) != 0) differ = 1;\n"
                "    if (q && memcmp(&copy_q, q, sizeof copy_q) != 0) differ = 1;\n"),
      std::string::npos)
      << text;
}

}  // namespace
}  // namespace zelvane::codegen
