// A C unit seen from outside, on code no one here wrote: the UTF-8 and UTF-16 decoders of the
// tree-sitter runtime (its `lib/src/unicode.h`, over the ICU macros it vendors), made a C source
// unit by dropping the header's guard, its C++ linkage block and `static inline`. The binary
// bridges and builds it; the header it writes compiles on its own; bench times the port against
// the original; and the shadow harness, linked against the original objects compiled under the
// flags `zelvane shadow` writes, passes a correct port and reports a planted difference.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "json/read.h"
#include "languages/c/glue/header.h"
#include "support/bench_count.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The port of the UTF-8 decoder; `{}` is the count a four-byte sequence reports (4 is right).
constexpr std::string_view kPort = R"(#![forbid(unsafe_code)]

fn decode(s: &[u8]) -> (u32, i32) {{
    let Some(&lead) = s.first() else {{
        return (0, -1);
    }};
    let width: usize = match lead {{
        0x00..=0x7f => 1,
        0xc2..=0xdf => 2,
        0xe0..=0xef => 3,
        0xf0..=0xf4 => 4,
        _ => return (1, -1),
    }};
    match s.get(..width).and_then(|b| std::str::from_utf8(b).ok()) {{
        Some(text) => (
            if width == 4 {{ {} }} else {{ width as u32 }},
            text.chars().next().map_or(-1, |c| c as i32),
        ),
        None => (1, -1),
    }}
}}

pub fn ts_decode_utf8(string: &[u8], code_point: Option<&mut i32>) -> u32 {{
    let (used, value) = decode(string);
    if let Some(slot) = code_point {{
        *slot = value;
    }}
    used
}}

// The UTF-16 decoders count their length in code units, which the byte view cannot show; they
// are left unported here and never called.
pub fn ts_decode_utf16_le(string: &[u8], code_point: Option<&mut i32>) -> u32 {{
    let _ = (string, code_point);
    0
}}

pub fn ts_decode_utf16_be(string: &[u8], code_point: Option<&mut i32>) -> u32 {{
    let _ = (string, code_point);
    0
}}
)";

// A C caller of the decoder: prints what it decodes and exits 1 when the harness saw a
// difference.
constexpr std::string_view kCaller = R"(#include <stdint.h>
#include <stdio.h>
#include <string.h>

uint32_t ts_decode_utf8(const uint8_t *string, uint32_t length, int32_t *code_point);
extern long zelvane_shadow_calls;
extern long zelvane_shadow_mismatches;

int main(void) {
    static const char *inputs[] = {"A", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x80"};
    for (int i = 0; i < 5; i++) {
        int32_t code_point = 0;
        uint32_t used = ts_decode_utf8((const uint8_t *)inputs[i], (uint32_t)strlen(inputs[i]),
                                       &code_point);
        printf("%u %d\n", used, code_point);
    }
    printf("calls %ld, mismatches %ld\n", zelvane_shadow_calls, zelvane_shadow_mismatches);
    return zelvane_shadow_mismatches == 0 ? 0 : 1;
}
)";

constexpr std::string_view kDecoded = "1 65\n2 233\n3 8364\n4 128512\n1 -1\n";

// Writes the decoder unit into `repo`; false when the tree-sitter sources are not there.
bool write_unicode_unit(const fs::path& repo) {
  const fs::path lib = source_path("deps/node_modules/tree-sitter/vendor/tree-sitter/lib/src");
  if (!fs::exists(lib / "unicode.h")) return false;
  fs::create_directories(repo);
  fs::copy(lib / "unicode", repo / "unicode", fs::copy_options::recursive);
  fs::copy(lib / "portable", repo / "portable", fs::copy_options::recursive);
  std::string text;
  bool in_cplusplus = false;
  const std::string header = read_file(lib / "unicode.h");
  for (std::string_view line : split_on(header, '\n')) {
    if (line.starts_with("#ifdef __cplusplus")) {
      in_cplusplus = true;
      continue;
    }
    if (in_cplusplus) {
      in_cplusplus = !line.starts_with("#endif");
      continue;
    }
    if (line.find("TREE_SITTER_UNICODE_H_") != std::string_view::npos) continue;
    if (line.starts_with("static inline ")) line.remove_prefix(14);
    text += std::string(line) + "\n";
  }
  write_file(repo / "ts_unicode.c", text);
  return true;
}

BinaryRun cc(const std::vector<std::string>& args, const fs::path& cwd) {
  return run_program(find_program("cc").value_or("cc").string(), args, BinaryOptions{.cwd = cwd});
}

TEST(CUnitCli, BuildsBenchesAndShadowsTheTreeSitterUnicodeDecoder) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("cc")) GTEST_SKIP() << "needs a C compiler";
  const fs::path repo = scratch.path() / "ts";
  ASSERT_TRUE(write_unicode_unit(repo)) << "tree-sitter sources missing: run scripts/install-deps";

  BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "ts_unicode.c", "--name", "ts-unicode-c"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/ts-unicode-c";

  // The header declares both names and compiles by itself.
  BinaryRun header = cc({"-fsyntax-only", "-x", "c", "include/ts_unicode_c.h"}, crate);
  EXPECT_EQ(header.exit_code, 0) << header.err;

  write_file(crate / "src/port.rs", fmt::format(kPort, "4"));
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  const fs::path library = crate / "target/release/libts_unicode_c.so";
  ASSERT_TRUE(fs::exists(library));

  // Failing cases are not timed, and a case short of arguments is left out with a warning.
  write_file(crate / "cases.jsonl",
             "{\"fn\":\"ts_decode_utf8\",\"args\":[\"41\",1,0],\"ok\":1}\n"
             "{\"fn\":\"ts_decode_utf8\",\"args\":[\"c3a9\",2,0],\"ok\":2}\n"
             "\n"
             "{\"fn\":\"ts_decode_utf8\",\"args\":[\"f09f9880\",4,0],\"ok\":4}\n"
             "{\"fn\":\"ts_decode_utf16_le\",\"args\":[\"4100\",1,0],\"error\":\"no\"}\n"
             "{\"fn\":\"ts_decode_utf16_be\",\"args\":[\"0041\"],\"ok\":2}\n");
  BinaryRun bench = run_zelvane({"bench", crate.string(), "--min-ms", "1"}, cargo.options);
  ASSERT_EQ(bench.exit_code, 0) << bench.err;
  const std::vector<std::string_view> lines = split_on(bench.out, '\n');
  ASSERT_GE(lines.size(), 3u) << bench.out;
  EXPECT_TRUE(lines[1].starts_with("ts_decode_utf8 ")) << bench.out;
  EXPECT_NE(lines[1].find(" 3 "), std::string_view::npos) << lines[1];
  EXPECT_EQ(lines[2], "") << bench.out;
  EXPECT_NE(bench.err.find("warning: bench leaves out case 0 of `ts_decode_utf16_be`: it has 1 "
                           "arguments for 3 parameters"),
            std::string::npos)
      << bench.err;
  EXPECT_TRUE(fs::exists(crate / ".zelvane/bench.c"));
  expect_bench_count_on_terminal(crate, cargo.options);

  // The shadow build: `zelvane shadow` writes the harness and the renaming flags; the original is
  // compiled under the flags and linked with the harness, a C caller and the port's library.
  const fs::path shadow = scratch.path() / "shadow";
  BinaryRun written =
      run_zelvane({"shadow", crate.string(), "--out", (shadow / "harness.c").string()});
  ASSERT_EQ(written.exit_code, 0) << written.err;
  ASSERT_TRUE(fs::exists(shadow / "harness.c")) << written.out;
  write_file(shadow / "caller.c", kCaller);
  std::vector<std::string> compile = {"-c", "-O2", "-w", "-I", repo.string()};
  const std::string flags = read_file(shadow / "flags.txt");
  for (std::string_view flag : split_whitespace(flags))
    compile.emplace_back(flag);
  compile.insert(compile.end(), {(repo / "ts_unicode.c").string(), "-o", "original.o"});
  BinaryRun original = cc(compile, shadow);
  ASSERT_EQ(original.exit_code, 0) << original.err;
  const auto link_and_run = [&] {
    BinaryRun link = cc({"-w", "-o", "caller", "harness.c", "caller.c", "original.o",
                         library.string(), "-Wl,-rpath," + library.parent_path().string()},
                        shadow);
    EXPECT_EQ(link.exit_code, 0) << link.err;
    return run_program((shadow / "caller").string(), {});
  };
  BinaryRun agree = link_and_run();
  EXPECT_EQ(agree.exit_code, 0) << agree.err;
  EXPECT_EQ(agree.out, fmt::format("{}calls 5, mismatches 0\n", kDecoded));
  EXPECT_EQ(agree.err, "");

  // A port that miscounts four-byte sequences: the caller still sees the original's results,
  // and the harness reports the one call that differs.
  write_file(crate / "src/port.rs", fmt::format(kPort, "3"));
  BinaryRun rebuild = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(rebuild.exit_code, 0) << rebuild.err;
  BinaryRun differ = link_and_run();
  EXPECT_EQ(differ.exit_code, 1);
  EXPECT_EQ(differ.out, fmt::format("{}calls 5, mismatches 1\n", kDecoded));
  EXPECT_EQ(differ.err, "[zelvane] mismatch in ts_decode_utf8\n");

  // ZELVANE_MODE picks the side that answers: the port's miscount reaches the caller under
  // "new", and "old" runs the original alone, comparing nothing.
  BinaryRun rust_answers = run_program((shadow / "caller").string(), {},
                                       BinaryOptions{.env = {{"ZELVANE_MODE", "new"}}});
  EXPECT_EQ(rust_answers.out, replace_all(fmt::format("{}calls 0, mismatches 0\n", kDecoded),
                                          "4 128512", "3 128512"));
  EXPECT_EQ(rust_answers.err, "");
  BinaryRun c_answers = run_program((shadow / "caller").string(), {},
                                    BinaryOptions{.env = {{"ZELVANE_MODE", "old"}}});
  EXPECT_EQ(c_answers.exit_code, 0) << c_answers.err;
  EXPECT_EQ(c_answers.out, fmt::format("{}calls 0, mismatches 0\n", kDecoded));
}

// A unit with a function kept in C in the same file as the ported one, which the kept one calls:
// the link the bridge's note gives puts the Rust function in for every caller, the kept function
// stays linked, and `nm` tells which side is in.
TEST(CUnitCli, TheLinkNotePutsTheRustFunctionInBesideTheKeptOnes) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("cc") || !find_program("objcopy") || !find_program("nm"))
    GTEST_SKIP() << "needs a C compiler, objcopy and nm";
  const fs::path repo = scratch.path() / "calc";
  write_file(repo / "calc.c",
             "int scale(int x) { return x * 2; }\n\n"
             "int scale_twice(int x) { return scale(scale(x)); }\n");
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "calc.c", "--keep",
                                  "scale_twice: calls the C one", "--name", "calc-c"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  EXPECT_NE(bridge.out.find(
                "- Link target/release/libcalc_c.a in place of the ported C functions and keep "
                "the rest of the C code: weaken their definitions in the objects compiled from "
                "calc.c (`objcopy --weaken-symbol=scale <object>`), then link the library before "
                "those objects, with `-Wl,-u,scale` so the Rust definitions are taken, and "
                "`-lpthread -ldl -lm`. `nm <program> | grep -w -e scale` then shows T for each (W "
                "would be C's)."),
            std::string::npos)
      << bridge.out;
  const fs::path crate = repo / "rust/calc-c";
  // The port answers one more than C, so the output shows which side ran.
  write_file(crate / "src/port.rs",
             "#![forbid(unsafe_code)]\n\npub fn scale(x: i32) -> i32 {\n    x * 2 + 1\n}\n");
  ASSERT_EQ(run_zelvane({"build", crate.string()}, cargo.options).exit_code, 0);
  const fs::path archive = crate / "target/release/libcalc_c.a";
  ASSERT_TRUE(fs::exists(archive));

  write_file(repo / "main.c",
             "#include <stdio.h>\nint scale(int);\nint scale_twice(int);\n"
             "int main(void) {\n    printf(\"%d %d\\n\", scale(5), scale_twice(5));\n"
             "    return 0;\n}\n");
  ASSERT_EQ(cc({"-c", "-O2", "-fPIC", "calc.c", "main.c"}, repo).exit_code, 0);
  // Linked as the C objects were before: C answers.
  BinaryRun c_only = cc({"-o", "c_only", "main.o", "calc.o"}, repo);
  ASSERT_EQ(c_only.exit_code, 0) << c_only.err;
  EXPECT_EQ(run_program((repo / "c_only").string(), {}).out, "10 20\n");
  ASSERT_EQ(run_program(find_program("objcopy")->string(),
                        {"--weaken-symbol=scale", (repo / "calc.o").string()})
                .exit_code,
            0);
  BinaryRun link = cc({"-o", "mixed", "main.o", "-Wl,-u,scale", archive.string(), "calc.o",
                       "-lpthread", "-ldl", "-lm"},
                      repo);
  ASSERT_EQ(link.exit_code, 0) << link.err;
  EXPECT_EQ(run_program((repo / "mixed").string(), {}).out, "11 23\n");
  BinaryRun symbols = run_program(find_program("nm")->string(), {(repo / "mixed").string()});
  EXPECT_NE(symbols.out.find(" T scale\n"), std::string::npos) << symbols.out;
  EXPECT_NE(symbols.out.find(" T scale_twice\n"), std::string::npos) << symbols.out;
}

// A `const char *` is bytes in C, and the glue hands them to the port as bytes: record gives
// such a parameter a string that is not UTF-8 and replays it as the bytes it names, so a port
// that reads the bytes as text fails on it. A zero byte, which would end the string early, does
// not fit the parameter.
TEST(CUnitCli, RecordGivesACharPointerBytesThatAreNotUtf8) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("cc")) GTEST_SKIP() << "needs a C compiler";
  const fs::path repo = scratch.path() / "ticks";
  write_file(repo / "ticks.c",
             "#include <string.h>\n\n"
             "int longest_run(const char *code) {\n"
             "  int longest = 0, current = 0;\n"
             "  for (size_t i = 0, n = strlen(code); i <= n; i++) {\n"
             "    if (code[i] == '`') current++;\n"
             "    else { if (current > longest) longest = current; current = 0; }\n"
             "  }\n"
             "  return longest;\n"
             "}\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "ticks.c", "--name", "ticks-c"}).exit_code, 0);
  const fs::path crate = repo / "rust/ticks-c";
  const BinaryRun record = run_zelvane({"record", crate.string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  EXPECT_NE(read_file(crate / "cases.jsonl")
                .find(R"({"fn":"longest_run","args":[{"$bytes":[97,255,98]}],"ok":0,)"),
            std::string::npos);

  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"longest_run\", \"args\": [{\"$bytes\": [96, 96, 200, 96]}]}\n"
             "{\"fn\": \"longest_run\", \"args\": [{\"$bytes\": [96, 0, 96]}]}\n");
  const BinaryRun given = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                       (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(given.exit_code, 0) << given.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"longest_run\",\"args\":[{\"$bytes\":[96,96,200,96]}],\"ok\":2,"
            "\"post\":true}\n");
  EXPECT_NE(
      (given.out + given.err).find("1 generated input did not fit the original's parameter types"),
      std::string::npos)
      << given.err;

  // Read as text, the bytes give up; read as bytes, they count.
  for (const auto& [body, matches] :
       {std::pair<std::string_view, int>{"let code = code.unwrap_or_default();", 0},
        {"let Ok(text) = std::str::from_utf8(code.unwrap_or_default()) else { return -1 };\n"
         "    let code = text.as_bytes();",
         1}}) {
    write_file(crate / "src/port.rs",
               fmt::format("#![forbid(unsafe_code)]\n\n"
                           "pub fn longest_run(code: Option<&[u8]>) -> std::ffi::c_int {{\n"
                           "    {}\n"
                           "    code.split(|&b| b != b'`').map(<[u8]>::len).max().unwrap_or(0) "
                           "as std::ffi::c_int\n}}\n",
                           body));
    ASSERT_EQ(run_zelvane({"build", crate.string()}, cargo.options).exit_code, 0);
    const BinaryRun diff = run_zelvane({"diff", crate.string()});
    EXPECT_EQ(diff.exit_code, matches) << diff.out << diff.err;
  }
}

// Records the decoder through the binary, each case in a child process calling the original,
// and replays the recording against a correct port and against one that miscounts four-byte
// sequences.
TEST(CUnitCli, RecordsTheUnicodeDecoderAndDiffsItsPorts) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("cc")) GTEST_SKIP() << "needs a C compiler";
  const fs::path repo = scratch.path() / "ts";
  ASSERT_TRUE(write_unicode_unit(repo)) << "tree-sitter sources missing: run scripts/install-deps";
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "ts_unicode.c", "--name", "ts-unicode-c"}).exit_code,
      0);
  const fs::path crate = repo / "rust/ts-unicode-c";

  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"ts_decode_utf8\", \"args\": [\"41\", 1, 0]}\n"
             "{\"fn\": \"ts_decode_utf8\", \"args\": [\"c3a9\", 2, 0]}\n"
             "{\"fn\": \"ts_decode_utf8\", \"args\": [\"e282ac\", 3, 0]}\n"
             "{\"fn\": \"ts_decode_utf8\", \"args\": [\"f09f9880\", 4, 0]}\n");
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"ts_decode_utf8\",\"args\":[\"41\",1,0],\"ok\":1,\"post\":true,"
            "\"args_after\":[\"41\",1,65]}\n"
            "{\"fn\":\"ts_decode_utf8\",\"args\":[\"c3a9\",2,0],\"ok\":2,\"post\":true,"
            "\"args_after\":[\"c3a9\",2,233]}\n"
            "{\"fn\":\"ts_decode_utf8\",\"args\":[\"e282ac\",3,0],\"ok\":3,\"post\":true,"
            "\"args_after\":[\"e282ac\",3,8364]}\n"
            "{\"fn\":\"ts_decode_utf8\",\"args\":[\"f09f9880\",4,0],\"ok\":4,\"post\":true,"
            "\"args_after\":[\"f09f9880\",4,128512]}\n");
  EXPECT_TRUE(fs::exists(crate / ".zelvane/record.c"));

  write_file(crate / "src/port.rs", fmt::format(kPort, "4"));
  ASSERT_EQ(run_zelvane({"build", crate.string()}, cargo.options).exit_code, 0);
  BinaryRun agree = run_zelvane({"diff", crate.string()});
  EXPECT_EQ(agree.exit_code, 0) << agree.out << agree.err;
  // The gate checks a C port on inputs the recording does not hold too, as fuzz does.
  const BinaryRun gate = run_zelvane(
      {"gate", crate.string(), "--json", "--held-out-seed", "7", "--held-out-cases", "10"},
      cargo.options);
  const json::Value report = json::parse(gate.out);
  const json::Value* held_out = nullptr;
  for (const json::Value& row : report.as_object().at("checks").as_array()) {
    if (row.as_object().at("name").as_string() == "held-out") held_out = &row;
  }
  ASSERT_NE(held_out, nullptr) << gate.out;
  EXPECT_FALSE(held_out->as_object().at("detail").as_string().starts_with("skipped: ")) << gate.out;
  EXPECT_NE(held_out->as_object().at("detail").as_string().find("(seed 7, "), std::string::npos)
      << gate.out;

  // A copy of the crate away from its repository has no original to compare with: fuzz refuses,
  // as record does, rather than run whatever the copy's root holds.
  const fs::path copy = scratch.path() / "elsewhere/ts-unicode-c";
  fs::create_directories(copy.parent_path());
  fs::copy(crate, copy, fs::copy_options::recursive);
  const BinaryRun moved = run_zelvane({"fuzz", copy.string(), "--cases", "3"}, cargo.options);
  EXPECT_EQ(moved.exit_code, 2) << moved.out << moved.err;
  EXPECT_NE(moved.err.find("the original ts_unicode.c is not at "), std::string::npos) << moved.err;
  EXPECT_NE(moved.err.find(": there is nothing to compare the port with. If the repository moved "
                           "or was cloned since `bridge`, run `zelvane bridge` again"),
            std::string::npos)
      << moved.err;

  write_file(crate / "src/port.rs", fmt::format(kPort, "3"));
  ASSERT_EQ(run_zelvane({"build", crate.string()}, cargo.options).exit_code, 0);
  BinaryRun differ = run_zelvane({"diff", crate.string(), "--json"});
  EXPECT_EQ(differ.exit_code, 1) << differ.out << differ.err;
  EXPECT_NE(differ.out.find("f09f9880"), std::string::npos) << differ.out;
  EXPECT_EQ(differ.out.find("c3a9"), std::string::npos) << differ.out;
}

// A function that crashes or hangs on some inputs: each case runs in its own process, so the
// crash and the hang end only their own case, and the others are recorded.
TEST(CUnitCli, RecordContainsACrashAndAHang) {
  ScratchDir scratch;
  if (!find_program("cc")) GTEST_SKIP() << "needs a C compiler";
  const fs::path repo = scratch.path() / "app";
  write_file(repo / "twice.c",
             "#include <stdlib.h>\n\n"
             "int twice(int n) {\n"
             "    if (n == 7) for (;;) {}\n"
             "    if (n == 3) abort();\n"
             "    return n * 2;\n"
             "}\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "twice.c"}).exit_code, 0);
  std::vector<fs::path> crates;
  for (const auto& entry : fs::directory_iterator(repo / "rust"))
    crates.push_back(entry.path());
  ASSERT_EQ(crates.size(), 1u);
  const fs::path crate = crates.front();
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"twice\", \"args\": [1]}\n{\"fn\": \"twice\", \"args\": [7]}\n"
             "{\"fn\": \"twice\", \"args\": [3]}\n{\"fn\": \"twice\", \"args\": [-5]}\n");
  BinaryOptions options;
  options.env["ZELVANE_CASE_TIMEOUT"] = "0.5";
  const std::vector<std::string> args = {
      "record", crate.string(), "--count", "0", "--inputs", (scratch.path() / "in.jsonl").string()};
  BinaryRun refused = run_zelvane(args, options);
  EXPECT_EQ(refused.exit_code, 2) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("twice"), std::string::npos) << refused.err;

  std::vector<std::string> allowed = args;
  allowed.insert(allowed.end(), {"--allow-dropped", "1"});
  BinaryRun run = run_zelvane(allowed, options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"twice\",\"args\":[1],\"ok\":2,\"post\":true}\n"
            "{\"fn\":\"twice\",\"args\":[-5],\"ok\":-10,\"post\":true}\n");
  EXPECT_NE(read_file(crate / ".zelvane/timed-out.json").find("[7]"), std::string::npos);
  EXPECT_NE(run.out.find("Left out 1 input the original ran too long on"), std::string::npos)
      << run.out;
}

// A case whose function leaves a process running: the process ends with its case.
TEST(CUnitCli, AProcessACaseLeavesRunningEndsWithIt) {
  ScratchDir scratch;
  if (!find_program("cc")) GTEST_SKIP() << "needs a C compiler";
  const fs::path repo = scratch.path() / "app";
  const std::string pid_file = (scratch.path() / "sleeper.pid").string();
  write_file(repo / "sleeper.c", fmt::format(R"(#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int spawn_sleeper(int n) {{
    if (fork() == 0) {{
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        char text[32];
        snprintf(text, sizeof text, "%d\n", (int)getpid());
        int fd = open("{0}.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        write(fd, text, strlen(text));
        close(fd);
        rename("{0}.tmp", "{0}");
        sleep(60);
        _exit(0);
    }}
    for (int i = 0; i < 500 && access("{0}", F_OK) != 0; ++i) usleep(10000);
    return n + 1;
}}
)",
                                             pid_file));
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "sleeper.c"}).exit_code, 0);
  const fs::path crate = repo / "rust/sleeper-rs";
  write_file(scratch.path() / "in.jsonl", "{\"fn\": \"spawn_sleeper\", \"args\": [1]}\n");
  const BinaryRun run = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                     (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"spawn_sleeper\",\"args\":[1],\"ok\":2,\"post\":true}\n");
  const std::string pid = std::string(trim(read_file(pid_file)));
  ASSERT_FALSE(pid.empty());
  // Gone, or a zombie waiting for a parent that does not reap it.
  std::ifstream in(fs::path("/proc") / pid / "stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t state = stat.rfind(')');
  if (state != std::string::npos) {
    EXPECT_EQ(stat.substr(state + 2, 1), "Z") << stat;
  }
}

}  // namespace
}  // namespace zelvane::testing
