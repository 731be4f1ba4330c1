/*
 * Finds the first reason why a function's signature cannot cross the bridge and returns it as
 * text. The check starts with arrow types and the flags recorded on the function, then splits the
 * parameter types and the result type into words. For each word it asks whether the declarations
 * reachable from it hold function members and, in sources with a TypeScript or JavaScript
 * extension, whether they lead to a class. Both walks look names up in one shared index and record
 * them in a visited set, which ends cycles but must not be carried from one kind of walk into the
 * other.
 */
#include "surface/type_blocker.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <vector>

#include "base/text.h"
#include "effects/blank.h"

namespace zelvane::surface {
namespace {

using effects::char_at;
using effects::is_word_char;

// Names that class_mention passes without looking for a declaration. An undeclared capitalised
// name outside this list is reported as a class or library type, as happens with `Iterable`.
constexpr std::string_view kBuiltinTypeNames[] = {
    "Array",          "ReadonlyArray", "Record",       "Partial",
    "Required",       "Readonly",      "Pick",         "Omit",
    "NonNullable",    "Exclude",       "Extract",      "Promise",
    "Awaited",        "Map",           "Set",          "ReadonlyMap",
    "ReadonlySet",    "Date",          "Uint8Array",   "Uint8ClampedArray",
    "Int8Array",      "Int16Array",    "Uint16Array",  "Int32Array",
    "Uint32Array",    "Float32Array",  "Float64Array", "BigInt64Array",
    "BigUint64Array", "ArrayBuffer",   "Buffer",       "Error",
    "Object",         "String",        "Number",       "Boolean",
    "BigInt",         "NaN",           "Infinity",     "Uppercase",
    "Lowercase",      "Capitalize",    "Uncapitalize", "TemplateStringsArray"};

// Compared exactly and without the dot, so an upper-case extension does not match.
constexpr std::string_view kTsExtensions[] = {"ts",  "mts", "cts", "js",     "mjs",  "cjs",
                                              "tsx", "jsx", "vue", "svelte", "astro"};

// The number of UTF-8 bytes of a code point, 2 for U+00E9 for instance. The scanners step by it so
// that they stay on character boundaries.
std::size_t char_width(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// `text` is a view into the scanned string, which must outlive the word.
struct Word {
  std::string_view text;
  std::size_t start = 0;
};

// Splits at characters that are not word characters, so keywords and property names come back
// along with type names.
std::vector<Word> words_of(std::string_view text) {
  std::vector<Word> words;
  std::size_t k = 0;
  while (k < text.size()) {
    char32_t c = char_at(text, k);
    if (!is_word_char(c)) {
      k += char_width(c);
      continue;
    }
    std::size_t start = k;
    while (k < text.size() && is_word_char(char_at(text, k)))
      k += char_width(char_at(text, k));
    words.push_back({text.substr(start, k - start), start});
  }
  return words;
}

bool is_ts_source(std::string_view file) {
  std::size_t dot = file.rfind('.');
  // Only what follows the last dot counts: `a.d.ts` gives `ts`, and a name without a dot is no
  // such source.
  if (dot == std::string_view::npos) return false;
  std::string_view ext = file.substr(dot + 1);
  for (std::string_view known : kTsExtensions) {
    if (ext == known) return true;
  }
  return false;
}

bool is_ascii_ident_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

bool is_ascii_ident(char c) {
  return is_ascii_ident_start(c) || (c >= '0' && c <= '9');
}

bool is_space(char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Counts the property keys of a type text: every identifier followed by blanks, an optional
// "?", blanks and ":".
std::map<std::string, int, std::less<>> property_keys(std::string_view text) {
  // A key that occurs twice counts twice, because type_blocker uses up one count for each
  // occurrence it skips.
  std::map<std::string, int, std::less<>> keys;
  std::size_t p = 0;
  while (p < text.size()) {
    if (!is_ascii_ident_start(text[p])) {
      ++p;
      continue;
    }
    std::size_t q = p + 1;
    while (q < text.size() && is_ascii_ident(text[q]))
      ++q;
    std::size_t r = q;
    while (r < text.size() && is_space(text[r]))
      ++r;
    if (r < text.size() && text[r] == '?') ++r;
    while (r < text.size() && is_space(text[r]))
      ++r;
    if (r < text.size() && text[r] == ':') {
      ++keys[std::string(text.substr(p, q - p))];
      p = r + 1;
    } else {
      // Stepping one byte tries the tail of the same identifier again. It ends at the same place,
      // so it finds no colon there either.
      ++p;
    }
  }
  return keys;
}

// The first declaration of each name: the declarations sorted by name in one array, those of
// one name kept in their order, so that building it costs one allocation instead of one per
// declaration.
class DeclarationIndex {
 public:
  // Keeps pointers into the span, so the declarations must stay alive and in place as long as the
  // index.
  explicit DeclarationIndex(std::span<const model::TypeDecl> declarations) {
    by_name_.reserve(declarations.size());
    for (const model::TypeDecl& decl : declarations)
      by_name_.push_back(&decl);
    // The sort has to be stable: declarations of equal name keep their given order, which is what
    // lets find return the first one.
    std::stable_sort(
        by_name_.begin(), by_name_.end(),
        [](const model::TypeDecl* a, const model::TypeDecl* b) { return a->name < b->name; });
  }
  const model::TypeDecl* find(std::string_view name) const {
    // The search yields the first entry not less than `name`, which may be a greater name or the
    // end. The equality test turns both into a null result.
    auto found = std::lower_bound(
        by_name_.begin(), by_name_.end(), name,
        [](const model::TypeDecl* decl, std::string_view wanted) { return decl->name < wanted; });
    return found == by_name_.end() || (*found)->name != name ? nullptr : *found;
  }

 private:
  std::vector<const model::TypeDecl*> by_name_;
};

// Looks at what stands before the first `(` of each member after the first `{`. For `area():
// number }` that is the word `area`, so it counts as a method. For `on: (e: Event) => void` it is
// `on:`, which is no word; such members are left to the `=>` test of has_function_members.
bool declares_function_member(std::string_view text) {
  std::size_t brace = text.find('{');
  if (brace == std::string_view::npos) return false;
  std::string_view body = text.substr(brace + 1);
  if (body.find('(') == std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find_first_of(";\n", start);
    std::string_view member =
        trim_ascii(body.substr(start, end == std::string_view::npos ? end : end - start));
    // After the last member the start is set past the end of the body, which the `<=` in the loop
    // condition needs in order to stop.
    start = end == std::string_view::npos ? body.size() + 1 : end + 1;
    while (member.starts_with("readonly "))
      member = trim_ascii(member.substr(9));
    std::size_t paren = member.find('(');
    if (paren == std::string_view::npos) continue;
    std::string_view head = trim_ascii(member.substr(0, paren));
    // Cuts off the method's own type parameters: `map<T>(x: T)` has the key `map`.
    std::string_view key = head.substr(0, head.find('<'));
    // An optional method such as `run?(): void` is still a method.
    while (key.ends_with("?"))
      key.remove_suffix(1);
    // Nothing before the bracket means a call signature, `new` a construct signature.
    if (head.empty() || head == "new") return true;
    // A quoted method name may hold characters that the word test below would refuse.
    if (key.size() >= 2 && (key.front() == '\'' || key.front() == '"') &&
        (key.back() == '\'' || key.back() == '"')) {
      return true;
    }
    if (!key.empty()) {
      bool word = true;
      for (std::size_t k = 0; k < key.size(); k += char_width(char_at(key, k))) {
        if (!is_word_char(char_at(key, k))) word = false;
      }
      if (word) return true;
    }
  }
  return false;
}

std::vector<std::string_view> type_parameters(std::string_view text) {
  std::string_view first_line = text.substr(0, text.find('\n'));
  std::size_t open = first_line.find('<');
  if (open == std::string_view::npos) return {};
  // The closing bracket is sought in the whole text, not just the first line, because a parameter
  // list may run over several lines.
  std::size_t close = text.find('>', open);
  std::string_view inside =
      text.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
  std::vector<std::string_view> names;
  for (const Word& w : words_of(inside))
    names.push_back(w.text);
  return names;
}

// Collects, in text order, the capitalised names in a declaration that may refer to other types.
// Comments are blanked before strings, since an apostrophe in a comment would otherwise open a
// string and hide the code after it. The result holds copies, because the texts scanned here end
// with the call.
std::vector<std::string> class_candidates(std::string_view name, const model::TypeDecl& decl) {
  const std::string uncommented = blank_comments(decl.text);
  std::vector<std::string_view> params = type_parameters(uncommented);
  std::string blanked = blank_string_literals(uncommented);
  std::string_view text = blanked;
  std::vector<std::string> candidates;
  std::size_t k = 0;
  while (k < text.size()) {
    // Words that start in lower case are passed byte by byte, so the scan can arrive at a capital
    // inside a word such as `myType`. The test of the preceding character below refuses it.
    if (!(text[k] >= 'A' && text[k] <= 'Z')) {
      ++k;
      continue;
    }
    std::size_t start = k;
    while (k < text.size() && is_word_char(char_at(text, k)))
      k += char_width(char_at(text, k));
    std::string_view candidate = text.substr(start, k - start);
    // Counts characters, not bytes, so that the length rule treats names outside ASCII the same
    // way.
    std::size_t chars = 0;
    for (std::size_t c = 0; c < candidate.size(); c += char_width(char_at(candidate, c)))
      ++chars;
    char32_t before = start == 0 ? 0 : effects::char_before(text, start);
    std::string_view after = text.substr(k);
    while (!after.empty() && is_space(after.front()))
      after.remove_prefix(1);
    // Names of one or two characters, names after a dot, property keys (followed by `:` or `?:`)
    // and the declaration's own name are no references.
    bool reference = chars > 2 && !(start > 0 && (is_word_char(before) || before == '.')) &&
                     !after.starts_with(":") && !after.starts_with("?:") && candidate != name;
    // A type parameter stands for whatever the user passes and has no declaration to look up.
    for (std::string_view p : params) {
      if (p == candidate) reference = false;
    }
    if (reference) candidates.emplace_back(candidate);
  }
  return candidates;
}

}  // namespace

// Works character by character: a two-byte character inside quotes becomes one space, so byte
// offsets may shift against the input. A run ends only at the kind of quote that opened it, and an
// unclosed one is blanked to the end.
std::string blank_string_literals(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t open = 0;
  std::size_t k = 0;
  while (k < text.size()) {
    char32_t c = char_at(text, k);
    std::size_t width = char_width(c);
    if (open == 0) {
      if (c == '"' || c == '\'' || c == '`') {
        open = c;
        out.push_back(' ');
      } else {
        out.append(text.substr(k, width));
      }
    } else {
      out.push_back(' ');
      if (c == open) open = 0;
    }
    k += width;
  }
  return out;
}

// Overwrites bytes in place, so length and offsets stay those of the input.
std::string blank_comments(std::string_view text) {
  std::string out(text);
  std::size_t k = 0;
  while (k < out.size()) {
    const char c = out[k];
    if (c == '"' || c == '\'' || c == '`') {
      // A quoted run is kept as it is, up to its closing quote (escapes skipped).
      for (++k; k < out.size() && out[k] != c; ++k) {
        if (out[k] == '\\') ++k;
      }
      ++k;
    } else if (c == '/' && k + 1 < out.size() && out[k + 1] == '/') {
      for (; k < out.size() && out[k] != '\n'; ++k)
        out[k] = ' ';
    } else if (c == '/' && k + 1 < out.size() && out[k + 1] == '*') {
      const std::size_t close = out.find("*/", k + 2);
      const std::size_t end = close == std::string::npos ? out.size() : close + 2;
      for (; k < end; ++k) {
        if (out[k] != '\n') out[k] = ' ';
      }
    } else {
      ++k;
    }
  }
  return out;
}

namespace {

// Every word of a reached declaration goes on the work list, keywords and property names too;
// those without a declaration simply lead nowhere.
bool has_function_members(std::string_view name, const DeclarationIndex& index,
                          std::set<std::string>& visited) {
  // Reachability over the declarations, so an explicit work list replaces the recursion.
  std::vector<std::string> pending{std::string(name)};
  while (!pending.empty()) {
    std::string current = std::move(pending.back());
    pending.pop_back();
    // A name is expanded once, which ends cycles such as `Loop` naming `Pair` and `Pair` naming
    // `Loop`.
    if (!visited.insert(current).second) continue;
    const model::TypeDecl* decl = index.find(current);
    if (decl == nullptr) continue;
    const std::string text = blank_comments(decl->text);
    if (declares_function_member(text)) return true;
    // An arrow anywhere in the declaration is enough, whether it types a property or is the alias
    // itself.
    if (text.find("=>") != std::string::npos) return true;
    std::vector<Word> words = words_of(text);
    // Pushed in reverse because the list is taken from its end, so the names are visited in text
    // order. They are copied since `text` ends with this round.
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
      if (it->text != current) pending.emplace_back(it->text);
    }
  }
  return false;
}

// A depth-first search in text order for the first capitalised name that is neither built in nor
// declared. For `type Box = { inner: Widget }` it enters `Box`, takes the candidate `Widget`,
// finds no declaration and returns `Widget`. The explicit stack keeps long chains of declarations
// off the call stack.
std::optional<std::string> class_mention(std::string_view name, const DeclarationIndex& index,
                                         std::set<std::string>& visited) {
  // One declaration under examination: the names it mentions and the position of the next one to
  // try.
  struct Frame {
    std::vector<std::string> candidates;
    std::size_t next = 0;
  };
  enum class Step { Found, Nothing, Descend };
  std::optional<std::string> found;
  Frame entered;
  // Classifies one name and passes its result through `found` or `entered`; the caller must move
  // `entered` onto the stack before the next call overwrites it.
  auto enter = [&](std::string_view current) {
    if (current.empty() || !(current.front() >= 'A' && current.front() <= 'Z'))
      return Step::Nothing;
    for (std::string_view builtin : kBuiltinTypeNames) {
      if (builtin == current) return Step::Nothing;
    }
    const model::TypeDecl* decl = index.find(current);
    if (decl == nullptr) {
      found = std::string(current);
      return Step::Found;
    }
    // Visited already means that its mentions were examined or are still on the stack, so there is
    // nothing new to learn.
    if (!visited.insert(std::string(current)).second) return Step::Nothing;
    entered = Frame{class_candidates(current, *decl), 0};
    return Step::Descend;
  };

  std::vector<Frame> stack;
  switch (enter(name)) {
    case Step::Found:
      return found;
    case Step::Nothing:
      return std::nullopt;
    case Step::Descend:
      stack.push_back(std::move(entered));
      break;
  }
  while (!stack.empty()) {
    // Pushing a frame may move the others, so this reference is taken afresh in each round and not
    // used after a push.
    Frame& top = stack.back();
    if (top.next == top.candidates.size()) {
      stack.pop_back();
      continue;
    }
    std::string candidate = top.candidates[top.next++];
    switch (enter(candidate)) {
      case Step::Found:
        return found;
      case Step::Nothing:
        break;
      case Step::Descend:
        stack.push_back(std::move(entered));
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

// Builds a new index on each call; type_blocker shares one over its whole signature instead.
bool type_has_function_members(std::string_view name, std::span<const model::TypeDecl> declarations,
                               std::set<std::string>& visited) {
  return has_function_members(name, DeclarationIndex(declarations), visited);
}

std::optional<std::string> find_class_mention(std::string_view name,
                                              std::span<const model::TypeDecl> declarations,
                                              std::set<std::string>& visited) {
  return class_mention(name, DeclarationIndex(declarations), visited);
}

// The order of the tests decides which reason is reported when several apply: an arrow type wins
// over a recorded blocker, and that over the generator and `instanceof` flags.
std::optional<std::string> type_blocker(const model::ExportedFn& function,
                                        std::span<const model::TypeDecl> declarations) {
  auto has_arrow = [](std::string_view text) { return text.find("=>") != std::string_view::npos; };
  for (const model::Param& p : function.params) {
    if (has_arrow(p.ts_type)) return std::string("takes or returns a function");
  }
  if (has_arrow(function.returns)) return std::string("takes or returns a function");
  if (function.blocker) return function.blocker;
  if (function.is_generator) return std::string("generator: returns a lazy iterator");
  if (function.uses_instanceof)
    return std::string("checks `instanceof`: class identity does not survive the bridge");

  bool ts_source = is_ts_source(function.file);
  std::vector<std::string_view> types;
  // Filled at the first word that gets as far as the declarations, so a signature refused earlier
  // does not pay for the sort.
  std::optional<DeclarationIndex> index;
  for (const model::Param& p : function.params)
    types.push_back(p.ts_type);
  // The result comes last, so a reason found in a parameter is reported before one in the result.
  types.push_back(function.returns);
  for (std::string_view type : types) {
    // Blanked so that a literal type such as `'Foo'` is not read as a type name. The words are
    // views into this string.
    std::string blanked = blank_string_literals(type);
    std::map<std::string, int, std::less<>> keys;
    if (ts_source) keys = property_keys(blanked);
    for (const Word& word : words_of(blanked)) {
      std::string_view w = word.text;
      if (w == "RegExp") return std::string("takes or returns a RegExp");
      if (w == "Function") return std::string("takes or returns a function");
      if (w == "Iterator" || w == "Generator" || w == "AsyncIterable" || w == "AsyncGenerator" ||
          w == "IterableIterator") {
        return fmt::format("uses `{}`, a lazy iterator", w);
      }
      // Asked before the declarations, so a type parameter that shares its name with a declared
      // type counts as generic.
      for (const std::string& tp : function.type_params) {
        if (tp == w)
          return fmt::format("generic over `{}`: values of any shape, functions included", w);
      }
      std::set<std::string> visited;
      // One index of the declarations serves every word of the signature.
      if (!index) index.emplace(declarations);
      if (has_function_members(w, *index, visited)) {
        return fmt::format("uses `{}`, which has function members", w);
      }
      if (!ts_source) continue;
      // A word that is a property key is skipped as often as it was counted as one. In `{ Widget:
      // Widget }` the count is 1: the first `Widget` uses it up, the second is examined as a type.
      if (auto key = keys.find(w); key != keys.end() && key->second > 0) {
        --key->second;
        continue;
      }
      // The walk before has put this word into the set; without the clearing, class_mention would
      // take a declared name as examined and find nothing.
      visited.clear();
      if (auto mention = class_mention(w, *index, visited)) {
        // The word itself comes back when it has no declaration; any other name was reached
        // through one.
        if (*mention == w) {
          return fmt::format(
              "uses `{}`, a type the bridge cannot see through: a class or library type crosses as "
              "a plain JSON object",
              w);
        }
        return fmt::format("uses `{}`, which mentions `{}`, a class or library type", w, *mention);
      }
    }
  }
  return std::nullopt;
}

}  // namespace zelvane::surface
