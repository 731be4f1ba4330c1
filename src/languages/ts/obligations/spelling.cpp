/*
 * Turns the strings with which command-line libraries declare commands and options into the
 * spellings kept in fact records, and finds or removes records by those spellings. Text goes in as
 * written in the source, is split into words, and comes out as a primary name plus an optional
 * detail holding the rest. `split_first_word` carries the handling of command specs and
 * `dash_words` reads flags back out of a detail. Two further functions look at call syntax instead
 * of text. Where nothing is left to say, the joining functions return none rather than an empty
 * string.
 */
#include "languages/ts/obligations/spelling.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "languages/ts/obligations/expression.h"
#include "languages/ts/obligations/syntax.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;

// Bounds how many chained calls are followed, so a very long generated chain cannot hold up the
// scan.
constexpr int kChainCalls = 256;

std::string join_words(const std::vector<std::string_view>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace

// `serve <dir>   [port]` gives "serve" and "<dir> [port]": the rest is joined again with single
// spaces. A blank text gives none, and a single word has no rest.
std::optional<std::pair<std::string, std::optional<std::string>>> split_first_word(
    std::string_view text) {
  std::vector<std::string_view> words = split_whitespace(text);
  if (words.empty()) return std::nullopt;
  std::optional<std::string> rest;
  if (words.size() > 1) rest = join_words(words, 1);
  return std::make_pair(std::string(words[0]), std::move(rest));
}

// The brackets stay on, since they tell a required `<dir>` from an optional `[port]`.
std::vector<std::string> spec_placeholders(std::string_view spec) {
  std::vector<std::string> out;
  for (std::string_view word : split_whitespace(spec)) {
    if (word.front() == '<' || word.front() == '[') out.emplace_back(word);
  }
  return out;
}

// Worked through for `-p, --port <number>`: the head is `-p, --port `, the rest `<number>`, the
// pieces `-p` and `--port`. The result is "--port" with the detail "-p <number>".
std::optional<std::pair<std::string, std::optional<std::string>>> parse_option_flags(
    std::string_view option) {
  // Cutting at the first bracket comes before the split, so a dash or comma inside a placeholder
  // is not taken for a flag or a separator.
  std::size_t cut = option.find_first_of("<[");
  std::string_view head = option.substr(0, cut);
  std::string_view rest = cut == std::string_view::npos ? std::string_view() : option.substr(cut);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    std::string_view piece = head.substr(start, end - start);
    // Drops words without a dash, a lone `-`, and the empty pieces between two separators such as
    // the comma and space in `-p, --port`.
    if (piece.size() > 1 && piece.front() == '-') pieces.emplace_back(piece);
  };
  for (std::size_t at = 0; at < head.size();) {
    // Steps by whole code points, because a whitespace character can take several bytes.
    DecodedChar c = decode_utf8(head, at);
    if (is_whitespace(c.code_point) || c.code_point == ',' || c.code_point == '|') {
      take(at);
      start = at + c.length;
    }
    at += c.length;
  }
  take(head.size());
  if (pieces.empty()) return std::nullopt;
  // The first long flag names the option wherever it stands; with short flags only, the first one
  // does.
  auto primary_at = std::find_if(pieces.begin(), pieces.end(),
                                 [](const std::string& p) { return p.starts_with("--"); });
  std::string primary = primary_at != pieces.end() ? *primary_at : pieces.front();
  std::vector<std::string> others;
  for (const std::string& piece : pieces) {
    // Compares by text, so a repeated primary flag does not turn up in the detail either.
    if (piece != primary) others.push_back(piece);
  }
  std::string_view trimmed = trim(rest);
  if (!trimmed.empty()) others.emplace_back(trimmed);
  std::optional<std::string> joined;
  if (!others.empty()) {
    joined.emplace();
    for (const std::string& other : others) {
      if (!joined->empty()) *joined += ' ';
      *joined += other;
    }
  }
  return std::make_pair(std::move(primary), std::move(joined));
}

// Counts characters, not bytes, so `é` becomes `-é` although it takes two bytes in UTF-8. `p`
// becomes `-p`, `port` becomes `--port`, and a key that already has a dash is kept as it is.
std::string flag_spelling(std::string_view key) {
  if (key.starts_with('-')) return std::string(key);
  std::size_t characters = 0;
  for (std::size_t at = 0; at < key.size(); at += decode_utf8(key, at).length)
    ++characters;
  return (characters == 1 ? "-" : "--") + std::string(key);
}

// Aliases come out with their dashes, those under `alias` before those under `short`. A property
// that is absent or cannot be read as a list of strings is passed over.
std::vector<std::string> option_alias_flags(std::optional<TSNode> options,
                                            std::string_view source) {
  std::vector<std::string> out;
  if (!options) return out;
  for (std::string_view property : {"alias", "short"}) {
    std::optional<TSNode> value = ts_object_property_value(*options, property, source);
    if (!value) continue;
    std::optional<std::vector<std::string>> texts = ts_string_list_value(*value, source);
    if (!texts) continue;
    for (const std::string& text : *texts)
      out.push_back(flag_spelling(text));
  }
  return out;
}

// Picks the flags out of a detail such as "-p <number>", which gives only "-p".
std::vector<std::string> dash_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : split_on(text, ' ')) {
    if (!piece.empty() && piece.front() == '-') out.emplace_back(piece);
  }
  return out;
}

// Empty words are skipped, so they leave no doubled spaces, and `extra` goes last.
std::optional<std::string> join_present_words(const std::vector<std::string>& words,
                                              const std::optional<std::string>& extra) {
  std::string out;
  auto add = [&](std::string_view word) {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
  };
  for (const std::string& word : words)
    add(word);
  if (extra) add(*extra);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> join_non_empty(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    if (!out.empty()) out += "; ";
    out += text;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// `text` must not view an element of `texts`: erasing moves the strings about while the comparison
// is still reading it.
void remove_all_equal(std::vector<std::string>& texts, std::string_view text) {
  std::erase_if(texts, [&](const std::string& t) { return t == text; });
}

// For `serve <dir>`, `s` and `$0` with primary 0 the result is just "s": the primary is left out
// by position, and `*` and `$0` mark a default command rather than a word to type.
std::vector<std::string> command_alias_words(const std::vector<std::string>& specs,
                                             std::size_t primary) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (i == primary) continue;
    auto first = split_first_word(specs[i]);
    if (!first || first->first == "*" || first->first == "$0") continue;
    out.push_back(std::move(first->first));
  }
  return out;
}

// A blank spec has no first word and is therefore kept.
void drop_default_command_specs(std::vector<std::string>& specs) {
  std::erase_if(specs, [](const std::string& spec) {
    auto first = split_first_word(spec);
    return first && (first->first == "*" || first->first == "$0");
  });
}

// The detail is searched as well as the name, because other spellings of a flag are kept there: a
// record named "--port" with the detail "-p <number>" matches "-p".
bool flag_record_shares_spelling(const Fact& record, std::string_view spelling,
                                 const std::vector<std::string>& aliases) {
  auto matches = [&](std::string_view candidate) {
    return candidate == spelling ||
           std::find(aliases.begin(), aliases.end(), candidate) != aliases.end();
  };
  if (matches(record.name)) return true;
  if (!record.detail) return false;
  for (const std::string& word : dash_words(*record.detail)) {
    if (matches(word)) return true;
  }
  return false;
}

// Stricter than the matching above: the record's own name must equal the spelling, and aliases in
// the detail do not count. A missing command matches only records without one, and positional
// records are kept even under the same name.
void remove_flag_records(std::vector<Fact>& records, const std::optional<std::string>& command,
                         std::string_view spelling) {
  std::erase_if(records, [&](const Fact& record) {
    return record.kind == kFactFlag && record.command == command &&
           record.detail != std::optional<std::string>("positional") && record.name == spelling;
  });
}

// Starts at the outermost call and moves inwards through the receivers, so
// `program.command('a').option('-x')` is read from `option` back to `program`. The first call that
// declares something ends the search.
bool commander_chain_declares_cli(TSNode call, std::string_view source) {
  std::optional<TSNode> current = ts_as_call(call);
  for (int step = 0; step < kChainCalls && current; ++step) {
    std::optional<TsCall> view = ts_call(*current);
    std::optional<std::string> method = ts_member_property_name(*current, source);
    if (method) {
      // Stays empty when the first argument is missing, a spread or not a readable string; of the
      // methods below, only `addCommand` then still counts.
      std::optional<std::string> first;
      if (!view->arguments.empty() && node_kind(view->arguments[0]) != "spread_element")
        first = ts_string_literal_value(view->arguments[0], source);
      if ((*method == "option" || *method == "requiredOption") && first && first->starts_with('-'))
        return true;
      if (*method == "argument" && first && (first->starts_with('<') || first->starts_with('[')))
        return true;
      if (*method == "addCommand") return true;
      if (*method == "command" && first) {
        // `command('a', fn)` does not count by itself, and the search goes on to its receiver.
        // `command('a')` or `command('a', 'text')` does count.
        bool function_second = false;
        if (view->arguments.size() >= 2 && node_kind(view->arguments[1]) != "spread_element") {
          std::string_view kind = node_kind(ts_unwrap_expression(view->arguments[1]));
          function_second =
              kind == "arrow_function" || kind == "function_expression" || kind == "function";
        }
        if (!function_second) return true;
      }
    }
    // A callee that is no member, as in `run()`, has no receiver to follow. A receiver that is not
    // a call, such as plain `program`, empties `current` and ends the loop.
    std::optional<TsMember> member = ts_member(ts_unwrap_expression(view->callee));
    if (!member) return false;
    current = ts_as_call(member->object);
  }
  return false;
}

// Goes by form alone: a name, a string or a call in second place counts as a value even if it
// would yield an object or a function at run time. A spread gives false, since it does not show
// which argument comes second.
bool call_second_arg_is_value(TSNode call) {
  std::optional<TsCall> view = ts_call(call);
  if (!view || view->arguments.size() < 2) return false;
  TSNode second = view->arguments[1];
  if (node_kind(second) == "spread_element") return false;
  std::string_view kind = node_kind(ts_unwrap_expression(second));
  return kind != "object" && kind != "arrow_function" && kind != "function_expression" &&
         kind != "function";
}

}  // namespace zelvane::obligations::ts
