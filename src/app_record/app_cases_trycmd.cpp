/*
 * Builds the Rust source of a generated test as plain strings and works out which case names such
 * a test must skip. The list of skips passes from app_cases_test_source, which writes the header,
 * to recorded_cases_test_fn and on to skip_calls_text, which closes the builder chain.
 * required_trycmd_skips stands apart: it reads the configuration and the repository and only
 * returns names, so its caller decides what reaches the text builders.
 */
#include "app_record/app_cases_trycmd.h"

#include "app_record/case_views.h"
#include "diffing/batch_literal.h"
#include "json/value.h"
#include "json/write.h"

namespace zelvane::app_record {

namespace {

constexpr std::string_view kHeader = "// Automatically skipped cases: ";
constexpr std::string_view kHandAdded = "// Hand-added skip.";

}  // namespace

std::string skip_calls_text(const std::vector<std::string>& skips,
                            const std::set<std::string>& hand_added) {
  std::string out;
  for (const std::string& name : skips) {
    if (hand_added.contains(name)) out += "\n        " + std::string(kHandAdded);
    // The whole path is quoted as one Rust literal, so special characters in a name are escaped
    // along with it.
    out +=
        "\n        .skip(" + diffing::rust_string_literal("../app-cases/" + name + ".toml") + ")";
  }
  return out;
}

std::string recorded_cases_test_fn(const std::string& app_name, const std::string& package,
                                   const std::vector<std::string>& skips,
                                   const std::set<std::string>& hand_added, bool db_reset) {
  std::string out = "#[test]\n";
  if (db_reset) {
    out += "#[ignore = " +
           diffing::rust_string_literal(
               "the recording runs a --db-reset command before each case, which trycmd cannot: "
               "run `zelvane app replay <repo> --build <the binary>`") +
           "]\n";
    // With skips the full body is still written under the ignore attribute, which keeps the skip
    // lines and their hand-added marks in the file.
    if (skips.empty()) return out + "fn recorded_cases() {}\n";
  }
  out += "fn recorded_cases() {\n";
  out += "    trycmd::TestCases::new()\n";
  out += "        .register_bin(\n";
  out += "            " + diffing::rust_string_literal(app_name) + ",\n";
  // Cargo sets this variable while compiling integration tests, so a `package` that names no
  // binary target stops the test from compiling.
  out += "            std::path::Path::new(env!(" +
         diffing::rust_string_literal("CARGO_BIN_EXE_" + package) + ")),\n";
  out += "        )\n";
  out += "        .case(\"../app-cases/*.toml\")" + skip_calls_text(skips, hand_added) + ";\n";
  out += "}\n";
  return out;
}

std::string app_cases_test_source(const std::string& app_name, const std::string& package,
                                  const std::vector<std::string>& skips,
                                  const std::set<std::string>& hand_added, bool db_reset) {
  // With skips b-2, a.1 and c 3, and a.1 hand-added, the header lists ["b-2","c 3"].
  json::Array automatic;
  for (const std::string& name : skips)
    if (!hand_added.contains(name)) automatic.emplace_back(name);
  return std::string(kHeader) + json::to_string(json::Value(std::move(automatic))) + "\n" +
         recorded_cases_test_fn(app_name, package, skips, hand_added, db_reset);
}

std::vector<std::string> union_names(const std::vector<std::string>& first,
                                     const std::vector<std::string>& second,
                                     const std::vector<std::string>& third) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::vector<std::string>* list : {&first, &second, &third})
    for (const std::string& name : *list)
      if (seen.insert(name).second) out.push_back(name);
  return out;
}

std::set<std::string> required_trycmd_skips(const std::filesystem::path& root,
                                            const model::Config& config) {
  std::vector<std::string> unordered;
  for (const auto& [name, fields] : config.unordered)
    unordered.push_back(name);
  const std::vector<std::string> names =
      union_names(unordered, recheck_app_cases(root, config), app_cases_listing(root, config));
  // The set sorts the names, so the order of the union is lost here.
  return {names.begin(), names.end()};
}

}  // namespace zelvane::app_record
