#include "harness/driver_results.h"

#include <fmt/format.h>

#include <map>

#include "base/error.h"
#include "base/line_splitter.h"
#include "base/utf8.h"
#include "harness/common/protocol.h"
#include "json/read.h"
#include "json/string_scan.h"
#include "paths/guarded_read.h"

namespace zelvane::harness {
namespace {

bool is_error_case(const json::Value& line) {
  if (line.find("error") != nullptr || line.find("panic") != nullptr) return true;
  const json::Value* results = line.find("results");
  if (results == nullptr || !results->is_array()) return false;
  for (const json::Value& result : results->as_array()) {
    if (result.find("error") != nullptr) return true;
  }
  return false;
}

std::string line_name(const json::Value& line) {
  for (std::string_view key : {"fn", "class"}) {
    const json::Value* name = line.find(key);
    if (name != nullptr && name->is_string()) return name->as_string();
  }
  return {};
}

// What the summary counts of one recorded line: the function or class it names and whether it
// ended in an error.
struct LineFacts {
  std::string_view name;
  bool error = false;
};

// Reads the facts of a recorded line without building its value. It takes the plain form the
// drivers write: an object of strings without \u escapes, numbers without exponents, literals,
// arrays and objects, nested not too deep, in a text known to be UTF-8. Anything else (and
// anything that is not JSON) gives nothing, and the line goes to the full parser, which reads
// it or reports it.
class LineScan {
 public:
  explicit LineScan(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}

  std::optional<LineFacts> facts() {
    skip_space();
    if (!take('{')) return std::nullopt;
    // The last of a repeated key counts, as the parser keeps it.
    std::optional<std::string_view> fn;
    std::optional<std::string_view> cls;
    bool has_fn = false;
    bool has_class = false;
    bool has_error = false;
    bool results_error = false;
    skip_space();
    if (!take('}')) {
      for (;;) {
        skip_space();
        std::string_view key;
        if (!plain_string(key)) return std::nullopt;
        skip_space();
        if (!take(':')) return std::nullopt;
        Seen seen;
        if (!value(seen, 1)) return std::nullopt;
        if (key == "fn" || key == "class") {
          if (seen.kind == Seen::String && seen.escaped) return std::nullopt;
          const std::optional<std::string_view> name =
              seen.kind == Seen::String ? std::optional(seen.text) : std::nullopt;
          (key == "fn" ? has_fn : has_class) = true;
          (key == "fn" ? fn : cls) = name;
        } else if (key == "error" || key == "panic") {
          has_error = true;
        } else if (key == "results") {
          results_error = seen.holds_error_object;
        }
        skip_space();
        if (take('}')) break;
        if (!take(',')) return std::nullopt;
      }
    }
    skip_space();
    if (p_ != end_) return std::nullopt;
    LineFacts facts;
    if (has_fn && fn)
      facts.name = *fn;
    else if (has_class && cls)
      facts.name = *cls;
    facts.error = has_error || results_error;
    return facts;
  }

 private:
  static constexpr int kMaxDepth = 100;
  static constexpr std::size_t kMaxNumberLength = 300;

  struct Seen {
    enum Kind { Other, String, Object, Array } kind = Other;
    std::string_view text;            // a string's raw text
    bool escaped = false;             // the string holds an escape
    bool has_error_key = false;       // an object with an "error" key
    bool holds_error_object = false;  // an array holding such an object
  };

  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
      ++p_;
  }

  // A string whose raw text is its value: no escape at all.
  bool plain_string(std::string_view& out) {
    Seen seen;
    if (!string(seen) || seen.escaped) return false;
    out = seen.text;
    return true;
  }

  bool string(Seen& seen) {
    if (!take('"')) return false;
    const char* start = p_;
    for (;;) {
      p_ = json::skip_plain(p_, end_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c == '\\') {
        if (end_ - p_ < 2) return false;
        const char e = p_[1];
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
            e != 't')
          return false;
        seen.escaped = true;
        p_ += 2;
        continue;
      }
      if (c < 0x20) return false;
      ++p_;  // a byte of a UTF-8 sequence: the text was checked whole
    }
    seen.kind = Seen::String;
    seen.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }

  bool digits() {
    const char* start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
      ++p_;
    return p_ != start;
  }

  bool number() {
    const char* start = p_;
    take('-');
    if (take('0')) {
      if (p_ != end_ && *p_ >= '0' && *p_ <= '9') return false;
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) return false;
    return static_cast<std::size_t>(p_ - start) <= kMaxNumberLength;
  }

  bool word(std::string_view text) {
    if (static_cast<std::size_t>(end_ - p_) < text.size() ||
        std::string_view(p_, text.size()) != text)
      return false;
    p_ += text.size();
    return true;
  }

  bool value(Seen& seen, int depth) {
    skip_space();
    if (p_ == end_) return false;
    switch (*p_) {
      case '"':
        return string(seen);
      case '{': {
        if (depth >= kMaxDepth) return false;
        ++p_;
        seen.kind = Seen::Object;
        skip_space();
        if (take('}')) return true;
        for (;;) {
          skip_space();
          Seen key;
          if (!string(key)) return false;
          if (key.text == "error") {
            if (key.escaped) return false;
            seen.has_error_key = true;
          } else if (key.escaped) {
            return false;
          }
          skip_space();
          if (!take(':')) return false;
          Seen inner;
          if (!value(inner, depth + 1)) return false;
          skip_space();
          if (take('}')) return true;
          if (!take(',')) return false;
        }
      }
      case '[': {
        if (depth >= kMaxDepth) return false;
        ++p_;
        seen.kind = Seen::Array;
        skip_space();
        if (take(']')) return true;
        for (;;) {
          Seen inner;
          if (!value(inner, depth + 1)) return false;
          if (inner.kind == Seen::Object && inner.has_error_key) seen.holds_error_object = true;
          skip_space();
          if (take(']')) return true;
          if (!take(',')) return false;
        }
      }
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  const char* p_;
  const char* end_;
};

std::vector<json::Value> read_timed_out(const std::filesystem::path& crate_dir) {
  std::vector<json::Value> out;
  std::optional<std::string> text =
      paths::read_regular_file(work_dir_of(crate_dir) / "timed-out.json", paths::FinalLink::Follow);
  if (!text) return out;
  json::Value parsed;
  try {
    parsed = json::parse(*text);
  } catch (const Error&) {
    return out;
  }
  if (!parsed.is_array()) return out;
  for (const json::Value& element : parsed.as_array()) {
    const json::Value* fn = element.find("fn");
    const json::Value* args = element.find("args");
    json::Object input{{"fn", fn != nullptr ? *fn : json::Value()},
                       {"args", args != nullptr ? *args : json::Value()}};
    if (const json::Value* mark = element.find("too_large"); mark && mark->is_bool())
      input.insert_or_assign("too_large", *mark);
    out.push_back(std::move(input));
  }
  return out;
}

}  // namespace

namespace {

// The bytes of a cases file read at a time.
constexpr std::size_t kResultBlock = std::size_t{256} << 10;

// Counts the recorded lines of a cases file one at a time, each told whether it is UTF-8: lines
// of the plain form are read by the scan, the others parsed whole.
class ResultCount {
 public:
  ResultCount(RecordOutcome& outcome, const std::filesystem::path& cases_file)
      : outcome_(outcome), cases_file_(cases_file), counted_(outcome.per_function.end()) {}

  void take(std::string_view line, bool utf8) {
    ++number_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return;
    if (const std::optional<LineFacts> facts =
            utf8 ? LineScan(line).facts() : std::optional<LineFacts>()) {
      ++outcome_.cases;
      if (facts->error) ++outcome_.errors;
      // Lines mostly come in runs of one function: its count is found again only on a change.
      if (counted_ == outcome_.per_function.end() || counted_->first != facts->name)
        counted_ = outcome_.per_function.try_emplace(std::string(facts->name)).first;
      ++counted_->second;
      if (facts->error) ++outcome_.per_function_errors[counted_->first];
      return;
    }
    // The file is the driver's, which the user never opened: the message names it.
    json::Value value = with_file_context(FileAction::Parsing, cases_file_, [&] {
      return with_context([&] { return json::parse(line); },
                          [&] { return fmt::format("line {}", number_); });
    });
    ++outcome_.cases;
    const std::string name = line_name(value);
    ++outcome_.per_function[name];
    if (is_error_case(value)) {
      ++outcome_.errors;
      ++outcome_.per_function_errors[name];
    }
  }

 private:
  RecordOutcome& outcome_;
  const std::filesystem::path& cases_file_;
  std::map<std::string, std::uint64_t>::iterator counted_;
  std::size_t number_ = 0;
};

RecordOutcome finish_outcome(RecordOutcome outcome, const std::filesystem::path& crate_dir,
                             std::uint64_t traps, std::vector<std::string> regex_functions,
                             std::optional<json::Value> coverage) {
  outcome.timed_out = read_timed_out(crate_dir);
  outcome.traps = traps;
  outcome.regex_functions = std::move(regex_functions);
  outcome.coverage = std::move(coverage);
  return outcome;
}

}  // namespace

RecordOutcome read_driver_results(const std::filesystem::path& crate_dir,
                                  const std::filesystem::path& cases_file, std::uint64_t traps,
                                  std::vector<std::string> regex_functions,
                                  std::optional<json::Value> coverage) {
  RecordOutcome outcome;
  outcome.path = cases_file;
  // Read a block at a time: a line that is UTF-8 reads as it would in a file that is all UTF-8,
  // since a line the scan takes is one the parser takes the same way.
  ResultCount count(outcome, cases_file);
  LineSplitter lines([&](std::string_view line) { count.take(line, is_valid_utf8(line)); });
  paths::RegularFileReader reader = with_file_context(FileAction::Reading, cases_file, [&] {
    return paths::RegularFileReader(cases_file, paths::FinalLink::Follow);
  });
  std::string block;
  for (;;) {
    block.clear();
    const std::size_t got = with_file_context(
        FileAction::Reading, cases_file, [&] { return reader.read_into(block, kResultBlock); });
    if (got == 0) break;
    lines.feed(block);
  }
  lines.finish();
  return finish_outcome(std::move(outcome), crate_dir, traps, std::move(regex_functions),
                        std::move(coverage));
}

RecordOutcome driver_results_from_text(const std::filesystem::path& crate_dir,
                                       const std::filesystem::path& cases_file,
                                       std::string_view text, std::uint64_t traps,
                                       std::vector<std::string> regex_functions,
                                       std::optional<json::Value> coverage) {
  RecordOutcome outcome;
  outcome.path = cases_file;
  // Lines of the plain form are read by the scan; a text that is not all UTF-8 is parsed whole.
  const bool utf8 = is_valid_utf8(text);
  ResultCount count(outcome, cases_file);
  LineSplitter lines([&](std::string_view line) { count.take(line, utf8); });
  lines.feed(text);
  lines.finish();
  return finish_outcome(std::move(outcome), crate_dir, traps, std::move(regex_functions),
                        std::move(coverage));
}

}  // namespace zelvane::harness
