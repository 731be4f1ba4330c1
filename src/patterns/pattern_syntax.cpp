/*
 * Reads a regular expression in its own dialect and rewrites it as a PCRE2 pattern. Parser goes
 * through the text from left to right and builds a tree of PatternNode, reporting a fault as an
 * Error with a caret under the place; emit then writes the tree out, and compile_pattern chains
 * the two into a Regex. Flags are settled while parsing, so class and assertion nodes carry
 * finished PCRE2 text. Bracket classes pass through ClassSet on the way, because set operations
 * have to be spelled with lookaheads. The same tree also tells whether a pattern can consume a
 * line feed.
 */
#include "patterns/pattern_syntax.h"

#include <fmt/format.h>

#include <utility>

#include "base/ascii.h"
#include "base/error.h"
#include "base/utf8.h"

namespace zelvane::app_record {
namespace {

// The number is spelled out in the message below as well, so the two change together.
constexpr int kNestLimit = 250;
constexpr std::string_view kNestLimitMessage =
    "exceed the maximum number of nested parentheses/brackets (250)";
constexpr std::uint32_t kMaxRepeat = 65535;  // PCRE2's bound on a counted repetition
constexpr std::string_view kAnyChar = "[\\s\\S]";

// ASCII meanings, used under `(?-u)` and for the POSIX classes, which are ASCII only.
constexpr std::string_view kAsciiWord = "0-9A-Za-z_";
constexpr std::string_view kAsciiDigit = "0-9";
// Vertical tab is written `\x{b}` because `\v` in PCRE2 stands for a whole class of vertical white
// space.
constexpr std::string_view kAsciiSpace = "\\t\\n\\x{b}\\f\\r ";

// Copied on entry to a group, so that a change made inside ends at its `)`. The defaults are the
// state at the start of a pattern.
struct Flags {
  bool i = false;  // case-insensitive
  bool m = false;  // `^` and `$` at line ends
  bool s = false;  // `.` matches a line feed
  bool U = false;  // greedy and lazy swapped
  bool u = true;   // Unicode classes and boundaries
  bool x = false;  // white space and `#` comments ignored
  bool R = false;  // "\r\n" line ends for `^`, `$` and `.`
};

// A set of characters inside brackets: plain members written for a PCRE2 bracket, and
// members that need more than a bracket (nested sets, set operations, negated ASCII classes).
struct ClassSet {
  // Union uses `items` and `parts` together. Negate reads parts[0]; the three binary operations
  // read parts[0] and parts[1]. Outside Union `items` stays empty and emit_class does not look at
  // it.
  enum class Op { Union, Negate, Intersect, Difference, Symmetric };
  Op op = Op::Union;
  // Joined texts cannot form a new range by accident: append_char writes a literal `-` as
  // `\x{2d}`, so a bare `-` stands only between two ends.
  std::string items;
  std::vector<ClassSet> parts;
};

// ASCII letters and digits stay as they are, anything else becomes a code point escape: `.` gives
// `\x{2e}`, `]` gives `\x{5d}`. The result therefore needs no further quoting, inside a bracket or
// outside.
void append_char(std::string& out, char32_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    out.push_back(static_cast<char>(c));
  } else {
    out += fmt::format("\\x{{{:x}}}", static_cast<std::uint32_t>(c));
  }
}

// Writes a set as an expression that consumes one character when it matches, whatever the nesting.
// Set operations become a lookahead, which tests the character without consuming it, followed by
// the expression that takes it: `[a-z&&b]` gives `(?:(?=[b])[a-z])`.
std::string emit_class(const ClassSet& set) {
  switch (set.op) {
    case ClassSet::Op::Union: {
      // PCRE2 takes the `]` of `[]` as a member, so an empty set cannot be written as a bracket;
      // `(?!)` always fails instead. It arises from an operator with nothing on one side, as in
      // `[a&&]`.
      if (set.parts.empty()) return set.items.empty() ? "(?!)" : "[" + set.items + "]";
      // Members that are not plain become alternatives beside the bracket: under `(?-u)`, `[a\D]`
      // gives `(?:[a]|[^0-9])`.
      std::string out = "(?:";
      bool first = true;
      if (!set.items.empty()) {
        out += "[" + set.items + "]";
        first = false;
      }
      for (const ClassSet& part : set.parts) {
        if (!first) out += "|";
        out += emit_class(part);
        first = false;
      }
      return out + ")";
    }
    case ClassSet::Op::Negate: {
      const ClassSet& inner = set.parts[0];
      // A plain set can be negated in the bracket itself. Anything else is ruled out by a negative
      // lookahead before one character of any kind is taken; the negation of an empty set is any
      // character.
      if (inner.op == ClassSet::Op::Union && inner.parts.empty()) {
        return inner.items.empty() ? std::string(kAnyChar) : "[^" + inner.items + "]";
      }
      return "(?:(?!" + emit_class(inner) + ")" + std::string(kAnyChar) + ")";
    }
    case ClassSet::Op::Intersect:
      return "(?:(?=" + emit_class(set.parts[1]) + ")" + emit_class(set.parts[0]) + ")";
    case ClassSet::Op::Difference:
      return "(?:(?!" + emit_class(set.parts[1]) + ")" + emit_class(set.parts[0]) + ")";
    case ClassSet::Op::Symmetric: {
      const std::string a = emit_class(set.parts[0]);
      const std::string b = emit_class(set.parts[1]);
      return "(?:(?!" + b + ")" + a + "|(?!" + a + ")" + b + ")";
    }
  }
  return {};
}

ClassSet negated(ClassSet inner) {
  ClassSet set;
  set.op = ClassSet::Op::Negate;
  set.parts.push_back(std::move(inner));
  return set;
}

ClassSet binary(ClassSet::Op op, ClassSet a, ClassSet b) {
  ClassSet set;
  set.op = op;
  set.parts.push_back(std::move(a));
  set.parts.push_back(std::move(b));
  return set;
}

ClassSet plain(std::string items) {
  ClassSet set;
  set.items = std::move(items);
  return set;
}

// Adds `set` to the union `into`: plain members join the bracket, others become a part.
void add_to_union(ClassSet& into, ClassSet set) {
  if (set.op == ClassSet::Op::Union && set.parts.empty()) {
    into.items += set.items;
  } else {
    into.parts.push_back(std::move(set));
  }
}

std::optional<std::string_view> posix_members(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kPosix[] = {
      {"alnum", "0-9A-Za-z"},
      {"alpha", "A-Za-z"},
      {"ascii", "\\x{0}-\\x{7f}"},
      {"blank", "\\t "},
      {"cntrl", "\\x{0}-\\x{1f}\\x{7f}"},
      {"digit", "0-9"},
      {"graph", "!-~"},
      {"lower", "a-z"},
      {"print", " -~"},
      {"punct", "!-/:-@\\[-`{-~"},
      {"space", "\\t\\n\\x{b}\\f\\r "},
      {"upper", "A-Z"},
      {"word", "0-9A-Za-z_"},
      {"xdigit", "0-9A-Fa-f"},
  };
  for (const auto& [known, members] : kPosix)
    if (known == name) return members;
  return std::nullopt;
}

// The escape class `\d`, `\s`, `\w` or a negation, as a set under `flags`.
ClassSet perl_class(char letter, const Flags& flags) {
  const char lower = static_cast<char>(letter | 0x20);
  const bool negate = letter != lower;
  // With Unicode on, the escape goes through unchanged and can sit in a bracket with other
  // members, negated or not. The ASCII forms have to be spelled out, and a negated one becomes a
  // Negate set of its own.
  if (flags.u) return plain(std::string("\\") + letter);
  const std::string_view members = lower == 'd'   ? kAsciiDigit
                                   : lower == 's' ? kAsciiSpace
                                                  : kAsciiWord;
  ClassSet set = plain(std::string(members));
  return negate ? negated(std::move(set)) : set;
}

// ASCII punctuation, blanks and control characters may follow a backslash and stand for
// themselves. Letters and digits are refused, leaving them to escapes with a meaning; so are `<`
// and `>`, which outside a class are word boundaries handled before this is asked.
bool is_meta_escapable(char32_t c) {
  if (c >= 0x80) return false;
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
  return c != '<' && c != '>';
}

// Recursive descent over the pattern with one shared position, `pos_`. `depth_` counts the groups
// and brackets now open, and `names_` keeps the group names seen so far. A Parser serves one
// parse() call, and a thrown error leaves these members as they were.
class Parser {
 public:
  explicit Parser(std::string_view pattern) : pattern_(pattern) {}

  PatternNode parse() {
    // Comes first because the decoding further on advances by the lengths decode_utf8 reports.
    // Position 0 lets fail() work without decoding anything.
    if (!is_valid_utf8(pattern_)) fail(0, "the pattern is not valid UTF-8");
    Flags flags;
    PatternNode node = parse_alternation(flags);
    if (pos_ < pattern_.size()) fail(pos_, "unopened group");
    return node;
  }

 private:
  [[noreturn]] void fail(size_t at, std::string_view what) const {
    // The caret sits under the character at `at`, counted in characters.
    const size_t column = char_count_to(at);
    throw Error(fmt::format("regex parse error:\n    {}\n    {}^\nerror: {}", pattern_,
                            std::string(column, ' '), what));
  }

  size_t char_count_to(size_t at) const {
    size_t count = 0;
    for (size_t i = 0; i < at && i < pattern_.size();) {
      i += decode_utf8(pattern_, i).length;
      ++count;
    }
    return count;
  }

  bool at_end() const { return pos_ >= pattern_.size(); }
  // Past the end this gives a NUL, so a comparison with a syntax character needs no end check of
  // its own. Where the end must be told apart, at_end() is asked.
  char peek(size_t ahead = 0) const {
    return pos_ + ahead < pattern_.size() ? pattern_[pos_ + ahead] : '\0';
  }
  bool looking_at(std::string_view text) const { return pattern_.substr(pos_).starts_with(text); }

  char32_t next_char() {
    const DecodedChar decoded = decode_utf8(pattern_, pos_);
    pos_ += decoded.length;
    return decoded.code_point;
  }

  void skip_space(const Flags& flags) {
    if (!flags.x) return;
    while (!at_end()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '#') {
        while (!at_end() && peek() != '\n')
          ++pos_;
      } else {
        break;
      }
    }
  }

  // Pairs with a `--depth_` by the caller once the group or bracket is closed. The bound also
  // limits how deep the recursive calls go.
  void enter(size_t at) {
    if (++depth_ > kNestLimit) fail(at, kNestLimitMessage);
  }

  // Reads branches until the end or a `)`, which is left for the caller. `flags` is the enclosing
  // group's own copy, and a flag group changes it for what follows, later branches included: in
  // `a(?i)b|c` both `b` and `c` ignore case.
  PatternNode parse_alternation(Flags& flags) {
    std::vector<PatternNode> branches;
    std::vector<PatternNode> concat;
    bool after_flags = false;  // the last item was a flag group, which cannot be repeated
    auto close_branch = [&] {
      PatternNode node;
      if (concat.size() == 1) {
        node = std::move(concat[0]);
      } else if (!concat.empty()) {
        node.kind = PatternNode::Kind::Concat;
        node.children = std::move(concat);
      }
      // The vector or its element may have been moved from, so it is emptied before the next
      // branch fills it. An empty branch, as in `a|`, is still pushed and so keeps its place.
      concat.clear();
      branches.push_back(std::move(node));
    };
    while (true) {
      skip_space(flags);
      if (at_end() || peek() == ')') break;
      const size_t start = pos_;
      const char c = peek();
      if (c == '|') {
        ++pos_;
        close_branch();
        after_flags = false;
        continue;
      }
      if (c == '*' || c == '+' || c == '?' || c == '{') {
        // An unescaped `{` is an operator here and not a literal, so a leading one fails like a
        // leading `*`.
        if (concat.empty() || after_flags) fail(start, "repetition operator missing expression");
        PatternNode rep;
        rep.kind = PatternNode::Kind::Repetition;
        if (c == '{') {
          parse_counted(flags, rep);
        } else {
          ++pos_;
          rep.min = c == '+' ? 1 : 0;
          if (c != '*' && c != '+') rep.max = 1;
        }
        bool lazy = false;
        // The `?` has to follow directly: after white space under `x` it is read as a further
        // repetition.
        if (peek() == '?') {
          ++pos_;
          lazy = true;
        }
        // Greedy when both are false or both true: `a*` without `U`, `a*?` with it.
        rep.greedy = lazy == flags.U;
        // A repetition of a repetition nests like a group, and is bounded the same way.
        int stacked = 1;
        for (const PatternNode* inner = &concat.back();
             inner->kind == PatternNode::Kind::Repetition; inner = &inner->children[0]) {
          ++stacked;
        }
        if (depth_ + stacked > kNestLimit) fail(start, kNestLimitMessage);
        rep.children.push_back(std::move(concat.back()));
        concat.back() = std::move(rep);
        continue;
      }
      after_flags = false;
      if (c == '(') {
        std::optional<PatternNode> group = parse_group(flags);
        if (group) {
          concat.push_back(std::move(*group));
        } else {
          after_flags = true;
        }
        continue;
      }
      if (c == '[') {
        ++pos_;
        enter(start);
        ClassSet set = parse_class_body(flags, start);
        --depth_;
        concat.push_back(class_node(emit_class(set), flags));
        continue;
      }
      if (c == '.') {
        ++pos_;
        concat.push_back(class_node(flags.s   ? std::string(kAnyChar)
                                    : flags.R ? "[^\\r\\n]"
                                              : "[^\\n]",
                                    Flags{}));
        continue;
      }
      if (c == '^') {
        ++pos_;
        // Without `m` the anchors are `\A` and `\z`, since PCRE2's own `$` would by default also
        // match before a final line feed. With `R` the spot between `\r` and `\n` is neither start
        // nor end of a line: in `a\r\nb`, `$` matches at 1 and at the end, `^` at 0 and 3.
        concat.push_back(look(!flags.m  ? "\\A"
                              : flags.R ? "(?:\\A|(?<=\\n)|(?<=\\r)(?!\\n))"
                                        : "(?:\\A|(?<=\\n))"));
        continue;
      }
      if (c == '$') {
        ++pos_;
        concat.push_back(look(!flags.m  ? "\\z"
                              : flags.R ? "(?:\\z|(?=\\r)|(?<!\\r)(?=\\n))"
                                        : "(?:\\z|(?=\\n))"));
        continue;
      }
      if (c == '\\') {
        concat.push_back(parse_escape_node(flags));
        continue;
      }
      const char32_t literal = next_char();
      append_literal(concat, literal, flags);
    }
    close_branch();
    if (branches.size() == 1) return std::move(branches[0]);
    PatternNode node;
    node.kind = PatternNode::Kind::Alternation;
    node.children = std::move(branches);
    return node;
  }

  // Each character is a node of its own, so that a repetition takes the last one only.
  static void append_literal(std::vector<PatternNode>& concat, char32_t c, const Flags& flags) {
    PatternNode node;
    node.kind = PatternNode::Kind::Literal;
    append_utf8(node.text, c);
    node.case_insensitive = flags.i;
    concat.push_back(std::move(node));
  }

  static PatternNode class_node(std::string pcre, const Flags& flags) {
    PatternNode node;
    node.kind = PatternNode::Kind::Class;
    node.text = std::move(pcre);
    node.case_insensitive = flags.i;
    return node;
  }

  static PatternNode look(std::string pcre) {
    PatternNode node;
    node.kind = PatternNode::Kind::Look;
    node.text = std::move(pcre);
    return node;
  }

  std::uint32_t parse_decimal(const Flags& flags) {
    skip_space(flags);
    const size_t start = pos_;
    std::uint64_t value = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(peek() - '0');
      // Checked at each digit, so the 64-bit value stays below 655360 however long the number is.
      if (value > kMaxRepeat) fail(start, "repetition count is too large");
      ++pos_;
    }
    if (pos_ == start) fail(start, "repetition quantifier expects a valid decimal");
    skip_space(flags);
    return static_cast<std::uint32_t>(value);
  }

  void parse_counted(const Flags& flags, PatternNode& rep) {
    const size_t start = pos_;
    ++pos_;  // {
    skip_space(flags);
    if (at_end()) fail(start, "unclosed counted repetition");
    if (peek() == ',') {
      rep.min = 0;
    } else {
      rep.min = parse_decimal(flags);
    }
    // `{3}` keeps this, `{3,}` clears it for no upper bound, `{3,5}` replaces it. A missing start,
    // as in `{,5}`, counts as 0.
    rep.max = rep.min;
    if (peek() == ',') {
      ++pos_;
      skip_space(flags);
      if (peek() == '}') {
        rep.max.reset();
      } else {
        rep.max = parse_decimal(flags);
      }
    }
    if (at_end()) fail(start, "unclosed counted repetition");
    if (peek() != '}') fail(pos_, "repetition quantifier expects a valid decimal");
    ++pos_;
    if (rep.max && *rep.max < rep.min) {
      fail(start, "invalid repetition count range, the start must be <= the end");
    }
  }

  // A group, or nothing for a flag group `(?flags)`, whose flags then hold for the rest of the
  // enclosing group.
  std::optional<PatternNode> parse_group(Flags& flags) {
    const size_t start = pos_;
    ++pos_;  // (
    enter(start);
    PatternNode node;
    node.kind = PatternNode::Kind::Group;
    // For `(?i:a)` the change lands in this copy and ends with the group; for `(?i)` the copy is
    // written back to the caller's flags.
    Flags inner = flags;
    if (peek() == '?') {
      ++pos_;
      // Has to come before the name test, or `(?<=` would be read as a group name opened by `<`.
      if (looking_at("=") || looking_at("!") || looking_at("<=") || looking_at("<!")) {
        fail(start, "look-around, including look-ahead and look-behind, is not supported");
      }
      if (looking_at("P<") || looking_at("<")) {
        pos_ += peek() == 'P' ? 2 : 1;
        // The name is checked but not kept in the node; emit writes a plain `(`, so in the PCRE2
        // text the group is known by its number.
        parse_group_name(start);
        node.capturing = true;
      } else if (looking_at("P=") || looking_at("P>")) {
        fail(start, "backreferences are not supported");
      } else {
        const bool only_flags = parse_flags(inner, start);
        if (only_flags) {
          flags = inner;
          --depth_;
          return std::nullopt;
        }
      }
    } else {
      node.capturing = true;
    }
    node.children.push_back(parse_alternation(inner));
    if (at_end() || peek() != ')') fail(start, "unclosed group");
    ++pos_;
    --depth_;
    return node;
  }

  void parse_group_name(size_t start) {
    const size_t name_start = pos_;
    bool first = true;
    while (!at_end() && peek() != '>') {
      const size_t at = pos_;
      const char32_t c = next_char();
      const bool letter = is_alpha(c) || c == '_';
      // A digit, dot or bracket is allowed after the first character. Characters from 0x80 up all
      // count as letters.
      const bool ok =
          letter || (!first && ((c >= '0' && c <= '9') || c == '.' || c == '[' || c == ']'));
      if (!ok) fail(at, "invalid capture group character");
      first = false;
    }
    if (at_end()) fail(start, "unclosed capture group name");
    if (pos_ == name_start) fail(name_start, "empty capture group name");
    std::string name(pattern_.substr(name_start, pos_ - name_start));
    ++pos_;  // >
    for (const std::string& seen : names_)
      if (seen == name) fail(name_start, "duplicate capture group name");
    names_.push_back(std::move(name));
  }

  static bool is_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
  }

  // Reads `flags` up to ":" (true: a group follows) or ")" (false: a flag group).
  bool parse_flags(Flags& flags, size_t start) {
    bool negate = false;
    bool any = false;
    bool dangling = false;
    while (true) {
      if (at_end()) fail(start, "unclosed group");
      const char c = peek();
      if (c == ':' || c == ')') {
        if (dangling) fail(pos_, "dangling flag negation operator");
        // `(?:` with no letters is the ordinary non-capturing group, `(?)` is an error.
        if (c == ')' && !any) fail(start, "empty flag group");
        ++pos_;
        return c == ')';
      }
      ++pos_;
      bool* flag = nullptr;
      switch (c) {
        case 'i':
          flag = &flags.i;
          break;
        case 'm':
          flag = &flags.m;
          break;
        case 's':
          flag = &flags.s;
          break;
        case 'U':
          flag = &flags.U;
          break;
        case 'u':
          flag = &flags.u;
          break;
        case 'x':
          flag = &flags.x;
          break;
        case 'R':
          flag = &flags.R;
          break;
        case '-':
          if (negate) fail(pos_ - 1, "repeated negation in flags");
          negate = true;
          dangling = true;
          continue;
        default:
          fail(pos_ - 1, "unrecognized flag");
      }
      *flag = !negate;
      any = true;
      dangling = false;
    }
  }

  // A code point written as hexadecimal after `\x`, `\u` or `\U`: braces, or exactly `digits`.
  char32_t parse_hex(size_t start, size_t digits) {
    std::string_view hex;
    if (peek() == '{') {
      ++pos_;
      const size_t close = pattern_.find('}', pos_);
      if (close == std::string_view::npos) fail(start, "unclosed hexadecimal literal");
      hex = pattern_.substr(pos_, close - pos_);
      pos_ = close + 1;
      // Eight digits at most keep the value within 32 bits, so the sum below cannot wrap before
      // the range check.
      if (hex.empty() || hex.size() > 8) fail(start, "invalid hexadecimal literal");
    } else {
      hex = pattern_.substr(pos_, digits);
      if (hex.size() < digits) fail(start, "incomplete escape sequence");
      pos_ += digits;
    }
    std::uint32_t value = 0;
    for (const char h : hex) {
      if (!is_hex_digit(h)) fail(start, "hexadecimal literal is not a Unicode scalar value");
      value = value * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      fail(start, "hexadecimal literal is not a Unicode scalar value");
    }
    return value;
  }

  // `\p` or `\P` after the backslash: the PCRE2 property, negated for `P` or `!=`.
  ClassSet parse_property(size_t start) {
    const bool negate = next_char() == 'P';
    std::string name;
    if (peek() == '{') {
      ++pos_;
      const size_t close = pattern_.find('}', pos_);
      if (close == std::string_view::npos) fail(start, "unclosed Unicode class");
      name = std::string(pattern_.substr(pos_, close - pos_));
      pos_ = close + 1;
    } else {
      if (at_end()) fail(start, "incomplete escape sequence, reached end of pattern prematurely");
      const char32_t c = next_char();
      append_utf8(name, c);
    }
    // Two negations cancel: `\P{sc!=Greek}` gives `\p{sc:Greek}`.
    bool flip = negate;
    std::string pcre;
    const size_t op = name.find_first_of("=:!");
    if (op == std::string::npos) {
      pcre = name;
    } else {
      std::string key = name.substr(0, op);
      std::string value = name.substr(name[op] == '!' ? op + 2 : op + 1);
      if (name[op] == '!') {
        if (op + 1 >= name.size() || name[op + 1] != '=') fail(start, "invalid Unicode class");
        flip = !flip;
      }
      std::string lowered;
      for (const char k : key)
        if (k != ' ' && k != '_' && k != '-') lowered.push_back(static_cast<char>(k | 0x20));
      if (lowered == "script" || lowered == "sc") {
        pcre = "sc:" + value;
      } else if (lowered == "scriptextensions" || lowered == "scx") {
        pcre = "scx:" + value;
      } else if (lowered == "generalcategory" || lowered == "gc") {
        pcre = value;
      } else {
        pcre = key + ":" + value;
      }
    }
    // The text is placed between the braces of `\p{...}`; these characters would end or distort
    // that.
    for (const char c : pcre)
      if (c == '}' || c == '\\' || c == '{') fail(start, "invalid Unicode class");
    return plain(fmt::format("\\{}{{{}}}", flip ? 'P' : 'p', pcre));
  }

  // parse_escape fills exactly one of the three. `look` is not used inside a class, so there a
  // missing `set` means `literal` is present.
  struct Escape {
    std::optional<char32_t> literal;
    std::optional<ClassSet> set;
    std::optional<std::string> look;
  };

  // One escape; the backslash is next. Inside a class only characters and classes are allowed.
  Escape parse_escape(const Flags& flags, bool in_class) {
    const size_t start = pos_;
    ++pos_;  // backslash
    if (at_end()) fail(start, "incomplete escape sequence, reached end of pattern prematurely");
    const char c = peek();
    Escape escape;
    if (c >= '0' && c <= '9') fail(start, "backreferences are not supported");
    switch (c) {
      case 'a':
        ++pos_;
        escape.literal = 0x07;
        return escape;
      case 'f':
        ++pos_;
        escape.literal = 0x0C;
        return escape;
      case 't':
        ++pos_;
        escape.literal = '\t';
        return escape;
      case 'n':
        ++pos_;
        escape.literal = '\n';
        return escape;
      case 'r':
        ++pos_;
        escape.literal = '\r';
        return escape;
      case 'v':
        ++pos_;
        escape.literal = 0x0B;
        return escape;
      case 'x':
        ++pos_;
        escape.literal = parse_hex(start, 2);
        return escape;
      case 'u':
        ++pos_;
        escape.literal = parse_hex(start, 4);
        return escape;
      case 'U':
        ++pos_;
        escape.literal = parse_hex(start, 8);
        return escape;
      case 'd':
      case 'D':
      case 's':
      case 'S':
      case 'w':
      case 'W':
        ++pos_;
        escape.set = perl_class(c, flags);
        return escape;
      case 'p':
      case 'P':
        escape.set = parse_property(start);
        return escape;
      default:
        break;
    }
    if (!in_class) {
      // One character wide in both forms, so it can stand in a lookbehind. The ASCII boundaries
      // are built from it because PCRE2's `\b` and `\B` follow the meaning `\w` has for the whole
      // regex.
      const std::string word = flags.u ? "\\w" : "[" + std::string(kAsciiWord) + "]";
      switch (c) {
        case 'A':
          ++pos_;
          escape.look = "\\A";
          return escape;
        case 'z':
          ++pos_;
          escape.look = "\\z";
          return escape;
        case '<':
          ++pos_;
          escape.look = "(?<!" + word + ")(?=" + word + ")";
          return escape;
        case '>':
          ++pos_;
          escape.look = "(?<=" + word + ")(?!" + word + ")";
          return escape;
        case 'B':
          ++pos_;
          escape.look =
              flags.u ? "\\B"
                      : "(?:(?<=" + word + ")(?=" + word + ")|(?<!" + word + ")(?!" + word + "))";
          return escape;
        case 'b': {
          ++pos_;
          // Without a closing `}` the brace is left to parse_alternation, and this is a plain
          // `\b`. The `half` forms test one side alone: `start-half` looks back, `end-half` looks
          // ahead.
          if (peek() == '{' && pattern_.find('}', pos_) != std::string_view::npos) {
            const size_t close = pattern_.find('}', pos_);
            const std::string_view kind = pattern_.substr(pos_ + 1, close - pos_ - 1);
            if (kind == "start") {
              escape.look = "(?<!" + word + ")(?=" + word + ")";
            } else if (kind == "end") {
              escape.look = "(?<=" + word + ")(?!" + word + ")";
            } else if (kind == "start-half") {
              escape.look = "(?<!" + word + ")";
            } else if (kind == "end-half") {
              escape.look = "(?!" + word + ")";
            } else {
              fail(start, "unrecognized word boundary assertion");
            }
            pos_ = close + 1;
            return escape;
          }
          escape.look =
              flags.u ? "\\b"
                      : "(?:(?<=" + word + ")(?!" + word + ")|(?<!" + word + ")(?=" + word + "))";
          return escape;
        }
        default:
          break;
      }
    }
    const char32_t literal = decode_utf8(pattern_, pos_).code_point;
    if (!is_meta_escapable(literal)) fail(start, "unrecognized escape sequence");
    ++pos_;
    escape.literal = literal;
    return escape;
  }

  PatternNode parse_escape_node(const Flags& flags) {
    Escape escape = parse_escape(flags, false);
    if (escape.look) return look(std::move(*escape.look));
    if (escape.set) return class_node(emit_class(*escape.set), flags);
    PatternNode node;
    node.kind = PatternNode::Kind::Literal;
    append_utf8(node.text, *escape.literal);
    node.case_insensitive = flags.i;
    return node;
  }

  // The body of a bracket class; its "[" is consumed. Ends after its "]".
  ClassSet parse_class_body(const Flags& flags, size_t open) {
    skip_space(flags);
    bool negate = false;
    if (peek() == '^') {
      ++pos_;
      negate = true;
    }
    ClassSet set = parse_class_union(flags, open, true);
    while (true) {
      skip_space(flags);
      if (at_end()) fail(open, "unclosed character class");
      if (peek() == ']') {
        ++pos_;
        break;
      }
      ClassSet::Op op = ClassSet::Op::Intersect;
      if (looking_at("&&")) {
        op = ClassSet::Op::Intersect;
      } else if (looking_at("--")) {
        op = ClassSet::Op::Difference;
      } else {
        op = ClassSet::Op::Symmetric;  // "~~": the union stops only at ']' or an operator
      }
      pos_ += 2;
      ClassSet rhs = parse_class_union(flags, open, false);
      set = binary(op, std::move(set), std::move(rhs));
    }
    return negate ? negated(std::move(set)) : set;
  }

  bool at_class_operator() const {
    return looking_at("&&") || looking_at("--") || looking_at("~~");
  }

  // One literal character of a class, for a range's end.
  std::optional<char32_t> class_char(const Flags& flags) {
    if (peek() == '\\') {
      const size_t start = pos_;
      Escape escape = parse_escape(flags, true);
      if (!escape.literal) fail(start, "invalid range boundary, must be a literal");
      return escape.literal;
    }
    return next_char();
  }

  ClassSet parse_class_union(const Flags& flags, size_t open, bool first) {
    ClassSet set;
    bool empty = true;
    while (true) {
      skip_space(flags);
      if (at_end()) fail(open, "unclosed character class");
      const size_t start = pos_;
      const char c = peek();
      // A `]` directly after `[` or `[^` is a member, so `[]a]` holds `]` and `a`. After an
      // operator `first` is false and the same `]` closes the class.
      if (c == ']' && !(first && empty)) break;
      // At the very start `--` is not an operator, so a class may begin with a literal `-`, while
      // `&&` and `~~` there leave the left side empty.
      if (!empty || !first) {
        if (at_class_operator()) break;
      } else if (looking_at("&&") || looking_at("~~")) {
        break;
      }
      empty = false;
      if (c == '[') {
        if (looking_at("[:")) {
          const size_t close = pattern_.find(":]", pos_ + 2);
          // An unknown name such as `[:foo:]` falls through and becomes a nested class of `:`, `f`
          // and `o`.
          if (close != std::string_view::npos) {
            std::string_view name = pattern_.substr(pos_ + 2, close - pos_ - 2);
            const bool negate = name.starts_with('^');
            if (negate) name.remove_prefix(1);
            if (const std::optional<std::string_view> members = posix_members(name)) {
              pos_ = close + 2;
              ClassSet posix = plain(std::string(*members));
              add_to_union(set, negate ? negated(std::move(posix)) : std::move(posix));
              continue;
            }
          }
        }
        ++pos_;
        enter(start);
        add_to_union(set, parse_class_body(flags, start));
        --depth_;
        continue;
      }
      char32_t low = 0;
      if (c == '\\') {
        Escape escape = parse_escape(flags, true);
        if (escape.set) {
          add_to_union(set, std::move(*escape.set));
          continue;
        }
        low = *escape.literal;
      } else {
        low = next_char();
      }
      skip_space(flags);
      // A `-` makes a range unless `-` or `]` comes next: `[a-]` holds `a` and `-`, and `[a--b]`
      // is a difference.
      if (peek() == '-' && peek(1) != '-' && peek(1) != ']' && pos_ + 1 < pattern_.size()) {
        ++pos_;
        skip_space(flags);
        const char32_t high = *class_char(flags);
        if (high < low) fail(start, "invalid character class range, the start must be <= the end");
        append_char(set.items, low);
        set.items.push_back('-');
        append_char(set.items, high);
      } else {
        append_char(set.items, low);
      }
    }
    return set;
  }

  std::string_view pattern_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::vector<std::string> names_;
};

// Writes the tree back in order. Groups, repetitions and alternations bring their own parentheses,
// so a child can be joined to its neighbours without looking at them.
void emit(const PatternNode& node, std::string& out) {
  switch (node.kind) {
    case PatternNode::Kind::Empty:
      return;
    case PatternNode::Kind::Literal: {
      std::string text;
      for (size_t i = 0; i < node.text.size();) {
        const DecodedChar decoded = decode_utf8(node.text, i);
        append_char(text, decoded.code_point);
        i += decoded.length;
      }
      // Case folding is scoped to the node, so it does not leak to its neighbours: `a(?i)b` gives
      // `a(?i:b)`.
      out += node.case_insensitive ? "(?i:" + text + ")" : text;
      return;
    }
    case PatternNode::Kind::Class:
      out += node.case_insensitive ? "(?i:" + node.text + ")" : node.text;
      return;
    case PatternNode::Kind::Look:
      out += node.text;
      return;
    case PatternNode::Kind::Repetition:
      // The extra group keeps stacked operators apart. `a*+` is a repetition of a repetition here,
      // but bare in PCRE2 it would be a possessive one; this gives `(?:(?:a)*)+`.
      out += "(?:";
      emit(node.children[0], out);
      out += ")";
      if (node.min == 0 && !node.max) {
        out += "*";
      } else if (node.min == 1 && !node.max) {
        out += "+";
      } else if (node.min == 0 && node.max == 1u) {
        out += "?";
      } else if (!node.max) {
        out += fmt::format("{{{},}}", node.min);
      } else {
        out += fmt::format("{{{},{}}}", node.min, *node.max);
      }
      if (!node.greedy) out += "?";
      return;
    case PatternNode::Kind::Group:
      out += node.capturing ? "(" : "(?:";
      emit(node.children[0], out);
      out += ")";
      return;
    case PatternNode::Kind::Concat:
      for (const PatternNode& child : node.children)
        emit(child, out);
      return;
    case PatternNode::Kind::Alternation: {
      out += "(?:";
      bool first = true;
      for (const PatternNode& child : node.children) {
        if (!first) out += "|";
        emit(child, out);
        first = false;
      }
      out += ")";
      return;
    }
  }
}

// Asks PCRE2 itself by matching the class against a lone line feed, which spares a second reading
// of the class text. Case folding can be ignored, as a line feed has no case.
bool class_holds_line_feed(const std::string& pcre) {
  return Regex("\\A(?:" + pcre + ")\\z").is_match("\n");
}

}  // namespace

PatternNode parse_pattern(std::string_view pattern) {
  return Parser(pattern).parse();
}

std::string pattern_to_pcre2(const PatternNode& node) {
  std::string out;
  emit(node, out);
  return out;
}

Regex compile_pattern(std::string_view pattern) {
  return Regex(pattern_to_pcre2(parse_pattern(pattern)));
}

// True as soon as one piece could consume a line feed. Assertions consume nothing and count as
// false, even `$` under `m`, which looks at one. Repetition counts are not weighed, so `\n{0}` is
// true as well.
bool pattern_matches_line_feed(const PatternNode& node) {
  switch (node.kind) {
    case PatternNode::Kind::Empty:
    case PatternNode::Kind::Look:
      return false;
    case PatternNode::Kind::Literal:
      return node.text.find('\n') != std::string::npos;
    case PatternNode::Kind::Class:
      return class_holds_line_feed(node.text);
    case PatternNode::Kind::Repetition:
    case PatternNode::Kind::Group:
    case PatternNode::Kind::Concat:
    case PatternNode::Kind::Alternation:
      for (const PatternNode& child : node.children)
        if (pattern_matches_line_feed(child)) return true;
      return false;
  }
  return false;
}

// An Error thrown on the way gives false, the same answer as a pattern without a line feed.
bool pattern_matches_line_break(std::string_view pattern) {
  try {
    return pattern_matches_line_feed(parse_pattern(pattern));
  } catch (const Error&) {
    return false;
  }
}

}  // namespace zelvane::app_record
