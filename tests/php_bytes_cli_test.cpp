// PHP strings are bytes. A base32 decoder returns strings that are not UTF-8: `record` keeps them
// as `$bytes`, a port that answers the same bytes diffs clean, and the generated wrapper hands
// the bytes back to PHP, or refuses an argument the port cannot take with a `TypeError`, where
// it used to die on a `JsonException`.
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

constexpr std::string_view kInputs =
    R"({"fn": "decode", "args": ["MFRGG==="]}
{"fn": "decode", "args": ["74======"]}
{"fn": "decode", "args": ["77777777"]}
{"fn": "decode", "args": ["7a"]}
{"fn": "decode", "args": [""]}
{"fn": "encode", "args": ["abc"]}
{"fn": "encode", "args": [{"$bytes": [255, 0, 128]}]}
)";

// Takes the text apart five bits at a time as the original does, padding included; the bytes
// come back whatever they are.
constexpr std::string_view kPort = R"(//! The Rust port of `src/Base32.php`.

#![forbid(unsafe_code)]

const ALPHABET: &[u8; 32] = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

pub fn encode(string: Vec<u8>) -> Result<String, String> {
    let mut out = String::new();
    for chunk in string.chunks(5) {
        let mut group = [0u8; 5];
        group[..chunk.len()].copy_from_slice(chunk);
        let bits = group.iter().fold(0u64, |acc, b| acc << 8 | u64::from(*b));
        let chars = (chunk.len() * 8).div_ceil(5);
        for k in 0..8 {
            if k < chars {
                out.push(char::from(ALPHABET[((bits >> (35 - 5 * k)) & 31) as usize]));
            } else {
                out.push('=');
            }
        }
    }
    Ok(out)
}

pub fn decode(base32_string: String) -> Result<Vec<u8>, String> {
    let mut out = Vec::new();
    let (mut acc, mut bits) = (0u32, 0u32);
    for c in base32_string.to_ascii_uppercase().bytes() {
        let Some(v) = ALPHABET.iter().position(|a| *a == c) else {
            continue;
        };
        acc = (acc << 5) | v as u32;
        bits += 5;
        if bits >= 8 {
            bits -= 8;
            out.push((acc >> bits) as u8);
            acc &= (1 << bits) - 1;
        }
    }
    Ok(out)
}
)";

TEST(PhpBytesCli, BinaryStringsCrossAsBytesFromRecordToWrapper) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const std::optional<fs::path> php = find_program("php");
  if (!php) GTEST_SKIP() << "php is not installed";
  const fs::path repo = scratch.path() / "repo";
  // Upstream `Base32Hex` extends the class; here it stands alone and is made final, as the
  // wrapper of static methods is.
  std::string original = read_source_file("tests/fixtures/php-base32/src/Base32.php");
  const std::size_t at = original.find("\nclass Base32\n");
  ASSERT_NE(at, std::string::npos);
  original.insert(at + 1, "final ");
  write_file(repo / "src/Base32.php", original);

  BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "src/Base32.php", "--name", "php-base32"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/php-base32";

  write_file(scratch.path() / "in.jsonl", kInputs);
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  for (std::string_view line : {
           R"({"fn":"decode","args":["MFRGG==="],"ok":"abc","post":true})",
           R"({"fn":"decode","args":["74======"],"ok":{"$bytes":[255]},"post":true})",
           R"({"fn":"decode","args":["77777777"],"ok":{"$bytes":[255,255,255,255,255]},)",
           R"({"fn":"encode","args":[{"$bytes":[255,0,128]}],"ok":"74AIA===","post":true})",
       })
    EXPECT_NE(cases.find(line), std::string::npos) << line << "\n" << cases;

  // The port takes and gives bytes where the stubs said `String`: `refresh` rewrites the glue.
  write_file(crate / "src/port.rs", kPort);
  BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.out << refresh.err;
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.out << build.err;
  BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;

  // The wrapper in place of the original: bytes come back as bytes and go in as bytes; a string
  // that is not UTF-8 where the port takes text does not fit, and says so as a TypeError.
  const fs::path wrapper = crate / "php/php_base32.php";
  const std::string script = "require '" + wrapper.string() +
                             "';\n"
                             "echo bin2hex(\\Base32\\Base32::decode('74======')), ' ',\n"
                             "    \\Base32\\Base32::encode(\"\\xff\\x00\\x80\"), ' ';\n"
                             "try {\n"
                             "    \\Base32\\Base32::decode(\"\\xff\");\n"
                             "} catch (\\Throwable $e) {\n"
                             "    echo get_class($e);\n"
                             "}\n";
  BinaryRun run = run_program(php->string(), {"-d", "ffi.enable=1", "-r", script});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "ff 74AIA=== TypeError") << run.err;
}

}  // namespace
}  // namespace zelvane::testing
