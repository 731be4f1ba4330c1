// The whole loop of a PHP unit seen from outside: `bridge` writes a PHP wrapper that `php -l`
// accepts, `record` runs the original class through the PHP driver, `build` puts the port's
// library beside the wrapper, `diff` replays the cases through PHP's FFI (a faithful port
// passes, a planted difference fails) and `bench` times both sides. The crate builds with the
// real cargo through the test shim, under a name of its own in the suite's target folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/bench_count.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Three shapes of PHP function: a default argument, a thrown exception, and a by-reference array
// with printed output. `preg_split` gives one empty string for blank text, so the `$word !== ''`
// test keeps `$word[0]` from reading past its end.
constexpr std::string_view kText = R"(<?php

namespace App\Util;

final class Text
{
    /** The first letter of each word, upper-cased, each followed by $sep. */
    public static function initials(string $s, string $sep = '.'): string
    {
        $out = '';
        foreach (\preg_split('/\s+/', \trim($s)) as $word) {
            if ($word !== '') {
                $out .= \strtoupper($word[0]) . $sep;
            }
        }
        return $out;
    }

    public static function clampInt(int $x, int $lo, int $hi): int
    {
        if ($lo > $hi) {
            throw new \InvalidArgumentException("empty range $lo..$hi");
        }
        return \max($lo, \min($hi, $x));
    }

    /** Adds $n to every count, says how many there are and returns that number. */
    public static function bump(array &$counts, int $n): int
    {
        foreach ($counts as $i => $c) {
            $counts[$i] = $c + $n;
        }
        echo "bumped " . \count($counts) . "\n";
        return \count($counts);
    }
}
)";

// Worked by hand: the second line gives "G-B-H-" and the third "". `clampInt(5, 1, 3)` gives 3,
// `(-4, 0, 10)` gives 0, and `(2, 5, 1)` throws because its range is upside down. The last line
// bumps an empty list, which returns 0 yet still prints "bumped 0".
constexpr std::string_view kInputs =
    R"({"fn": "initials", "args": ["ada lovelace"]}
{"fn": "initials", "args": ["  grace   brewster hopper ", "-"]}
{"fn": "initials", "args": [""]}
{"fn": "clampInt", "args": [5, 1, 3]}
{"fn": "clampInt", "args": [-4, 0, 10]}
{"fn": "clampInt", "args": [2, 5, 1]}
{"fn": "bump", "args": [[1, 2, 3], 10]}
{"fn": "bump", "args": [[], 1]}
)";

// An exception becomes an `Err` holding the PHP class name, a colon and the message; what PHP
// echoes is appended to `stdout`. `split_ascii_whitespace` yields no empty words, so index 0
// exists. The `lo > hi` test must come before `clamp`, which panics on such a range.
constexpr std::string_view kPort = R"(//! The Rust port of `src/Text.php`.

#![forbid(unsafe_code)]

pub fn initials(s: String, sep: String) -> Result<String, String> {
    let mut out = String::new();
    for word in s.split_ascii_whitespace() {
        out.push(char::from(word.as_bytes()[0].to_ascii_uppercase()));
        out.push_str(&sep);
    }
    Ok(out)
}

pub fn clamp_int(x: i64, lo: i64, hi: i64) -> Result<i64, String> {
    if lo > hi {
        return Err(format!("InvalidArgumentException: empty range {lo}..{hi}"));
    }
    Ok(x.clamp(lo, hi))
}

pub fn bump(counts: &mut serde_json::Value, n: i64, stdout: &mut String) -> Result<i64, String> {
    let items = counts.as_array_mut().ok_or("TypeError: counts is not a list")?;
    for item in items.iter_mut() {
        *item = serde_json::Value::from(item.as_i64().unwrap_or(0) + n);
    }
    stdout.push_str(&format!("bumped {}\n", items.len()));
    Ok(items.len() as i64)
}
)";

TEST(PhpLoopCli, BridgesRecordsBuildsDiffsAndBenchesAPhpClass) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  // Checked before any work, so the later `find_program("php")->string()` has a value to read.
  if (!find_program("php")) GTEST_SKIP() << "php is not installed";
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "src/Text.php", kText);

  BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "src/Text.php", "--name", "php-text-loop"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/php-text-loop";
  // The crate folder keeps the hyphens of `--name`, while the wrapper and the library use
  // underscores.
  const fs::path wrapper = crate / "php/php_text_loop.php";
  ASSERT_TRUE(fs::exists(wrapper)) << bridge.out;
  BinaryRun lint = run_program(find_program("php")->string(), {"-l", wrapper.string()});
  EXPECT_EQ(lint.exit_code, 0) << lint.out << lint.err;

  write_file(scratch.path() / "in.jsonl", kInputs);
  // With `--count 0` the recording holds just the calls from the inputs file.
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  // The omitted separator stays out of the recorded `args`, though the result shows that PHP
  // applied its default '.'.
  EXPECT_NE(cases.find(R"({"fn":"initials","args":["ada lovelace"],"ok":"A.L.","post":true})"),
            std::string::npos)
      << cases;
  // The recording splits message and class into two fields, where the port returns both in one
  // string.
  EXPECT_NE(cases.find(R"("error":"empty range 5..1","error_type":"InvalidArgumentException")"),
            std::string::npos)
      << cases;
  // `args_after` holds the arguments as the call left them: 10 added to 1, 2 and 3 gives 11, 12
  // and 13.
  EXPECT_NE(cases.find(R"("ok":3,"output":"bumped 3\n","post":true,"args_after":[[11,12,13],10])"),
            std::string::npos)
      << cases;

  // No `refresh` runs before the build, so the signatures in `kPort` have to fit the glue that
  // `bridge` wrote.
  write_file(crate / "src/port.rs", kPort);
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  EXPECT_TRUE(fs::exists(crate / "php/libphp_text_loop.so")) << build.out;

  BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;

  BinaryRun bench =
      run_zelvane({"bench", crate.string(), "--min-ms", "2", "--json"}, cargo.options);
  ASSERT_EQ(bench.exit_code, 0) << bench.err;
  // Functions are reported under their PHP names, so it is `clampInt` here and not the port's
  // `clamp_int`.
  for (std::string_view fn : {"\"initials\"", "\"clampInt\"", "\"bump\""})
    EXPECT_NE(bench.out.find(fn), std::string::npos) << bench.out;
  expect_bench_count_on_terminal(crate, cargo.options);

  // A port that forgets to upper-case the initials no longer matches the recording.
  std::string planted(kPort);
  // 21 is the length of `.to_ascii_uppercase()`. What remains is still a `u8`, so the port
  // compiles, but "ada lovelace" now gives "a.l." instead of "A.L.".
  planted.replace(planted.find(".to_ascii_uppercase()"), 21, "");
  write_file(crate / "src/port.rs", planted);
  // `diff` replays against the built library, so the changed source must be built again first; the
  // recorded cases stay as they were.
  build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  diff = run_zelvane({"diff", crate.string()}, cargo.options);
  // Exit code 1 is expected for a mismatch, and the report must also name the function that
  // differs.
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE((diff.out + diff.err).find("initials"), std::string::npos) << diff.out << diff.err;
}

}  // namespace
}  // namespace zelvane::testing
