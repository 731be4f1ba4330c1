/*
 * Finds the JSDoc block in front of a declaration and turns its type tags into TypeScript type
 * texts. jsdoc_types_of cuts the block out of the source, read_jsdoc_types takes it apart with
 * tag_texts, and each braced type goes through convert_jsdoc_type, which rewrites the JSDoc forms
 * and then parses the result to accept or drop it. Dotted parameters are kept apart and folded
 * into their parent once all tags are read. A per-thread cache of parse answers is the one thing
 * that outlives a call.
 */
#include "languages/ts/front/jsdoc.h"

#include <unordered_map>

#include "base/text.h"
#include "base/utf8.h"
#include "languages/ts/front/syntax.h"
#include "languages/ts/front/words.h"

namespace zelvane::ts {
namespace {

// A parameter tag with a dotted name, split at the first dot: "opts.size.x" gives parent "opts"
// and name "size.x". A dot left in `name` marks a member more than one level down.
struct JsDocNested {
  std::string parent;
  std::string name;
  std::optional<std::string> ts_type;
  bool optional = false;
};

// Counts bytes, not characters, so that the result can go straight to remove_prefix.
std::size_t leading_blank(std::string_view text) {
  return text.size() - zelvane::trim_start(text).size();
}

// The first white-space character of `text`, or its size.
std::size_t first_blank(std::string_view text) {
  for (Utf8Char c : Utf8Chars(text)) {
    if (is_whitespace(c.code_point)) return c.offset;
  }
  return text.size();
}

// `text` without its trailing white space, found from the end (the text before a statement can
// be long).
std::string_view trim_end_from_back(std::string_view text) {
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    // Steps back over UTF-8 continuation bytes to the lead byte, so that a multi-byte character is
    // decoded whole.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    if (!is_whitespace(decode_utf8(text, start).code_point)) break;
    text = text.substr(0, start);
  }
  return text;
}

// Splits a block into tags, each without its "@" and with the lines that follow it joined by "\n".
// A line loses one leading "*", so " * @param {string} a" becomes "param {string} a". Text before
// the first tag is dropped.
std::vector<std::string> tag_texts(std::string_view block) {
  std::vector<std::string> tags;
  bool open = false;
  for (;;) {
    std::size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = zelvane::trim_start(line);
    if (line.starts_with('*')) line.remove_prefix(1);
    line = zelvane::trim(line);
    if (line.starts_with('@')) {
      tags.emplace_back(line.substr(1));
      open = true;
    } else if (open) {
      tags.back() += "\n";
      tags.back() += line;
    }
    // The last line has no line feed after it, so the loop may end only once that line is handled.
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return tags;
}

// Whether `text` parses as exactly one TypeScript type. The same few types recur across the
// comments of a project, so each thread remembers its answers, up to a bound.
bool is_one_ts_type(const std::string& text) {
  constexpr std::size_t kRemembered = 4096;
  thread_local std::unordered_map<std::string, bool> answers;
  if (auto found = answers.find(text); found != answers.end()) return found->second;
  syntax::SyntaxTree check =
      syntax::parse_source(ts_grammar(SourceKind{}), "type __T = " + text + ";");
  // The single child matters as much as the absence of errors: "string; let x" parses cleanly
  // inside the alias but yields two statements, so it is not one type.
  const bool one =
      syntax::count_syntax_errors(check.root()) == 0 && code_children(check.root()).size() == 1;
  if (answers.size() >= kRemembered) answers.clear();
  answers.emplace(text, one);
  return one;
}

}  // namespace

// The dot passes so that read_jsdoc_types can split nested names such as "opts.size". A tag whose
// name fails this test is skipped.
bool is_jsdoc_name(std::string_view text) {
  if (text.empty()) return false;
  for (Utf8Char c : Utf8Chars(text)) {
    if (!is_word_char(c.code_point, true) && c.code_point != '.') return false;
  }
  return true;
}

// Works in three passes whose order matters: "Object.<" has to go first, or the second pass would
// leave "Object<". "Object.<String, Array.<Number>>" becomes "Record<String, Array.<Number>>",
// then "Record<String, Array<Number>>", then "Record<string, Array<number>>".
std::string jsdoc_type_to_ts(std::string_view text) {
  std::string step;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, 8) == "Object.<") {
      step += "Record<";
      i += 8;
    } else {
      step.push_back(text[i++]);
    }
  }
  std::string angled;
  for (std::size_t i = 0; i < step.size();) {
    if (step.compare(i, 2, ".<") == 0) {
      angled.push_back('<');
      i += 2;
    } else {
      angled.push_back(step[i++]);
    }
  }
  std::string out;
  // Whole words are compared, so a name such as StringMap stays as it is.
  split_words(
      angled, true,
      [&](std::string_view word) {
        if (word == "Boolean") {
          out += "boolean";
        } else if (word == "String") {
          out += "string";
        } else if (word == "Number") {
          out += "number";
        } else if (word == "Object") {
          out += "object";
        } else {
          out += word;
        }
      },
      [&](std::string_view other) { out += other; });
  return out;
}

// Strips the markers from the outside in, then converts what is left. "...Number=" sets
// `optional`, then `variadic`, and ends as "(number)[]" with true.
std::optional<std::pair<std::string, bool>> convert_jsdoc_type(std::string_view expression) {
  std::string_view text = zelvane::trim(expression);
  bool optional = text.ends_with('=');
  while (text.ends_with('='))
    text.remove_suffix(1);
  text = zelvane::trim(text);
  bool variadic = text.starts_with("...");
  while (text.starts_with("..."))
    text.remove_prefix(3);
  text = zelvane::trim(text);
  // The search covers the whole text, so a function type nested in a larger type is refused too.
  if (text.find("function(") != std::string_view::npos || text.find("=>") != std::string_view::npos)
    return std::nullopt;
  std::string converted;
  if (text.empty() || text == "*" || text == "?") {
    converted = "unknown";
  } else if (text.starts_with('?')) {
    converted = "(" + std::string(zelvane::trim(jsdoc_type_to_ts(text.substr(1)))) + ") | null";
  } else {
    if (text.starts_with('!')) text.remove_prefix(1);
    converted = jsdoc_type_to_ts(text);
  }
  // The parentheses keep a union together: "...string|number" becomes "(string|number)[]", not an
  // array of the last member alone.
  if (variadic) converted = "(" + converted + ")[]";
  if (!is_one_ts_type(converted)) return std::nullopt;
  return std::pair{converted, optional};
}

JsDocTypes read_jsdoc_types(std::string_view block) {
  JsDocTypes types;
  std::vector<JsDocNested> nested;
  for (const std::string& tag : tag_texts(block)) {
    std::string_view text = tag;
    std::size_t name_end = first_blank(text);
    std::string_view tag_name = text.substr(0, name_end);
    std::string_view rest = text.substr(name_end);
    rest.remove_prefix(leading_blank(rest));
    std::optional<std::string_view> expression;
    if (rest.starts_with('{') && rest.size() > 1) {
      // Counts braces so that an object type is taken whole: "{{a: number}} p" gives "{a:
      // number}". When the braces never balance, `rest` keeps its "{", and a parameter tag then
      // fails the name check.
      int level = 0;
      for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '{') ++level;
        if (rest[i] == '}' && --level == 0) {
          expression = rest.substr(1, i - 1);
          rest.remove_prefix(i + 1);
          rest.remove_prefix(leading_blank(rest));
          break;
        }
      }
    }
    std::optional<std::pair<std::string, bool>> converted =
        expression ? convert_jsdoc_type(*expression) : std::nullopt;
    if (tag_name == "return" || tag_name == "returns") {
      // A later return tag replaces an earlier one, even when its own type cannot be read.
      types.returns = converted ? std::optional(converted->first) : std::nullopt;
      continue;
    }
    if (tag_name != "param" && tag_name != "arg" && tag_name != "argument") continue;
    std::string name;
    bool optional = false;
    // The bracket form marks an optional parameter, and a default value is cut off: "[size=10]"
    // gives "size".
    if (rest.starts_with('[')) {
      std::size_t close = rest.find(']');
      if (close == std::string_view::npos) continue;
      std::string_view inside = rest.substr(1, close - 1);
      name = std::string(zelvane::trim(inside.substr(0, inside.find('='))));
      optional = true;
    } else {
      std::string_view word = rest.substr(0, first_blank(rest));
      // Drops punctuation stuck to the name, as in "size- the width". A lone "-" ends up empty and
      // is refused below.
      while (!word.empty() && (word.back() == ',' || word.back() == '-'))
        word.remove_suffix(1);
      name = std::string(word);
      optional = converted && converted->second;
    }
    if (!is_jsdoc_name(name)) continue;
    std::optional<std::string> ts_type = converted ? std::optional(converted->first) : std::nullopt;
    if (std::size_t dot = name.find('.'); dot != std::string::npos) {
      nested.push_back({name.substr(0, dot), name.substr(dot + 1), ts_type, optional});
    } else {
      types.params.push_back({name, ts_type, optional});
    }
  }
  // Runs after all tags are read, so a dotted tag may come before its parent. "{Object} o",
  // "{number} o.w" and "{string=} o.s" give `o` the type "{ w: number; s?: string }". A parent
  // without dotted tags keeps "object".
  for (JsDocParam& param : types.params) {
    if (param.ts_type != "object") continue;
    std::vector<const JsDocNested*> members;
    for (const JsDocNested& entry : nested) {
      if (entry.parent == param.name) members.push_back(&entry);
    }
    if (members.empty()) continue;
    bool readable = true;
    std::string object = "{ ";
    for (std::size_t i = 0; i < members.size(); ++i) {
      const JsDocNested& m = *members[i];
      // One member that is untyped or nested deeper drops the type of the whole parameter, so no
      // partial object type is reported.
      if (m.name.find('.') != std::string::npos || !m.ts_type) {
        readable = false;
        break;
      }
      object += (i ? "; " : "") + m.name + (m.optional ? "?" : "") + ": " + *m.ts_type;
    }
    param.ts_type = readable ? std::optional(object + " }") : std::nullopt;
  }
  return types;
}

std::optional<JsDocTypes> jsdoc_types_of(std::string_view text, std::size_t offset) {
  std::string_view before = trim_end_from_back(text.substr(0, std::min(offset, text.size())));
  if (!before.ends_with("*/")) return std::nullopt;
  std::string_view head = before.substr(0, before.size() - 2);
  std::size_t open = head.rfind("/**");
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view block = head.substr(open + 3);
  if (block.find("*/") != std::string_view::npos) return std::nullopt;
  return read_jsdoc_types(block);
}

}  // namespace zelvane::ts
