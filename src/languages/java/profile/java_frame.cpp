/*
 * Turns a recorder frame into a repository method and finds the line where the source declares it.
 * `map_java_frame` checks the JSON and looks the class up; `place_java_frame` takes its result
 * with a line table, whose line bounds the search through the source. That search is textual: what
 * stands before a name decides whether the line declares it. Source texts stay in a cache the
 * caller owns, so a file is read once per cache.
 */
#include "languages/java/profile/java_frame.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "base/utf8.h"
#include "paths/guarded_read.h"

namespace zelvane::profile {
namespace {

const std::string* string_member(const json::Value& value, std::string_view key) {
  const json::Value* member = value.find(key);
  return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

uint32_t frame_line(const json::Value& frame) {
  const json::Value* line = frame.find("lineNumber");
  if (line == nullptr || !line->is_u64()) return 0;
  const uint64_t value = line->as_u64();
  return value <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(value) : 0;
}

// The last character of a non-empty UTF-8 text.
char32_t last_char(std::string_view text) {
  // Steps back over UTF-8 continuation bytes to the lead byte: for "Maß" it skips 0x9F and decodes
  // from 0xC3.
  size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  return decode_utf8(text, start).code_point;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Tells a declaration from a call. A declaration has a type before the name, so the trimmed text
// there must end like one; a bare `parse(x)` has nothing before it, and in `foo(run(a))` the text
// ends in `(`. The check for empty text must come first, since `last_char` needs at least one
// character.
bool declares_at(std::string_view line, size_t at) {
  const std::string_view before = trim_end(line.substr(0, at));
  if (before.empty()) return false;
  const char32_t end = last_char(before);
  if (!(is_alphanumeric(end) || end == '>' || end == ']' || end == '_')) return false;
  // `return parse(z)` ends in a letter and so passes the test above; it is turned down here.
  if (before.find('=') != std::string_view::npos ||
      before.find("return") != std::string_view::npos ||
      before.find("new ") != std::string_view::npos || before.ends_with('.'))
    return false;
  if (trim_end(line).ends_with(';')) return false;
  // The needle `run(` also matches inside `xrun(`, where the character before it is no white
  // space.
  return at > 0 && is_ascii_space(line[at - 1]);
}

const std::string& source_text(const std::string& path, const std::filesystem::path& root,
                               JavaSourceCache& cache) {
  auto found = cache.find(path);
  if (found == cache.end()) {
    paths::RepoTextRead read = paths::read_repo_text_file(root, path);
    found = cache
                .emplace(path, read.kind == paths::RepoTextRead::Kind::Text ? std::move(read.text)
                                                                            : std::string())
                .first;
  }
  // The reference stays valid when later files are added, because an unordered_map does not move
  // its elements when it grows.
  return found->second;
}

}  // namespace

std::optional<JavaFrame> map_java_frame(const json::Value& frame, const JavaClassTable& classes) {
  const json::Value* method = frame.find("method");
  if (method == nullptr) return std::nullopt;
  const std::string* method_name = string_member(*method, "name");
  const json::Value* type = method->find("type");
  const std::string* class_name = type != nullptr ? string_member(*type, "name") : nullptr;
  if (method_name == nullptr || class_name == nullptr) return std::nullopt;
  // Without a `$`, `find` gives npos and the whole name is kept; `com/acme/Parser$Token` is cut to
  // `com/acme/Parser`.
  const std::string_view outer = std::string_view(*class_name).substr(0, class_name->find('$'));
  const auto found = classes.find(std::string(outer));
  if (found == classes.end()) return std::nullopt;
  return JavaFrame{found->second, *method_name, frame_line(frame)};
}

SampleFrame place_java_frame(const std::optional<JavaFrame>& frame,
                             const std::filesystem::path& root, JavaSourceCache& cache,
                             const JavaLineTable& lines) {
  if (!frame) return std::nullopt;
  if (frame->method.starts_with("lambda$"))
    return FunctionKey{frame->path, "(anonymous) " + frame->method, 0};
  const auto known = lines.find({frame->path, frame->method});
  const uint32_t limit = known != lines.end() ? known->second : 0;
  const std::optional<uint32_t> declared =
      java_declaration_line(source_text(frame->path, root, cache), frame->method, limit);
  // A constructor, which the JVM names `<init>`, has no such text in the source and so keeps the
  // line table's line.
  return FunctionKey{frame->path, frame->method, declared.value_or(limit)};
}

std::optional<uint32_t> java_declaration_line(std::string_view text, std::string_view name,
                                              uint32_t limit) {
  const std::string needle = std::string(name) + "(";
  const uint32_t last_line = std::max<uint32_t>(limit, 1);
  std::optional<uint32_t> found;
  size_t start = 0;
  // A later match overwrites an earlier one, so the last wins. On a final line without a newline,
  // `start` ends up past the text and stops the loop.
  for (uint32_t number = 1; number <= last_line && start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const size_t at = line.find(needle);
    if (at != std::string_view::npos && declares_at(line, at)) found = number;
    start = end + 1;
  }
  return found;
}

}  // namespace zelvane::profile
