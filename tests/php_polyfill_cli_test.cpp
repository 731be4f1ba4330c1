// symfony/polyfill-php80's string functions, `get_debug_type` and its reader of the last regex
// error, as the PHP front end, `record` and the wrapper see them: PHP strings are bytes, so a
// port taking `String` is caught by `diff`; a closed resource reaches the port as its type; a
// function reading the interpreter's last error reads state, not a pattern built at runtime; and
// an abstract class of static methods says why it has nothing to bridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The fixture without `preg_last_error_msg`, which keeps the whole class in PHP.
std::string string_functions_only() {
  std::string original = read_source_file("tests/fixtures/php-polyfill80/Php80.php");
  const std::size_t from = original.find("    public static function preg_last_error_msg");
  const std::size_t to = original.find("    public static function str_contains");
  if (from == std::string::npos || to == std::string::npos) return {};
  return original.erase(from, to - from);
}

// The unit of `id` in an analyze report.
const json::Value* unit_of(const json::Value& report, std::string_view id) {
  for (const json::Value& unit : report.find("units")->as_array())
    if (unit.find("id")->as_string() == id) return &unit;
  return nullptr;
}

TEST(PhpPolyfillCli, LastErrorReadIsStateAndAnAbstractClassSaysWhyNothingBridges) {
  if (!find_program("php")) GTEST_SKIP() << "php is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  const std::string original = read_source_file("tests/fixtures/php-polyfill80/Php80.php");
  write_file(repo / "src/Php80.php", original);
  // The same class made abstract, as a base of helpers would be.
  std::string abstract = string_functions_only();
  const std::size_t at = abstract.find("final class Php80");
  ASSERT_NE(at, std::string::npos);
  abstract.replace(at, 5, "abstract");
  write_file(repo / "lib/Php80.php", abstract);

  const BinaryRun analyze = run_zelvane({"analyze", repo.string(), "--json"});
  ASSERT_EQ(analyze.exit_code, 0) << analyze.err;
  const json::Value report = json::parse(analyze.out);

  // `preg_last_error()` answers what the last regex call left: state, on its own line.
  const json::Value* unit = unit_of(report, "src/Php80.php");
  ASSERT_NE(unit, nullptr) << analyze.out;
  std::string risks;
  for (const json::Value& risk : unit->find("risks")->as_array()) {
    const std::string& name = risk.find("risk")->as_string();
    risks += name + " ";
    if (name == "shared-state") {
      EXPECT_EQ(risk.find("samples")->as_array().front().as_string(), "src/Php80.php:57");
    }
  }
  EXPECT_NE(risks.find("shared-state"), std::string::npos) << risks;
  EXPECT_EQ(risks.find("dynamic-regex"), std::string::npos) << risks;
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "src/Php80.php"});
  EXPECT_EQ(bridge.exit_code, 2) << bridge.out;
  EXPECT_NE(bridge.err.find("preg_last_error_msg (uses state outside its arguments "
                            "(`preg_last_error()`, the interpreter's last error)"),
            std::string::npos)
      << bridge.err;

  const json::Value* base = unit_of(report, "lib/");
  ASSERT_NE(base, nullptr) << analyze.out;
  EXPECT_EQ(base->find("status")->as_string(), "caution");
  const std::string& why = base->find("notes")->as_array().front().as_string();
  EXPECT_TRUE(why.starts_with("`Php80` is abstract, so its static methods are not bridged")) << why;
}

// The port of `get_debug_type`, over the value as the wrapper codes it.
constexpr std::string_view kDebugType = R"rs(
pub fn get_debug_type(value: serde_json::Value) -> Result<String, String> {
    use serde_json::Value;
    Ok(match &value {
        Value::Null => "null".to_string(),
        Value::Bool(_) => "bool".to_string(),
        Value::String(_) => "string".to_string(),
        Value::Array(_) => "array".to_string(),
        Value::Number(n) if n.is_f64() => "float".to_string(),
        Value::Number(_) => "int".to_string(),
        Value::Object(map) => match (map.len(), map.get("$resource"), map.get("$object")) {
            (1, Some(Value::String(t)), _) if t == "Unknown" => "resource (closed)".to_string(),
            (1, Some(Value::String(t)), _) => format!("resource ({t})"),
            (1, _, Some(Value::String(class))) => class.clone(),
            (1, _, _) if map.contains_key("$num") => "float".to_string(),
            (1, _, _) if map.contains_key("$bytes") => "string".to_string(),
            _ => "array".to_string(),
        },
    })
}
)rs";

TEST(PhpPolyfillCli, TextParametersAreGivenBytesSoOnlyABytePortPasses) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("php")) GTEST_SKIP() << "php is not installed";
  const fs::path repo = scratch.path() / "repo";
  const std::string original = string_functions_only();
  ASSERT_FALSE(original.empty());
  write_file(repo / "src/Php80.php", original);
  const BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "src/Php80.php", "--name", "polyfill80"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/polyfill80";
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "3"});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  // Each text parameter gets bytes that are not UTF-8, which PHP takes as it takes any string.
  const std::string cases = read_file(crate / "cases.jsonl");
  EXPECT_NE(cases.find(R"({"fn":"str_contains","args":[{"$bytes":[97,255,98]},)"),
            std::string::npos)
      << cases;

  // A port over `String` answers every UTF-8 case alike, and cannot take the bytes.
  write_file(crate / "src/port.rs", R"(//! The Rust port of `src/Php80.php`.

#![forbid(unsafe_code)]

pub fn str_contains(haystack: String, needle: String) -> Result<bool, String> {
    Ok(haystack.contains(needle.as_str()))
}

pub fn str_starts_with(haystack: String, needle: String) -> Result<bool, String> {
    Ok(haystack.starts_with(needle.as_str()))
}

pub fn str_ends_with(haystack: String, needle: String) -> Result<bool, String> {
    Ok(haystack.ends_with(needle.as_str()))
}
)" + std::string(kDebugType));
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.out << build.err;
  const BinaryRun text_diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(text_diff.exit_code, 1) << text_diff.out << text_diff.err;
  EXPECT_NE(text_diff.out.find(R"(- str_contains({"$bytes":[97,255,98]}, )"), std::string::npos)
      << text_diff.out;
  EXPECT_NE(text_diff.out.find("a `Vec<u8>` parameter takes its bytes"), std::string::npos)
      << text_diff.out;

  // Over bytes, after `refresh` rewrote the glue, every case matches.
  write_file(crate / "src/port.rs", R"(//! The Rust port of `src/Php80.php`.

#![forbid(unsafe_code)]

pub fn str_contains(haystack: Vec<u8>, needle: Vec<u8>) -> Result<bool, String> {
    Ok(needle.is_empty() || haystack.windows(needle.len()).any(|w| w == needle.as_slice()))
}

pub fn str_starts_with(haystack: Vec<u8>, needle: Vec<u8>) -> Result<bool, String> {
    Ok(haystack.starts_with(&needle))
}

pub fn str_ends_with(haystack: Vec<u8>, needle: Vec<u8>) -> Result<bool, String> {
    Ok(haystack.ends_with(&needle))
}
)" + std::string(kDebugType));
  const BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.out << refresh.err;
  build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.out << build.err;
  const BinaryRun byte_diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(byte_diff.exit_code, 0) << byte_diff.out << byte_diff.err;

  // The wrapper in the original's place: bytes go in as bytes, and a resource, open or closed,
  // reaches the port as its type, where it was refused as not fitting the port's JSON.
  const std::string script =
      "require '" + (crate / "php/polyfill80.php").string() +
      "';\n"
      "use Symfony\\Polyfill\\Php80\\Php80;\n"
      "$h = fopen('php://memory', 'r');\n"
      "echo var_export(Php80::str_contains(\"a\\xffb\", \"\\xff\"), true), ' ',\n"
      "    Php80::get_debug_type($h), ' ';\n"
      "fclose($h);\n"
      "echo Php80::get_debug_type($h);\n";
  const BinaryRun run =
      run_program(find_program("php")->string(), {"-d", "ffi.enable=1", "-r", script});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "true resource (stream) resource (closed)") << run.err;
}

}  // namespace
}  // namespace zelvane::testing
