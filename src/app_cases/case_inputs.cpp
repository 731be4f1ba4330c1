/*
 * Turns the inputs of a recording into distinct, named cases. `read_inputs_file` parses and checks
 * the user's lines; `add_case` then takes one input at a time, finds its identity with
 * `input_key`, and either returns the name of the earlier equal case or makes a new name from a
 * slug. What has been seen lives in the caller's `CollectedCases`, so names depend on the order in
 * which inputs are added.
 */
#include "app_cases/case_inputs.h"

#include <fmt/format.h>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "case_files/app_cases_json.h"
#include "case_files/trycmd_case.h"
#include "json/write.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

// Put before the parse error of a bad line. It holds braces, so it must be passed to fmt as an
// argument and not used as a format string.
constexpr std::string_view kExpectedInputLine =
    R"(expected {"name": ..., "args": [...], "stdin": ..., "env": {...}, "files": {path: text}, )"
    R"("remove": [paths]}; "remove" deletes paths from the --fresh copy before the case runs)";

// A string and an array are different JSON types, so the two forms cannot be confused: the single
// byte 0xFF becomes `[255]`. Reading through `unsigned char` keeps values from 128 up from turning
// negative.
json::Value text_value(const std::string& text) {
  if (is_valid_utf8(text)) return json::Value(text);
  json::Array bytes;
  for (unsigned char byte : text)
    bytes.push_back(json::Value(static_cast<unsigned>(byte)));
  return json::Value(std::move(bytes));
}

json::Value text_map_value(const std::map<std::string, std::string>& map) {
  json::Object object;
  for (const auto& [key, value] : map)
    object.insert_or_assign(key, text_value(value));
  return json::Value(std::move(object));
}

json::Value text_list_value(const std::vector<std::string>& list) {
  json::Array array;
  for (const std::string& item : list)
    array.push_back(text_value(item));
  return json::Value(std::move(array));
}

}  // namespace

std::string slugify(std::string_view text, std::size_t byte_limit) {
  std::string slug;
  bool gap = false;
  for (char c : text) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) {
      gap = true;
      continue;
    }
    // The dash is written only once another kept character arrives, so a run gives one dash and
    // the ends give none: "a  --  b" becomes "a-b".
    if (gap && !slug.empty()) slug += '-';
    gap = false;
    // In ASCII the capitals come before the small letters, so a letter not above 'Z' is a capital.
    slug += letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // The slug is pure ASCII, so a cut by bytes cannot split a character. It can end on a dash:
  // "abcdef-ghi" cut to 7 is "abcdef-", hence the loop below.
  if (slug.size() > byte_limit) slug.resize(byte_limit);
  while (!slug.empty() && slug.back() == '-')
    slug.pop_back();
  return slug;
}

std::string input_key(const model::Input& input) {
  json::Array key;
  key.push_back(text_list_value(input.args));
  // Null stands for no stdin at all, which differs from an empty one.
  key.push_back(input.stdin ? text_value(*input.stdin) : json::Value());
  key.push_back(text_map_value(input.env));
  key.push_back(text_map_value(input.files));
  key.push_back(text_list_value(input.remove));
  return json::to_string(json::Value(std::move(key)));
}

std::string unique_case_name(std::set<std::string>& taken, std::string_view base,
                             std::size_t number) {
  std::string name(base);
  for (std::size_t n = number; taken.contains(name); ++n)
    name = fmt::format("{}-{}", base, n);
  taken.insert(name);
  return name;
}

std::optional<std::string> add_case(CollectedCases& collected, std::string_view prefix,
                                    std::size_t number,
                                    const std::optional<std::string>& explicit_name,
                                    model::Input input) {
  std::string key = input_key(input);
  // Looked up before a name is made, so a duplicate uses up no name and its explicit name is
  // ignored.
  if (auto found = collected.by_key.find(key); found != collected.by_key.end())
    return found->second;
  std::string base;
  if (explicit_name) base = slugify(*explicit_name, 96);
  // Also reached when an explicit name has no usable character, such as "!!!".
  if (base.empty()) {
    std::string slug = input.args.empty() ? "" : slugify(input.args.front(), 24);
    base = slug.empty() ? fmt::format("{}-{:03}", prefix, number)
                        : fmt::format("{}-{:03}-{}", prefix, number, slug);
  }
  std::string name = unique_case_name(collected.taken, base, number);
  // The name is copied here and moved on the next line; the two cannot change places.
  collected.by_key.emplace(std::move(key), name);
  collected.cases.emplace_back(std::move(name), std::move(input));
  return std::nullopt;
}

std::vector<model::Input> read_inputs_file(const fs::path& path) {
  std::string text = with_file_context(FileAction::Reading, path, [&] {
    std::string bytes =
        paths::read_regular_file_within(path, paths::FinalLink::Follow, kMaxInputsFileBytes);
    // Raised inside the file context, so it reads as a failure of reading the file.
    if (!is_valid_utf8(bytes)) bail("stream did not contain valid UTF-8");
    return bytes;
  });
  std::string_view body = text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  std::vector<model::Input> inputs;
  std::size_t line_number = 0;
  for (std::string_view line : split_on(body, '\n')) {
    // Blank lines count too, so the number matches what an editor shows.
    ++line_number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trim(line).empty()) continue;
    std::string where = fmt::format("{}:{}", display_path(path), line_number);
    model::Input input =
        with_context([&] { return parse_input(line); },
                     [&] { return fmt::format("{}: {}", where, kExpectedInputLine); });
    // Checked after parsing, so these errors carry the place but not the long description of a
    // line.
    for (const auto& [file, bytes] : input.files)
      if (!is_plain_relative_path(file))
        bail("{}: file `{}` must be a relative path inside the sandbox", where, file);
    for (const std::string& removed : input.remove)
      if (!is_plain_relative_path(removed))
        bail("{}: removed `{}` must be a relative path inside the sandbox", where, removed);
    inputs.push_back(std::move(input));
  }
  return inputs;
}

}  // namespace zelvane::app_record
