/*
 * Exercises each detector with short literal inputs, chosen mostly around escapes, letter case and
 * decorator spelling. Patterns are C++ literals, so every backslash of the pattern is written
 * twice.
 */
#include "risks/regex_checks.h"

#include <gtest/gtest.h>

namespace zelvane::risks {
namespace {

TEST(RegexChecks, NeedsFancy) {
  struct Case {
    const char* pattern;
    const char* flags;
    // The cases without a match are the near misses: an escaped digit inside a class, a literal
    // backslash before 1, and \0.
    bool want;
  } cases[] = {
      {"a(?=b)", "", true}, {"abc", "gy", true},  {"[\\1]", "", false},      {"\\\\1", "", false},
      {"\\0", "", false},   {"(a)\\1", "", true}, {"a[b\\]c]\\2", "", true}, {"\\k<n>", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(regex_needs_fancy(c.pattern, c.flags), c.want) << c.pattern;
}

TEST(RegexChecks, UnsupportedEscapeAndCaseFold) {
  EXPECT_FALSE(regex_unsupported_escape("\\\\d"));
  EXPECT_TRUE(regex_unsupported_escape("\\d"));
  // A lone backslash at the end has no partner and must not be read past.
  EXPECT_FALSE(regex_unsupported_escape("abc\\"));
  EXPECT_TRUE(regex_ascii_case_fold("ask", "i"));
  EXPECT_FALSE(regex_ascii_case_fold("ask", "iu"));
  EXPECT_FALSE(regex_ascii_case_fold("ask", "iv"));
  EXPECT_FALSE(regex_ascii_case_fold("ask", "g"));
  // One backslash makes \s a class, so its letter is not folded; with two, the s on the next line
  // is a plain letter.
  EXPECT_FALSE(regex_ascii_case_fold("\\s", "i"));
  EXPECT_TRUE(regex_ascii_case_fold("\\\\s", "i"));
}

TEST(RegexChecks, ScanRegexCalls) {
  // The upper-case operator is found because PowerShell text is lowered before the search.
  EXPECT_TRUE(scan_regex_calls(Language::PowerShell, "$a -MATCH 'x'"));
  EXPECT_TRUE(scan_regex_calls(Language::PowerShell, "Select-String foo"));
  EXPECT_FALSE(scan_regex_calls(Language::Go, "import regexp"));
  EXPECT_TRUE(scan_regex_calls(Language::Python, "import re\n"));
}

TEST(RegexChecks, NativeExtensionNote) {
  EXPECT_EQ(native_extension_note("@numba.njit(cache=True)"), "numba");
  EXPECT_EQ(native_extension_note("@nb.vectorize"), "numba");
  EXPECT_EQ(native_extension_note("@cuda.jit"), "numba");
  EXPECT_EQ(native_extension_note("@jit"), "numba");
  EXPECT_EQ(native_extension_note("@jax.jit"), "JAX");
  EXPECT_EQ(native_extension_note("@cython.boundscheck(False)"), "Cython");
  EXPECT_FALSE(native_extension_note("@jax.numpy.vectorize"));
  // Only the listed modules count, so a deeper path that ends in jit is not enough.
  EXPECT_FALSE(native_extension_note("@numba.foo.jit"));
  EXPECT_FALSE(native_extension_note("@functools.cache"));
}

TEST(RegexChecks, PortabilitySignals) {
  std::string source =
      "@numba.jit(\n"
      "    nopython=True,\n"
      "    cache=True)\n"
      "# a comment\n"
      "\n"
      "def fast(x):\n"
      "    return x\n"
      "@jax.jit\n"
      "@numba.njit\n"
      "def twice(y): pass\n"
      "@numba.njit\n"
      "x = 1\n"
      "def lost(): pass\n";
  std::vector<PortabilitySignal> found = portability_signals(source);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "fast");
  EXPECT_EQ(found[0].line, 6u);
  EXPECT_EQ(found[0].tool, "numba");
  EXPECT_EQ(found[1].name, "twice");
  EXPECT_EQ(found[1].tool, "JAX");
}

}  // namespace
}  // namespace zelvane::risks
