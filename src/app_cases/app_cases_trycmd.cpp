/*
 * Generates the Rust test that runs the recorded app cases through trycmd, and updates it when the
 * configuration changes without overwriting edits. The skips are read back from the test itself: a
 * header line lists the automatic ones, and the others are kept as hand-added.
 * `ensure_app_cases_test` finds the automatic names, falling back on the previous configuration,
 * and its result has the form `update_app_cases_test` takes for a file with no header. The update
 * rebuilds the old test from the skips it finds and rewrites the file only if the two match token
 * by token, so layout changes do not count as edits.
 */
#include "app_cases/app_cases_trycmd.h"

#include <fmt/format.h>

#include <algorithm>

#include "app_cases/case_views.h"
#include "base/error.h"
#include "base/regex.h"
#include "base/text.h"
#include "case_files/cases_folder.h"
#include "case_files/front_door_state.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/file_io.h"
#include "process/process.h"
#include "toml/document.h"

namespace zelvane::app_record {

namespace {

// Followed on the same line by a JSON array of names, as in `["a","b"]`. Writer and reader share
// this text; after a change to it, existing files would be read as having no header.
constexpr std::string_view kHeader = "// Automatically skipped cases: ";
// Written on the line above a skip and matched again by the pattern in `update_app_cases_test`.
// Comments are tokens too, so the wording takes part in the comparison.
constexpr std::string_view kHandAdded = "// Hand-added skip.";
constexpr std::string_view kTestFile = "rust/app/tests/app_cases.rs";

// One Rust token: its text and the offset just past it.
struct Token {
  std::string_view text;
  std::size_t end = 0;
};

std::vector<Token> rust_tokens(std::string_view text) {
  // The order of the alternatives matters: comments and strings are tried first, so each stays one
  // token with its inner spaces. `.skip("a b")` gives `.`, `skip`, `(`, `"a b"` and `)`.
  // Whitespace between tokens is dropped.
  static const Regex pattern(R"(//[^\r\n]*|"(?:\\.|[^"\\])*"|\w+|[^\s])");
  std::vector<Token> tokens;
  for (const RegexMatch& m : pattern.find_all(text))
    tokens.push_back({m.text, m.end});
  return tokens;
}

// The tokens of `text` without the commas that only a closing parenthesis follows.
std::vector<std::string_view> comparable_tokens(std::string_view text) {
  std::vector<std::string_view> out;
  for (const Token& token : rust_tokens(text)) {
    // rustfmt adds or removes such a comma when it breaks or joins lines, so `f(a,)` and `f(a)`
    // must compare equal.
    if (token.text == "," && trim_start(text.substr(token.end)).starts_with(')')) continue;
    out.push_back(token.text);
  }
  return out;
}

// `body` is the text after the header line. Tokens are compared in sequence, so `skips` must be in
// the order they have in the file.
bool matches_generated_test(std::string_view body, const std::string& app_name,
                            const std::string& package, const std::vector<std::string>& skips,
                            const std::set<std::string>& hand_added, bool db_reset) {
  return same_rust_tokens(body,
                          recorded_cases_test_fn(app_name, package, skips, hand_added, db_reset));
}

bool has_db_reset(const model::Config& config) {
  return config.effects && config.effects->db_reset.has_value();
}

// Lays the file out as rustfmt does; the file is valid as it stands when rustfmt is missing or
// fails, so every outcome is ignored.
void format_quietly(const std::filesystem::path& file) {
  try {
    process::Command command("rustfmt");
    // rustfmt does not take the edition from Cargo.toml when run on a single file, so it is passed
    // here.
    command.args_from({"--edition", "2024"}).arg(file.string());
    process::run_with_capture(command, process::kShortRunTimeout);
  } catch (const Error&) {
  }
}

// The name becomes part of `CARGO_BIN_EXE_...` in the test. A missing name and one that is not a
// string end in the same error.
std::string package_name(const std::filesystem::path& root) {
  const toml::Document manifest =
      toml::Document::parse(paths::read_file_bytes(root / "rust/app/Cargo.toml"));
  const toml::Value* name = manifest.value({"package", "name"});
  const std::string* text = name ? name->as_string() : nullptr;
  if (!text) bail("rust/app/Cargo.toml has no package name");
  return *text;
}

}  // namespace

// Each call starts with a line break and none ends with one, so the text can follow `.case(...)`
// directly and be closed by a semicolon. With no skips it is empty.
std::string skip_calls_text(const std::vector<std::string>& skips,
                            const std::set<std::string>& hand_added) {
  std::string out;
  for (const std::string& name : skips) {
    if (hand_added.contains(name)) out += "\n        " + std::string(kHandAdded);
    out += "\n        .skip(" + rust_string_literal("../app-cases/" + name + ".toml") + ")";
  }
  return out;
}

std::string recorded_cases_test_fn(const std::string& app_name, const std::string& package,
                                   const std::vector<std::string>& skips,
                                   const std::set<std::string>& hand_added, bool db_reset) {
  std::string out = "#[test]\n";
  if (db_reset) {
    out += "#[ignore = " +
           rust_string_literal(
               "the recording runs a --db-reset command before each case, which trycmd cannot: "
               "run `zelvane app replay <repo> --build <the binary>`") +
           "]\n";
    // An ignored test needs no body, but when there are skips the full body is written, so that
    // the next update can still read them from the file.
    if (skips.empty()) return out + "fn recorded_cases() {}\n";
  }
  out += "fn recorded_cases() {\n";
  out += "    trycmd::TestCases::new()\n";
  out += "        .register_bin(\n";
  out += "            " + rust_string_literal(app_name) + ",\n";
  out += "            std::path::Path::new(env!(" +
         rust_string_literal("CARGO_BIN_EXE_" + package) + ")),\n";
  out += "        )\n";
  out += "        .case(\"../app-cases/*.toml\")" + skip_calls_text(skips, hand_added) + ";\n";
  out += "}\n";
  return out;
}

// Only skips outside `hand_added` go into the header: for skips a and b with b hand-added it lists
// `["a"]`. With no automatic skips the header is still written, with an empty array.
std::string app_cases_test_source(const std::string& app_name, const std::string& package,
                                  const std::vector<std::string>& skips,
                                  const std::set<std::string>& hand_added, bool db_reset) {
  json::Array automatic;
  for (const std::string& name : skips)
    if (!hand_added.contains(name)) automatic.emplace_back(name);
  return std::string(kHeader) + json::to_string(json::Value(std::move(automatic))) + "\n" +
         recorded_cases_test_fn(app_name, package, skips, hand_added, db_reset);
}

// Keeps the order of first appearance: {b, a}, {a, c} and {} give b, a, c.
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

// Errors from the two case lookups pass to the caller: `ensure_app_cases_test` catches them, while
// `update_app_cases_test` lets them through.
std::set<std::string> required_trycmd_skips(const std::filesystem::path& root,
                                            const model::Config& config) {
  std::vector<std::string> unordered;
  for (const auto& [name, fields] : config.unordered)
    unordered.push_back(name);
  const std::vector<std::string> names =
      union_names(unordered, recheck_app_cases(root, config), app_cases_listing(root, config));
  return {names.begin(), names.end()};
}

// Returns the names and a view of the text after the header line, valid only as long as `text`. A
// malformed header gives nothing; the update then takes the line as part of the test, where it
// matches no generated token, and so leaves the file alone.
std::optional<std::pair<std::set<std::string>, std::string_view>> read_automatic_skips_header(
    std::string_view text) {
  if (!text.starts_with(kHeader)) return std::nullopt;
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view value = text.substr(kHeader.size(), end - kHeader.size());
  std::set<std::string> names;
  try {
    const json::Value parsed = json::parse(value);
    if (!parsed.is_array()) return std::nullopt;
    for (const json::Value& item : parsed.as_array())
      if (!item.is_string() || !names.insert(item.as_string()).second) return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
  return std::pair{std::move(names), text.substr(end + 1)};
}

bool same_rust_tokens(std::string_view a, std::string_view b) {
  return comparable_tokens(a) == comparable_tokens(b);
}

std::string case_file_list(const std::set<std::string>& names) {
  if (names.empty()) return "none";
  std::vector<std::string> files;
  for (const std::string& name : names)
    files.push_back(name + ".toml");
  return join(files, ", ");
}

// An empty result is the cautious answer: the update then treats the skips it finds as hand-added
// and keeps those whose case files exist.
std::set<std::string> ensure_app_cases_test(const std::filesystem::path& root,
                                            const std::optional<model::Config>& previous) {
  const std::optional<std::string> text = paths::try_read_file(root / kTestFile);
  if (!text) return {};
  if (auto header = read_automatic_skips_header(*text)) return std::move(header->first);
  if (!previous) return {};
  std::set<std::string> required;
  try {
    required = required_trycmd_skips(root, *previous);
  } catch (const Error&) {
    return {};
  }
  const std::filesystem::path cases_dir = app_cases_dir(root);
  std::optional<model::CaseMeta> index;
  try {
    index = read_cases_index(cases_dir);
  } catch (const Error&) {
    // Without an index no digest can be compared, so only the unordered cases count as automatic.
    index.reset();
  }
  std::set<std::string> automatic;
  for (const std::string& name : required) {
    // An unordered case counts at once. Any other required case counts only if its digest still
    // equals the one in the index; a changed or unlisted case is left out.
    bool keep = previous->unordered.contains(name);
    if (!keep && index) {
      const auto entry = index->cases.find(name);
      keep = entry != index->cases.end() && entry->second.digest == case_digest(cases_dir, name);
    }
    if (keep) automatic.insert(name);
  }
  return automatic;
}

std::optional<std::pair<std::size_t, std::string>> update_app_cases_test(
    const std::filesystem::path& root, const model::Config& config,
    const std::optional<model::Config>& previous, const std::set<std::string>& automatic_before) {
  namespace fs = std::filesystem;
  const fs::path test = root / kTestFile;
  std::error_code missing;
  // The link itself is checked, not its target, so a dangling link counts as present. The error
  // code keeps a failed check from throwing.
  if (!fs::exists(fs::symlink_status(test, missing))) return std::nullopt;
  if (!read_front_door_manifest(root).lifted) return std::nullopt;
  const std::string package = package_name(root);
  const std::string text = paths::read_file_bytes(test);

  const auto header = read_automatic_skips_header(text);
  // Both forms are views into `text`, which must stay unchanged while `region` is in use.
  const std::string_view region = header ? header->second : std::string_view(text);
  // Allows for the line breaks and trailing comma rustfmt may introduce. A skip written in some
  // other form is not found, so the rebuilt test differs and the file counts as edited.
  static const Regex skip_call(
      "(?:(?P<manual>" + Regex::escape(kHandAdded) +
      R"()\s*)?\.\s*skip\s*\(\s*"\.\./app-cases/(?P<name>[\w .-]+)\.toml"\s*,?\s*\))");
  // Keeps file order and duplicates, which the rebuild below depends on; `found_set` serves the
  // set operations.
  std::vector<std::string> found;
  std::set<std::string> hand_added;
  for (const Captures& call : skip_call.captures_all(region)) {
    found.emplace_back(call.text("name"));
    if (call.name("manual")) hand_added.insert(found.back());
  }
  const std::set<std::string> found_set(found.begin(), found.end());

  const std::set<std::string> required = required_trycmd_skips(root, config);
  const bool db_reset = has_db_reset(config);
  const std::set<std::string>& automatic = header ? header->first : automatic_before;
  const fs::path cases_dir = app_cases_dir(root);
  std::set<std::string> kept;
  for (const std::string& name : found) {
    // Automatic skips are dropped here and come back below only if still required. The marker wins
    // over the automatic list, and a kept skip also needs its case file.
    if (!hand_added.contains(name) && automatic.contains(name)) continue;
    std::error_code ignored;
    if (fs::exists(cases_dir / (name + ".toml"), ignored)) kept.insert(name);
  }
  std::set<std::string> added;
  std::ranges::set_difference(required, found_set, std::inserter(added, added.end()));

  bool unedited = false;
  // The generator writes each skip once, so a repeated one already proves an edit.
  if (found.size() == found_set.size()) {
    const std::string& old_name = previous ? previous->name : config.name;
    const bool old_db_reset = previous && has_db_reset(*previous);
    unedited = matches_generated_test(region, old_name, package, found, hand_added, old_db_reset);
    // With no previous configuration it is unknown which form was generated, so the ignored form
    // is tried after the plain one.
    if (!unedited && !previous)
      unedited = matches_generated_test(region, old_name, package, found, hand_added, true);
  }
  if (!unedited) {
    const std::string what = db_reset ? "ignore this test and run `app replay` instead: trycmd "
                                        "cannot run --db-reset"
                                      : "required trycmd skips: " + case_file_list(required);
    return std::pair{found_set.size(),
                     fmt::format("{} was edited and left unchanged; {}", kTestFile, what)};
  }

  std::set<std::string> skips = kept;
  if (!db_reset) skips.insert(required.begin(), required.end());
  const std::vector<std::string> list(skips.begin(), skips.end());
  // `kept` is passed as the hand-added set, so each kept skip gets the marker and stays out of the
  // header, even if it had no marker before or is also required.
  const std::string source = app_cases_test_source(config.name, package, list, kept, db_reset);
  // The whole text is compared, header included, so a change in the automatic names alone causes a
  // rewrite. Equal tokens leave the file and its layout untouched.
  if (!same_rust_tokens(source, text)) {
    paths::write_file_atomically(test, source);
    format_quietly(test);
  }
  if (db_reset)
    return std::pair{list.size(),
                     fmt::format("{} is ignored: trycmd cannot run --db-reset; run `app replay` "
                                 "for these cases",
                                 kTestFile)};
  // Suppose a and b were found, both automatic and unmarked, and b and c are now required: a goes,
  // c is reported as added and b as kept, and the count is 2.
  std::set<std::string> still;
  std::ranges::set_intersection(skips, found_set, std::inserter(still, still.end()));
  return std::pair{list.size(), fmt::format("{}: added trycmd skips: {}; kept skips: {}", kTestFile,
                                            case_file_list(added), case_file_list(still))};
}

}  // namespace zelvane::app_record
