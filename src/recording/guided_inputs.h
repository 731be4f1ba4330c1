// Coverage-guided keeping of generated inputs: the lines of the original no recorded case ran,
// handed to a guided run of the record driver, and the marks with which such a run ends each
// recorded line, whether its case reached one of them. `record`, `fuzz` and the held-out check
// keep an input that reached one, so that the recording grows toward the code it never ran.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::recording {

/// The lines no case ran, per source file (its whole path).
using UnreachedLines = std::map<std::string, std::set<std::uint64_t>>;

/// The missed lines of a coverage summary (`files`, each `file` relative to the manifest's root
/// or whole, `missed` as "3-5, 9"); none when every line ran or the summary is not in that form.
UnreachedLines unreached_lines(const json::Value& coverage, const model::Manifest& manifest);

/// Takes from `unreached` the lines the line reports of `coverage_dir` say ran (those named
/// "<language>-*.json" of the unit's language, each file's `reached`), dropping emptied files.
void remove_reached_lines(UnreachedLines& unreached, const std::filesystem::path& coverage_dir,
                          const model::Manifest& manifest);

/// `<crate>/.zelvane/kept-reached.json`: the lines that cases `fuzz` kept since the last record
/// reached, which the recording's coverage, written by that record, still names as never run.
std::filesystem::path kept_reached_path(const std::filesystem::path& crate_dir);

/// Adds `lines` to the crate's kept-reached file.
void add_kept_reached_lines(const std::filesystem::path& crate_dir, const UnreachedLines& lines);

/// Takes from `unreached` the lines of the crate's kept-reached file, dropping emptied files.
void remove_kept_reached_lines(UnreachedLines& unreached, const std::filesystem::path& crate_dir);

/// Writes `unreached` as the object a guided run reads, files to arrays of line numbers, to a
/// fresh file of the crate's work folder, and removes it when it goes out of scope.
class UnreachedFile {
 public:
  UnreachedFile(const std::filesystem::path& crate_dir, const UnreachedLines& unreached);
  UnreachedFile(const UnreachedFile&) = delete;
  UnreachedFile& operator=(const UnreachedFile&) = delete;
  ~UnreachedFile();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// The member a guided run's driver ends each recorded line with.
inline constexpr std::string_view kReachedNewMember = "reached_new";

/// The text of a guided run's recording with the marks taken off every line, and the lines
/// (so taken off, without their line feed) whose case reached an unreached line.
struct MarkedRecording {
  std::string text;
  std::unordered_set<std::string> reached_new;
  std::uint64_t reached_new_count = 0;
};

/// Takes the marks off `text`: a line ending in `, "reached_new": true}` or `false}` (with or
/// without the spaces) loses that member; other lines stay as they are and count as reaching
/// nothing new.
MarkedRecording take_reach_marks(std::string_view text);

/// `take_reach_marks` of the recording file, which is written back without the marks.
MarkedRecording take_reach_marks_in_file(const std::filesystem::path& file);

/// The lines of `marked.text` whose case reached an unreached line, in order, each followed by
/// a line feed.
std::string reaching_lines(const MarkedRecording& marked);

}  // namespace zelvane::recording
