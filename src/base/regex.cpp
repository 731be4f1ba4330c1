#include "base/regex.h"

#include <pcre2.h>

#include <cstdint>
#include <new>

#include "base/error.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"

namespace zelvane {
namespace {

// Bounds on one match. The match limit counts backtracking steps (a few milliseconds' worth with
// the JIT); the depth and heap limits bound the interpreter's memory and the stack size the
// JIT's, which is enough for a repeated group over a line of some hundred thousand characters.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 100'000;
constexpr uint32_t kHeapLimitKib = 128 * 1024;
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 32 * 1024 * 1024;

constexpr size_t kAbsent = SIZE_MAX;
static_assert(PCRE2_UNSET == kAbsent);

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct CompileContextFree {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct JitStackFree {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return fmt::format("error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
}

RegexMatch match_at(std::string_view text, size_t start, size_t end) {
  return RegexMatch{start, end, text.substr(start, end - start)};
}

bool is_limit_error(int code) {
  return code == PCRE2_ERROR_MATCHLIMIT || code == PCRE2_ERROR_DEPTHLIMIT ||
         code == PCRE2_ERROR_HEAPLIMIT || code == PCRE2_ERROR_JIT_STACKLIMIT;
}

// What each thread needs to match: the limits, its own JIT stack and a match-data block that
// grows to the largest group count met. Patterns are shared; these never are.
struct ThreadState {
  std::unique_ptr<pcre2_match_context, MatchContextFree> context;
  std::unique_ptr<pcre2_jit_stack, JitStackFree> jit_stack;
  std::unique_ptr<pcre2_match_data, MatchDataFree> data;
  uint32_t pairs = 0;
  uint64_t limit_hits = 0;

  ThreadState() : context(pcre2_match_context_create(nullptr)) {
    if (!context) throw std::bad_alloc();
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_depth_limit(context.get(), kDepthLimit);
    pcre2_set_heap_limit(context.get(), kHeapLimitKib);
    // Without a stack of its own the JIT uses 32 KiB of the machine stack.
    jit_stack.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
    if (jit_stack) pcre2_jit_stack_assign(context.get(), nullptr, jit_stack.get());
  }

  pcre2_match_data* data_for(uint32_t wanted) {
    if (wanted > pairs) {
      data.reset(pcre2_match_data_create(wanted, nullptr));
      if (!data) throw std::bad_alloc();
      pairs = wanted;
    }
    return data.get();
  }
};

ThreadState& thread_state() {
  thread_local ThreadState state;
  return state;
}

// A `$` reference in a replacement text: the group's number or name and how many bytes the
// reference takes, `$` included.
struct GroupRef {
  std::string_view name;
  size_t length = 0;
};

bool is_group_name_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Reads the reference at the start of `text`, which begins with `$`: `${...}` up to the first
// `}`, or the longest run of ASCII letters, digits and `_`. Nothing when there is none.
std::optional<GroupRef> read_group_ref(std::string_view text) {
  if (text.size() <= 1) return std::nullopt;
  if (text[1] == '{') {
    const size_t close = text.find('}', 2);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view name = text.substr(2, close - 2);
    if (!is_valid_utf8(name)) return std::nullopt;
    return GroupRef{name, close + 1};
  }
  size_t end = 1;
  while (end < text.size() && is_group_name_byte(text[end]))
    ++end;
  if (end == 1) return std::nullopt;
  return GroupRef{text.substr(1, end - 1), end};
}

// Appends `replacement` to `out` with its group references filled in from `groups`.
void expand(const Captures& groups, std::string_view replacement, std::string& out) {
  while (!replacement.empty()) {
    const size_t dollar = replacement.find('$');
    if (dollar == std::string_view::npos) break;
    out.append(replacement.substr(0, dollar));
    replacement.remove_prefix(dollar);
    if (replacement.size() > 1 && replacement[1] == '$') {
      out.push_back('$');
      replacement.remove_prefix(2);
      continue;
    }
    const std::optional<GroupRef> ref = read_group_ref(replacement);
    if (!ref) {
      out.push_back('$');
      replacement.remove_prefix(1);
      continue;
    }
    replacement.remove_prefix(ref->length);
    if (const std::optional<size_t> index = try_parse_usize(ref->name)) {
      out.append(groups.text(*index));
    } else {
      out.append(groups.text(ref->name));
    }
  }
  out.append(replacement);
}

}  // namespace

struct CompiledPattern {
  std::string pattern;
  std::unique_ptr<pcre2_code, CodeFree> code;
  uint32_t groups = 1;
  std::vector<std::string> names;  // by group number
};

std::optional<RegexMatch> Captures::get(size_t index) const {
  if (index >= size() || offsets_[2 * index] == kAbsent) return std::nullopt;
  return match_at(haystack_, offsets_[2 * index], offsets_[2 * index + 1]);
}

std::optional<RegexMatch> Captures::name(std::string_view name) const {
  const std::vector<std::string>& names = pattern_->names;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty() && names[i] == name) return get(i);
  }
  return std::nullopt;
}

std::string_view Captures::text(size_t index) const {
  const std::optional<RegexMatch> m = get(index);
  return m ? m->text : std::string_view();
}

std::string_view Captures::text(std::string_view name) const {
  const std::optional<RegexMatch> m = this->name(name);
  return m ? m->text : std::string_view();
}

Regex::Regex(std::string_view pattern) {
  auto compiled = std::make_shared<CompiledPattern>();
  compiled->pattern = std::string(pattern);

  std::unique_ptr<pcre2_compile_context, CompileContextFree> context(
      pcre2_compile_context_create(nullptr));
  if (!context) throw std::bad_alloc();
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);

  // UCP gives \w, \d, \s and \b their Unicode meanings; MATCH_INVALID_UTF lets a text with
  // ill-formed bytes be searched (those bytes never match) instead of failing the match.
  const uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF |
                           PCRE2_NEVER_BACKSLASH_C;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  compiled->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     options, &error_code, &error_offset, context.get()));
  if (!compiled->code) {
    bail("invalid regular expression {}: {} at offset {}", debug_quote(pattern),
         pcre2_message(error_code), error_offset);
  }
  // Where the JIT is missing or refuses the pattern, the interpreter matches it just the same.
  pcre2_jit_compile(compiled->code.get(), PCRE2_JIT_COMPLETE);

  pcre2_code* code = compiled->code.get();
  uint32_t capture_count = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
  compiled->groups = capture_count + 1;
  compiled->names.resize(compiled->groups);
  uint32_t name_count = 0;
  uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t i = 0; i < name_count; ++i) {
    // Each entry: the group number in two bytes, most significant first, then the name.
    const PCRE2_SPTR entry = table + i * entry_size;
    const uint32_t group = static_cast<uint32_t>(entry[0]) << 8 | entry[1];
    if (group < compiled->groups) compiled->names[group] = reinterpret_cast<const char*>(entry + 2);
  }
  pattern_ = std::move(compiled);
}

const std::string& Regex::pattern() const {
  return pattern_->pattern;
}

size_t Regex::captures_len() const {
  return pattern_->groups;
}

const std::vector<std::string>& Regex::capture_names() const {
  return pattern_->names;
}

uint64_t Regex::limit_hits() {
  return thread_state().limit_hits;
}

bool Regex::run(std::string_view text, size_t start, std::vector<size_t>& offsets) const {
  if (start > text.size()) return false;
  ThreadState& state = thread_state();
  const uint32_t groups = pattern_->groups;
  pcre2_match_data* data = state.data_for(groups);
  // PCRE2 wants a subject pointer even for an empty text.
  const char* subject = text.data() != nullptr ? text.data() : "";
  const int rc = pcre2_match(pattern_->code.get(), reinterpret_cast<PCRE2_SPTR>(subject),
                             text.size(), start, 0, data, state.context.get());
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (is_limit_error(rc)) {
    ++state.limit_hits;
    return false;
  }
  if (rc < 0) {
    bail("matching regular expression {}: {}", debug_quote(pattern_->pattern), pcre2_message(rc));
  }
  // A result of 0 would mean too few pairs, which `data_for` rules out; groups past the
  // highest one that was set are absent.
  const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data);
  const size_t set = 2 * static_cast<size_t>(rc);
  offsets.assign(vector, vector + set);
  offsets.resize(2 * static_cast<size_t>(groups), kAbsent);
  return true;
}

template <typename OnMatch>
void Regex::for_each_match(std::string_view text, OnMatch&& on_match) const {
  std::vector<size_t> offsets;
  size_t start = 0;
  std::optional<size_t> last_end;
  while (run(text, start, offsets)) {
    if (offsets[0] == offsets[1] && last_end == offsets[1]) {
      // An empty match right where the previous match ended: look again one character on.
      if (start >= text.size()) return;
      start += decode_utf8(text, start).length;
      if (!run(text, start, offsets)) return;
    }
    start = offsets[1];
    last_end = offsets[1];
    on_match(offsets);
  }
}

Captures Regex::make_captures(std::string_view text, std::vector<size_t> offsets) const {
  Captures groups;
  groups.haystack_ = text;
  groups.offsets_ = std::move(offsets);
  groups.pattern_ = pattern_;
  return groups;
}

bool Regex::is_match(std::string_view text) const {
  std::vector<size_t> offsets;
  return run(text, 0, offsets);
}

std::optional<RegexMatch> Regex::find(std::string_view text, size_t start) const {
  std::vector<size_t> offsets;
  if (!run(text, start, offsets)) return std::nullopt;
  return match_at(text, offsets[0], offsets[1]);
}

std::optional<Captures> Regex::captures(std::string_view text, size_t start) const {
  std::vector<size_t> offsets;
  if (!run(text, start, offsets)) return std::nullopt;
  return make_captures(text, std::move(offsets));
}

std::vector<RegexMatch> Regex::find_all(std::string_view text) const {
  std::vector<RegexMatch> matches;
  for_each_match(text, [&](const std::vector<size_t>& offsets) {
    matches.push_back(match_at(text, offsets[0], offsets[1]));
  });
  return matches;
}

std::vector<Captures> Regex::captures_all(std::string_view text) const {
  std::vector<Captures> all;
  for_each_match(text, [&](const std::vector<size_t>& offsets) {
    all.push_back(make_captures(text, offsets));
  });
  return all;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  const bool literal = replacement.find('$') == std::string_view::npos;
  std::string out;
  size_t copied = 0;
  for_each_match(text, [&](const std::vector<size_t>& offsets) {
    out.append(text.substr(copied, offsets[0] - copied));
    if (literal) {
      out.append(replacement);
    } else {
      expand(make_captures(text, offsets), replacement, out);
    }
    copied = offsets[1];
  });
  out.append(text.substr(copied));
  return out;
}

std::vector<std::string_view> Regex::split(std::string_view text) const {
  std::vector<std::string_view> pieces;
  size_t piece_start = 0;
  for_each_match(text, [&](const std::vector<size_t>& offsets) {
    pieces.push_back(text.substr(piece_start, offsets[0] - piece_start));
    piece_start = offsets[1];
  });
  pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::string Regex::escape(std::string_view text) {
  constexpr std::string_view kMeta = "\\.+*?()|[]{}^$#&-~";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (kMeta.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace zelvane
