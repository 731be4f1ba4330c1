// A C function may return a pointer one past the last byte of its argument: utf8.h's `utf8rchr`
// asked for the code point 0 returns where the string's NUL is. That offset, the string's
// length, is a result like any other: `record` keeps it, a port answering it is handed to C,
// and `diff` finds the two equal.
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

// The original reads past the NUL when the last match ends the string, so no input has one.
constexpr std::string_view kInputs =
    R"({"fn": "utf8rchr", "args": ["h\u00e9llo", 0]}
{"fn": "utf8rchr", "args": ["", 0]}
{"fn": "utf8rchr", "args": ["abcabc", 98]}
{"fn": "utf8rchr", "args": ["a\u00e9 b", 233]}
{"fn": "utf8rchr", "args": ["xyz", 113]}
)";

constexpr std::string_view kPort = R"(#![forbid(unsafe_code)]

pub fn utf8rchr(src: Option<&[u8]>, chr: std::ffi::c_int) -> Option<usize> {
    let src = src?;
    if chr == 0 {
        return Some(src.len());
    }
    let c = char::from_u32(u32::try_from(chr).ok()?)?;
    let mut buf = [0u8; 4];
    let needle = c.encode_utf8(&mut buf).as_bytes();
    (0..src.len()).rev().find(|&at| src[at..].starts_with(needle))
}
)";

TEST(CPointerEndCli, AResultAtTheTerminatingNulRecordsPortsAndDiffsClean) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("cc")) GTEST_SKIP() << "needs a C compiler";
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "utf8rchr.c", read_source_file("tests/fixtures/c-utf8/utf8rchr.c"));
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "utf8rchr.c", "--name", "utf8-rchr"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/utf8-rchr";

  write_file(scratch.path() / "in.jsonl", kInputs);
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"utf8rchr\",\"args\":[\"h\xc3\xa9llo\",0],\"ok\":6,\"post\":true}\n"
            "{\"fn\":\"utf8rchr\",\"args\":[\"\",0],\"ok\":0,\"post\":true}\n"
            "{\"fn\":\"utf8rchr\",\"args\":[\"abcabc\",98],\"ok\":4,\"post\":true}\n"
            "{\"fn\":\"utf8rchr\",\"args\":[\"a\xc3\xa9 b\",233],\"ok\":1,\"post\":true}\n"
            "{\"fn\":\"utf8rchr\",\"args\":[\"xyz\",113],\"ok\":null,\"post\":true}\n");

  write_file(crate / "src/port.rs", kPort);
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.out << build.err;
  BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("5/5 cases match"), std::string::npos) << diff.out;
}

}  // namespace
}  // namespace zelvane::testing
