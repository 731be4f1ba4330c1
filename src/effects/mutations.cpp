/*
 * Finds parameters that a body changes in place by looking at the text around each use of their
 * names. For each hit at a token boundary, the text after the name is tested for a mutating method
 * call, an assignment to a member or element, or Ruby's `<<`; deletions and calls that take the
 * parameter as first argument are searched separately. `param_mutation_note` needs blanked text
 * and reports one parameter, while `scan_param_mutations` takes the raw body, blanks it and asks
 * about one parameter at a time. Nothing is parsed, so aliases of a parameter are not followed.
 */
#include "effects/mutations.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "effects/blank.h"
#include "effects/patterns.h"

namespace zelvane::effects {
namespace {

using Sv = std::string_view;

// Entries must be lower case, because the member name is lowered before the comparison;
// `copyWithin` is found as `copywithin`.
constexpr Sv kMutatingNames[] = {
    "push",       "pop",        "shift",       "unshift",     "splice",     "sort",
    "reverse",    "fill",       "copywithin",  "set",         "add",        "delete",
    "clear",      "append",     "extend",      "insert",      "remove",     "discard",
    "update",     "setdefault", "popitem",     "popleft",     "appendleft", "extendleft",
    "put",        "putall",     "putifabsent", "addall",      "removeall",  "retainall",
    "removeif",   "offer",      "poll",        "addfirst",    "addlast",    "removefirst",
    "removelast", "addrange",   "removeat",    "removerange", "removeall",  "setlength",
    "sortby",     "sortwith",   "shuffle",     "swap",        "prepend",    "delete_at",
    "delete_if",  "keep_if",    "store",       "write"};

// In Ruby these names count only with a bang: `items.sort!` mutates, `items.sort` returns a new
// array. Each entry takes effect by cancelling the same name in the list above.
constexpr Sv kRubyNeedsBang[] = {"set",    "sort",   "swap",    "write",
                                 "sortby", "remove", "reverse", "shuffle"};

std::span<const Sv> first_argument_calls(Language language) {
  return facts_of(language).mutating_calls;
}

bool contains(std::span<const Sv> list, std::string_view value) {
  for (Sv item : list) {
    if (item == value) return true;
  }
  return false;
}

bool starts_with_word_char(std::string_view text) {
  return !text.empty() && is_word_char(char_at(text, 0));
}

std::string describe(std::string_view name, std::string_view detail) {
  return fmt::format("mutates its argument `{}` in place ({})", name, detail);
}

// The member's call detail, when a call of `member` (followed by "(" or "!") mutates.
bool mutating_call(Language language, std::string_view member, bool bang) {
  std::string lowered = ascii_lower(member);
  if (contains(kMutatingNames, lowered) &&
      !(language == Language::Ruby && contains(kRubyNeedsBang, lowered))) {
    return true;
  }
  // A Ruby call with a bang counts whatever its name is.
  if (language == Language::Ruby && bang) return true;
  // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped.
  // More than three characters also means more than three bytes, which keeps `member[3]` below in
  // range.
  std::size_t chars = 0;
  for (std::size_t k = 0; k < member.size(); k += 1) {
    if ((static_cast<unsigned char>(member[k]) & 0xC0) != 0x80) ++chars;
  }
  if (language != Language::Ts) return chars > 3 && lowered.starts_with("set");
  // TypeScript setters need a capital after `set`, so `setName` counts and `settle` does not.
  return chars > 3 && member.starts_with("set") && is_ascii_upper(member[3]);
}

// `after` starts right behind the parameter's name. A plain `items = x` gives no detail, since it
// rebinds the name and leaves the caller's object alone.
std::optional<std::string> detail_at(Language language, std::string_view after) {
  std::string_view accessor;
  for (Sv a : {Sv("."), Sv("->"), Sv("?.")}) {
    if (after.starts_with(a)) {
      accessor = a;
      break;
    }
  }
  if (!accessor.empty()) {
    std::string_view rest = after.substr(accessor.size());
    std::string_view member = leading_identifier(rest);
    std::string_view follow = rest.substr(member.size());
    if (follow.starts_with("(") || follow.starts_with("!")) {
      if (!member.empty() && mutating_call(language, member, follow.starts_with("!"))) {
        return fmt::format(".{}()", member);
      }
    } else if (starts_with_assignment(follow, language)) {
      return fmt::format("assigns `{}`", member);
    } else {
      // Walks the rest of a dotted chain. For `items.a.b = 2` the member is `a`, the loop consumes
      // `.b`, and the assignment after it gives "assigns a field".
      bool skipped = false;
      while (follow.starts_with(".")) {
        std::string_view next = leading_identifier(follow.substr(1));
        if (next.empty()) break;
        follow = follow.substr(1 + next.size());
        skipped = true;
      }
      if (skipped && starts_with_assignment(follow, language))
        return std::string("assigns a field");
      if (follow.starts_with("[")) {
        if (auto rest_after = rest_after_brackets(follow);
            rest_after && starts_with_assignment(*rest_after, language)) {
          return std::string("assigns an element");
        }
      }
    }
    return std::nullopt;
  }
  if (after.starts_with("[")) {
    if (auto rest_after = rest_after_brackets(after);
        rest_after && starts_with_assignment(*rest_after, language)) {
      return std::string("assigns an element");
    }
  }
  // `starts_with_assignment` also accepts `=` and `+=` here, so the `<<` is looked for again to
  // report the append operator alone.
  if (language == Language::Ruby && starts_with_assignment(after, language)) {
    std::size_t k = after.find_first_not_of(" \t");
    if (k != std::string_view::npos && after.substr(k).starts_with("<<"))
      return std::string("`<<`");
  }
  return std::nullopt;
}

}  // namespace

// Decides on the first two characters after the blanks, with a closer look at `<` and `>`. Steps
// such as `++` and `--` count as assignments, because they change the value too.
bool starts_with_assignment(std::string_view text, Language language) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  text = text.substr(start);
  char c1 = text[0];
  // A lone character has no second one to read, so this test must come before `text[1]`.
  if (text.size() == 1) return c1 == '=';
  char c2 = text[1];
  switch (c1) {
    case '%':
    case '&':
    case '*':
    case '/':
    case '^':
    case '|':
      return c2 == '=';
    case '+':
    case '-':
      return c2 == '=' || c2 == c1;
    case ':':
      return language == Language::Go && c2 == '=';
    case '=':
      // Rules out the comparison `==`, the arrow `=>` and Ruby's match operator `=~`.
      return c2 != '=' && c2 != '>' && c2 != '~';
    case '<':
    case '>':
      if (text.starts_with("<<=") || text.starts_with(">>=")) return true;
      // Ruby's `<<` appends to its receiver; in the other languages it is taken as a shift that
      // changes nothing.
      return language == Language::Ruby && text.starts_with("<<");
    default:
      return false;
  }
}

// Nested brackets are counted, so `[a[0]] = 1` gives ` = 1` and not `] = 1`.
std::optional<std::string_view> rest_after_brackets(std::string_view text) {
  std::size_t depth = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '[') {
      ++depth;
    } else if (text[k] == ']') {
      if (depth == 0) continue;
      if (--depth == 0) return text.substr(k + 1);
    }
  }
  return std::nullopt;
}

std::string_view leading_identifier(std::string_view text) {
  std::size_t k = 0;
  while (k < text.size()) {
    char32_t c = char_at(text, k);
    if (!is_word_char(c)) break;
    // Advances by the UTF-8 length of the character just read, so the cut never falls inside it:
    // `é` is U+00E9, below 0x800, and takes 2 bytes.
    k += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return text.substr(0, k);
}

std::optional<std::string> param_mutation_note(Language language,
                                               const std::vector<std::string>& param_names,
                                               std::string_view blanked_body) {
  // Declared outside the branch because `body` becomes a view of it and is used until the function
  // returns.
  std::string lowered;
  std::string_view body = blanked_body;
  if (language == Language::PowerShell) {
    lowered = ascii_lower(blanked_body);
    body = lowered;
  }
  for (const std::string& given : param_names) {
    // The leading `$` is dropped so that `$a` and `a` are treated alike; the search key then gets
    // it back for PHP and PowerShell. The note still shows the name as given.
    std::string_view name = given;
    while (name.starts_with("$"))
      name.remove_prefix(1);
    std::string key(name);
    if (language == Language::Php) key = "$" + key;
    if (language == Language::PowerShell) key = "$" + ascii_lower(name);
    if (name.empty()) continue;
    std::optional<std::string> detail;
    for (std::size_t at = body.find(key); at != std::string_view::npos && !detail;
         at = body.find(key, at + 1)) {
      if (!at_token_start(body, at, key)) continue;
      std::string_view after = body.substr(at + key.size());
      // Without this test `items` would match at the start of `itemsX.push(1)`.
      if (starts_with_word_char(after)) continue;
      detail = detail_at(language, after);
    }
    if (!detail) {
      // The keyword stands before the name, where `detail_at` does not look, so deletions need a
      // search of their own.
      for (Sv prefix : {Sv("del "), Sv("delete ")}) {
        std::string searched = std::string(prefix) + key;
        for (std::size_t at = body.find(searched); at != std::string_view::npos && !detail;
             at = body.find(searched, at + 1)) {
          if (!at_token_start(body, at, searched)) continue;
          if (!starts_with_word_char(body.substr(at + searched.size()))) detail = "deletes from it";
        }
        if (detail) break;
      }
    }
    if (detail) return describe(given, *detail);
  }
  // Reached only when no parameter showed a direct change, so `b.push(1)` is reported ahead of an
  // earlier `sort.Ints(a)`.
  for (Sv pattern : first_argument_calls(language)) {
    for (std::size_t at = body.find(pattern); at != std::string_view::npos;
         at = body.find(pattern, at + 1)) {
      if (!at_token_start(body, at, pattern)) continue;
      std::string_view rest = body.substr(at + pattern.size());
      // Go passes the address of a value as `&items`; the name behind it is what has to match.
      while (rest.starts_with("&"))
        rest.remove_prefix(1);
      std::string_view ident = leading_identifier(rest);
      while (ident.starts_with("$"))
        ident.remove_prefix(1);
      if (ident.empty()) continue;
      for (const std::string& given : param_names) {
        std::string_view name = given;
        while (name.starts_with("$"))
          name.remove_prefix(1);
        if (!name.empty() && name == ident) {
          // Cuts the pattern's last character, so `sort.Ints(&items)` is reported as `sort.Ints`.
          return describe(given, pattern.substr(0, pattern.size() - 1));
        }
      }
    }
  }
  return std::nullopt;
}

bool python_print_has_file_argument(std::string_view text, std::size_t at) {
  std::size_t open = text.find('(', at);
  if (open == std::string_view::npos) return false;
  std::size_t depth = 0;
  // If the call is never closed, the rest of the text counts as its arguments.
  std::size_t end = text.size();
  for (std::size_t k = open; k < text.size(); ++k) {
    if (text[k] == '(') ++depth;
    if (text[k] == ')' && --depth == 0) {
      end = k;
      break;
    }
  }
  return text.substr(at, end - at).find("file=") != std::string_view::npos;
}

Mutations scan_param_mutations(Language language, const std::vector<std::string>& param_names,
                               std::string_view body) {
  Mutations result;
  if (language == Language::C || language == Language::PowerShell || language == Language::Swift) {
    return result;
  }
  // A body holding none of the names and calls searched below holds none once blanked either.
  std::vector<Sv> keys;
  if (language != Language::Php) {
    // The keys are views into `param_names`, which outlives them. They lose the leading `$` just
    // as in `param_mutation_note`, so this quick test looks for the bare name.
    for (const std::string& given : param_names) {
      Sv name = given;
      while (name.starts_with("$"))
        name.remove_prefix(1);
      if (!name.empty()) keys.push_back(name);
    }
  }
  // For PHP the first two lists are empty, because only printing is reported there.
  if (!may_match_blanked(
          body,
          {keys, language != Language::Php ? first_argument_calls(language) : std::span<const Sv>(),
           effect_patterns(language).standard_output})) {
    return result;
  }
  std::string blanked = blank_strings_and_comments(language, body);
  if (language != Language::Php) {
    for (const std::string& name : param_names) {
      if (name.empty()) continue;
      // Each name is passed alone because the note stops at its first hit. For `a.pop(); b.pop()`
      // a single call with both names would report `a` and miss `b`.
      if (param_mutation_note(language, {name}, blanked)) result.names.push_back(name);
    }
  }
  for (Sv pattern : effect_patterns(language).standard_output) {
    for (std::size_t at = blanked.find(pattern); at != std::string::npos;
         at = blanked.find(pattern, at + 1)) {
      if (!at_token_start(blanked, at, pattern)) continue;
      // A print to another file is passed over, not taken as the answer, so a later plain `print(`
      // still sets `prints`.
      if (language == Language::Python && pattern == "print(" &&
          python_print_has_file_argument(blanked, at)) {
        continue;
      }
      result.prints = true;
      break;
    }
    if (result.prints) break;
  }
  return result;
}

}  // namespace zelvane::effects
