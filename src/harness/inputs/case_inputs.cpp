#include "harness/inputs/case_inputs.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/parallel.h"
#include "base/text.h"
#include "json/read.h"
#include "json/write.h"
#include "model/language.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"

namespace zelvane::harness {

namespace {

// The bytes of input lines one thread reads at a time, and the most threads that read them.
constexpr std::size_t kInputPieceBytes = 64 * 1024;
constexpr unsigned kInputThreads = 4;
// The bytes of the file read at once: whole lines of them are read in pieces side by side.
constexpr std::size_t kInputWindowBytes = 8 * kInputPieceBytes;

constexpr std::string_view kCodecNote =
    R"({} (values use the record codec: {{"$undefined": true}}, {{"$num": "NaN"}}, and {{"$utf16": [code units]}} for strings with lone surrogates))";

std::string sorted_unique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return fmt::format("{}", fmt::join(names, ", "));
}

bool is_string(const json::Value* value) {
  return value != nullptr && value->is_string();
}
bool is_array(const json::Value* value) {
  return value != nullptr && value->is_array();
}

// Checks a class scenario line and returns the file of its class.
std::string_view check_class_scenario(const json::Object& line, const model::Manifest& manifest,
                                      std::string_view location) {
  const std::string& name = line.at("class").as_string();
  const auto cls = std::find_if(manifest.classes.begin(), manifest.classes.end(),
                                [&](const model::ExportedClass& c) { return c.name == name; });
  if (cls == manifest.classes.end())
    bail("{}: {}", location, not_a_class_message(manifest.classes, name));
  if (!is_array(line.find("ctor")))
    bail(R"({}: "ctor" must be an array of constructor arguments)", location);
  const json::Value* calls = line.find("calls");
  if (!is_array(calls))
    bail(R"({}: "calls" must be an array of {{"method": name, "args": [..]}} calls)", location);
  const json::Array& steps = calls->as_array();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const json::Value* method =
        steps[i].is_object() ? steps[i].as_object().find("method") : nullptr;
    const json::Value* args = steps[i].is_object() ? steps[i].as_object().find("args") : nullptr;
    if (!is_string(method) || method->as_string().empty() || !is_array(args))
      bail(R"({}: "calls"[{}] must be {{"method": name, "args": [..]}})", location, i);
  }
  return cls->file;
}

// Checks a plain call line, drops a null "kwargs" and returns the file of its function.
std::string_view check_plain_call(json::Object& line, const model::Manifest& manifest,
                                  std::string_view location) {
  const json::Value* fn = line.find("fn");
  if (!is_string(fn) || fn->as_string().empty()) bail(R"({}: "fn" is missing)", location);
  const std::string& name = fn->as_string();
  const auto export_fn = std::find_if(manifest.exports.begin(), manifest.exports.end(),
                                      [&](const model::ExportedFn& f) { return f.name == name; });
  if (export_fn == manifest.exports.end())
    bail("{}: {}", location, not_an_export_message(manifest, name));
  if (!is_array(line.find("args"))) bail(R"({}: "args" must be an array of arguments)", location);
  json::Value* kwargs = line.find("kwargs");
  const bool empty_kwargs = kwargs == nullptr || kwargs->is_null() ||
                            (kwargs->is_object() && kwargs->as_object().empty());
  if (!empty_kwargs && !facts_of(manifest.language).named_arguments) {
    bail(
        R"({}: "kwargs" is only for Python and Ruby, and this unit is {}: pass these arguments in "args")",
        location, display_name(manifest.language));
  }
  if (kwargs != nullptr && !kwargs->is_null() && !kwargs->is_object())
    bail(R"({}: "kwargs" must be an object of argument names to values)", location);
  if (kwargs != nullptr && kwargs->is_null()) line.erase("kwargs");
  return export_fn->file;
}

// The first integer literal of a JSON text that no 64-bit integer holds ("-" kept), or nothing.
// The JSON reader turns such a literal into the nearest float, which is another number.
std::optional<std::string_view> integer_beyond_64_bits(std::string_view text) {
  constexpr std::string_view kMostNegative = "9223372036854775808";
  constexpr std::string_view kMostPositive = "18446744073709551615";
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() &&
           std::string_view("+-0123456789.eE").find(text[i]) != std::string_view::npos)
      ++i;
    const std::string_view token = text.substr(start, i - start);
    if (token.find_first_of(".eE") != std::string_view::npos) continue;
    const bool negative = token.starts_with('-');
    const std::string_view digits = negative ? token.substr(1) : token;
    const std::string_view limit = negative ? kMostNegative : kMostPositive;
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit))
      return token;
  }
  return std::nullopt;
}

// How a program of the unit's language takes an integer that a JSON number does not carry.
std::string big_integer_hint(Language language, std::string_view token) {
  const std::string_view hint = facts_of(language).big_integer_hint;
  if (hint.empty()) return "";
  return fmt::format(fmt::runtime(hint), token);
}

// Reads a line of the one shape most `--inputs` files hold, a plain call of scalar arguments,
// without building its value: {"fn": <name>, "args": [<scalar>, ...]} with white space between
// the tokens, strings of printable ASCII without escapes, and numbers as the JSON reader takes
// them. Appends to `text` the compact text of the value the reader makes of it (as `to_string`
// writes it) and returns the function's name; none for any other line, which is read whole.
class PlainCallLine {
 public:
  explicit PlainCallLine(std::string_view line) : line_(line) {}

  std::optional<std::string_view> read(std::string& text) {
    std::string_view name;
    if (!take('{') || !take_key("fn") || !plain_string(name) || name.empty() || !take(',') ||
        !take_key("args") || !take('['))
      return std::nullopt;
    text += R"({"fn":)";
    json::append_quoted(text, name);
    text += R"(,"args":[)";
    if (!take(']')) {
      for (bool first = true;; first = false) {
        if (!first) text += ',';
        if (!scalar(text)) return std::nullopt;
        if (take(']')) break;
        if (!take(',')) return std::nullopt;
      }
    }
    if (!take('}')) return std::nullopt;
    skip_space();
    if (at_ != line_.size()) return std::nullopt;
    text += "]}";
    return name;
  }

 private:
  void skip_space() {
    while (at_ < line_.size() &&
           (line_[at_] == ' ' || line_[at_] == '\t' || line_[at_] == '\r' || line_[at_] == '\n'))
      ++at_;
  }

  bool take(char c) {
    skip_space();
    if (at_ >= line_.size() || line_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool take_key(std::string_view key) {
    std::string_view got;
    return plain_string(got) && got == key && take(':');
  }

  // A string of printable ASCII without a quote or a backslash: what it holds is its text.
  bool plain_string(std::string_view& out) {
    if (!take('"')) return false;
    const std::size_t start = at_;
    while (at_ < line_.size() && line_[at_] != '"') {
      const auto c = static_cast<unsigned char>(line_[at_]);
      if (c < 0x20 || c >= 0x7f || c == '\\') return false;
      ++at_;
    }
    if (at_ >= line_.size()) return false;
    out = line_.substr(start, at_ - start);
    ++at_;
    return true;
  }

  bool scalar(std::string& text) {
    skip_space();
    if (at_ >= line_.size()) return false;
    const char c = line_[at_];
    if (c == '"') {
      std::string_view value;
      if (!plain_string(value)) return false;
      json::append_quoted(text, value);
      return true;
    }
    for (const std::string_view word : {"true", "false", "null"}) {
      if (line_.substr(at_, word.size()) == word) {
        at_ += word.size();
        text += word;
        return true;
      }
    }
    const std::size_t start = at_;
    while (at_ < line_.size() &&
           std::string_view("+-0123456789.eE").find(line_[at_]) != std::string_view::npos)
      ++at_;
    if (at_ == start) return false;
    // The reader's own number, written as it writes one.
    try {
      const json::Value number = json::parse(line_.substr(start, at_ - start));
      if (!number.is_number()) return false;
      json::append_json(text, number);
    } catch (const Error&) {
      return false;
    }
    return true;
  }

  std::string_view line_;
  std::size_t at_ = 0;
};

}  // namespace

std::string unit_module_path(const std::optional<std::filesystem::path>& module,
                             const std::filesystem::path& root, std::string_view file) {
  if (module) {
    return with_file_context(FileAction::Resolving, *module,
                             [&] { return paths::canonical_path(*module).string(); });
  }
  return (root / std::filesystem::path(std::string(file))).string();
}

std::vector<CaseInput> read_case_inputs(const std::filesystem::path& path,
                                        const std::optional<std::filesystem::path>& module,
                                        const model::Manifest& manifest) {
  return read_case_input_lines(path, module, manifest, false).inputs;
}

std::string driver_line_text(std::string_view line, const json::Object& object) {
  if (object.size() != 2 || object.find("fn") == nullptr || object.find("args") == nullptr)
    return {};
  if (line.find('\\') != std::string_view::npos) return {};
  std::string text;
  text.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') {
      // Nothing is escaped: the string ends at the next quote.
      const std::size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) return {};
      text.append(line.substr(i, close + 1 - i));
      i = close + 1;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == '-') {
      std::size_t end = i + 1;
      while (end < line.size() && line[end] >= '0' && line[end] <= '9')
        ++end;
      const bool integer =
          end == line.size() || (line[end] != '.' && line[end] != 'e' && line[end] != 'E');
      if (integer) {
        // The reader takes these as floats: zero, and magnitudes past 2^63.
        constexpr std::string_view kLeast = "9223372036854775808";
        const std::string_view digits = line.substr(i + 1, end - i - 1);
        if (digits.find_first_not_of('0') == std::string_view::npos) return {};
        if (digits.size() > kLeast.size() || (digits.size() == kLeast.size() && digits > kLeast))
          return {};
      }
    }
    text += c;
    ++i;
  }
  return text;
}

namespace {

// What the reading of one file of input lines holds fixed: whose lines they are and what is
// kept of them.
struct InputLineSource {
  const std::filesystem::path& path;
  std::string shown;
  const std::optional<std::filesystem::path>& module;
  const model::Manifest& manifest;
  bool keep_texts = false;
  bool as_list = false;
  // A list handed on as its pieces needs no values of its lines.
  bool pieces_handed = false;
  const CheckedLines& checked;
  const CheckedList& checked_list;
};

// A piece of whole lines of a window, read side by side with the others, and what it gave.
struct InputPiece {
  std::string_view text;
  std::size_t first_line = 0;
  std::vector<CaseInput> inputs;
  std::vector<std::string> texts;
  CaseList list = CaseList::of_texts();
};

// A file read a window of whole lines at a time, so that a long line is never held whole.
class InputWindows {
 public:
  InputWindows(paths::RegularFileReader& file, const std::filesystem::path& path)
      : file_(file), path_(path) {}

  /// The next window's whole lines, after the byte order mark that may open the file; at the
  /// end, the rest of the file as well, and `at_end` is set. The text lasts until the next call.
  std::string_view next(bool& at_end) {
    window_.erase(0, consumed_);
    while (true) {
      while (window_.size() < kInputWindowBytes && !at_end)
        at_end = read(kInputWindowBytes - window_.size()) == 0;
      std::string_view rest = window_;
      if (first_window_ && rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
      std::size_t whole = rest.size();
      if (!at_end) {
        const std::size_t newline = rest.rfind('\n');
        whole = newline == std::string_view::npos ? 0 : newline + 1;
        // A line longer than a window is read on until it ends.
        if (whole == 0) {
          window_.reserve(window_.size() * 2);
          at_end = read(window_.size()) == 0;
          if (!at_end) continue;
          rest = std::string_view(window_).substr(rest.data() - window_.data());
          whole = rest.size();
        }
      }
      first_window_ = false;
      const std::size_t skipped = rest.data() - window_.data();
      consumed_ = skipped + whole;
      return rest.substr(0, whole);
    }
  }

 private:
  std::size_t read(std::size_t count) {
    return with_file_context(FileAction::Reading, path_,
                             [&] { return file_.read_into(window_, count); });
  }

  paths::RegularFileReader& file_;
  const std::filesystem::path& path_;
  std::string window_;
  // The bytes of the window handed out by the last call, dropped by the next.
  std::size_t consumed_ = 0;
  bool first_window_ = true;
};

// The input lines of one file as they are read, a window of pieces at a time; the first faulty
// line is still the one reported.
class InputLineReader {
 public:
  InputLineReader(const InputLineSource& source, CaseInputLines& result)
      : source_(source), result_(result) {}

  /// Reads the whole lines `lines`, the first of them line `line_index` (from 0), in pieces side
  /// by side, and moves `line_index` past them.
  void read_window(std::string_view lines, std::size_t& line_index, const ParallelLimits& limits) {
    pieces_.clear();
    while (!lines.empty()) {
      std::size_t end = std::min(lines.size(), kInputPieceBytes);
      if (end < lines.size()) {
        const std::size_t newline = lines.find('\n', end);
        end = newline == std::string_view::npos ? lines.size() : newline + 1;
      }
      pieces_.push_back(InputPiece{lines.substr(0, end), line_index, {}});
      line_index += static_cast<std::size_t>(std::count(lines.begin(), lines.begin() + end, '\n'));
      lines.remove_prefix(end);
    }
    finished_.assign(pieces_.size(), 0);
    handed_ = 0;
    for_each_index(
        pieces_.size(), limits, [&](std::size_t i) { return pieces_[i].text.size(); },
        [&](std::size_t i) { read_piece(i); });
    if (!source_.as_list) {
      for (InputPiece& piece : pieces_) {
        std::move(piece.inputs.begin(), piece.inputs.end(), std::back_inserter(result_.inputs));
        std::move(piece.texts.begin(), piece.texts.end(), std::back_inserter(result_.texts));
      }
    }
    pieces_.clear();
  }

 private:
  // The module paths a piece met, without taking the shared map's lock again.
  using OwnModules = std::map<std::string, std::string, std::less<>>;

  void read_piece(std::size_t index) {
    InputPiece& piece = pieces_[index];
    OwnModules own_modules;
    std::string plain_text;
    std::string_view lines = piece.text;
    std::size_t line_index = piece.first_line;
    while (true) {
      const std::size_t end = lines.find('\n');
      const std::string_view line = lines.substr(0, end);
      if (source_.as_list && !source_.checked &&
          read_plain_call(piece, line, plain_text, own_modules)) {
        // Read without its value.
      } else if (!trim_ascii(line).empty()) {
        read_whole_line(piece, line, line_index, own_modules);
      }
      if (end == std::string_view::npos || end + 1 == lines.size()) break;
      lines.remove_prefix(end + 1);
      ++line_index;
    }
    if (source_.checked || source_.as_list) hand_on(index);
  }

  // A plain call of an export, which passes every check, goes to the list as its text; false
  // for any other line, which is read whole (and reported, if it fails).
  bool read_plain_call(InputPiece& piece, std::string_view line, std::string& plain_text,
                       OwnModules& own_modules) {
    plain_text.clear();
    const std::optional<std::string_view> fn = PlainCallLine(line).read(plain_text);
    if (!fn || integer_beyond_64_bits(line)) return false;
    const std::vector<model::ExportedFn>& exports = source_.manifest.exports;
    const auto export_fn = std::find_if(exports.begin(), exports.end(),
                                        [&](const model::ExportedFn& f) { return f.name == *fn; });
    if (export_fn == exports.end()) return false;
    piece.list.add_text(plain_text, module_of(export_fn->file, own_modules));
    return true;
  }

  // Parses and checks one line that is not blank, and keeps what it gives in `piece`; throws
  // Error with the line's location for a line that fails.
  void read_whole_line(InputPiece& piece, std::string_view line, std::size_t line_index,
                       OwnModules& own_modules) {
    const model::Manifest& manifest = source_.manifest;
    json::Value value;
    try {
      value = json::parse(line);
    } catch (Error& error) {
      throw input_line_parse_context(error, source_.path, line_index);
    }
    json::Object object;
    if (value.is_object()) object = std::move(value.as_object());
    // Taken before the checks, which may drop a member the line has.
    std::string text = source_.keep_texts ? driver_line_text(line, object) : std::string();
    // The location is written out only for a line that fails: most lines pass.
    const auto location = [&] { return fmt::format("{}:{}", source_.shown, line_index + 1); };
    if (const auto big = integer_beyond_64_bits(line)) {
      bail(
          "{}: the integer {} does not fit in 64 bits, and reading it as a number would "
          "change its value{}",
          location(), *big, big_integer_hint(manifest.language, *big));
    }
    std::string_view file;
    try {
      file = check_case_input(object, manifest, {});
    } catch (const Error&) {
      // Checked again to fail with the line's location: a failing check changes nothing.
      check_case_input(object, manifest, location());
      throw;
    }
    const std::string& file_module = module_of(file, own_modules);
    if (source_.as_list) piece.list.add(object, file_module);
    // A list of texts takes the value only to hand it on.
    if (!source_.as_list || source_.checked) {
      object.reserve(object.size() + 1);
      object.insert_or_assign("module", file_module);
      piece.inputs.push_back(std::move(object));
    }
    if (source_.keep_texts) piece.texts.push_back(std::move(text));
  }

  // A piece goes on once every piece before it did. A list of texts takes each piece as soon as
  // it is handed on, freeing it: it never holds the texts twice.
  void hand_on(std::size_t index) {
    const std::lock_guard lock(handing_);
    finished_[index] = 1;
    for (; handed_ < pieces_.size() && finished_[handed_]; ++handed_) {
      InputPiece& done = pieces_[handed_];
      if (source_.checked && !done.inputs.empty()) source_.checked(done.inputs, done.texts);
      if (source_.pieces_handed && !done.list.empty()) source_.checked_list(done.list);
      // A piece kept as texts holds its values only to hand them on.
      if (source_.as_list) {
        done.inputs = {};
        result_.list.append(std::move(done.list));
      }
    }
  }

  const std::string& module_of(std::string_view file, OwnModules& own_modules) {
    auto known = own_modules.find(file);
    if (known == own_modules.end()) known = own_modules.emplace(file, module_path_of(file)).first;
    return known->second;
  }

  // The module path of each source file, worked out once: the lines mostly name the same few.
  std::string module_path_of(std::string_view file) {
    const std::lock_guard lock(modules_lock_);
    auto known = modules_.find(file);
    if (known == modules_.end())
      known = modules_.emplace(file, unit_module_path(source_.module, source_.manifest.root, file))
                  .first;
    return known->second;
  }

  const InputLineSource& source_;
  CaseInputLines& result_;
  std::vector<InputPiece> pieces_;
  // The pieces read so far, and the first one not yet handed on.
  std::mutex handing_;
  std::vector<char> finished_;
  std::size_t handed_ = 0;
  std::mutex modules_lock_;
  std::map<std::string, std::string, std::less<>> modules_;
};

}  // namespace

CaseInputLines read_case_input_lines(const std::filesystem::path& path,
                                     const std::optional<std::filesystem::path>& module,
                                     const model::Manifest& manifest, bool keep_texts,
                                     const CheckedLines& given_checked, bool as_list,
                                     const CheckedList& checked_list,
                                     const std::filesystem::path& spill_crate_dir) {
  if (as_list) keep_texts = false;
  const bool pieces_handed = as_list && checked_list;
  const CheckedLines& checked = pieces_handed ? CheckedLines() : given_checked;
  paths::RegularFileReader file = with_file_context(FileAction::Reading, path, [&] {
    return paths::RegularFileReader(path, paths::FinalLink::Follow);
  });
  const InputLineSource source{.path = path,
                               .shown = display_path(path),
                               .module = module,
                               .manifest = manifest,
                               .keep_texts = keep_texts,
                               .as_list = as_list,
                               .pieces_handed = pieces_handed,
                               .checked = checked,
                               .checked_list = checked_list};
  CaseInputLines result;
  if (as_list) {
    result.list = CaseList::of_texts();
    if (!spill_crate_dir.empty()) result.list.spill_into(spill_crate_dir);
    // Room for the texts, which are no longer than the file, and for as many inputs as lines of
    // 16 bytes: only what is used is ever touched.
    result.list.reserve(file.size(), file.size() / 16);
  }
  InputLineReader reader(source, result);
  InputWindows windows(file, path);
  const ParallelLimits limits{.threads = std::min(machine_threads(), kInputThreads),
                              .byte_budget = UINT64_MAX};
  std::size_t line_index = 0;
  for (bool at_end = false; !at_end;)
    reader.read_window(windows.next(at_end), line_index, limits);
  return result;
}

std::string_view check_case_input(json::Object& line, const model::Manifest& manifest,
                                  std::string_view location) {
  return is_string(line.find("class")) ? check_class_scenario(line, manifest, location)
                                       : check_plain_call(line, manifest, location);
}

std::string not_an_export_message(const model::Manifest& manifest, std::string_view name) {
  for (const model::JsOnly& stays : manifest.js_only) {
    if (stays.name != name) continue;
    const std::string reason = stays.reason.empty() ? "" : fmt::format(" ({})", stays.reason);
    return fmt::format("`{}` stays in the original{}, so it is not recorded", name, reason);
  }
  std::vector<std::string> parts;
  if (!manifest.exports.empty()) {
    std::vector<std::string> names;
    for (const model::ExportedFn& fn : manifest.exports)
      names.push_back(fn.name);
    parts.push_back(fmt::format("exports: {}", sorted_unique(std::move(names))));
  }
  if (!manifest.classes.empty()) {
    std::vector<std::string> names;
    for (const model::ExportedClass& cls : manifest.classes)
      names.push_back(cls.name);
    parts.push_back(fmt::format(
        R"(classes: {}; a class goes in as {{"class": name, "ctor": [..], "calls": [..]}})",
        fmt::join(names, ", ")));
  }
  if (parts.empty())
    return fmt::format("`{}` is not an export of this unit, which has no exports or ported classes",
                       name);
  return fmt::format("`{}` is not an export of this unit ({})", name, fmt::join(parts, "; "));
}

std::string not_a_class_message(std::span<const model::ExportedClass> classes,
                                std::string_view name) {
  if (classes.empty())
    return fmt::format("`{}` is not a ported class of this unit, which has no ported classes",
                       name);
  std::vector<std::string> names;
  for (const model::ExportedClass& cls : classes)
    names.push_back(cls.name);
  return fmt::format("`{}` is not a ported class of this unit (classes: {})", name,
                     sorted_unique(std::move(names)));
}

Error& input_line_parse_context(Error& error, const std::filesystem::path& path,
                                std::size_t line_index) {
  const std::string location = fmt::format("{}:{}", display_path(path), line_index + 1);
  return error.add_context(fmt::format(fmt::runtime(kCodecNote), location));
}

Error& generator_line_parse_context(Error& error, std::string_view command, std::uint64_t seed,
                                    std::size_t line_index) {
  const std::string location =
      fmt::format("line {} of the generator `{}` (seed {})", line_index + 1, command, seed);
  return error.add_context(fmt::format(fmt::runtime(kCodecNote), location));
}

Error& generator_output_not_utf8(Error& error, std::string_view command) {
  return error.add_context(
      fmt::format("the generator `{}` printed text that is not UTF-8", command));
}

}  // namespace zelvane::harness
