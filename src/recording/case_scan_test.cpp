#include "recording/case_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/error.h"
#include "base/scratch.h"
#include "base/text.h"
#include "recording/case_files.h"
#include "recording/recorded_from.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What the whole-text readers found in a recording before it was read as a stream.
std::uint64_t whole_text_nonblank(std::string_view text) {
  std::uint64_t count = 0;
  for (const std::string_view line : split_on(text, '\n'))
    if (!trim(line).empty()) ++count;
  return count;
}

TEST(CaseScan, CountsAndHashAgreeWithTheWholeText) {
  ScratchDir dir("case-scan-test");
  const fs::path file = dir.path() / "cases.jsonl";
  // A line that runs across the reader's 1 MiB blocks, CRLF endings, blank lines, white space
  // lines, a last line without a newline and one that is only "\r".
  const std::string long_line = "{\"fn\":\"f\",\"args\":[\"" + std::string(1 << 20, 'x') + "\"]}";
  const std::string texts[] = {
      "",
      "\n",
      "{\"fn\":\"f\"}\n",
      "{\"fn\":\"f\"}\r\n\r\n  \t\n{\"fn\":\"g\"}",
      "{\"fn\":\"f\"}\n\u3000\n{\"fn\":\"g\"}\r",
      "a\n" + long_line + "\n" + long_line + "\r\nb\n",
      std::string(1 << 20, ' ') + "\n" + long_line,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    write(file, text);
    const std::uint64_t lines = count_case_lines(text);
    for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, lines}) {
      CaseScanOptions options;
      options.hash_lines = n;
      const std::optional<CaseScan> scan = try_scan_cases(file, options);
      ASSERT_TRUE(scan);
      EXPECT_EQ(scan->nonblank, whole_text_nonblank(text));
      EXPECT_EQ(scan->case_lines, lines);
      EXPECT_EQ(scan->hash, hash_case_lines(text, n)) << n;
      EXPECT_TRUE(scan->valid_utf8);
      EXPECT_FALSE(scan->too_long_line);
      // A text read already gives what the file does.
      const CaseScan from_text = scan_case_text(text, options);
      EXPECT_EQ(from_text.nonblank, scan->nonblank);
      EXPECT_EQ(from_text.case_lines, scan->case_lines);
      EXPECT_EQ(from_text.hash, scan->hash);
    }
  }
}

TEST(CaseScan, CountsTheCasesThatRecordAnError) {
  ScratchDir dir("case-scan-test");
  const fs::path file = dir.path() / "cases.jsonl";
  struct Case {
    std::string_view line;
    bool error;
  };
  const Case cases[] = {
      {R"({"fn":"f","error":{"class":"TypeError"}})", true},
      {R"({"fn":"f","error":null})", true},
      {R"({"fn":"f","\u0065rror":{"class":"E"}})", true},  // the name spelt with an escape
      {"{\"fn\":\"f\",\"error\":1}\u3000", true},          // white space JSON does not take
      {R"({"class":"C","results":[{"ok":1},{"error":{"class":"E"}}]})", true},
      {R"({"class":"C","results":[{"error":1},{"error":2}]})", true},  // one case, not two
      {R"({"fn":"f","args":["error"],"ok":"error"})", false},
      {R"({"fn":"f","error_type":"E"})", false},
      {R"({"fn":"f","ok":{"error":1}})", false},
      {R"(["error"])", false},
      {R"({"fn":"f","error":)", false},  // does not parse
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write(file, std::string(c.line) + "\n");
    CaseScanOptions options;
    options.errors = true;
    EXPECT_EQ(try_scan_cases(file, options)->error_cases, c.error ? 1u : 0u);
  }
}

TEST(CaseScan, WhatCannotBeReadAsARecording) {
  ScratchDir dir("case-scan-test");
  const fs::path file = dir.path() / "cases.jsonl";
  EXPECT_FALSE(try_scan_cases(file, {}));
  EXPECT_FALSE(scan_recording_file(file, {}));

  write(file, "{\"fn\":\"f\"}\n{\"fn\":\"\xff\"}\n");
  const std::optional<CaseScan> invalid = try_scan_cases(file, {});
  ASSERT_TRUE(invalid);
  EXPECT_FALSE(invalid->valid_utf8);
  EXPECT_EQ(invalid->nonblank, 2u);

  // A FIFO is never opened for reading: that would wait for a writer.
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
  EXPECT_FALSE(try_scan_cases(file, {}));
  try {
    scan_recording_file(file, {});
    ADD_FAILURE() << "a FIFO was read";
  } catch (const Error& e) {
    EXPECT_NE(e.render().find("is not a regular file"), std::string::npos) << e.render();
  }

  // A line past the limit stops the pass at its number, holding no more than the limit.
  fs::remove(file);
  {
    std::ofstream out(file, std::ios::binary);
    out << "{}\n";
    const std::string block(1 << 20, 'x');
    for (std::uint64_t i = 0; i <= kMaxCaseLineBytes >> 20; ++i)
      out << block;
    out << "\n{}\n";
  }
  const std::optional<CaseScan> long_line = try_scan_cases(file, {});
  ASSERT_TRUE(long_line);
  EXPECT_EQ(long_line->too_long_line, 2u);
  try {
    scan_recording_file(file, {});
    ADD_FAILURE() << "a line past the limit was read";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), too_long_line_message(file, 2));
  }
}

}  // namespace
}  // namespace zelvane::recording
