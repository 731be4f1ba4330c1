/*
 * Works out which source lines no recorded case ran, and strips the marks a guided run leaves on
 * its recording. The line sets start from a coverage summary, shrink by line reports and by the
 * kept-reached file, and reach a run through a temporary file that lives as long as its object.
 * Sets are keyed by path text, so a subtraction takes effect only where both sides spell the path
 * alike. A marked recording goes through `take_reach_marks` first, whose result `reaching_lines`
 * then filters.
 */
#include "recording/guided_inputs.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <system_error>
#include <vector>

#include "base/path_text.h"
#include "base/text.h"
#include "json/write.h"
#include "model/language.h"
#include "paths/atomic_write.h"
#include "paths/file_io.h"
#include "recording/case_files.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;

// Shared by all `UnreachedFile` objects of the process, so that each gets its own number in its
// file name.
std::atomic<std::uint64_t> g_unreached_files{0};

// The whole trimmed text must be one unsigned decimal number: "9 " gives 9, while "", "-3", "4x"
// and a value beyond 64 bits give nothing.
std::optional<std::uint64_t> number(std::string_view text) {
  text = trim(text);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The line numbers of "3-5, 9"; a piece that does not read is skipped.
std::set<std::uint64_t> line_numbers(std::string_view ranges) {
  std::set<std::uint64_t> lines;
  for (const std::string_view piece : split_on(ranges, ',')) {
    const std::size_t dash = piece.find('-');
    const auto first = number(piece.substr(0, dash));
    // Without a dash, `substr(0, npos)` above took the whole piece, so "9" becomes the range 9 to
    // 9.
    const auto last = dash == std::string_view::npos ? first : number(piece.substr(dash + 1));
    // Reversed ranges such as "5-3" are skipped, and so are those spanning more than a million
    // lines, which would otherwise fill the set number by number.
    if (!first || !last || *last < *first || *last - *first > 1'000'000) continue;
    for (std::uint64_t n = *first; n <= *last; ++n)
      lines.insert(n);
  }
  return lines;
}

// Resolves symbolic links so that a summary and a line report naming one file by different routes
// get the same key. A path that cannot be resolved, for instance because the file is gone, is only
// normalized as text.
std::string whole_path(const fs::path& file) {
  std::error_code ec;
  const fs::path real = fs::canonical(file, ec);
  return path_utf8(ec ? file.lexically_normal() : real);
}

// The order matters: `take_reach_marks` treats the first two as true marks and the rest as false
// ones.
constexpr std::string_view kMarks[] = {R"(, "reached_new": true})", R"(,"reached_new":true})",
                                       R"(, "reached_new": false})", R"(,"reached_new":false})"};

}  // namespace

UnreachedLines unreached_lines(const json::Value& coverage, const model::Manifest& manifest) {
  UnreachedLines out;
  const json::Value* files = coverage.is_object() ? coverage.find("files") : nullptr;
  if (files == nullptr || !files->is_array()) return out;
  for (const json::Value& file : files->as_array()) {
    const json::Value* name = file.is_object() ? file.find("file") : nullptr;
    const json::Value* missed = file.is_object() ? file.find("missed") : nullptr;
    if (name == nullptr || !name->is_string() || missed == nullptr || !missed->is_string())
      continue;
    std::set<std::uint64_t> lines = line_numbers(missed->as_string());
    if (lines.empty()) continue;
    const fs::path named = fs::path(name->as_string());
    // `merge` unites the sets when two entries lead to the same file, instead of letting the later
    // one replace the earlier.
    out[whole_path(named.is_absolute() ? named : manifest.root / named)].merge(lines);
  }
  return out;
}

void remove_reached_lines(UnreachedLines& unreached, const fs::path& coverage_dir,
                          const model::Manifest& manifest) {
  const std::string prefix = fmt::format("{}-", facts_of(manifest.language).name);
  std::error_code ec;
  // An error, such as a missing folder, ends the loop without throwing; lines taken off before it
  // stay off.
  for (fs::directory_iterator it(coverage_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = path_utf8(it->path().filename());
    if (!entry.starts_with(prefix) || !entry.ends_with(".json")) continue;
    const std::optional<json::Value> report = paths::read_json_file(it->path());
    if (!report || !report->is_object()) continue;
    for (const auto& [file, value] : report->as_object()) {
      const auto found = unreached.find(whole_path(fs::path(file)));
      const json::Value* reached = value.is_object() ? value.find("reached") : nullptr;
      if (found == unreached.end() || reached == nullptr || !reached->is_array()) continue;
      for (const json::Value& line : reached->as_array())
        if (line.is_u64()) found->second.erase(line.as_u64());
    }
  }
  std::erase_if(unreached, [](const auto& entry) { return entry.second.empty(); });
}

namespace {

// An absent or malformed file gives an empty map, so the first call of `add_kept_reached_lines`
// needs no special case.
UnreachedLines read_lines_file(const fs::path& file) {
  UnreachedLines out;
  const std::optional<json::Value> listed = paths::read_json_file(file);
  if (!listed || !listed->is_object()) return out;
  for (const auto& [name, lines] : listed->as_object()) {
    if (!lines.is_array()) continue;
    for (const json::Value& line : lines.as_array())
      if (line.is_u64()) out[name].insert(line.as_u64());
  }
  return out;
}

std::string lines_text(const UnreachedLines& lines) {
  json::Object object;
  for (const auto& [file, numbers] : lines)
    object.insert_or_assign(file, json::Value(json::Array(numbers.begin(), numbers.end())));
  return json::to_string(json::Value(std::move(object)));
}

}  // namespace

fs::path kept_reached_path(const fs::path& crate_dir) {
  return work_dir(crate_dir) / "kept-reached.json";
}

void add_kept_reached_lines(const fs::path& crate_dir, const UnreachedLines& lines) {
  if (lines.empty()) return;
  const fs::path file = kept_reached_path(crate_dir);
  // The file is replaced as a whole, so the lines already in it are read and united with the new
  // ones first.
  UnreachedLines all = read_lines_file(file);
  for (const auto& [name, numbers] : lines)
    all[name].insert(numbers.begin(), numbers.end());
  fs::create_directories(file.parent_path());
  paths::write_file_atomically(file, lines_text(all));
}

void remove_kept_reached_lines(UnreachedLines& unreached, const fs::path& crate_dir) {
  for (const auto& [name, numbers] : read_lines_file(kept_reached_path(crate_dir))) {
    // Names are compared as they stand, without `whole_path`, so the kept file must hold the same
    // resolved paths as `unreached`.
    const auto found = unreached.find(name);
    if (found == unreached.end()) continue;
    for (const std::uint64_t line : numbers)
      found->second.erase(line);
  }
  std::erase_if(unreached, [](const auto& entry) { return entry.second.empty(); });
}

UnreachedFile::UnreachedFile(const fs::path& crate_dir, const UnreachedLines& unreached) {
  const fs::path work = work_dir(crate_dir);
  fs::create_directories(work);
  // The process id separates concurrent processes and the counter separates objects within one, so
  // no two live runs share a file.
  path_ = work / fmt::format("unreached-{}-{}.json", ::getpid(), g_unreached_files.fetch_add(1));
  paths::write_file_atomically(path_, lines_text(unreached));
}

UnreachedFile::~UnreachedFile() {
  // The overload taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove(path_, ignored);
}

// Handles one line at a time and puts its ending back exactly, so that text without marks comes
// out byte for byte the same, including a last line with no line feed.
MarkedRecording take_reach_marks(std::string_view text) {
  MarkedRecording out;
  out.text.reserve(text.size());
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    const std::string_view ending = end == std::string_view::npos ? "" : "\n";
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The carriage return is set aside before the marks are compared, since `ends_with` would
    // otherwise miss a mark on a CRLF line.
    std::string_view carriage;
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
      carriage = "\r";
    }
    bool reached = false;
    bool marked = false;
    for (std::size_t i = 0; i < std::size(kMarks); ++i) {
      if (!line.ends_with(kMarks[i])) continue;
      // The member was the object's last: it closes where the member began.
      line.remove_suffix(kMarks[i].size());
      reached = i < 2;
      marked = true;
      break;
    }
    std::string kept(line);
    // The mark's text includes the object's closing brace, so it has to be restored: `{"ok": 2,
    // "reached_new": true}` is cut to `{"ok": 2` and becomes `{"ok": 2}`.
    if (marked) kept += '}';
    if (reached) {
      // The set holds a repeated line once, while the count rises for each marked line; the two
      // can therefore differ.
      out.reached_new.insert(kept);
      ++out.reached_new_count;
    }
    out.text += kept;
    out.text += carriage;
    out.text += ending;
  }
  return out;
}

MarkedRecording take_reach_marks_in_file(const fs::path& file) {
  const std::optional<std::string> text = paths::try_read_file(file);
  if (!text) return {};
  MarkedRecording marked = take_reach_marks(*text);
  // The texts differ only if a mark was removed, so a recording without marks is not rewritten.
  if (marked.text != *text) paths::write_file_atomically(file, marked.text);
  return marked;
}

std::string reaching_lines(const MarkedRecording& marked) {
  std::string out;
  std::string_view text = marked.text;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Lines are matched by their text, so when one of several identical lines was marked true, all
    // copies are output.
    if (!marked.reached_new.contains(std::string(line))) continue;
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace zelvane::recording
