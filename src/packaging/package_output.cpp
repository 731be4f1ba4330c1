/*
 * Turns a planned list of files into a package folder and keeps a stamp there that says which
 * files belong to it. write_package_output checks the plan, reads the earlier stamp through
 * parse_stamp, removes what that stamp lists, and writes the new files between two calls of
 * write_stamp. The stamp is the only memory between runs: it marks a non-empty folder as one that
 * may be written again and limits what is deleted. The rest converts kinds and the report to and
 * from their JSON names.
 */
#include "packaging/package_output.h"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "base/error.h"
#include "json/read.h"
#include "json/record.h"
#include "json/write.h"
#include "paths/crate_folder.h"
#include "paths/file_io.h"

namespace zelvane::packaging {
namespace fs = std::filesystem;

namespace {

// The order must match the enumerators of PackageKind, because kind_name and parse_kind convert by
// position.
constexpr std::array<std::string_view, 4> kKindNames = {"napi", "wasm", "pyo3", "cli"};

std::string read_text(const json::Value& value) {
  if (!value.is_string()) throw Error("invalid type: expected a string");
  return value.as_string();
}

[[noreturn]] void throw_os(const std::error_code& code) {
  throw Error::from_code(code);
}

}  // namespace

std::string_view kind_name(PackageKind kind) {
  return kKindNames[static_cast<size_t>(kind)];
}

PackageKind parse_kind(std::string_view text) {
  for (size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == text) return static_cast<PackageKind>(i);
  }
  bail("unknown variant `{}`, expected one of `napi`, `wasm`, `pyo3`, `cli`", text);
}

json::Value outcome_json(const Outcome& outcome) {
  // The order of insertion is the order of the members in the printed JSON, which the tests
  // compare as text.
  json::Object object;
  object.insert_or_assign("kind", std::string(kind_name(outcome.kind)));
  object.insert_or_assign("name", outcome.name);
  object.insert_or_assign("version", outcome.version);
  object.insert_or_assign("out", display_path(outcome.out));
  if (outcome.module) object.insert_or_assign("module", *outcome.module);
  if (!outcome.platforms.empty())
    object.insert_or_assign("platforms", json::text_list(outcome.platforms));
  if (!outcome.bin.empty()) object.insert_or_assign("bin", json::text_list(outcome.bin));
  if (outcome.original) object.insert_or_assign("original", *outcome.original);
  object.insert_or_assign("files", json::text_list(outcome.files));
  object.insert_or_assign("dry_run", outcome.dry_run);
  object.insert_or_assign("notes", json::text_list(outcome.notes));
  return json::Value(std::move(object));
}

Stamp parse_stamp(std::string_view text) {
  // A repeated key is an error, so a stamp cannot give two different file lists.
  const json::Value value = json::parse(text, {json::DuplicateKeys::Refuse});
  // The last column marks a member as required. `schema` must be present and a string, but its
  // text is not compared with anything.
  static constexpr std::array<json::MemberRow<Stamp>, 5> kRows = {{
      {"schema", [](const json::Value& v, Stamp&) { read_text(v); }, true},
      {"kind", [](const json::Value& v, Stamp& s) { s.kind = parse_kind(read_text(v)); }, true},
      {"name", [](const json::Value& v, Stamp& s) { s.name = read_text(v); }, true},
      {"version", [](const json::Value& v, Stamp& s) { s.version = read_text(v); }, true},
      {"files",
       [](const json::Value& v, Stamp& s) {
         if (!v.is_array()) throw Error("invalid type: expected a sequence");
         for (const json::Value& file : v.as_array())
           s.files.push_back(read_text(file));
       },
       true},
  }};
  Stamp stamp;
  json::read_members(value, "struct Stamp", kRows, stamp);
  return stamp;
}

bool stays_inside(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  bool first = true;
  size_t start = 0;
  // `<=` lets the empty part after a trailing slash be seen: for `a/` the second round starts at
  // 2, the size, and ends the loop.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") return false;
    // Only a leading `.` is refused: `./x` fails, `a/./b` passes. A name such as `.gitignore` is a
    // different part and passes too.
    if (part == "." && first) return false;
    first = false;
    start = end + 1;
  }
  // Nothing but "." and empty parts would name the folder itself.
  return path.find_first_not_of("./") != std::string_view::npos;
}

void write_stamp(const fs::path& out, const fs::path& stamp, PackageKind kind,
                 std::string_view name, std::string_view version,
                 const std::vector<std::string>& files) {
  std::error_code code;
  fs::create_directories(out, code);
  if (code) throw_os(code);
  json::Object object{{"schema", "zelvane/package@1"},
                      {"kind", std::string(kind_name(kind))},
                      {"name", std::string(name)},
                      {"version", std::string(version)},
                      {"files", json::text_list(files)}};
  paths::write_file_bytes(stamp, json::to_pretty_string(json::Value(std::move(object))) + "\n");
}

void refuse_links_out_of_crate(const fs::path& owner, const fs::path& relative_out,
                               const std::vector<PackageFile>& plan) {
  paths::refuse_links_leaving_crate(owner, relative_out / kStampFile);
  // Paths that leave the folder are passed over here; write_package_output refuses a plan
  // containing one, with its own message.
  for (const PackageFile& file : plan)
    if (stays_inside(file.path))
      paths::refuse_links_leaving_crate(owner, relative_out / fs::path(file.path));
}

void write_package_output(const fs::path& out, PackageKind kind, std::string_view name,
                          std::string_view version, const std::vector<PackageFile>& plan) {
  // The whole plan is checked before the disk is touched, so one bad path leaves no half-written
  // folder.
  for (const PackageFile& file : plan) {
    if (!stays_inside(file.path)) {
      bail("refusing to write outside package output folder: `{}`", file.path);
    }
  }
  const fs::path stamp_path = out / kStampFile;
  std::vector<std::string> listed;
  std::error_code code;
  // symlink_status does not follow links, so even a dangling link at the stamp's place counts as a
  // stamp, and reading it then fails.
  const fs::file_status stamp_status = fs::symlink_status(stamp_path, code);
  if (!fs::exists(stamp_status)) {
    // Looking for a missing stamp may leave a "not found" error in `code`.
    code.clear();
    const fs::file_status out_status = fs::symlink_status(out, code);
    if (fs::exists(out_status)) {
      // If `out` is a plain file, opening it as a folder fails and that error is thrown. An
      // existing empty folder is accepted.
      fs::directory_iterator entries(out, code);
      if (code) throw_os(code);
      if (entries != fs::directory_iterator()) {
        bail(
            "{} is not empty and was not written by `zelvane package`; pass --out with an empty "
            "or new folder",
            display_path(out));
      }
    }
  } else {
    const std::string text = paths::read_file_bytes(stamp_path);
    // Parsing comes before the deletions, so an unreadable stamp stops the run with the old files
    // still in place.
    const Stamp old =
        with_file_context(FileAction::Parsing, stamp_path, [&] { return parse_stamp(text); });
    for (const std::string& path : old.files) {
      if (!stays_inside(path)) continue;
      const fs::path target = out / fs::path(path);
      // Links and folders are left alone, and a file that is already gone is passed over.
      if (fs::is_regular_file(fs::symlink_status(target, code))) {
        if (!fs::remove(target, code) && code) throw_os(code);
      }
      code.clear();
    }
    listed = old.files;
  }

  // Old entries come first, then the new ones: `index.cjs`, `old.js` and a plan of `index.cjs`,
  // `a.js` give `index.cjs`, `old.js`, `a.js`.
  std::vector<std::string> union_list = listed;
  for (const PackageFile& file : plan) {
    bool known = false;
    for (const std::string& path : listed)
      known = known || path == file.path;
    if (!known) union_list.push_back(file.path);
  }
  // Written before any planned file, so if a later write fails, the next run finds a stamp that
  // names whatever was already written and can clear it.
  write_stamp(out, stamp_path, kind, name, version, union_list);

  std::vector<std::string> written;
  for (const PackageFile& file : plan) {
    const fs::path target = out / fs::path(file.path);
    fs::create_directories(target.parent_path(), code);
    if (code) throw_os(code);
    with_file_context(FileAction::Writing, target, [&] {
      // A link standing at the target is replaced, never written through: it may point
      // outside the output folder.
      std::error_code link_code;
      if (fs::is_symlink(fs::symlink_status(target, link_code))) {
        fs::remove(target, link_code);
        if (link_code) throw_os(link_code);
      }
      if (const auto* contents = std::get_if<Contents>(&file.body)) {
        paths::write_file_bytes(target, contents->bytes);
      } else {
        std::error_code copy_code;
        // Without overwrite_existing, a file already standing at the target would make the copy
        // fail.
        fs::copy_file(std::get<CopyOf>(file.body).source, target,
                      fs::copy_options::overwrite_existing, copy_code);
        if (copy_code) throw_os(copy_code);
      }
    });
    written.push_back(file.path);
  }
  // Reached only when each write succeeded; after a failure the wider stamp from above stays in
  // place.
  write_stamp(out, stamp_path, kind, name, version, written);
}

}  // namespace zelvane::packaging
