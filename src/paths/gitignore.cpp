#include "paths/gitignore.h"

#include <ctype.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"

namespace zelvane::paths {

namespace fs = std::filesystem;

namespace {

// A test of one of the POSIX character classes a bracket expression may name (`[:alpha:]`), on
// ASCII characters only, as in git.
using PosixClass = int (*)(int);

std::optional<PosixClass> posix_class_named(std::string_view name) {
  static constexpr std::pair<std::string_view, PosixClass> kClasses[] = {
      {"alnum", ::isalnum}, {"alpha", ::isalpha}, {"blank", ::isblank}, {"cntrl", ::iscntrl},
      {"digit", ::isdigit}, {"graph", ::isgraph}, {"lower", ::islower}, {"print", ::isprint},
      {"punct", ::ispunct}, {"space", ::isspace}, {"upper", ::isupper}, {"xdigit", ::isxdigit},
  };
  for (const auto& [known, test] : kClasses) {
    if (known == name) return test;
  }
  return std::nullopt;
}

// Decodes the character at `pos` and moves past it; ill-formed bytes read as U+FFFD.
char32_t next_char(std::string_view s, size_t& pos) {
  const DecodedChar c = decode_utf8(s, pos);
  pos += c.length;
  return c.code_point;
}

struct CharClass {
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
  std::vector<PosixClass> posix;

  bool contains(char32_t c) const {
    bool found = false;
    for (const auto& [lo, hi] : ranges)
      found = found || (lo <= c && c <= hi);
    for (PosixClass test : posix)
      found = found || (c < 0x80 && test(static_cast<int>(c)) != 0);
    return found != negated;
  }
};

struct Token {
  enum class Kind { Literal, AnyChar, Star, Class };
  Kind kind = Kind::Literal;
  std::string literal;
  CharClass char_class;
};

// One `/`-separated part of a pattern: `**` alone, or a glob that matches one path component.
struct Segment {
  bool any_depth = false;
  std::vector<Token> tokens;
};

// Parses the bracket expression that starts after the `[` at `s[i - 1]`; moves `i` past its `]`.
// Nothing when it is not closed or names an unknown class.
std::optional<CharClass> parse_class(std::string_view s, size_t& i) {
  CharClass result;
  if (i < s.size() && (s[i] == '!' || s[i] == '^')) result.negated = true, ++i;
  bool first = true;
  for (;;) {
    if (i >= s.size()) return std::nullopt;
    if (s[i] == ']' && !first) {
      ++i;
      return result;
    }
    first = false;
    if (s[i] == '[' && i + 1 < s.size() && s[i + 1] == ':') {
      const size_t end = s.find(":]", i + 2);
      if (end != std::string_view::npos) {
        const std::optional<PosixClass> posix = posix_class_named(s.substr(i + 2, end - i - 2));
        if (!posix) return std::nullopt;
        result.posix.push_back(*posix);
        i = end + 2;
        continue;
      }
    }
    if (s[i] == '\\' && ++i >= s.size()) return std::nullopt;
    const char32_t lo = next_char(s, i);
    char32_t hi = lo;
    if (i + 1 < s.size() && s[i] == '-' && s[i + 1] != ']') {
      ++i;
      if (s[i] == '\\' && ++i >= s.size()) return std::nullopt;
      hi = next_char(s, i);
    }
    result.ranges.emplace_back(lo, hi);
  }
}

// Parses one component of a pattern. `**` alone stands for any number of components only in a
// pattern with a `/`; elsewhere it is an ordinary star.
std::optional<Segment> parse_segment(std::string_view s, bool in_path) {
  Segment segment;
  if (s == "**" && in_path) {
    segment.any_depth = true;
    return segment;
  }
  auto literal = [&]() -> std::string& {
    if (segment.tokens.empty() || segment.tokens.back().kind != Token::Kind::Literal) {
      segment.tokens.emplace_back();
    }
    return segment.tokens.back().literal;
  };
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\') {
      if (i + 1 >= s.size()) return std::nullopt;
      literal() += s[i + 1];
      i += 2;
    } else if (c == '*') {
      // Consecutive stars inside a component act as one.
      if (segment.tokens.empty() || segment.tokens.back().kind != Token::Kind::Star) {
        segment.tokens.push_back({Token::Kind::Star});
      }
      ++i;
    } else if (c == '?') {
      segment.tokens.push_back({Token::Kind::AnyChar});
      ++i;
    } else if (c == '[') {
      ++i;
      std::optional<CharClass> char_class = parse_class(s, i);
      if (!char_class) return std::nullopt;
      segment.tokens.push_back({Token::Kind::Class, {}, std::move(*char_class)});
    } else {
      literal() += c;
      ++i;
    }
  }
  return segment;
}

// Matches one path component against a glob. Iterative: on a mismatch it backtracks only to
// the last star, which is enough for globs whose other tokens match fixed texts or one char.
bool match_segment(const Segment& segment, std::string_view text) {
  const std::vector<Token>& tokens = segment.tokens;
  // The common shapes `name`, `*.ext` and `prefix*` need no scanning.
  if (tokens.size() == 1 && tokens[0].kind == Token::Kind::Literal) {
    return text == tokens[0].literal;
  }
  if (tokens.size() == 2 && tokens[0].kind == Token::Kind::Star &&
      tokens[1].kind == Token::Kind::Literal) {
    return text.ends_with(tokens[1].literal);
  }
  size_t ti = 0, pos = 0;
  size_t star = SIZE_MAX, star_pos = 0;
  for (;;) {
    bool advanced = false;
    if (ti < tokens.size()) {
      const Token& token = tokens[ti];
      switch (token.kind) {
        case Token::Kind::Star:
          star = ti++, star_pos = pos;
          continue;
        case Token::Kind::Literal:
          if (text.substr(pos).starts_with(token.literal)) {
            pos += token.literal.size();
            advanced = true;
          }
          break;
        case Token::Kind::AnyChar:
          if (pos < text.size()) {
            next_char(text, pos);
            advanced = true;
          }
          break;
        case Token::Kind::Class:
          if (pos < text.size()) {
            size_t after = pos;
            if (token.char_class.contains(next_char(text, after))) {
              pos = after;
              advanced = true;
            }
          }
          break;
      }
      if (advanced) {
        ++ti;
        continue;
      }
    } else if (pos == text.size()) {
      return true;
    }
    if (star == SIZE_MAX || star_pos >= text.size()) return false;
    next_char(text, star_pos);
    pos = star_pos;
    ti = star + 1;
  }
}

// Matches path components against segments, `**` standing for any number of components.
bool match_path(const std::vector<Segment>& segments, const std::vector<std::string_view>& parts) {
  size_t si = 0, pi = 0;
  size_t star = SIZE_MAX, star_pi = 0;
  for (;;) {
    if (si < segments.size()) {
      if (segments[si].any_depth) {
        star = si++, star_pi = pi;
        continue;
      }
      if (pi < parts.size() && match_segment(segments[si], parts[pi])) {
        ++si, ++pi;
        continue;
      }
    } else if (pi == parts.size()) {
      return true;
    }
    if (star == SIZE_MAX || star_pi >= parts.size()) return false;
    pi = ++star_pi;
    si = star + 1;
  }
}

// Drops trailing spaces unless the last one is escaped with a backslash, as git does.
std::string_view trim_trailing_spaces(std::string_view line) {
  size_t keep = line.size();
  bool in_spaces = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (!in_spaces) keep = i, in_spaces = true;
      continue;
    }
    if (line[i] == '\\' && ++i >= line.size()) return line;
    in_spaces = false;
  }
  return in_spaces ? line.substr(0, keep) : line;
}

}  // namespace

struct GitignoreMatcher::Rule {
  bool negated = false;
  bool dir_only = false;
  bool basename_only = false;  // no `/` in the pattern: it matches a name at any depth
  std::vector<Segment> segments;
};

namespace {

std::optional<GitignoreMatcher::Rule> parse_rule(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty() || line[0] == '#') return std::nullopt;
  line = trim_trailing_spaces(line);
  GitignoreMatcher::Rule rule;
  if (line.starts_with('!')) rule.negated = true, line.remove_prefix(1);
  if (line.ends_with('/')) rule.dir_only = true, line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  rule.basename_only = line.find('/') == std::string_view::npos;
  if (line.starts_with('/')) line.remove_prefix(1);
  for (;;) {
    const size_t slash = line.find('/');
    std::optional<Segment> segment = parse_segment(line.substr(0, slash), !rule.basename_only);
    if (!segment) return std::nullopt;
    rule.segments.push_back(std::move(*segment));
    if (slash == std::string_view::npos) break;
    line.remove_prefix(slash + 1);
  }
  // A trailing `/**` matches everything inside, but not the folder itself.
  if (rule.segments.back().any_depth) {
    rule.segments.insert(rule.segments.end() - 1, Segment{false, {{Token::Kind::Star}}});
  }
  return rule;
}

}  // namespace

GitignoreMatcher GitignoreMatcher::parse(fs::path folder, std::string_view text) {
  auto rules = std::make_shared<std::vector<Rule>>();
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (std::optional<Rule> rule = parse_rule(text.substr(0, end))) {
      rules->push_back(std::move(*rule));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  GitignoreMatcher matcher;
  matcher.folder_ = std::move(folder);
  matcher.rules_ = std::move(rules);
  return matcher;
}

bool GitignoreMatcher::empty() const {
  return rules_->empty();
}

IgnoreMatch GitignoreMatcher::match(std::string_view relative, bool is_dir) const {
  const size_t slash = relative.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  std::vector<std::string_view> parts;
  for (auto rule = rules_->rbegin(); rule != rules_->rend(); ++rule) {
    if (rule->dir_only && !is_dir) continue;
    bool matched;
    if (rule->basename_only) {
      matched = match_segment(rule->segments.front(), name);
    } else {
      if (parts.empty()) {
        for (std::string_view rest = relative;;) {
          const size_t next = rest.find('/');
          parts.push_back(rest.substr(0, next));
          if (next == std::string_view::npos) break;
          rest.remove_prefix(next + 1);
        }
      }
      matched = match_path(rule->segments, parts);
    }
    if (matched) return rule->negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
  }
  return IgnoreMatch::None;
}

std::optional<GitignoreMatcher> GitignoreMatcher::below(std::string_view prefix) const {
  // The components as match() splits the joined path.
  std::vector<std::string_view> leading;
  for (std::string_view rest = prefix;;) {
    const size_t next = rest.find('/');
    leading.push_back(rest.substr(0, next));
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  auto rules = std::make_shared<std::vector<Rule>>();
  for (const Rule& rule : *rules_) {
    // A name rule tests the last component alone, which `prefix` never is.
    if (rule.basename_only) {
      rules->push_back(rule);
      continue;
    }
    // Without `**` over the leading components, each of them meets one segment in turn, and
    // what follows them matches the rest of the path on its own.
    const size_t covered = std::min(leading.size(), rule.segments.size());
    for (size_t i = 0; i < covered; ++i)
      if (rule.segments[i].any_depth) return std::nullopt;
    if (rule.segments.size() <= leading.size()) continue;
    bool leads = true;
    for (size_t i = 0; i < leading.size() && leads; ++i)
      leads = match_segment(rule.segments[i], leading[i]);
    if (!leads) continue;
    Rule rebased{rule.negated, rule.dir_only, false, {}};
    rebased.segments.assign(rule.segments.begin() + static_cast<std::ptrdiff_t>(leading.size()),
                            rule.segments.end());
    rules->push_back(std::move(rebased));
  }
  GitignoreMatcher matcher;
  matcher.folder_ = folder_ / std::string(prefix);
  matcher.rules_ = std::move(rules);
  return matcher;
}

std::optional<GitignoreMatcher> read_gitignore_rules(const fs::path& folder) {
  std::optional<std::string> text = read_regular_file(folder / ".gitignore", FinalLink::Refuse);
  if (!text) return std::nullopt;
  return GitignoreMatcher::parse(folder, *text);
}

std::vector<GitignoreMatcher> ancestor_gitignore_rules(const fs::path& root,
                                                       const fs::path& start) {
  std::vector<GitignoreMatcher> found;
  fs::path folder = start;
  while (folder.has_relative_path()) {
    folder = folder.parent_path();
    if (!path_starts_with(folder, root)) break;
    if (std::optional<GitignoreMatcher> rules = read_gitignore_rules(folder)) {
      found.push_back(std::move(*rules));
    }
  }
  return found;
}

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// A value of a git configuration line: quotes removed, escapes read, a comment cut off.
std::string config_value(std::string_view raw) {
  std::string value;
  bool quoted = false;
  size_t kept = 0;  // length up to the last character that is not unquoted white space
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
      kept = value.size();
    } else if (c == '\\' && i + 1 < raw.size()) {
      const char e = raw[++i];
      value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
      kept = value.size();
    } else if (!quoted && (c == '#' || c == ';')) {
      break;
    } else {
      value += c;
      if (quoted || !::isspace(static_cast<unsigned char>(c))) kept = value.size();
    }
  }
  value.resize(kept);
  return value;
}

// The last `core.excludesFile` of one git configuration file.
std::optional<std::string> excludes_file_setting(const fs::path& config) {
  const std::optional<std::string> text = read_regular_file(config, FinalLink::Follow);
  if (!text) return std::nullopt;
  std::optional<std::string> setting;
  bool in_core = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = trim(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.starts_with('[')) {
      const size_t close = line.find(']');
      in_core =
          close != std::string_view::npos && to_lower(trim(line.substr(1, close - 1))) == "core";
      continue;
    }
    if (!in_core) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (to_lower(trim(line.substr(0, equals))) == "excludesfile") {
      setting = config_value(trim(line.substr(equals + 1)));
    }
  }
  return setting;
}

}  // namespace

std::optional<fs::path> global_gitignore_path() {
  const std::string home = env("HOME");
  const std::string xdg = env("XDG_CONFIG_HOME");
  const fs::path config_home = !xdg.empty()    ? fs::path(xdg)
                               : !home.empty() ? fs::path(home) / ".config"
                                               : fs::path();
  std::optional<std::string> setting;
  if (!config_home.empty()) setting = excludes_file_setting(config_home / "git" / "config");
  if (!home.empty()) {
    if (std::optional<std::string> later = excludes_file_setting(fs::path(home) / ".gitconfig")) {
      setting = std::move(later);
    }
  }
  if (setting) {
    if (setting->empty()) return std::nullopt;
    if (setting->starts_with("~/") && !home.empty()) return fs::path(home) / setting->substr(2);
    return fs::path(*setting);
  }
  if (config_home.empty()) return std::nullopt;
  return config_home / "git" / "ignore";
}

fs::path git_exclude_path(const fs::path& dot_git) {
  std::error_code ec;
  if (fs::is_directory(dot_git, ec)) return dot_git / "info" / "exclude";
  // A worktree's `.git` file reads "gitdir: <folder>"; its shared parts live in `commondir`.
  const std::optional<std::string> link = read_regular_file(dot_git, FinalLink::Follow);
  std::string_view text = link ? trim(*link) : std::string_view();
  if (!text.starts_with("gitdir:")) return dot_git / "info" / "exclude";
  const fs::path git_dir = dot_git.parent_path() / fs::path(std::string(trim(text.substr(7))));
  if (const std::optional<std::string> common =
          read_regular_file(git_dir / "commondir", FinalLink::Follow)) {
    return git_dir / fs::path(std::string(trim(*common))) / "info" / "exclude";
  }
  return git_dir / "info" / "exclude";
}

}  // namespace zelvane::paths
