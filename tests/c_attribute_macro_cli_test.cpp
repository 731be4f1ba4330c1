// A C library whose functions carry attribute macros between their specifiers and their names,
// the way gnulib, xxHash and LZ4 write them, seen from outside: analyze reads its functions
// without a parse error and bridge offers them; a file with a real syntax error is named with
// the line and column of that error by both commands.
#include <gtest/gtest.h>

#include <string>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

constexpr std::string_view kLibrary = R"(#include <stddef.h>

#if defined(__GNUC__)
#  define ATTRIBUTE_PURE __attribute__((__pure__))
#  define FORCE_INLINE static inline __attribute__((always_inline))
#else
#  define ATTRIBUTE_PURE
#  define FORCE_INLINE static inline
#endif

FORCE_INLINE unsigned rotl(unsigned x, int r) { return (x << r) | (x >> (32 - r)); }

/* The length of a text, at most `limit` bytes. */
size_t ATTRIBUTE_PURE text_length(const char *text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != '\0') n++;
  return n;
}

unsigned long ATTRIBUTE_PURE mix(unsigned long seed, unsigned x) { return seed ^ rotl(x, 13); }
)";

constexpr std::string_view kBroken =
    "int half(int x) { return x / 2; }\n"
    "int third(int x) { return x / ; }\n";

TEST(CAttributeMacroCli, FunctionsWithAttributeMacrosAreReadAndErrorsArePlaced) {
  ScratchDir scratch;
  const std::filesystem::path repo = scratch.path() / "lib";
  write_file(repo / "src/strings.c", kLibrary);
  write_file(repo / "src/broken.c", kBroken);
  BinaryOptions options;
  options.env["PATH"] = "/usr/bin:/bin";

  const BinaryRun analyze = run_zelvane({"analyze", repo.string(), "--json"}, options);
  ASSERT_EQ(analyze.exit_code, 0) << analyze.err;
  // The library parses whole: one file with a parse error, the broken one, placed.
  EXPECT_NE(analyze.out.find("\"parse_errors\": 1\n  }"), std::string::npos) << analyze.out;
  EXPECT_NE(analyze.out.find("1 parse error (the first at src/broken.c:2:30): results for this "
                             "unit are partial."),
            std::string::npos)
      << analyze.out;
  const BinaryRun plan = run_zelvane({"analyze", repo.string()}, options);
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  EXPECT_NE(plan.out.find("src/broken.c:2:30"), std::string::npos) << plan.out;

  const BinaryRun refused = run_zelvane({"bridge", repo.string(), "src/broken.c"}, options);
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(refused.err.find("The first error is at src/broken.c:2:30."), std::string::npos)
      << refused.err;

  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "src/strings.c"}, options);
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const std::string crate = read_file(repo / "rust/strings-rs/zelvane.json");
  EXPECT_NE(crate.find("text_length"), std::string::npos) << crate;
  EXPECT_NE(crate.find("\"mix\""), std::string::npos) << crate;
  EXPECT_EQ(crate.find("ATTRIBUTE_PURE"), std::string::npos) << crate;
}

}  // namespace
}  // namespace zelvane::testing
