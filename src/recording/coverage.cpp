#include "recording/coverage.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <system_error>

#include "base/error.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "harness/inputs/unit_sources.h"
#include "harness/record_driver.h"
#include "json/read.h"
#include "paths/canonical.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "recording/case_files.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;

// The folder's entries in listing order; nothing when it cannot be listed.
std::optional<std::vector<fs::path>> list_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> entries;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    entries.push_back(it->path());
  return entries;
}

fs::path naming_root(const fs::path& root) {
  try {
    return paths::canonical_path(root);
  } catch (const Error&) {
    return root;
  } catch (const std::exception&) {
    return root;
  }
}

// The name a summary gives a file: relative to the root when under it, "/" separated.
std::string file_name(const fs::path& path, const fs::path& root, const fs::path& stored_root) {
  std::string name;
  if (paths::path_starts_with(path, root)) {
    name = path_utf8(path.lexically_relative(root));
  } else if (paths::path_starts_with(path, stored_root)) {
    name = path_utf8(path.lexically_relative(stored_root));
  } else {
    name = path_utf8(path);
  }
  name = utf8_lossy(name);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.find(key) : nullptr;
}

std::optional<std::uint64_t> non_negative(const json::Value* value) {
  if (value == nullptr || !value->is_u64()) return std::nullopt;
  return value->as_u64();
}

size_t utf16_length(std::string_view text) {
  size_t units = 0;
  for (const Utf8Char c : Utf8Chars(text))
    units += c.code_point > 0xFFFF ? 2 : 1;
  return units;
}

// The lines (from 1) of the blocks `enable` writes into an original's source file, begin and end
// lines included: they switch callers over to the port and are none of the original's code. A
// begin line without an end line after it is no block.
std::set<std::uint64_t> switch_block_lines(std::string_view text) {
  std::set<std::uint64_t> lines;
  std::uint64_t begin = 0;  // the open block's begin line; 0 while none is open
  std::uint64_t number = 0;
  for (const std::string_view line : split_on(text, '\n')) {
    ++number;
    if (begin == 0) {
      if (line.find(">>> zelvane:") != std::string_view::npos &&
          line.find(" is on.") != std::string_view::npos)
        begin = number;
    } else if (line.find("<<< zelvane:") != std::string_view::npos) {
      for (std::uint64_t n = begin; n <= number; ++n)
        lines.insert(n);
      begin = 0;
    }
  }
  return lines;
}

FileCoverage make_summary(std::string name, std::span<const std::uint64_t> code,
                          const std::set<std::uint64_t>& reached,
                          const std::set<std::uint64_t>& left_out = {}) {
  FileCoverage file;
  file.file = std::move(name);
  std::vector<std::uint64_t> missed;
  for (const std::uint64_t line : code) {
    if (left_out.contains(line)) continue;
    ++file.lines;
    if (reached.contains(line)) {
      ++file.reached;
    } else {
      missed.push_back(line);
    }
  }
  file.missed = missed_line_ranges(missed);
  return file;
}

// The code lines of a text, those whose first non-white character has its flag set, and where
// each line starts.
struct TextLines {
  std::vector<std::uint64_t> code;
  std::set<std::uint64_t> reached;
  // The UTF-16 unit at which each line starts: line n at `starts[n - 1]`.
  std::vector<std::uint64_t> starts;
};

TextLines text_lines(std::string_view text, const std::vector<std::uint8_t>& flags) {
  TextLines out;
  out.starts.push_back(0);
  std::uint64_t line = 1;
  bool is_code = false;
  bool is_reached = false;
  std::uint64_t unit = 0;
  const auto close = [&] {
    if (is_code) out.code.push_back(line);
    if (is_reached) out.reached.insert(line);
    ++line;
    is_code = false;
    is_reached = false;
  };
  for (const Utf8Char c : Utf8Chars(text)) {
    if (c.code_point == U'\n') {
      close();
    } else if (!is_whitespace(c.code_point)) {
      is_code = true;
      if (unit < flags.size() && flags[unit] != 0) is_reached = true;
    }
    unit += c.code_point > 0xFFFF ? 2 : 1;
    if (c.code_point == U'\n') out.starts.push_back(unit);
  }
  close();
  return out;
}

// Functions by first and last line (or UTF-16 unit), and whether one of them ran.
using FunctionSpans = std::map<std::pair<std::uint64_t, std::uint64_t>, bool>;

// A place in the code Node ran and the place in the original file it was made from, in UTF-16
// units from the start of each.
struct MappedPlace {
  std::uint64_t ran = 0;
  std::uint64_t original = 0;
};

// The code Node ran in place of a file it transformed first (TypeScript whose syntax it could
// not only strip): its length and the places its source map ties to the file, by `ran`.
struct TransformedFile {
  std::uint64_t units = 0;
  std::vector<MappedPlace> places;

  // The place in the original of the mapped place at or before `ran`.
  std::optional<std::uint64_t> original_of(std::uint64_t ran_at) const {
    const auto after =
        std::upper_bound(places.begin(), places.end(), ran_at,
                         [](std::uint64_t at, const MappedPlace& place) { return at < place.ran; });
    if (after == places.begin()) return std::nullopt;
    return std::prev(after)->original;
  }
};

std::optional<int> base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return std::nullopt;
}

// Reads a `source-map-cache` entry of a coverage document for `file`, whose lines start at
// `original_starts`: the lengths of the lines Node ran (`lineLengths`) and the source map's
// base64 VLQ `mappings`. Nullopt when the entry cannot be read or maps nothing to `file`.
std::optional<TransformedFile> transformed_file(const json::Value& entry, const fs::path& file,
                                                std::span<const std::uint64_t> original_starts) {
  const json::Value* lengths = member(entry, "lineLengths");
  const json::Value* data = member(entry, "data");
  if (lengths == nullptr || !lengths->is_array() || data == nullptr) return std::nullopt;
  const json::Value* mappings = member(*data, "mappings");
  const json::Value* sources = member(*data, "sources");
  if (mappings == nullptr || !mappings->is_string() || sources == nullptr || !sources->is_array())
    return std::nullopt;
  std::optional<std::int64_t> own;
  for (size_t i = 0; i < sources->as_array().size(); ++i) {
    const json::Value& source = sources->as_array()[i];
    if (source.is_string() && coverage_url_matches(source.as_string(), file))
      own = static_cast<std::int64_t>(i);
  }
  if (!own) return std::nullopt;
  TransformedFile out;
  std::vector<std::uint64_t> ran_starts;
  for (const json::Value& length : lengths->as_array()) {
    const std::optional<std::uint64_t> units = non_negative(&length);
    if (!units) return std::nullopt;
    // Each line but the last ends in a line break.
    if (!ran_starts.empty()) ++out.units;
    ran_starts.push_back(out.units);
    out.units += *units;
  }
  // A segment's fields are the column it starts at in the code that ran (from 0 on each line),
  // then the source, the line and the column in it (and a name), each relative to the last.
  std::int64_t state[5] = {0, 0, 0, 0, 0};
  std::int64_t fields[5] = {0, 0, 0, 0, 0};
  size_t count = 0;
  size_t line = 0;
  std::int64_t value = 0;
  int shift = 0;
  const auto end_segment = [&] {
    for (size_t i = 0; i < count; ++i)
      state[i] += fields[i];
    if (count >= 4 && state[1] == *own && line < ran_starts.size() && state[0] >= 0 &&
        state[2] >= 0 && static_cast<std::uint64_t>(state[2]) < original_starts.size() &&
        state[3] >= 0) {
      out.places.push_back(
          {ran_starts[line] + static_cast<std::uint64_t>(state[0]),
           original_starts[static_cast<size_t>(state[2])] + static_cast<std::uint64_t>(state[3])});
    }
    count = 0;
  };
  for (const char c : mappings->as_string()) {
    if (c == ',' || c == ';') {
      end_segment();
      if (c == ';') {
        ++line;
        state[0] = 0;
      }
      continue;
    }
    const std::optional<int> digit = base64_digit(c);
    if (!digit || shift > 60) return std::nullopt;
    value += static_cast<std::int64_t>(*digit & 31) << shift;
    shift += 5;
    if ((*digit & 32) != 0) continue;
    if (count == 5) return std::nullopt;
    fields[count++] = (value & 1) != 0 ? -(value >> 1) : value >> 1;
    value = 0;
    shift = 0;
  }
  end_segment();
  if (out.places.empty()) return std::nullopt;
  std::stable_sort(out.places.begin(), out.places.end(),
                   [](const MappedPlace& a, const MappedPlace& b) { return a.ran < b.ran; });
  return out;
}

// Marks the units of `text` that any script of `document` naming `file` ran, and adds to
// `functions` the units each of its functions spans (the last one included) and whether it ran;
// the script's own top level, which spans the whole text, is no function. Returns whether a
// script named the file.
bool merge_document(const json::Value& document, const fs::path& file,
                    std::span<const std::uint64_t> line_starts, std::vector<std::uint8_t>& flags,
                    FunctionSpans& functions) {
  // A file Node transformed before running it is measured in the code that ran, and read back
  // into the file through its source map.
  std::optional<TransformedFile> transformed;
  if (const json::Value* cache = member(document, "source-map-cache");
      cache != nullptr && cache->is_object()) {
    for (const auto& [url, value] : cache->as_object()) {
      if (!coverage_url_matches(url, file)) continue;
      transformed = transformed_file(value, file, line_starts);
      if (!transformed) return false;
      break;
    }
  }
  const auto original_of = [&](std::uint64_t unit) -> std::optional<std::uint64_t> {
    if (!transformed) return unit;
    return transformed->original_of(unit);
  };
  const json::Value* result = member(document, "result");
  if (result == nullptr || !result->is_array()) return false;
  bool measured = false;
  const size_t units = transformed ? transformed->units : flags.size();
  for (const json::Value& script : result->as_array()) {
    const json::Value* url = member(script, "url");
    if (url == nullptr || !url->is_string() || !coverage_url_matches(url->as_string(), file)) {
      continue;
    }
    measured = true;
    std::vector<std::uint64_t> counts(units, 0);
    const json::Value* listed = member(script, "functions");
    if (listed != nullptr && listed->is_array()) {
      for (const json::Value& fn : listed->as_array()) {
        const json::Value* ranges = member(fn, "ranges");
        if (ranges == nullptr || !ranges->is_array()) continue;
        if (!ranges->as_array().empty()) {
          // A function's first range is its whole body, counted once per call.
          const json::Value& whole = ranges->as_array().front();
          const auto start = non_negative(member(whole, "startOffset"));
          const auto end = non_negative(member(whole, "endOffset"));
          const auto count = non_negative(member(whole, "count"));
          if (start && end && count && *start < *end && !(*start == 0 && *end >= units)) {
            const std::optional<std::uint64_t> first = original_of(*start);
            const std::optional<std::uint64_t> last = original_of(*end - 1);
            if (first && last && *first <= *last) {
              bool& ran = functions[{*first, *last}];
              ran = ran || *count != 0;
            }
          }
        }
        for (const json::Value& range : ranges->as_array()) {
          const auto start = non_negative(member(range, "startOffset"));
          const auto end = non_negative(member(range, "endOffset"));
          const auto count = non_negative(member(range, "count"));
          if (!start || !end || !count) continue;
          const std::uint64_t stop = std::min<std::uint64_t>(*end, units);
          if (*start >= stop) continue;
          std::fill(counts.begin() + static_cast<long>(*start),
                    counts.begin() + static_cast<long>(stop), *count);
        }
      }
    }
    if (transformed) {
      // What ran from a mapped place ran up to the next one, as V8 counts a range: the text
      // between them in the original (a closing parenthesis, a return type) ran with it.
      const std::vector<MappedPlace>& places = transformed->places;
      for (size_t i = 0; i < places.size(); ++i) {
        if (places[i].ran >= units || counts[places[i].ran] == 0) continue;
        const std::uint64_t from = places[i].original;
        std::uint64_t to = from + 1;
        if (i + 1 < places.size() && places[i + 1].original > from) to = places[i + 1].original;
        for (std::uint64_t unit = from; unit < std::min<std::uint64_t>(to, flags.size()); ++unit)
          flags[unit] = 1;
      }
      continue;
    }
    for (size_t i = 0; i < units; ++i) {
      if (counts[i] != 0) flags[i] = 1;
    }
  }
  return measured;
}

// Adds a report's `functions` ({"first", "last", "ran"} each) to `spans`.
void add_functions(FunctionSpans& spans, const json::Value* listed) {
  if (listed == nullptr || !listed->is_array()) return;
  for (const json::Value& function : listed->as_array()) {
    const auto first = non_negative(member(function, "first"));
    const auto last = non_negative(member(function, "last"));
    if (!first || !last || *last < *first) continue;
    const json::Value* ran = member(function, "ran");
    bool& known = spans[{*first, *last}];
    known = known || (ran != nullptr && ran->is_bool() && ran->as_bool());
  }
}

// The lines on which the unit's exported functions and methods start, per file as a summary
// names it.
std::map<std::string, std::vector<std::uint64_t>> export_lines(const model::Manifest& manifest,
                                                               const fs::path& root) {
  std::map<std::string, std::vector<std::uint64_t>> lines;
  const auto add = [&](const std::string& file, std::uint32_t line) {
    if (line == 0) return;
    lines[file_name((manifest.root / file).lexically_normal(), root, manifest.root)].push_back(
        line);
  };
  for (const model::ExportedFn& fn : manifest.exports)
    add(fn.file, fn.line);
  for (const model::ExportedClass& cls : manifest.classes) {
    add(cls.file, cls.line);
    for (const model::ExportedFn& method : cls.methods)
      add(cls.file, method.line);
  }
  return lines;
}

// The code lines of the functions being ported and of the helpers they call: those of a function
// on which an export starts and of every function that ran, since the cases call nothing but
// exports. An export inside no function names the one starting up to two lines below it (a
// return type on a line of its own). The lines of functions no case can reach (the unit's kept
// code) and those outside every function are left out.
std::vector<std::uint64_t> ported_lines(std::span<const std::uint64_t> code,
                                        const FunctionSpans& functions,
                                        std::span<const std::uint64_t> export_starts) {
  std::set<std::pair<std::uint64_t, std::uint64_t>> counted;
  for (const auto& [span, ran] : functions)
    if (ran) counted.insert(span);
  for (const std::uint64_t line : export_starts) {
    bool inside = false;
    for (const auto& [span, ran] : functions) {
      if (line >= span.first && line <= span.second) {
        counted.insert(span);
        inside = true;
      }
    }
    if (inside) continue;
    for (const auto& [span, ran] : functions)
      if (span.first > line && span.first <= line + 2) counted.insert(span);
  }
  std::vector<std::uint64_t> out;
  for (const std::uint64_t line : code) {
    if (std::any_of(counted.begin(), counted.end(),
                    [&](const auto& span) { return line >= span.first && line <= span.second; }))
      out.push_back(line);
  }
  return out;
}

// The lines of a file's `code` its summary counts: where its functions are known, those
// `ported_lines` keeps; else every one.
std::vector<std::uint64_t> counted_lines(
    std::vector<std::uint64_t> code, const FunctionSpans& functions,
    const std::map<std::string, std::vector<std::uint64_t>>& export_starts,
    const std::string& name) {
  if (functions.empty()) return code;
  const auto found = export_starts.find(name);
  return ported_lines(code, functions,
                      found == export_starts.end() ? std::span<const std::uint64_t>()
                                                   : std::span<const std::uint64_t>(found->second));
}

void add_file(Coverage& coverage, FileCoverage file) {
  coverage.lines += file.lines;
  coverage.reached += file.reached;
  coverage.files.push_back(std::move(file));
}

std::uint64_t count_member(const json::Value& value, std::string_view key) {
  return non_negative(member(value, key)).value_or(0);
}

}  // namespace

fs::path coverage_dir(const fs::path& crate_dir) {
  return work_dir(crate_dir) / kCoverageDir;
}

json::Object coverage_to_json(const Coverage& coverage) {
  json::Array files;
  files.reserve(coverage.files.size());
  for (const FileCoverage& file : coverage.files) {
    files.emplace_back(json::Object{{"file", file.file},
                                    {"lines", file.lines},
                                    {"reached", file.reached},
                                    {"missed", file.missed}});
  }
  return json::Object{
      {"lines", coverage.lines}, {"reached", coverage.reached}, {"files", std::move(files)}};
}

std::optional<Coverage> read_coverage_ranges(const fs::path& coverage_dir,
                                             const model::Manifest& manifest) {
  std::vector<fs::path> starts;
  for (const model::ExportedFn& fn : manifest.exports)
    starts.push_back(manifest.root / fn.file);
  for (const model::ExportedClass& cls : manifest.classes)
    starts.push_back(manifest.root / cls.file);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

  const fs::path root = naming_root(manifest.root);
  std::vector<fs::path> candidates =
      harness::driver_row(manifest.language).source_closure(manifest, starts);
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  const std::optional<std::vector<fs::path>> entries = list_folder(coverage_dir);
  if (!entries) return std::nullopt;
  std::vector<json::Value> documents;
  for (const fs::path& entry : *entries) {
    if (std::optional<json::Value> document = paths::read_json_file(entry)) {
      documents.push_back(std::move(*document));
    }
  }
  if (documents.empty()) return std::nullopt;

  const std::map<std::string, std::vector<std::uint64_t>> export_starts =
      export_lines(manifest, root);
  Coverage coverage;
  for (const fs::path& file : candidates) {
    const std::optional<std::string> text = paths::read_utf8_file(file);
    if (!text) continue;
    std::vector<std::uint8_t> flags(utf16_length(*text), 0);
    const std::vector<std::uint64_t> line_starts = text_lines(*text, flags).starts;
    FunctionSpans unit_spans;
    bool measured = false;
    for (const json::Value& document : documents) {
      if (merge_document(document, file, line_starts, flags, unit_spans)) measured = true;
    }
    if (!measured) continue;
    const TextLines lines = text_lines(*text, flags);
    const auto line_at = [&](std::uint64_t unit) {
      return static_cast<std::uint64_t>(
          std::upper_bound(lines.starts.begin(), lines.starts.end(), unit) - lines.starts.begin());
    };
    FunctionSpans functions;
    for (const auto& [span, ran] : unit_spans) {
      bool& known = functions[{line_at(span.first), line_at(span.second)}];
      known = known || ran;
    }
    std::string name = file_name(file, root, manifest.root);
    const std::vector<std::uint64_t> code =
        counted_lines(lines.code, functions, export_starts, name);
    if (code.empty()) continue;
    add_file(coverage,
             make_summary(std::move(name), code, lines.reached, switch_block_lines(*text)));
  }
  if (coverage.files.empty()) return std::nullopt;
  return coverage;
}

std::optional<Coverage> read_line_reports(const fs::path& coverage_dir,
                                          const model::Manifest& manifest) {
  const std::string prefix = fmt::format("{}-", facts_of(manifest.language).name);
  const fs::path root = naming_root(manifest.root);
  const std::optional<std::vector<fs::path>> entries = list_folder(coverage_dir);
  if (!entries) return std::nullopt;

  struct Lines {
    std::set<std::uint64_t> code;
    std::set<std::uint64_t> reached;
    // The functions the report lists, by first and last line, and whether one of them ran.
    std::map<std::pair<std::uint64_t, std::uint64_t>, bool> functions;
  };
  std::map<std::string, Lines> files;
  // The lines of switch blocks per named file, from the file the report names.
  std::map<std::string, std::set<std::uint64_t>> blocks;
  const auto grow = [](std::set<std::uint64_t>& set, const json::Value* numbers) {
    if (numbers == nullptr || !numbers->is_array()) return;
    for (const json::Value& n : numbers->as_array()) {
      if (n.is_u64()) set.insert(n.as_u64());
    }
  };
  for (const fs::path& entry : *entries) {
    const std::string entry_name = path_utf8(entry.filename());
    if (!entry_name.starts_with(prefix) || !entry_name.ends_with(".json")) continue;
    const std::optional<json::Value> report = paths::read_json_file(entry);
    if (!report || !report->is_object()) continue;
    for (const auto& [key, value] : report->as_object()) {
      const std::string name = file_name(fs::path(key), root, manifest.root);
      if (!blocks.contains(name)) {
        const std::optional<std::string> text = paths::read_utf8_file(fs::path(key));
        blocks[name] = text ? switch_block_lines(*text) : std::set<std::uint64_t>{};
      }
      Lines& lines = files[name];
      grow(lines.code, member(value, "lines"));
      grow(lines.reached, member(value, "reached"));
      add_functions(lines.functions, member(value, "functions"));
    }
  }
  if (files.empty()) return std::nullopt;

  const std::map<std::string, std::vector<std::uint64_t>> starts = export_lines(manifest, root);
  Coverage coverage;
  for (auto& [name, lines] : files) {
    const std::vector<std::uint64_t> code =
        counted_lines(std::vector<std::uint64_t>(lines.code.begin(), lines.code.end()),
                      lines.functions, starts, name);
    if (code.empty()) continue;
    add_file(coverage, make_summary(name, code, lines.reached, blocks[name]));
  }
  if (coverage.files.empty()) return std::nullopt;
  return coverage;
}

std::optional<Coverage> read_original_coverage(const fs::path& coverage_dir,
                                               const model::Manifest& manifest) {
  switch (harness::driver_row(manifest.language).coverage.get()) {
    case harness::CoverageSource::V8:
      return read_coverage_ranges(coverage_dir, manifest);
    case harness::CoverageSource::LineReports:
      return read_line_reports(coverage_dir, manifest);
    case harness::CoverageSource::None:
      break;
  }
  return std::nullopt;
}

std::optional<harness::UnmeasuredCoverage> unmeasured_coverage(const model::Manifest& manifest) {
  return harness::driver_row(manifest.language).unmeasured_coverage(manifest);
}

std::optional<json::Value> read_recorded_coverage(const fs::path& crate_dir) {
  std::optional<json::Value> recorded =
      paths::read_json_file(paths::CrateLayout(crate_dir).recorded_from());
  if (!recorded) return std::nullopt;
  json::Value* coverage = recorded->find("coverage");
  if (coverage == nullptr || !coverage->is_object()) return std::nullopt;
  return std::move(*coverage);
}

std::optional<std::string> check_recorded_coverage(const json::Value& coverage,
                                                   bool tests_capturable) {
  const auto lines = non_negative(member(coverage, "lines"));
  const auto reached = non_negative(member(coverage, "reached"));
  if (!lines || !reached || *lines == 0) return std::nullopt;

  struct Missed {
    std::uint64_t count = 0;
    std::string item;
  };
  std::vector<Missed> never_ran;
  if (const json::Value* files = member(coverage, "files"); files != nullptr && files->is_array()) {
    for (const json::Value& file : files->as_array()) {
      const json::Value* missed = member(file, "missed");
      if (missed == nullptr || !missed->is_string() || missed->as_string().empty()) continue;
      const std::uint64_t file_lines = count_member(file, "lines");
      const std::uint64_t file_reached = count_member(file, "reached");
      const json::Value* name = member(file, "file");
      never_ran.push_back(
          {file_lines > file_reached ? file_lines - file_reached : 0,
           fmt::format("{}: {}", name != nullptr && name->is_string() ? name->as_string() : "?",
                       missed->as_string())});
    }
  }
  std::stable_sort(never_ran.begin(), never_ran.end(),
                   [](const Missed& a, const Missed& b) { return a.count > b.count; });
  std::vector<std::string> items;
  for (size_t i = 0; i < never_ran.size() && i < 4; ++i)
    items.push_back(never_ran[i].item);
  if (never_ran.size() > 4) {
    items.push_back(fmt::format("{}, listed in {}", count_noun(never_ran.size() - 4, "more file"),
                                "recorded-from.json"));
  }

  const std::string size = *lines == 1 ? "1 line" : fmt::format("{} {}s", *lines, "line");
  std::string share = "100%";
  if (*reached < *lines) {
    const auto percent =
        static_cast<std::uint64_t>(static_cast<unsigned __int128>(*reached) * 100 / *lines);
    share = fmt::format("{}%", percent);
  }
  std::string sentence =
      fmt::format("the recorded cases ran {} of the original's {} ({})", *reached, size, share);
  if (!items.empty()) {
    sentence += fmt::format("; never ran: {} (add inputs that reach them, e.g. `record {}`)",
                            join(items, ", "), tests_capturable ? "--from-tests" : "--inputs");
  }
  return sentence;
}

NeverRan never_ran_lines(const json::Value& coverage) {
  NeverRan out;
  const json::Value* files = member(coverage, "files");
  if (files == nullptr || !files->is_array()) return out;
  for (const json::Value& file : files->as_array()) {
    const json::Value* missed = member(file, "missed");
    const json::Value* name = member(file, "file");
    if (missed == nullptr || !missed->is_string() || missed->as_string().empty()) continue;
    const std::uint64_t lines = count_member(file, "lines");
    const std::uint64_t reached = count_member(file, "reached");
    out.lines += lines > reached ? lines - reached : 0;
    out.files.push_back(fmt::format("{}: {}",
                                    name != nullptr && name->is_string() ? name->as_string() : "?",
                                    missed->as_string()));
  }
  return out;
}

std::optional<std::string> file_url_to_path(std::string_view url, std::string_view compared_with) {
  constexpr std::string_view kScheme = "file://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  const std::string_view rest = url.substr(kScheme.size());
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  decoded.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
      decoded += static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
      i += 2;
    } else {
      decoded += rest[i];
    }
  }
  const auto is_drive = [](std::string_view text) {
    return text.size() >= 3 &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
           text[1] == ':' && (text[2] == '/' || text[2] == '\\');
  };
  if (decoded.starts_with("/") && is_drive(std::string_view(decoded).substr(1)) &&
      is_drive(compared_with)) {
    decoded.erase(0, 1);
  }
  return decoded;
}

bool coverage_url_matches(std::string_view url, const fs::path& path) {
  const std::optional<std::string> named = file_url_to_path(url, path_utf8(path));
  return named && fs::path(*named) == path;
}

std::string missed_line_ranges(std::span<const std::uint64_t> missed) {
  std::vector<std::string> runs;
  size_t i = 0;
  while (i < missed.size()) {
    size_t j = i;
    while (j + 1 < missed.size() && missed[j + 1] == missed[j] + 1)
      ++j;
    runs.push_back(j == i ? fmt::format("{}", missed[i])
                          : fmt::format("{}-{}", missed[i], missed[j]));
    i = j + 1;
  }
  return join(runs, ", ");
}

}  // namespace zelvane::recording
