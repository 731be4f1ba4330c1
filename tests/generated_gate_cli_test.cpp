// The code `bridge` and `refresh` generate passes the gate's own checks untouched: for one unit of
// every language whose toolchain is here, a faithful port beside the generated glue passes the
// gate's fmt, clippy and unsafe rows, with nothing edited by hand.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "json/read.h"
#include "support/camelcase_port.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// `split_evenly` hands the leftover cents to the first people: 10 cents among 3 gives share 3 and
// rest 1, so the result is 4, 3, 3 and still adds up to 10. The zero check comes first because
// `div_euclid` panics on a zero divisor. Failures are returned as strings that open with the
// Python exception's class name, as in `ValueError: percent out of range`.
constexpr std::string_view kPricingPort = R"(//! The Rust port of `pricing.py`.

#![forbid(unsafe_code)]

/// Port of `total` (`pricing.py:5`).
pub fn total(prices: Vec<f64>, quantities: Vec<i64>) -> Result<f64, String> {
    let mut result = 0.0;
    for (price, quantity) in prices.iter().zip(&quantities) {
        result += price * *quantity as f64;
    }
    Ok((result * 100.0).round() / 100.0)
}

/// Port of `apply_discount` (`pricing.py:12`).
pub fn apply_discount(amount: f64, percent: f64) -> Result<f64, String> {
    if !(0.0..=100.0).contains(&percent) {
        return Err("ValueError: percent out of range".to_string());
    }
    Ok(amount - amount * percent / 100.0)
}

/// Port of `split_evenly` (`pricing.py:18`).
pub fn split_evenly(cents: i64, people: i64) -> Result<Vec<i64>, String> {
    if people == 0 {
        return Err("ZeroDivisionError: integer division or modulo by zero".to_string());
    }
    let share = cents.div_euclid(people);
    let rest = cents.rem_euclid(people);
    Ok((0..people).map(|i| if i < rest { share + 1 } else { share }).collect())
}

/// Port of `sku` (`pricing.py:24`).
pub fn sku(name: String, size: i64) -> Result<String, String> {
    let mut slug = String::new();
    for word in name.split_whitespace() {
        if !slug.is_empty() {
            slug.push('-');
        }
        slug.push_str(&word.to_lowercase());
    }
    Ok(format!("{slug}-{size}"))
}
)";

// These functions take slices and return plain values, with no `Result` around them. In `checksum`
// the shift drops high bits and the addition wraps, so a long input cannot overflow into a panic,
// and the remainder is taken once at the end: bytes 1, 2 fold to 1, then 32 + 2 = 34. `packed_crc`
// starts from all ones and inverts at the end, so empty input gives 0. `words_in` counts 0 for
// `None` and drops the empty pieces that neighbouring spaces leave.
constexpr std::string_view kBufferPort = R"(//! The Rust port of `src/buffer.c`.

#![forbid(unsafe_code)]

/// Port of `uint32_t checksum(const uint8_t *data, size_t len)` (`src/buffer.c:6`).
pub fn checksum(data: &[u8]) -> u32 {
    let sum = data
        .iter()
        .fold(0u32, |sum, byte| (sum << 5).wrapping_add(u32::from(*byte)));
    sum % 65521
}

/// Port of `uint32_t packed_crc(const uint8_t *data, size_t len)` (`src/buffer.c:12`).
pub fn packed_crc(data: &[u8]) -> u32 {
    let mut crc = !0u32;
    for byte in data {
        crc ^= u32::from(*byte);
        for _ in 0..8 {
            crc = if crc & 1 == 1 { (crc >> 1) ^ 0xEDB8_8320 } else { crc >> 1 };
        }
    }
    !crc
}

/// Port of `size_t words_in(const char *text)` (`src/buffer.c:16`).
pub fn words_in(text: Option<&[u8]>) -> usize {
    text.map_or(0, |bytes| {
        bytes
            .split(|b| b.is_ascii_whitespace())
            .filter(|word| !word.is_empty())
            .count()
    })
}
)";

// `encode` sorts the entries by key before it builds the map, so the text comes out in key order
// whether or not the JSON map keeps insertion order: `{"b":2,"a":1}` becomes `{"a":1,"b":2}`. A
// value that is not an object encodes as an empty map and totals 0, and `total` skips members that
// are not integers.
constexpr std::string_view kStorePort = R"(//! The Rust port of `internal/store/`.

#![forbid(unsafe_code)]

/// Port of `Encode` (`internal/store/store.go:11`).
pub fn encode(counts: serde_json::Value) -> Result<String, String> {
    let mut sorted: Vec<(&String, &serde_json::Value)> =
        counts.as_object().map(|m| m.iter().collect()).unwrap_or_default();
    sorted.sort_by(|a, b| a.0.cmp(b.0));
    let map: serde_json::Map<String, serde_json::Value> =
        sorted.into_iter().map(|(k, v)| (k.clone(), v.clone())).collect();
    serde_json::to_string(&map).map_err(|e| e.to_string())
}

/// Port of `Total` (`internal/store/store.go:18`).
pub fn total(counts: serde_json::Value) -> Result<i64, String> {
    Ok(counts
        .as_object()
        .map(|m| m.values().filter_map(serde_json::Value::as_i64).sum())
        .unwrap_or(0))
}
)";

// `discount` returns a JSON value where `total` returns a bare `f64`, so this unit takes both
// return shapes through the generated glue. An amount of 100 at rate 0.25 gives 75.0.
constexpr std::string_view kInventoryPort = R"(//! The Rust port of `lib/inventory/`.

#![forbid(unsafe_code)]

/// Port of `total` (`lib/inventory/pricing.rb:11`).
pub fn total(price: f64, qty: i64) -> Result<f64, String> {
    Ok(price * qty as f64)
}

/// Port of `discount` (`lib/inventory/pricing.rb:16`).
pub fn discount(amount: f64, rate: f64) -> Result<serde_json::Value, String> {
    Ok(serde_json::json!(amount - amount * rate))
}
)";

// `total` keeps Java's 32-bit `int` arithmetic inside the `i64` interface: each element is cut to
// `i32` and the sum wraps, so 2147483647 and 1 give -2147483648. `average` must test for an empty
// list before it divides, and it drops the fraction, 7 over 2 being 3. `label` prints with `{:?}`
// because that keeps the decimal of a whole number, 5.0 rather than 5.
constexpr std::string_view kPricesPort =
    R"(//! The Rust port of `src/main/java/com/acme/shop/util/`.

#![forbid(unsafe_code)]

/// Port of `total` (`src/main/java/com/acme/shop/util/Prices.java:9`).
pub fn total(cents: Vec<i64>) -> Result<i64, String> {
    Ok(i64::from(
        cents.iter().fold(0i32, |sum, c| sum.wrapping_add(*c as i32)),
    ))
}

/// Port of `average` (`src/main/java/com/acme/shop/util/Prices.java:17`).
pub fn average(cents: Vec<i64>) -> Result<i64, String> {
    if cents.is_empty() {
        return Err("java.lang.ArithmeticException: / by zero".to_string());
    }
    Ok(total(cents.clone())? / cents.len() as i64)
}

/// Port of `label` (`src/main/java/com/acme/shop/util/Prices.java:26`).
pub fn label(name: String, price: f64) -> Result<String, String> {
    Ok(format!("{name}: {price:?}"))
}
)";

// `count` takes the store as a JSON object and answers 0 for any other kind of value. `word_count`
// treats a run of whitespace as one break, so two words with two spaces between them count as 2.
constexpr std::string_view kNoteStorePort =
    R"(//! The Rust port of `src/main/kotlin/com/acme/notes/store/`.

#![forbid(unsafe_code)]

/// Port of `count` (`src/main/kotlin/com/acme/notes/store/NoteStore.kt:14`).
pub fn count(notes: serde_json::Value) -> Result<i64, String> {
    Ok(notes.as_object().map_or(0, |m| m.len() as i64))
}

/// Port of `wordCount` (`src/main/kotlin/com/acme/notes/store/NoteStore.kt:18`).
pub fn word_count(text: String) -> Result<i64, String> {
    Ok(text.split_whitespace().count() as i64)
}
)";

// `format_cents` pads the remainder to two digits, so 1205 with `EUR` reads `12.05 EUR` and not
// `12.5 EUR`. In `slug` the `in_gap` flag turns a run of other characters into a single dash: `Hi,
// Bob` becomes `hi-bob`. A run at either end leaves its dash too, since nothing is trimmed.
constexpr std::string_view kMoneyPort = R"(//! The Rust port of `src/Money/`.

#![forbid(unsafe_code)]

/// Port of `total` (`src/Money/Price.php:9`).
pub fn total(cents: Vec<i64>) -> Result<i64, String> {
    Ok(cents.iter().sum())
}

/// Port of `split` (`src/Money/Price.php:18`).
pub fn split(cents: i64, parts: i64) -> Result<i64, String> {
    if parts == 0 {
        return Err("DivisionByZeroError: Division by zero".to_string());
    }
    Ok(cents / parts)
}

/// Port of `format_cents` (`src/Money/format.php:6`).
pub fn format_cents(cents: i64, currency: String) -> Result<String, String> {
    Ok(format!("{}.{:02} {}", cents / 100, cents % 100, currency))
}

/// Port of `slug` (`src/Money/format.php:11`).
pub fn slug(title: String) -> Result<String, String> {
    let mut out = String::new();
    let mut in_gap = false;
    for c in title.chars() {
        if c.is_ascii_alphanumeric() {
            out.push(c.to_ascii_lowercase());
            in_gap = false;
        } else if !in_gap {
            out.push('-');
            in_gap = true;
        }
    }
    Ok(out)
}
)";

// One unit of a language: the fixture repository it lives in, what `bridge` is told, the crate
// it writes and a faithful port of it. The crates carry names no other test builds: the units run
// at once, and a crate whose name another running crate holds in the shared target folder builds
// every dependency again in a folder of its own.
struct GeneratedUnit {
  // Ends up as the last part of the test's name, so it must be unique in the suite and hold only
  // letters, digits or underscores, as GoogleTest demands.
  std::string_view name;
  std::vector<std::string_view> programs;  // the toolchains its glue needs
  std::string_view fixture;                // relative to the source tree
  std::vector<std::string> bridge;         // after "bridge <repo>"
  // Must equal the `--name` given in `bridge`, because the test looks for the crate under `rust/`
  // by this name.
  std::string_view crate;
  // A view of text with static storage, as are the other views here, so copies of the unit stay
  // valid for the whole run.
  std::string_view port;
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const GeneratedUnit& unit, std::ostream* os) {
  *os << unit.name;
}

class GeneratedCodeGate : public ::testing::TestWithParam<GeneratedUnit> {};

TEST_P(GeneratedCodeGate, PassesFmtClippyAndUnsafeUntouched) {
  const GeneratedUnit& unit = GetParam();
  // Tested before the scratch folder and cargo are set up, so a machine without the toolchain
  // skips cheaply. Kotlin lists two programs and is skipped when either is absent.
  for (std::string_view program : unit.programs)
    if (!find_program(program)) GTEST_SKIP() << program << " is not installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  // Go reads no module registry here; the gate's rows under test never need one.
  cargo.options.env["GOPROXY"] = "off";
  const fs::path repo = scratch.path() / "repo";
  // The unit is bridged in a copy because `bridge` writes its crate inside the repository it is
  // given, and the fixtures are shared with the source tree.
  fs::copy(source_path(unit.fixture), repo, fs::copy_options::recursive);
  // The copy can inherit read-only modes from the source tree, so the owner's write permission is
  // added to what was copied; the other permission bits stay.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(repo))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);

  std::vector<std::string> bridge_args = {"bridge", repo.string()};
  bridge_args.insert(bridge_args.end(), unit.bridge.begin(), unit.bridge.end());
  const BinaryRun bridge = run_zelvane(bridge_args, cargo.options);
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust" / unit.crate;
  // The port goes in between `bridge` and `refresh`: the crate folder must exist first, and
  // `refresh` must see the finished port, not the one `bridge` left.
  write_file(crate / "src/port.rs", unit.port);
  // A port written, the bindings are regenerated as the port's own instructions say.
  const BinaryRun refresh = run_zelvane({"refresh", crate.string()}, cargo.options);
  ASSERT_EQ(refresh.exit_code, 0) << refresh.out << refresh.err;

  // The exit code is deliberately not asserted. Rows outside the three under test may fail for a
  // bare fixture, so the verdict is read from the JSON report instead.
  const BinaryRun gate = run_zelvane({"gate", crate.string(), "--json"}, cargo.options);
  const json::Value report = json::parse(gate.out);
  std::vector<std::string> seen;
  for (const json::Value& check : report.as_object().at("checks").as_array()) {
    const json::Object& row = check.as_object();
    const std::string& name = row.at("name").as_string();
    if (name != "fmt" && name != "clippy" && name != "unsafe") continue;
    seen.push_back(name);
    // An expectation rather than an assertion, so one failing row does not hide the next. The
    // `fix` text is printed only if the row has one and it is a string, since it can be missing or
    // of another type.
    EXPECT_TRUE(row.at("passed").as_bool())
        << name << ": " << row.at("detail").as_string() << "\n"
        << (row.find("fix") && row.at("fix").is_string() ? row.at("fix").as_string() : "");
  }
  // Guards against passing on nothing: a row that is missing, repeated or out of order fails here,
  // though the loop above would have had no complaint.
  EXPECT_EQ(seen, (std::vector<std::string>{"fmt", "clippy", "unsafe"})) << gate.out << gate.err;
}

// Each entry repeats its crate name after `--name` and as `crate`, and the two must be changed
// together. The napi unit also passes `--kind`, and its port comes from the shared camelcase
// header.
INSTANTIATE_TEST_SUITE_P(
    Languages, GeneratedCodeGate,
    ::testing::Values(
        GeneratedUnit{"python",
                      {"python3"},
                      "examples/python-app",
                      {"pricing.py", "--name", "gated-pricing-rs"},
                      "gated-pricing-rs",
                      kPricingPort},
        GeneratedUnit{"napi",
                      {"node"},
                      "tests/fixtures/camelcase",
                      {"index.js", "--kind", "napi", "--name", "gated-camelcase-rs"},
                      "gated-camelcase-rs",
                      kCamelcasePort},
        GeneratedUnit{"go",
                      {"go"},
                      "src/analyze/testdata/fixtures/go-app",
                      {"internal/store/", "--name", "gated-store-rs"},
                      "gated-store-rs",
                      kStorePort},
        GeneratedUnit{"c",
                      {"cc"},
                      "src/analyze/testdata/fixtures/c-lib",
                      {"src/buffer.c", "--name", "gated-buffer-rs"},
                      "gated-buffer-rs",
                      kBufferPort},
        GeneratedUnit{"php",
                      {"php"},
                      "src/analyze/testdata/fixtures/php-shop",
                      {"src/Money/", "--name", "gated-money-rs"},
                      "gated-money-rs",
                      kMoneyPort},
        GeneratedUnit{"java",
                      {"javac"},
                      "src/analyze/testdata/fixtures/java-shop",
                      {"src/main/java/com/acme/shop/util/", "--name", "gated-util-rs"},
                      "gated-util-rs",
                      kPricesPort},
        GeneratedUnit{"kotlin",
                      {"kotlinc", "javac"},
                      "src/analyze/testdata/fixtures/kotlin-notes",
                      {"src/main/kotlin/com/acme/notes/store/", "--name", "gated-notes-rs"},
                      "gated-notes-rs",
                      kNoteStorePort},
        GeneratedUnit{"ruby",
                      {"ruby"},
                      "tests/fixtures/ruby-gem",
                      {"lib/inventory/", "--name", "gated-inventory-rs"},
                      "gated-inventory-rs",
                      kInventoryPort}),
    [](const ::testing::TestParamInfo<GeneratedUnit>& info) {
      // Gives names such as
      // `Languages/GeneratedCodeGate.PassesFmtClippyAndUnsafeUntouched/python`, so a single
      // language can be picked with a test filter instead of by index.
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace zelvane::testing
