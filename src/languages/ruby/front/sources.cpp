// The packages and source files of a Ruby project: one package per folder with a Gemfile or
// gemspec, its runtime and development gems read line by line, and the Ruby files.
#include <algorithm>

#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "front_end/common/source_paths.h"
#include "languages/ruby/front/front_end.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::front_end {
namespace {

using model::ProjectSources;
using model::SourcePackage;

// Matches the ways a `gem` call names its group: `group: :test`, `groups: [...]` or `:group =>
// :test`. The character after the colon must not be another colon, so a constant path such as
// `group::Name` does not count. Callers blank out strings first, so quoted text cannot match.
const Regex& gem_group_option_pattern() {
  static const Regex pattern(R"((?:^|[,\s(])(?:groups?:(?:[^:]|$)|:groups?\s*=>))");
  return pattern;
}

// Capture 1 is `runtime_`, `development_` or nothing, and capture 2 is the gem name.
// `s.add_development_dependency "rspec"` gives `development_` and `rspec`.
const Regex& gemspec_dependency_pattern() {
  static const Regex pattern(
      R"(\badd_(runtime_|development_)?dependency\s*\(?\s*['"]([^'"]+)['"])");
  return pattern;
}

bool is_quote(char c) {
  return c == '\'' || c == '"';
}

// The offset just after the string that opens at `at`; the end of `text` when it is unclosed.
std::size_t skip_string(std::string_view text, std::size_t at) {
  // `at` must be the offset of a quote, since the character there is taken as the one that closes
  // the string.
  char quote = text[at];
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // A backslash also skips the character after it, so an escaped quote does not close the
      // string.
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    }
  }
  return text.size();
}

bool is_word_char(char32_t c) {
  return c == U'_' || is_alphanumeric(c);
}

bool word_char_before(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  std::size_t start = at - 1;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so that a multi-byte
  // letter before `at` is decoded whole.
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  return is_word_char(decode_utf8(text, start).code_point);
}

bool word_char_at(std::string_view text, std::size_t at) {
  return at < text.size() && is_word_char(decode_utf8(text, at).code_point);
}

// Whether `word` stands on its own in `text`, outside strings and before any comment.
bool holds_word(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i < text.size();) {
    if (is_quote(text[i])) {
      i = skip_string(text, i);
    } else if (text[i] == '#') {
      return false;
    } else if (text.substr(i).starts_with(word) && !word_char_before(text, i) &&
               !word_char_at(text, i + word.size())) {
      return true;
    } else {
      ++i;
    }
  }
  return false;
}

// The text with each string reduced to two blanks, cut at the first comment.
std::string without_strings(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (is_quote(text[i])) {
      // The blanks keep the text on either side of a string from running together into one word.
      out += "  ";
      i = skip_string(text, i);
    } else if (text[i] == '#') {
      break;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The change in open blocks a line's keywords make: `if`, `unless`, `case`, `begin`, `while`
// and `until` opening a statement, `do` outside a loop header, and `end`.
int keyword_count(std::string_view code) {
  // Strings become a blank, and `(` and `;` become a separate word `;`, which marks the start of a
  // new statement for the loop below. Comments are not handled here, so the caller passes code
  // already cut at its comment.
  std::string rewritten;
  for (std::size_t i = 0; i < code.size();) {
    if (is_quote(code[i])) {
      rewritten += ' ';
      i = skip_string(code, i);
    } else if (code[i] == '(' || code[i] == ';') {
      rewritten += " ; ";
      ++i;
    } else {
      rewritten += code[i++];
    }
  }
  std::vector<std::string_view> words;
  std::size_t start = std::string::npos;
  for (Utf8Char c : Utf8Chars(rewritten)) {
    char32_t cp = c.code_point;
    // `!` and `?` belong to a word, so a method such as `end?` is not taken for `end`.
    bool in_word = is_alphanumeric(cp) || cp == U'_' || cp == U'!' || cp == U'?' || cp == U';';
    if (in_word && start == std::string::npos) start = c.offset;
    if (!in_word && start != std::string::npos) {
      words.push_back(std::string_view(rewritten).substr(start, c.offset - start));
      start = std::string::npos;
    }
  }
  if (start != std::string::npos) words.push_back(std::string_view(rewritten).substr(start));
  int count = 0;
  // Only a keyword that starts a statement opens a block. In `gem "x" if flag` the `if` is a
  // modifier and leaves the count at 0, while `if a then b end` counts +1 and -1, also 0.
  bool statement_start = true;
  // Set from a `while` or `until` up to its `do` or a `;`. The `do` in `while ready do` belongs to
  // the loop already counted, so that line gives 1 and not 2.
  bool loop = false;
  for (std::string_view word : words) {
    if (word == ";") {
      loop = false;
    } else if (statement_start &&
               (word == "if" || word == "unless" || word == "case" || word == "begin")) {
      ++count;
    } else if (statement_start && (word == "while" || word == "until")) {
      ++count;
      loop = true;
    } else if (word == "do") {
      if (!loop) ++count;
      loop = false;
    } else if (word == "end") {
      --count;
    }
    statement_start =
        word == ";" || word == "do" || word == "then" || word == "else" || word == "begin";
  }
  return count;
}

// A line that begins with a block keyword opens a block only when its keywords do not balance, so
// a one-line `if a then b end` opens nothing. Other lines are judged by a trailing ` do` or by `
// do |`. The bare `begin` needs its own test because the prefixes include a trailing space.
bool opens_block(std::string_view code) {
  for (std::string_view keyword : {"if ", "unless ", "while ", "until ", "case ", "begin "}) {
    if (code.starts_with(keyword)) return keyword_count(code) > 0;
  }
  if (code == "begin") return keyword_count(code) > 0;
  return code.ends_with(" do") || code.find(" do |") != std::string_view::npos;
}

bool any_set(const std::vector<bool>& flags) {
  return std::find(flags.begin(), flags.end(), true) != flags.end();
}

// Gives the `lib` folder under `dir` if it exists, else `dir` itself. An empty `dir` is the
// project root. The error code makes a failed lookup count as no folder instead of throwing.
std::string lib_folder(const std::filesystem::path& root, const std::string& dir) {
  std::string lib = dir.empty() ? "lib" : dir + "/lib";
  std::error_code ec;
  return std::filesystem::is_directory(root / lib, ec) ? lib : dir;
}

bool is_test_file(std::string_view path, std::string_view name) {
  if (name.size() > 7 && (name.ends_with("_test.rb") || name.ends_with("_spec.rb"))) return true;
  if (name.size() >= 5 && name.starts_with("test_")) return true;
  // Compares whole path parts, so `spec/support/a.rb` is a test file and `latest/a.rb` is not.
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "test" || part == "spec" || part == "features") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// A Gemfile and a gemspec in the same folder end up in one package, whichever is met first. A
// manifest that cannot be read counts as empty text, so its package is still made, without gems.
void add_manifest(const std::filesystem::path& root, const std::string& path, std::string_view name,
                  ProjectSources& sources) {
  GemLists gems = read_gem_manifest(read_project_text(root, path).value_or(""));
  std::string dir(folder_of(path));
  bool gemspec = name != "Gemfile";
  std::string_view stem = name;
  while (gemspec && stem.ends_with(".gemspec"))
    stem.remove_suffix(8);
  auto existing = std::find_if(sources.packages.begin(), sources.packages.end(),
                               [&](const SourcePackage& p) { return p.dir == dir; });
  if (existing != sources.packages.end()) {
    existing->dependencies.insert(existing->dependencies.end(), gems.runtime.begin(),
                                  gems.runtime.end());
    existing->dev_dependencies.insert(existing->dev_dependencies.end(), gems.development.begin(),
                                      gems.development.end());
    // The gemspec's name wins in either order: it replaces the name a Gemfile gave, and a Gemfile
    // met later leaves it alone.
    if (gemspec) existing->name = std::string(stem);
    return;
  }
  std::string package_name = gemspec        ? std::string(stem)
                             : !dir.empty() ? dir
                                            : project_package_name(root);
  sources.packages.push_back(SourcePackage{.name = std::move(package_name),
                                           .dir = dir,
                                           .src_dir = lib_folder(root, dir),
                                           .dependencies = std::move(gems.runtime),
                                           .dev_dependencies = std::move(gems.development)});
}

}  // namespace

// Adds the gems that `gem` calls in `piece` name to one of the two lists. The list is chosen once
// for the whole piece: an enclosing group or a group option makes it development, whatever the
// group is called.
void gem_names_in_line(std::string_view piece, bool in_group, GemLists& gems) {
  bool development = in_group || gem_group_option_pattern().is_match(without_strings(piece));
  std::vector<std::string>& list = development ? gems.development : gems.runtime;
  for (std::size_t i = 0; i < piece.size();) {
    if (is_quote(piece[i])) {
      i = skip_string(piece, i);
      continue;
    }
    if (piece[i] == '#') return;
    // `gem` must be a whole word with something after it, so `gemspec` and `rubygem` are passed
    // over.
    if (!piece.substr(i).starts_with("gem") || word_char_before(piece, i) ||
        i + 3 >= piece.size() || word_char_at(piece, i + 3)) {
      ++i;
      continue;
    }
    i += 3;
    std::size_t k = i;
    while (k < piece.size() && is_space(piece[k]))
      ++k;
    if (k < piece.size() && piece[k] == '(') {
      ++k;
      while (k < piece.size() && is_space(piece[k]))
        ++k;
    }
    // Without a quoted name, as in `gem name`, the scan resumes right after the word `gem`.
    if (k >= piece.size() || !is_quote(piece[k])) continue;
    char quote = piece[k];
    std::string name;
    for (++k; k < piece.size() && piece[k] != quote; ++k) {
      if (piece[k] == '\\' && k + 1 < piece.size()) ++k;
      name += piece[k];
    }
    // Continues after the closing quote. In `gem "rails", "~> 7.0"` this adds `rails`, and the
    // version is then skipped as an ordinary string. An unclosed name puts `i` past the end, which
    // stops the loop.
    i = k + 1;
    if (!name.empty()) list.push_back(std::move(name));
  }
}

GemLists read_gem_manifest(std::string_view text) {
  GemLists gems;
  // One entry per open `do`/`end` block here and per open brace below, each telling whether a
  // group opened it. A gem is a development gem while any entry in either stack is true, so blocks
  // nested in a group count too.
  std::vector<bool> blocks;
  std::vector<bool> braces;
  for (std::string_view raw : text_lines(text)) {
    std::string_view line = trim(raw);
    if (line.empty() || line.starts_with('#')) continue;
    // Collects only braces outside strings and before the comment, so an interpolation such as
    // `"#{x}"` does not disturb the stack.
    std::vector<std::size_t> brace_offsets;
    std::size_t comment = line.size();
    for (std::size_t i = 0; i < line.size();) {
      char c = line[i];
      if (is_quote(c)) {
        i = skip_string(line, i);
        continue;
      }
      if (c == '#') {
        comment = i;
        break;
      }
      if (c == '{' || c == '}') brace_offsets.push_back(i);
      ++i;
    }
    std::string_view code = trim_end(line.substr(0, comment));
    bool opens = opens_block(code);
    bool group_line = line.size() > 5 && (line.starts_with("group ") || line.starts_with("group("));
    // The closing `end` is popped before the line's gems are read, and a block the line opens is
    // pushed before them.
    if ((line == "end" || line.starts_with("end ")) && !blocks.empty()) blocks.pop_back();
    if (opens) blocks.push_back(group_line);
    std::size_t start = 0;
    // The line is read in pieces between braces. For `group(:test) { gem "rspec" }` the first
    // piece holds `group`, so true is pushed, ` gem "rspec" ` is read as development, and `}` pops
    // the entry.
    for (std::size_t offset : brace_offsets) {
      std::string_view piece = line.substr(start, offset - start);
      gem_names_in_line(piece, any_set(blocks) || any_set(braces), gems);
      if (line[offset] == '{') {
        // When the line also opens a `do` block, its group is tracked in `blocks`, and the brace
        // is just a hash argument.
        braces.push_back(!opens && !piece.empty() && holds_word(piece, "group"));
      } else if (!braces.empty()) {
        braces.pop_back();
      }
      start = offset + 1;
    }
    gem_names_in_line(line.substr(start), any_set(blocks) || any_set(braces), gems);
    // Gemspec calls go by their own prefix and ignore the group stacks: only
    // `add_development_dependency` counts as development.
    if (auto match = gemspec_dependency_pattern().captures(line)) {
      std::string name(match->text(2));
      (match->text(1) == "development_" ? gems.development : gems.runtime)
          .push_back(std::move(name));
    }
  }
  return gems;
}

// Walks the project once: manifests become packages right away, while Ruby files are gathered and
// handed over at the end, when the packages are complete.
ProjectSources ruby_list_sources(const std::filesystem::path& root) {
  ProjectSources sources;
  std::vector<std::pair<std::string, model::FileKind>> files;
  for (const paths::WalkEntry& entry :
       project_files(paths::walk_repo_files_for_ruby(root), sources.unreadable_folders)) {
    std::string path = entry.relative;
    std::replace(path.begin(), path.end(), '\\', '/');
    // For a file in the root, `rfind` gives `npos`, and adding 1 wraps to 0, so the whole path is
    // the name.
    std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    if ((name.size() > 7 && name.ends_with(".gemspec")) || name == "Gemfile") {
      add_manifest(root, path, name, sources);
    } else if (name.ends_with(".rb")) {
      // Must be worked out before `path` is moved, because `name` is a view into it.
      bool test = is_test_file(path, name);
      files.emplace_back(std::move(path), test ? model::FileKind::Test : model::FileKind::Source);
    }
  }
  // Makes sure that a package for the root folder exists even when no manifest lies there.
  if (std::none_of(sources.packages.begin(), sources.packages.end(),
                   [](const SourcePackage& p) { return p.dir.empty(); })) {
    sources.packages.push_back(
        SourcePackage{.name = project_package_name(root), .src_dir = lib_folder(root, "")});
  }
  finish_project_sources(sources, std::move(files));
  return sources;
}

}  // namespace zelvane::front_end
