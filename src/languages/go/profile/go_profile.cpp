/*
 * Turns the text of a raw pprof dump into call stacks with their time in milliseconds.
 * read_go_samples feeds RawReader one line at a time; marker lines switch its section, sample
 * lines store location ids, and location lines fill a table from id to frames. Since the samples
 * are printed before the locations they refer to, ids are resolved only when samples() is called
 * after the last line.
 */
#include "languages/go/profile/go_profile.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "base/error.h"
#include "base/numbers.h"
#include "base/text.h"
#include "profile/frame_path.h"

namespace zelvane::profile {
namespace {

// None covers the text before the first marker and from "Mappings" on, where lines are ignored.
enum class Section { None, Samples, Locations };

struct RawSample {
  std::vector<uint64_t> ids;
  double ms = 0;
};

// True for empty text too, so callers must deal with that: location_line lets number parsing
// reject an empty id, and go_short_name checks the length first.
bool is_ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "C:/src/app/main.go:12:5" gives "C:/src/app/main.go"; a word with fewer than two ":" stays.
std::string_view frame_file(std::string_view word) {
  const size_t last = word.rfind(':');
  // A colon at position 0 has nothing before it, and last - 1 would wrap round to a search of the
  // whole word.
  if (last == std::string_view::npos || last == 0) return word;
  const size_t before = word.rfind(':', last - 1);
  if (before == std::string_view::npos) return word;
  return word.substr(0, before);
}

// The search starts at word 2 because words 0 and 1 are the function name and the file. 0 stands
// for a missing or unreadable line.
uint32_t start_line(const std::vector<std::string_view>& words) {
  for (size_t i = 2; i < words.size(); ++i) {
    if (words[i].starts_with("s=")) return try_parse_u32(words[i].substr(2)).value_or(0);
  }
  return 0;
}

class RawReader {
 public:
  explicit RawReader(const std::filesystem::path& root) : root_(root) {}

  // Trailing blanks are ignored in markers but leading ones are not, so an indented line cannot
  // switch the section.
  void line(std::string_view line) {
    const std::string_view marker = trim_end(line);
    if (marker == "Samples:") {
      section_ = Section::Samples;
      saw_samples_section_ = true;
      return;
    }
    if (marker == "Locations") {
      section_ = Section::Locations;
      saw_locations_ = true;
      // Forgets the last location, so a continuation line before the first numbered one has
      // nothing to attach to.
      current_.reset();
      return;
    }
    if (marker == "Mappings") {
      section_ = Section::None;
      return;
    }
    if (section_ == Section::Samples)
      sample_line(line);
    else if (section_ == Section::Locations)
      location_line(line);
  }

  // Joins the stored ids with the location table. Ids and the frames within a location both run
  // from innermost to outermost, so one reversal of the joined list puts the outermost caller
  // first. An unknown id adds no frame, and a sample left without frames still counts with its
  // time.
  std::vector<Sample> samples() const {
    std::vector<Sample> out;
    out.reserve(raw_.size());
    for (const RawSample& raw : raw_) {
      Sample sample;
      sample.ms = raw.ms;
      for (const uint64_t id : raw.ids) {
        const auto found = locations_.find(id);
        if (found != locations_.end())
          sample.frames.insert(sample.frames.end(), found->second.begin(), found->second.end());
      }
      std::reverse(sample.frames.begin(), sample.frames.end());
      out.push_back(std::move(sample));
    }
    return out;
  }

  bool saw_samples_section() const { return saw_samples_section_; }
  bool saw_locations() const { return saw_locations_; }
  size_t sample_count() const { return raw_.size(); }

 private:
  void sample_line(std::string_view line) {
    const size_t colon = line.find(':');
    // A line without a colon is taken as the column header. `samples/count cpu/nanoseconds` sets
    // value_column_ to 1; a header without a nanoseconds column leaves it unchanged.
    if (colon == std::string_view::npos) {
      const std::vector<std::string_view> columns = split_whitespace(line);
      for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].size() > 11 && columns[i].ends_with("/nanoseconds")) {
          value_column_ = i;
          break;
        }
      }
      return;
    }
    std::vector<double> values;
    for (const std::string_view word : split_whitespace(line.substr(0, colon))) {
      if (const std::optional<double> value = try_parse_f64(word)) values.push_back(*value);
    }
    // Label lines such as `key:[v]` have a colon but no number before it, and are not samples.
    if (values.empty()) return;
    RawSample raw;
    for (const std::string_view word : split_whitespace(line.substr(colon + 1))) {
      if (const std::optional<uint64_t> id = try_parse_u64(word)) raw.ids.push_back(*id);
    }
    // A row shorter than the header falls back to its last value. Nanoseconds become milliseconds,
    // so 10000000 gives 10.
    const double value = value_column_ < values.size() ? values[value_column_] : values.back();
    raw.ms = value / 1'000'000;
    raw_.push_back(std::move(raw));
  }

  void location_line(std::string_view line) {
    const std::string_view text = trim_start(line);
    const size_t separator = text.find(": ");
    std::string joined;
    std::string_view frame_text;
    // In `7: 0x1 M=1 main.work /home/u/app/main.go:40:0 s=38` the digits open location 7. A line
    // without such a number is a further frame, inlined at the same address, of the location
    // opened last.
    if (separator != std::string_view::npos && is_ascii_digits(text.substr(0, separator))) {
      const std::optional<uint64_t> id = try_parse_u64(text.substr(0, separator));
      // The number is empty or too large for 64 bits. Clearing current_ drops the continuation
      // lines too, which would otherwise join the previous location.
      if (!id) {
        current_.reset();
        return;
      }
      current_ = *id;
      const std::vector<std::string_view> words = split_whitespace(text.substr(separator + 2));
      // Skips the address and the mapping, so that both kinds of line go on as name, file and
      // start line. `joined` is declared outside the branch because frame_text points into it.
      for (size_t i = 2; i < words.size(); ++i) {
        if (!joined.empty()) joined += ' ';
        joined += words[i];
      }
      frame_text = joined;
    } else {
      if (!current_) return;
      frame_text = text;
    }
    const std::vector<std::string_view> words = split_whitespace(frame_text);
    if (words.size() < 2) return;
    // Left empty for a file outside the repository, yet still stored, so the stack keeps its
    // depth.
    SampleFrame frame;
    if (std::optional<std::string> path = repo_frame_path(root_, frame_file(words[1])))
      frame = FunctionKey{std::move(*path), go_short_name(words[0]), start_line(words)};
    locations_[*current_].push_back(std::move(frame));
  }

  // Held by reference, so the path must outlive the reader.
  const std::filesystem::path& root_;
  Section section_ = Section::None;
  size_t value_column_ = 1;
  std::vector<RawSample> raw_;
  std::unordered_map<uint64_t, std::vector<SampleFrame>> locations_;
  std::optional<uint64_t> current_;
  bool saw_samples_section_ = false;
  bool saw_locations_ = false;
};

}  // namespace

std::string go_short_name(std::string_view full_name) {
  // A generic function's type arguments ("min[go.shape.int]", "Map[...]") hold dots and
  // slashes of their own: the name is read without them.
  std::string unbracketed;
  int depth = 0;
  for (const char c : full_name) {
    // The depth rises before the test and falls after it, so both brackets vanish along with the
    // text between them.
    if (c == '[') ++depth;
    if (depth == 0) unbracketed += c;
    if (c == ']' && depth > 0) --depth;
  }
  std::string_view function = unbracketed;
  // The path is cut at the last slash before any dot is looked for, as `example.com` has dots of
  // its own. `example.com/app/store.(*DB).Get` becomes `store.(*DB).Get`, then `(*DB).Get`, and
  // its last piece is `Get`.
  if (const size_t slash = function.rfind('/'); slash != std::string_view::npos)
    function.remove_prefix(slash + 1);
  if (const size_t dot = function.find('.'); dot != std::string_view::npos)
    function.remove_prefix(dot + 1);
  const std::vector<std::string_view> pieces = split_on(function, '.');
  const std::string_view last = pieces.back();
  // The length test keeps a function really called `func` from passing as a closure, since an
  // empty rest would count as digits.
  if (pieces.size() >= 2 && last.size() > 4 && last.starts_with("func") &&
      is_ascii_digits(last.substr(4)))
    return "(anonymous) in " + std::string(pieces[pieces.size() - 2]);
  return std::string(last);
}

std::vector<Sample> read_go_samples(const std::filesystem::path& root, std::string_view raw,
                                    std::string_view source) {
  RawReader reader(root);
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\n', start);
    if (end == std::string_view::npos) end = raw.size();
    std::string_view line = raw.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    reader.line(line);
    start = end + 1;
  }
  // The checks run from the earliest section to the latest, so an empty dump is reported as having
  // no samples section rather than no locations.
  if (!reader.saw_samples_section())
    bail("`go tool pprof -raw {}` printed no \"Samples:\" section: is it a CPU profile?", source);
  if (reader.sample_count() == 0)
    bail("{} holds no samples: run the benchmark longer (Go samples every 10 ms)", source);
  if (!reader.saw_locations())
    bail("`go tool pprof -raw {}` stopped before its \"Locations\" section", source);
  return reader.samples();
}

}  // namespace zelvane::profile
