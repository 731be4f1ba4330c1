/*
 * Looks through the recorded whole-app cases for outputs with a line that is exactly "...",
 * leaving out those that the comparison settings or the case index exempt. The settings and the
 * index are read first, then the CLI cases, the HTTP cases and the sources that were refused
 * earlier. The helpers append to one shared list, which holds both wildcard findings and notes on
 * what could not be read, so one bad case does not stop the others. Sorting and removing
 * duplicates comes last, which makes the result independent of the order of the cases.
 */
#include "obligations/evidence/wildcards.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "app_compare/normalizers.h"
#include "base/error.h"
#include "base/hash.h"
#include "base/text.h"
#include "base/utf8.h"
#include "case_files/app_cases_json.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"
#include "toml/document.h"

namespace zelvane::obligations::evidence {
namespace {

namespace fs = std::filesystem;
using standing::WildcardItem;

// Counted from the `.out` folder at depth 0: a folder at depth 32 is still listed, one at depth 33
// becomes an unread item. This bounds the recursion.
constexpr std::size_t kMaxWrittenDepth = 32;

// The id depends on the path alone, so the same path refused twice gives the same id. The last
// member carries the reason; a wildcard finding leaves it empty.
void unread(std::vector<WildcardItem>& items, const std::string& path, const std::string& case_id,
            std::string field, std::string reason) {
  items.push_back(
      {fmt::format("wildcard:unread:{}", path), case_id, std::move(field), std::move(reason)});
}

// The settings of the replay that make an output go unexamined.
struct Settings {
  // Case name to the outputs compared without order, named `stdout` or, for a written file, `file
  // deep/f.txt`.
  std::map<std::string, std::vector<std::string>> unordered;
  // Paths relative to a case's `.out` folder; they apply to every CLI case, not to one.
  std::set<std::string> float_files;

  bool is_unordered(const std::string& name, std::string_view output) const {
    const auto found = unordered.find(name);
    return found != unordered.end() &&
           std::find(found->second.begin(), found->second.end(), output) != found->second.end();
  }
};

// The parsed case file, or nothing after adding the item that says why.
std::optional<toml::Document> read_case_file(const fs::path& root, const std::string& path,
                                             const std::string& case_id,
                                             std::vector<WildcardItem>& items) {
  const paths::RepoTextRead read = paths::read_repo_text_file(root, path);
  // A missing case file adds no item, and the caller then skips the whole case, including its
  // output files.
  if (read.kind == paths::RepoTextRead::Kind::Absent) return std::nullopt;
  if (read.kind == paths::RepoTextRead::Kind::Refused) {
    unread(items, path, case_id, "case", read.reason);
    return std::nullopt;
  }
  try {
    return toml::Document::parse(read.text);
  } catch (const Error& e) {
    unread(items, path, case_id, "case", fmt::format("does not parse: {}", e.render()));
    return std::nullopt;
  }
}

// A missing key and a value that is not a boolean both count as false.
bool bool_at(const toml::Document& document, const toml::Path& path) {
  const toml::Value* value = document.value(path);
  return value != nullptr && value->as_bool().value_or(false);
}

}  // namespace

void wildcard_in_text(const std::string& case_id, const std::string& field, std::string_view bytes,
                      std::vector<WildcardItem>& items) {
  // Bytes that are not UTF-8 have no lines to compare, so they give no item.
  if (!is_valid_utf8(bytes)) return;
  std::string_view text = bytes;
  if (text.ends_with('\n')) text.remove_suffix(1);
  for (std::string_view line : split_on(text, '\n')) {
    // The whole line must match: an indented "..." or a line of four dots is ordinary output.
    if (line == "...") {
      // The hash covers all the bytes, including the final newline removed above, so any change to
      // the output gives the item a new id.
      items.push_back({fmt::format("wildcard:{}#{}@{}", case_id, field, fnv1a64_hex(bytes)),
                       case_id, field, std::nullopt});
      // One item per output is enough, however many wildcard lines it has.
      return;
    }
  }
}

void wildcard_in_file(const fs::path& root, const std::string& case_id, const std::string& field,
                      const std::string& path, std::vector<WildcardItem>& items) {
  const paths::RepoFileRead read = paths::read_repo_file_guarded(root, path);
  if (read.kind == paths::RepoFileRead::Kind::Refused) {
    unread(items, path, case_id, field, read.reason);
  } else if (read.kind == paths::RepoFileRead::Kind::Bytes) {
    wildcard_in_text(case_id, field, read.bytes, items);
  }
}

void walk_written_files(const fs::path& root, const std::string& folder, std::size_t depth,
                        std::vector<std::string>& files, const std::string& case_id,
                        std::vector<WildcardItem>& items) {
  if (depth > kMaxWrittenDepth) {
    unread(items, folder, case_id, "out", "too deep to be a folder of written files");
    return;
  }
  const paths::RepoDirListing listing = paths::list_repo_dir_guarded(root, folder);
  if (listing.reason) {
    unread(items, folder, case_id, "out", *listing.reason);
    return;
  }
  for (const std::string& name : listing.names) {
    const std::string entry = fmt::format("{}/{}", folder, name);
    std::error_code ec;
    // Looks at the entry itself and not at what it points to, so links are passed over and a loop
    // of links cannot prolong the walk.
    const fs::file_status status = fs::symlink_status(root / entry, ec);
    if (ec || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      walk_written_files(root, entry, depth + 1, files, case_id, items);
    } else if (fs::is_regular_file(status)) {
      // Stores the path from the repository root, not from the walked folder; the caller cuts the
      // folder off again.
      files.push_back(entry);
    }
  }
}

std::vector<WildcardItem> read_app_cases_evidence(const fs::path& root,
                                                  const RecordedCaseSources& sources) {
  std::vector<WildcardItem> items;
  Settings settings;
  if (sources.config) {
    try {
      app_record::CompareRules rules = app_record::compile_normalizers(*sources.config);
      settings.unordered = std::move(rules.unordered);
      // Only the paths matter here; the width paired with each is not needed.
      for (const auto& [path, width] : rules.float_files)
        settings.float_files.insert(path);
    } catch (const std::exception&) {
      // A configuration that does not compile makes no output go unexamined.
    }
  }
  std::optional<model::CaseMeta> index;
  const paths::RepoTextRead index_text =
      paths::read_repo_text_file(root, "rust/app-cases/zelvane.cases.json");
  // An index that is absent or refused is treated like one that does not parse: `index` stays
  // empty and exempts nothing.
  if (index_text.kind == paths::RepoTextRead::Kind::Text) {
    try {
      index = app_record::parse_case_meta(index_text.text);
    } catch (const std::exception&) {
      // An index that does not parse is no index.
    }
  }
  // Whether the index leaves `output` of case `name` unexamined.
  const auto not_wild = [&](const std::string& name, std::string_view output) {
    // Without an index, or without an entry for the case, nothing is exempt. With `wild` set to
    // `["stderr"]`, `stderr` is examined and `stdout` is skipped, because the index says it holds
    // no wildcard.
    if (!index) return false;
    const auto entry = index->cases.find(name);
    if (entry == index->cases.end()) return false;
    const std::vector<std::string>& wild = entry->second.wild;
    return std::find(wild.begin(), wild.end(), output) == wild.end();
  };

  for (const CliCase& recorded : sources.cli_cases) {
    const std::string case_id = fmt::format("cli:{}", recorded.name);
    const std::optional<toml::Document> document =
        read_case_file(root, fmt::format("rust/app-cases/{}.toml", recorded.name), case_id, items);
    if (!document) continue;
    // Exempts the three outputs below but not the files the case wrote, which are still walked.
    const bool binary = bool_at(*document, {"binary"});
    for (const std::string output : {"stdout", "stderr", "effects"}) {
      if (binary || settings.is_unordered(recorded.name, output) ||
          not_wild(recorded.name, output)) {
        continue;
      }
      // Text given inside the case file takes precedence; the file beside it, such as `a.stdout`,
      // is read only when the key is missing or is not a string.
      const toml::Value* inline_text = document->value({output});
      if (inline_text != nullptr && inline_text->as_string() != nullptr) {
        wildcard_in_text(case_id, output, *inline_text->as_string(), items);
      } else {
        wildcard_in_file(root, case_id, output,
                         fmt::format("rust/app-cases/{}.{}", recorded.name, output), items);
      }
    }

    const std::string folder = fmt::format("rust/app-cases/{}.out", recorded.name);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(root / folder, ec);
    // A missing folder can also be reported through `ec`. That is the normal state of a case that
    // wrote no files, so only other errors become items.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      unread(items, folder, case_id, "out",
             fmt::format("could not be examined: {}", Error::from_code(ec).render()));
      continue;
    }
    if (ec || !fs::exists(status)) continue;
    if (fs::is_symlink(status)) {
      // A linked folder is never walked. It is reported only when its target lies outside the
      // repository.
      if (!paths::stays_inside_repo(root, folder)) {
        unread(items, folder, case_id, "out", "a link that leaves the repository");
      }
      continue;
    }
    if (!fs::is_directory(status)) continue;
    std::vector<std::string> files;
    walk_written_files(root, folder, 0, files, case_id, items);
    for (const std::string& file : files) {
      // Drops the folder and its slash: `rust/app-cases/c.out/deep/f.txt` becomes `deep/f.txt`.
      const std::string rel = file.substr(folder.size() + 1);
      // One file goes by three names: the settings and the index say `file deep/f.txt`, the float
      // list `deep/f.txt`, and the item's field `out/deep/f.txt`.
      const std::string output = fmt::format("file {}", fs::path(rel).string());
      if (settings.float_files.contains(rel) || settings.is_unordered(recorded.name, output) ||
          not_wild(recorded.name, output)) {
        continue;
      }
      wildcard_in_file(root, case_id, fmt::format("out/{}", rel), file, items);
    }
  }

  for (const HttpCase& recorded : sources.http_cases) {
    const std::string case_id = fmt::format("http:{}", recorded.name);
    const std::optional<toml::Document> document = read_case_file(
        root, fmt::format("rust/app-cases/http/{}.toml", recorded.name), case_id, items);
    if (!document) continue;
    for (const std::string output : {"body", "effects"}) {
      // The flag sits in the `[response]` table and covers the body alone, so `effects` is still
      // examined. The case index is not consulted for HTTP cases.
      const bool binary = output == "body" && bool_at(*document, {"response", "binary"});
      if (binary || settings.is_unordered(recorded.name, output)) continue;
      wildcard_in_file(root, case_id, output,
                       fmt::format("rust/app-cases/http/{}.{}", recorded.name, output), items);
    }
  }

  for (const std::string& text : sources.refused) {
    // Entries read `path: reason` and are cut at the first separator; without one, the whole text
    // is the path and the reason becomes "not opened".
    const std::size_t split = text.find(": ");
    const std::string path = split == std::string::npos ? text : text.substr(0, split);
    const std::string reason = split == std::string::npos ? "not opened" : text.substr(split + 2);
    // The slash in the prefix keeps out siblings whose names merely begin with the same text.
    if (path == "rust/app-cases" || path.starts_with("rust/app-cases/")) {
      // No case name is known at this point, so the path also stands in as the case id.
      unread(items, path, path, "case", reason);
    }
  }

  // `std::unique` removes only neighbours, so the sort has to come first. The stable sort keeps
  // items with equal ids in the order they were found.
  std::stable_sort(items.begin(), items.end(),
                   [](const WildcardItem& a, const WildcardItem& b) { return a.id < b.id; });
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

}  // namespace zelvane::obligations::evidence
