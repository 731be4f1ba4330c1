/*
 * Gathers the recorded CLI cases, HTTP cases, app configuration and unit crates under a repository
 * root into one RecordedCaseSources. locate_recorded_cases drives the work: read_case_folder lists
 * a folder through case_files, gets each text and hands it to a callback that parses it and
 * appends the case. Two kinds of failure are kept apart: what the path guard refuses goes into a
 * shared refused list and reading goes on, while a case text that cannot be parsed throws and ends
 * the whole reading.
 */
#include "obligations/evidence/sources.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/error.h"
#include "case_files/app_cases_json.h"
#include "case_files/cases_folder.h"
#include "paths/guarded_read.h"

namespace zelvane::obligations::evidence {
namespace {

constexpr std::string_view kCasesFolder = "rust/app-cases";
constexpr std::string_view kHttpCasesFolder = "rust/app-cases/http";

// The stems of the ".toml" entries of a folder, or nothing when its listing was refused.
std::optional<std::vector<std::string>> case_files(const std::filesystem::path& root,
                                                   std::string_view folder,
                                                   std::vector<std::string>& refused) {
  paths::RepoDirListing listing = paths::list_repo_dir_guarded(root, folder);
  if (listing.reason) {
    refused.push_back(fmt::format("{}: {}", folder, *listing.reason));
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (const std::string& name : listing.names) {
    // The names keep their extension; read_case_folder cuts the last five characters to get the
    // case name, so login.toml gives login. Asking for more than five characters leaves out an
    // entry called just .toml, whose case name would be empty.
    if (name.size() > 5 && name.ends_with(".toml")) names.push_back(name);
  }
  return names;
}

// Whether `root/folder` and every folder on the way to it is a folder, no link.
bool plain_folders(const std::filesystem::path& root, std::string_view folder) {
  // lstat does not follow a link, so a linked folder fails S_ISDIR where stat would accept it. For
  // rust/app-cases the loop checks root/rust and then root/rust/app-cases; root itself is taken as
  // given, and a missing folder also gives false.
  std::filesystem::path path = root;
  for (const std::filesystem::path& part : std::filesystem::path(folder)) {
    path /= part;
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) return false;
  }
  return true;
}

// Reads each case file of `folder` with `read`, in name order. The files of `written` (their
// texts by case name) are not read again: a regular file reached through no link, which is
// what the recording wrote, reads as its text.
template <typename Read>
void read_case_folder(const std::filesystem::path& root, std::string_view folder,
                      std::vector<std::string>& refused, Read&& read,
                      const std::map<std::string, std::string>& written = {}) {
  const std::optional<std::vector<std::string>> names = case_files(root, folder, refused);
  if (!names) return;
  // A text from written replaces a read only for a file that the listing shows, and only while no
  // folder below the root is a link. Otherwise each file is read through the guard.
  const bool take_written = !written.empty() && plain_folders(root, folder);
  // One folder's files, read below the root resolved once rather than once per file.
  const paths::ResolvedRoot resolved = paths::resolve_repo_root(root);
  for (const std::string& file : *names) {
    const std::string path = fmt::format("{}/{}", folder, file);
    const std::string name = file.substr(0, file.size() - 5);
    if (const auto known = take_written ? written.find(name) : written.end();
        known != written.end()) {
      with_context([&] { read(name, known->second); },
                   [&] { return fmt::format("reading {}", path); });
      continue;
    }
    const paths::RepoTextRead text = paths::read_repo_text_file(resolved, path);
    // A file that was listed but is absent by now is skipped without a trace, unlike a refusal,
    // which is recorded.
    if (text.kind == paths::RepoTextRead::Kind::Absent) continue;
    if (text.kind == paths::RepoTextRead::Kind::Refused) {
      refused.push_back(fmt::format("{}: {}", path, text.reason));
      continue;
    }
    with_context([&] { read(name, text.text); }, [&] { return fmt::format("reading {}", path); });
  }
}

}  // namespace

RecordedCaseSources locate_recorded_cases(const std::filesystem::path& root,
                                          const std::map<std::string, std::string>& written) {
  if (app_record::uses_spec_cases(root)) {
    bail(
        "the recorded cases of this repository are in spec/cases (an app started with `zelvane "
        "new`), which the obligation registry does not read: it reads rust/app-cases only");
  }
  RecordedCaseSources sources;
  sources.root = root;
  read_case_folder(
      root, kCasesFolder, sources.refused,
      [&](const std::string& name, const std::string& text) {
        auto [head, stdin] = app_record::read_case_input(name, text);
        sources.cli_cases.push_back(
            {name, std::move(head.args), head.status, std::move(head.env_add), std::move(stdin)});
      },
      written);
  // No written texts are passed here: they are keyed by CLI case name, and an HTTP case may share
  // its name with one of them.
  read_case_folder(root, kHttpCasesFolder, sources.refused,
                   [&](const std::string& name, const std::string& text) {
                     app_record::HttpCaseSummary summary =
                         app_record::read_http_case_for_evidence(name, text);
                     // The fields are filled by position and the names cross over: the summary's
                     // route becomes HttpCase::path, and its path becomes HttpCase::target.
                     sources.http_cases.push_back(
                         {name, std::move(summary.method), std::move(summary.route),
                          std::move(summary.path), std::move(summary.body), summary.status});
                   });

  const std::string config_path = fmt::format("{}/{}", kCasesFolder, app_record::kConfigFileName);
  const paths::RepoTextRead config = paths::read_repo_text_file(root, config_path);
  if (config.kind == paths::RepoTextRead::Kind::Refused) {
    sources.refused.push_back(fmt::format("{}: {}", config_path, config.reason));
  } else if (config.kind == paths::RepoTextRead::Kind::Text) {
    // When parsing throws, the assignment does not happen and config stays empty, so the cases
    // already read are kept.
    try {
      sources.config = app_record::parse_config(config.text);
    } catch (const std::exception&) {
      // A configuration that does not parse is no configuration.
    }
  }

  const paths::RepoDirListing crates = paths::list_repo_dir_guarded(root, "rust");
  if (crates.reason) {
    sources.refused.push_back(fmt::format("rust: {}", *crates.reason));
  } else {
    for (const std::string& name : crates.names) {
      if (std::optional<BridgeCrate> crate = read_bridge_manifest(root, name, sources.refused)) {
        sources.units.push_back(std::move(*crate));
      }
    }
  }

  // std::unique drops only neighbouring equals, so the sort has to come first.
  std::sort(sources.refused.begin(), sources.refused.end());
  sources.refused.erase(std::unique(sources.refused.begin(), sources.refused.end()),
                        sources.refused.end());
  return sources;
}

}  // namespace zelvane::obligations::evidence
