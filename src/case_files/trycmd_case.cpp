/*
 * Turns a recorded run into a case file with side files and folders, and reads such cases back,
 * hand-written ones included. Writing checks every name and path first, then clears the old
 * folders, writes the parts and returns the case's digest. Reading parses the TOML, takes its
 * command part through `parse_case_head`, and fills each text channel from an inline string or
 * else from a side file. Both directions build names as `<case>.<key>`, and what is read is kept
 * inside the cases folder even when links are involved.
 */
#include "case_files/trycmd_case.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <system_error>

#include "base/error.h"
#include "base/utf8.h"
#include "case_files/cases_folder.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "process/shell_words.h"
#include "toml/value.h"

namespace zelvane::app_record {
namespace fs = std::filesystem;

namespace {

// The text goes through `utf8_lossy` first because a TOML file must be valid UTF-8.
std::string toml_string(std::string_view text) {
  return toml::Value::string(utf8_lossy(text)).to_toml();
}

// An empty list gives "[]", and the items "a" and "b" give ["a", "b"].
std::string toml_string_array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += toml_string(items[i]);
  }
  out += ']';
  return out;
}

// The writer, the reader and the `fs.base` line all take their names from here, so they agree: "c"
// and "in" give "c.in".
std::string side_name(std::string_view name, std::string_view key) {
  return fmt::format("{}.{}", name, key);
}

// The folder `cases_dir/relative` when it is one; refused when a link leads it out of the cases
// folder, so that nothing outside is read as part of a case.
std::optional<fs::path> case_folder(const fs::path& cases_dir, const fs::path& relative,
                                    const fs::path& case_file) {
  const fs::path folder = cases_dir / relative;
  std::error_code ec;
  // This test follows links, so a link to a folder passes it and meets the check below. A missing
  // folder, a plain file or a failed look gives nothing rather than an error.
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  if (!paths::stays_inside_repo(cases_dir, relative))
    bail("{}: `{}` escapes the cases folder", display_path(case_file), display_path(relative));
  return folder;
}

// Keys are paths relative to `folder` with "/" between the parts, the form `write_tree` takes. A
// file that yields no bytes still gets an entry, with empty text.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::path& file : list_files_sorted(folder)) {
    fs::path relative = file.lexically_relative(folder);
    // `lexically_relative` gives an empty path when it finds no relation between the two; the full
    // path then serves as the key.
    if (relative.empty()) relative = file;
    files.emplace(relative.generic_string(), paths::try_read_file(file).value_or(""));
  }
  return files;
}

void write_side_file(const fs::path& path, std::string_view bytes) {
  paths::write_staged_file(path, bytes);
}

// Removes what stands at `path`, a folder with its contents; nothing when there is nothing
// there, without taking the folder's lock for a name that is absent.
void remove_if_present(const fs::path& path) {
  std::error_code ignored;
  // `symlink_status` looks at the link itself, so a link whose target is gone still counts as
  // present and is removed.
  if (!fs::exists(fs::symlink_status(path, ignored))) return;
  fs::remove_all(path, ignored);
}

// Joins the keys to `folder` unchecked, so they must have passed `check_case_paths` before. An
// empty map makes no folder at all, which is how a case without files ends up without one.
void write_tree(const fs::path& folder, const std::map<std::string, std::string>& files) {
  for (const auto& [relative, bytes] : files) {
    const fs::path path = folder / relative;
    fs::create_directories(path.parent_path());
    write_side_file(path, bytes);
  }
}

// Refuses a file path of a recorded case that would be written outside its folder.
void check_case_paths(std::string_view what, const std::map<std::string, std::string>& files) {
  for (const auto& entry : files)
    if (!is_plain_relative_path(entry.first))
      bail("{} `{}` must be a relative path inside the case directory", what, entry.first);
}

}  // namespace

// Works on the text and its parts alone and never looks at the disk. "a/b" and "dir/" pass; "",
// "-rf", "/etc", "./a" and "a/../b" do not, the last even though it would stay inside.
bool is_plain_relative_path(std::string_view text) {
  if (text.empty() || text.starts_with('-')) return false;
  const fs::path path(text);
  if (path.has_root_path()) return false;
  // Stays true until one part has been accepted, so it also tells at the end whether there was any
  // name at all.
  bool first = true;
  for (const fs::path& part : path) {
    const std::string name = part.string();
    if (name.empty()) continue;  // a trailing "/"
    if (name == ".." || (name == "." && first)) return false;
    // Forms that name a drive or a root on Windows are refused everywhere.
    if (name.find('\\') != std::string::npos) return false;
    // Refuses "C:x" but not "1:x" or "ab:x". The cast is needed because `isalpha` is undefined for
    // a negative `char`.
    if (first && name.size() >= 2 && name[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(name[0])))
      return false;
    first = false;
  }
  return !first;
}

// Uses dotted keys and no table headers, so the lines do not depend on which table is open.
// Optional lines appear only when they carry something, and the environment comes from a sorted
// map, so equal inputs give equal text.
std::string trycmd_case_text(std::string_view program, std::string_view name,
                             const model::Input& input, const RecordedResult& result) {
  std::string out;
  out += fmt::format("bin.name = {}\n", toml_string(program));
  out += fmt::format("args = {}\n", toml_string_array(input.args));
  for (const auto& [name, value] : input.env)
    out += fmt::format("env.add.{} = {}\n", toml::key_text(utf8_lossy(name)), toml_string(value));
  // TOML does not allow `status` to be both a string and a table with `code`, so exactly one of
  // the two forms is written.
  if (result.interrupted) {
    out += "status = \"interrupted\"\n";
  } else {
    out += fmt::format("status.code = {}\n", result.exit_code);
  }
  out += "fs.sandbox = true\n";
  // Named under the same condition that makes `write_tree` create the folder, so the text does not
  // point at a folder that was not written.
  if (!input.files.empty())
    out += fmt::format("fs.base = {}\n", toml_string(side_name(name, "in")));
  if (!input.remove.empty())
    out += fmt::format("fs.remove = {}\n", toml_string_array(input.remove));
  // Left out when false, which is what the reader assumes for a missing key.
  if (result.binary) out += "binary = true\n";
  return out;
}

std::string write_trycmd_case(const fs::path& cases_dir, std::string_view program,
                              std::string_view name, const model::Input& input,
                              const RecordedResult& result, const std::set<std::string>* present,
                              std::string* text) {
  // The name becomes the start of every file name of the case, so a separator would place files
  // elsewhere. A NUL would end the path early in system calls.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == ".." ||
      name.find('\0') != std::string_view::npos)
    bail("case name `{}` must be a plain file name", name);
  // Both checks come before the first change on disk, so a refused case leaves an earlier
  // recording untouched.
  check_case_paths("input file", input.files);
  check_case_paths("written file", result.files);

  // Stays empty when nothing was removed, so no side file is kept and the reader reports no list
  // instead of an empty one.
  std::optional<std::string> removed;
  if (!result.removed.empty()) {
    removed.emplace();
    for (const std::string& path : result.removed) {
      std::string line = fs::path(path).generic_string();
      *removed += utf8_lossy(line);
      *removed += '\n';
    }
  }
  // A side name known to be absent is neither looked for nor removed.
  const auto absent = [&](std::string_view key) {
    // Without `present` nothing is known about the folder, so no name is taken as absent and each
    // one is looked for.
    return present != nullptr && !present->contains(side_name(name, key));
  };
  const auto side = [&](std::string_view key, std::string_view bytes) {
    paths::write_staged_file(cases_dir / side_name(name, key), bytes, absent(key));
  };
  const auto remove_side = [&](std::string_view key) {
    if (!absent(key)) remove_if_present(cases_dir / side_name(name, key));
  };
  // A side file this recording does not give the case goes, if an earlier one left it.
  const auto optional_side = [&](std::string_view key, const std::optional<std::string>& bytes) {
    if (bytes)
      side(key, *bytes);
    else
      remove_side(key);
  };

  fs::create_directories(cases_dir);
  // The old folders go as a whole before the new trees are written. Writing over them would leave
  // behind files that only the earlier recording had.
  remove_side("in");
  remove_side("out");
  const std::string case_text = trycmd_case_text(program, name, input, result);
  side("toml", case_text);
  // An empty but given input is still written as an empty file; only a missing one removes the
  // side file.
  optional_side("stdin", input.stdin);
  // Both outputs are written even when empty, so that the reader finds an expected empty text and
  // not an unrecorded channel.
  side("stdout", result.stdout);
  side("stderr", result.stderr);
  optional_side("removed", removed);
  optional_side("effects", result.effects);
  write_tree(cases_dir / side_name(name, "in"), input.files);
  write_tree(cases_dir / side_name(name, "out"), result.files);
  if (text != nullptr) *text = case_text;

  // Files in the folders, or a body file lying beside the case, are not covered by the texts added
  // below, so the digest is then taken from the disk. This writer neither makes nor removes the
  // body file.
  std::error_code ec;
  if (!input.files.empty() || !result.files.empty() ||
      (!absent("body") && fs::exists(fs::symlink_status(cases_dir / side_name(name, "body"), ec))))
    return case_digest(cases_dir, name);
  // Every part of the case is at hand, in the order `case_digest` reads them.
  CaseDigest digest;
  // Each part is added under the same condition that wrote its file above. When a side file is
  // added to or dropped from the writing, this list and `case_digest` must change with it, or the
  // two digests differ.
  digest.add("toml", case_text);
  if (input.stdin) digest.add("stdin", *input.stdin);
  digest.add("stdout", result.stdout);
  digest.add("stderr", result.stderr);
  if (removed) digest.add("removed", *removed);
  if (result.effects) digest.add("effects", *result.effects);
  return digest.finish();
}

// Mostly lenient: values of an unexpected type are skipped or replaced, and keys it does not ask
// for go unnoticed. Only `status` and an `args` string that cannot be split raise an error.
CaseHead parse_case_head(const toml::Document& document, const fs::path& path) {
  CaseHead head;
  if (const toml::Value* args = document.value({"args"})) {
    if (args->is_array()) {
      // Items that are not strings are kept as their TOML text, so ["a", 5, true] gives "a", "5"
      // and "true".
      for (const toml::Value& item : args->items())
        head.args.push_back(item.as_string() ? *item.as_string() : item.to_toml());
    } else if (const std::string* text = args->as_string()) {
      // A single string is split into words with quotes respected: "greet --name 'Ada Lovelace'"
      // gives three arguments.
      head.args = process::split_command_words(*text);
    }
  }
  if (const toml::Value* inherit = document.value({"env", "inherit"}))
    head.env_inherit = inherit->as_bool().value_or(head.env_inherit);
  if (const std::optional<toml::Item> add = document.get({"env", "add"});
      add && add->is_table_like()) {
    for (const auto& [key, item] : add->entries()) {
      const toml::Value* value = item.value();
      const std::string* text = value ? value->as_string() : nullptr;
      // A value that is not a string still sets the variable, to an empty text: `B = 2` gives B
      // the value "".
      head.env_add.insert_or_assign(std::string(key), text ? *text : std::string());
    }
  }
  if (const toml::Value* remove = document.value({"env", "remove"}); remove && remove->is_array()) {
    for (const toml::Value& item : remove->items())
      if (const std::string* text = item.as_string()) head.env_remove.push_back(*text);
  }
  const std::optional<toml::Item> status = document.get({"status"});
  // Without a status the head keeps its default, exit code 0.
  if (!status) return head;
  // Throws, so the code after each call may rely on the value it has just tested.
  const auto unknown = [&] { bail("{}: unknown `status`", display_path(path)); };
  // An inline table is a value too, so it is let through here to reach the `code` lookup below.
  // That way `status = { code = 1 }` and `status.code = 1` read alike.
  if (const toml::Value* value = status->value(); value && !value->is_inline_table()) {
    const std::string* text = value->as_string();
    if (text == nullptr) unknown();
    if (*text == "success") {
      head.status = CaseStatus::exit_code(0);
    } else if (*text == "failed") {
      head.status = {CaseStatus::Kind::Failed};
    } else if (*text == "interrupted") {
      head.status = {CaseStatus::Kind::Interrupted};
    } else if (*text == "skipped") {
      head.status = {CaseStatus::Kind::Skipped};
    } else {
      unknown();
    }
    return head;
  }
  const std::optional<toml::Item> code = status->get("code");
  const toml::Value* number = code ? code->value() : nullptr;
  const std::optional<int64_t> integer = number ? number->as_integer() : std::nullopt;
  if (!integer) unknown();
  // A code outside 32 bits, on either side, becomes the largest one: 4294967296 reads as
  // 2147483647, while -2 stays -2.
  const bool fits = *integer >= std::numeric_limits<std::int32_t>::min() &&
                    *integer <= std::numeric_limits<std::int32_t>::max();
  head.status = CaseStatus::exit_code(fits ? static_cast<std::int32_t>(*integer)
                                           : std::numeric_limits<std::int32_t>::max());
  return head;
}

// Whether the side file exists is left to the caller; only the variant's type tells inline text
// from a path.
StdinSource case_file_name(const toml::Document& document, const fs::path& base,
                           std::string_view key) {
  if (const toml::Value* value = document.value({key}))
    if (const std::string* text = value->as_string()) return *text;
  fs::path side = base;
  // `+=` adds to the last name without a separator and keeps dots already in it, so "cases/v1.2"
  // becomes "cases/v1.2.stdin".
  side += fmt::format(".{}", key);
  return side;
}

// The text is supplied by the caller; the ".toml" path is built only to name the file in errors.
std::pair<CaseHead, StdinSource> read_case_input(const fs::path& base, std::string_view text) {
  fs::path file = base;
  file += ".toml";
  const toml::Document document =
      with_file_context(FileAction::Parsing, file, [&] { return toml::Document::parse(text); });
  CaseHead head = parse_case_head(document, file);
  return {std::move(head), case_file_name(document, base, "stdin")};
}

std::optional<std::string> read_case_channel(const toml::Document& document, std::string_view name,
                                             const fs::path& cases_dir, std::string_view key) {
  // An inline string wins over the side file. A value of another type, such as `stdout = 5`, is
  // passed over and the side file is tried.
  if (const toml::Value* value = document.value({key}))
    if (const std::string* text = value->as_string()) return *text;
  const std::string file_name = side_name(name, key);
  const fs::path path = cases_dir / file_name;
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  // The guarded read takes the folder and the name apart, so it can refuse a side file that a link
  // leads outside.
  paths::RepoFileRead read = paths::read_repo_file_guarded(cases_dir, file_name);
  if (read.kind == paths::RepoFileRead::Kind::Bytes) return std::move(read.bytes);
  Error error(read.kind == paths::RepoFileRead::Kind::Refused ? read.reason
                                                              : "no such file or folder");
  throw error.add_context(file_action_message(FileAction::Reading, path));
}

std::vector<std::string> read_removed_list(std::string_view bytes) {
  // The views below point into this string, so it must live until the loop ends.
  const std::string text = utf8_lossy(bytes);
  std::vector<std::string> paths;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Only a "\r" right before a line break is dropped, so "a\r\n\r\nb\r\n" gives "a" and "b". A
    // last line without a break keeps its "\r".
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) paths.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return paths;
}

TrycmdCase read_trycmd_case(const fs::path& cases_dir, const fs::path& case_file) {
  TrycmdCase tc;
  // `stem` drops only the last extension, so "a.b.toml" is the case "a.b" with side files such as
  // "a.b.stdout".
  tc.name = utf8_lossy(case_file.stem().string());
  const std::string shown = display_path(case_file);
  const std::string text = with_file_context(FileAction::Reading, case_file,
                                             [&] { return paths::read_file_bytes(case_file); });
  const toml::Document document = with_file_context(FileAction::Parsing, case_file,
                                                    [&] { return toml::Document::parse(text); });
  CaseHead head = parse_case_head(document, case_file);
  tc.input.args = std::move(head.args);
  tc.input.env_inherit = head.env_inherit;
  tc.input.env = std::move(head.env_add);
  tc.input.env_remove = std::move(head.env_remove);
  tc.status = head.status;
  tc.input.stdin = read_case_channel(document, tc.name, cases_dir, "stdin");

  std::optional<fs::path> input_folder;
  const toml::Value* base = document.value({"fs", "base"});
  if (const std::string* value = base ? base->as_string() : nullptr) {
    const fs::path joined = cases_dir / *value;
    std::error_code ec;
    // Resolves links and ".." before the containment check; a comparison of the plain text would
    // miss a link that leads outside.
    const fs::path canonical = fs::canonical(joined, ec);
    if (ec) {
      // The folder could not be resolved, usually because it does not exist, so only its text can
      // be judged. A plain name passes and later yields no files; "../missing" is refused.
      if (!is_plain_relative_path(*value))
        bail("{}: `fs.base` `{}` must be a relative path inside the cases folder", shown, *value);
      input_folder = joined;
    } else {
      std::error_code root_ec;
      // The root is resolved in the same way. If the cases folder were itself reached through a
      // link, no resolved path would start with its unresolved form.
      fs::path root = fs::canonical(cases_dir, root_ec);
      if (root_ec) root = cases_dir;
      if (!paths::path_starts_with(canonical, root))
        bail("{}: `fs.base` `{}` escapes the cases folder", shown, *value);
      input_folder = canonical;
    }
  } else {
    input_folder = case_folder(cases_dir, side_name(tc.name, "in"), case_file);
  }
  std::error_code ec;
  if (input_folder && fs::is_directory(*input_folder, ec))
    tc.input.files = folder_files(*input_folder);

  if (const toml::Value* remove = document.value({"fs", "remove"}); remove && remove->is_array()) {
    for (const toml::Value& item : remove->items()) {
      const std::string* path = item.as_string();
      if (path == nullptr) continue;
      if (!is_plain_relative_path(*path))
        bail("{}: `fs.remove` `{}` must be a relative path inside the case directory", shown,
             *path);
      tc.input.remove.push_back(*path);
    }
  }
  tc.out_dir = case_folder(cases_dir, side_name(tc.name, "out"), case_file);
  // A channel without a text gets no entry, which keeps "not recorded" apart from "expected to be
  // empty".
  for (const std::string_view key : {"stdout", "stderr", "effects"})
    if (std::optional<std::string> bytes = read_case_channel(document, tc.name, cases_dir, key))
      tc.expected.emplace(key, std::move(*bytes));
  if (const std::optional<std::string> removed =
          read_case_channel(document, tc.name, cases_dir, "removed"))
    tc.removed = read_removed_list(*removed);
  if (const toml::Value* binary = document.value({"binary"}))
    tc.binary = binary->as_bool().value_or(false);
  return tc;
}

std::vector<TrycmdCase> read_case_files(const fs::path& cases_dir,
                                        const std::vector<fs::path>& case_files) {
  std::vector<TrycmdCase> cases;
  cases.reserve(case_files.size());
  for (const fs::path& file : case_files)
    cases.push_back(read_trycmd_case(cases_dir, file));
  return cases;
}

std::vector<CaseStdout> read_case_stdouts(const fs::path& cases_dir,
                                          const std::vector<fs::path>& case_files) {
  std::vector<CaseStdout> stdouts;
  stdouts.reserve(case_files.size());
  for (const fs::path& file : case_files) {
    // The whole case is read, so an error in a part that is not returned still ends the reading.
    TrycmdCase tc = read_trycmd_case(cases_dir, file);
    CaseStdout entry{.name = std::move(tc.name), .args = std::move(tc.input.args), .stdout = {}};
    if (const auto out = tc.expected.find("stdout"); out != tc.expected.end())
      entry.stdout = std::move(out->second);
    stdouts.push_back(std::move(entry));
  }
  return stdouts;
}

std::vector<TrycmdCase> read_all_cases(const fs::path& cases_dir) {
  const auto no_cases = [&] {
    return fmt::format("no cases in {}: run `zelvane app record` first", display_path(cases_dir));
  };
  std::error_code ec;
  fs::directory_iterator it(cases_dir, ec);
  if (ec) throw Error::from_code(ec).add_context(no_cases());
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An entry that cannot be examined is passed over. The extension is compared with its letter
    // case, so "A.TOML" is not a case.
    std::error_code entry_ec;
    if (it->path().extension() == ".toml" && it->is_regular_file(entry_ec))
      files.push_back(it->path());
  }
  if (files.empty()) throw Error(no_cases());
  // A directory is listed in no fixed order; sorting makes both the result and the first error
  // reported repeatable.
  std::ranges::sort(files);
  return read_case_files(cases_dir, files);
}

}  // namespace zelvane::app_record
