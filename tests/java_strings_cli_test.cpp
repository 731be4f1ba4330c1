// Java strings are UTF-16, and a substring can end inside a surrogate pair: such a string is no
// JSON text, so it is recorded as its code units ({"$utf16": [...]}) and the recording goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnit = "src/main/java/org/apache/commons/lang3/StringUtils.java";

// "a" and U+1F600, which Java holds as the pair D83D DE00.
constexpr std::string_view kInputs =
    "{\"fn\": \"left\", \"args\": [\"a\\ud83d\\ude00\", 2]}\n"
    "{\"fn\": \"right\", \"args\": [\"a\\ud83d\\ude00\", 1]}\n"
    "{\"fn\": \"mid\", \"args\": [\"a\\ud83d\\ude00b\", 2, 2]}\n"
    "{\"fn\": \"left\", \"args\": [\"a\\ud83d\\ude00\", 3]}\n"
    "{\"fn\": \"left\", \"args\": [null, 3]}\n";

TEST(JavaStringsCli, RecordsLoneSurrogatesAsCodeUnits) {
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "no JDK is installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "lang";
  fs::copy(source_path("tests/fixtures/java-commons-strings"), repo, fs::copy_options::recursive);
  const BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), std::string(kUnit), "--name", "lang-strings"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/lang-strings";
  write_file(scratch.path() / "in.jsonl", kInputs);
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  for (std::string_view line : {
           R"({"fn":"left","args":["a\ud83d\ude00",2],"ok":{"$utf16":[97,55357]},"post":true})",
           R"({"fn":"right","args":["a\ud83d\ude00",1],"ok":{"$utf16":[56832]},"post":true})",
           R"({"fn":"mid","args":["a\ud83d\ude00b",2,2],"ok":{"$utf16":[56832,98]},"post":true})",
           R"({"fn":"left","args":["a\ud83d\ude00",3],"ok":"a\ud83d\ude00","post":true})",
           R"({"fn":"left","args":[null,3],"ok":null,"post":true})",
       })
    EXPECT_NE(cases.find(line), std::string::npos) << line << "\n" << cases;
}

}  // namespace
}  // namespace zelvane::testing
