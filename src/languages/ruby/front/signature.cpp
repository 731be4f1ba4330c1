// Reading one Ruby method as an exported function: its YARD doc comment, parameters with types
// from tags, defaults and arithmetic in the body, its prototype and the note that blocks it.
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"
#include "effects/effect_notes.h"
#include "languages/ruby/front/front_end.h"
#include "surface/export_notes.h"

namespace zelvane::front_end {
namespace {

// The comment texts right above `row`, top to bottom, without their "#".
std::vector<std::string_view> doc_comment(const std::vector<std::string_view>& lines,
                                          std::uint32_t row) {
  // `row` is zero-based, so `lines[row - 1]` is the line right above the definition; for row 5 the
  // loop starts at `lines[4]`. It climbs until a blank line or a line of code ends the comment. A
  // bare "#" is kept as an empty text and does not end it. The texts are gathered bottom to top
  // and reversed on return. They are views, so the source must outlive them.
  std::vector<std::string_view> texts;
  for (std::uint32_t i = std::min<std::size_t>(row, lines.size()); i > 0; --i) {
    std::string_view line = trim(lines[i - 1]);
    if (line.empty() || !line.starts_with('#')) break;
    texts.push_back(trim(line.substr(1)));
  }
  return {texts.rbegin(), texts.rend()};
}

// The text after the first "[" up to the following "]", or to the end without one.
std::string_view bracketed(std::string_view text) {
  // Without a "[" `find` gives npos, and npos + 1 wraps to 0, so nothing is removed.
  text.remove_prefix(text.find('[') + 1);
  return text.substr(0, text.find(']'));
}

// The first `@return` with a bracketed type decides. One without a type is passed over and a later
// one may still answer. "@return [String] the label" gives "string".
std::string doc_return_type(const std::vector<std::string_view>& comments) {
  for (std::string_view text : comments) {
    if (!text.starts_with("@return ")) continue;
    std::string_view rest = trim(text.substr(8));
    if (rest.starts_with('[')) return yard_type_to_ts(bracketed(rest));
  }
  return "unknown";
}

// The type text a "@param" comment gives `name`; none when it names another parameter.
std::optional<std::string_view> param_tag_type(std::string_view text, std::string_view name) {
  // Both orders of the tag are read: "@param [String] label" in the first branch below and "@param
  // label [String]" in the second. In each, `word` ends up as the parameter and `type` as the text
  // in brackets.
  if (!text.starts_with("@param ")) return std::nullopt;
  std::string_view rest = text.substr(7);
  std::string_view type;
  std::string_view word;
  if (trim_start(rest).starts_with('[')) {
    rest = trim_start(rest);
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    type = rest.substr(1, close - 1);
    std::vector<std::string_view> words = split_whitespace(rest.substr(close + 1));
    if (words.empty()) return std::nullopt;
    word = words[0];
  } else {
    std::size_t blank = rest.find(' ');
    // In this order the name must be followed by a blank and then directly by the bracket. "@param
    // label the text" has no type and gives none, so it does not count as an entry for the
    // parameter.
    if (blank == std::string_view::npos) return std::nullopt;
    word = rest.substr(0, blank);
    std::string_view after = trim(rest.substr(blank + 1));
    if (!after.starts_with('[')) return std::nullopt;
    type = bracketed(after);
  }
  // Colons are trimmed so that a tag written for a keyword parameter, "label:", matches the bare
  // name from the tree.
  if (trim_chars(word, ":") != name) return std::nullopt;
  return type;
}

std::string default_type(std::string_view value) {
  value = trim(value);
  if (value.starts_with('"') || value.starts_with('\'')) return "string";
  if (value == "true" || value == "false") return "boolean";
  // The integer test has to come before the float test, since text such as `3` would pass as a
  // float too. So `3` is "int" and `1.5` is "number". `nil`, `[]` and calls stay "unknown".
  if (try_parse_i64(value)) return "int";
  if (try_parse_f64(value)) return "number";
  return "unknown";
}

// Whether `word` stands in `text` as a word of its own (`false`, `+false+`, "false" or `false`).
bool mentions_word(std::string_view text, std::string_view word) {
  // "?" and "!" count as parts of a word because Ruby method names may end in them: "nil?" does
  // not mention `nil`.
  const auto is_word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '?' || c == '!';
  };
  // A hit inside a longer word is skipped and the search goes on one character later, so in
  // "nilable or nil" the second hit counts.
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !is_word(text[at - 1]);
    const bool ends = at + word.size() == text.size() || !is_word(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// The documentation of parameter `name`: its "@param" entry with the lines that continue it, or
// without one, the clauses of the comment (up to a ",", ";" or ".") that name the parameter.
std::vector<std::string_view> param_documentation(const std::vector<std::string_view>& comments,
                                                  std::string_view name) {
  std::vector<std::string_view> lines;
  bool in_entry = false;
  bool tagged = false;
  for (std::string_view text : comments) {
    // Each line that starts with "@" closes the entry before it and opens one only if it is a
    // typed tag for this parameter. Lines without a tag belong to the entry that is open.
    if (text.starts_with('@')) {
      in_entry = param_tag_type(text, name).has_value();
      tagged = tagged || in_entry;
    }
    if (in_entry) lines.push_back(text);
  }
  // Once a tag is found the prose is not searched, so `tagged` must survive the end of the entry.
  if (tagged) return lines;
  for (std::string_view text : comments) {
    if (text.starts_with('@')) continue;
    // Splitting into clauses keeps a remark about something else away from this parameter. For
    // `size`, the text "size is the width, nil means none" yields "size is the width" alone, so
    // the `nil` does not widen its type.
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find_first_of(",;.", start);
      if (end == std::string_view::npos) end = text.size();
      if (mentions_word(text.substr(start, end - start), name))
        lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  return lines;
}

// The type texts of `type`, a union, one each.
std::vector<std::string> union_parts(std::string_view type) {
  std::vector<std::string> parts;
  // After the last part `start` is the length plus 3, which ends the loop. "int | string | int"
  // gives "int" and "string": empty and repeated parts are dropped and the first order is kept.
  for (std::size_t start = 0; start <= type.size();) {
    std::size_t bar = type.find(" | ", start);
    if (bar == std::string_view::npos) bar = type.size();
    std::string part(trim(type.substr(start, bar - start)));
    if (!part.empty() && std::find(parts.begin(), parts.end(), part) == parts.end())
      parts.push_back(std::move(part));
    start = bar + 3;
  }
  return parts;
}

// The type of a parameter from what its documentation says and from its default: the documented
// type, widened by the type of the default and by the literals `true`, `false` and `nil` its
// documentation names as values it takes. Nothing documented, the default's type holds.
std::string param_type(std::optional<std::string_view> tag,
                       const std::vector<std::string_view>& documentation,
                       const std::optional<std::string>& default_value) {
  // The order of the sources matters: the tag comes first, then the default, then words from the
  // prose. For "@param label [String] or nil" the tag gives "string", the rest of the line
  // mentions `nil`, and the result is "string | undefined".
  std::vector<std::string> parts;
  if (tag) parts = union_parts(yard_type_to_ts(*tag));
  if (default_value) {
    const std::string from_default = default_type(*default_value);
    // An "unknown" default must not be added, because a single "unknown" part turns the whole
    // result into "unknown" further down. With `[Array<String>]` and the default `[]`, the
    // documented type holds.
    if (from_default != "unknown") parts.push_back(from_default);
  }
  // Literals named in prose widen a type; they are not all that a parameter takes.
  if (parts.empty()) return "unknown";
  for (std::string_view line : documentation) {
    // A tag's type list is read above; its description may name more.
    if (line.starts_with("@param") && line.find(']') != std::string_view::npos)
      line.remove_prefix(line.find(']') + 1);
    if (mentions_word(line, "false") || mentions_word(line, "true")) parts.emplace_back("boolean");
    if (mentions_word(line, "nil")) parts.emplace_back("undefined");
  }
  std::vector<std::string> kept;
  for (std::string& part : parts) {
    // A union with a member that cannot be read is no longer a useful bound, so the known members
    // are given up with it.
    if (part == "unknown") return "unknown";
    if (std::find(kept.begin(), kept.end(), part) == kept.end()) kept.push_back(std::move(part));
  }
  // An integer is a number: a documented `Float` or `Numeric` already takes it.
  if (std::find(kept.begin(), kept.end(), "number") != kept.end())
    std::erase(kept, std::string("int"));
  return kept.empty() ? "unknown" : join(kept, " | ");
}

// Names ending in "!" or "=" are refused, and so are operators and names with a capital first
// letter; a trailing "?" is accepted. A first byte of 0x80 or more starts a multi-byte character,
// which is decoded so that ICU can tell whether it is lower case. The cast is needed because
// `char` may be signed.
bool is_plain_method_name(std::string_view name) {
  if (name.empty() || name.ends_with('!') || name.ends_with('=')) return false;
  char first = name.front();
  if ((first >= 'a' && first <= 'z') || first == '_') return true;
  if (static_cast<unsigned char>(first) < 0x80) return false;
  return u_isULowercase(static_cast<UChar32>(decode_utf8(name, 0).code_point));
}

bool is_number_node(std::optional<TSNode> node) {
  return node && (syntax::node_kind(*node) == "integer" || syntax::node_kind(*node) == "float");
}

// The identifiers the body uses as operands of arithmetic.
std::vector<std::string_view> ruby_numeric_operands(TSNode body, std::string_view source) {
  std::vector<std::string_view> names;
  syntax::walk_preorder(body, [&](TSNode node) {
    if (syntax::node_kind(node) != "binary") return;
    auto left = syntax::child_by_field(node, "left");
    auto right = syntax::child_by_field(node, "right");
    auto op = syntax::child_by_field(node, "operator");
    if (!left || !right || !op) return;
    std::string_view text = syntax::node_text(*op, source);
    bool collect = false;
    // These operators are taken as arithmetic on their own, while the ones below need a number
    // literal beside them because strings share them. `a * b` yields both names, `a + b` none and
    // `a + 1` yields `a`.
    if (text == "*" || text == "-" || text == "/" || text == "**") {
      collect = true;
    } else if (text == "+" || text == "<" || text == ">" || text == "<=" || text == ">=") {
      collect = is_number_node(left) || is_number_node(right);
    } else if (text == "%") {
      // `"%d" % n` formats a string, so only a number on the left shows arithmetic: `10 % n`
      // yields `n`.
      collect = is_number_node(left);
    }
    if (!collect) return;
    // Only bare names are taken. In `a * b + 1` the left operand of `+` is itself a binary and is
    // skipped here, but the walk reaches it next and takes `a` and `b`. Names may repeat, which
    // does no harm to a lookup.
    if (syntax::node_kind(*left) == "identifier") names.push_back(syntax::node_text(*left, source));
    if (syntax::node_kind(*right) == "identifier")
      names.push_back(syntax::node_text(*right, source));
  });
  return names;
}

// The whole body is walked, so a `yield` deep inside a condition or a nested block counts too.
bool ruby_body_yields(TSNode body) {
  bool yields = false;
  syntax::walk_preorder(
      body, [&](TSNode node) { yields = yields || syntax::node_kind(node) == "yield"; });
  return yields;
}

// Type expressions nested deeper than this read as "unknown", so that a hostile comment
// cannot exhaust the stack.
constexpr int kMaxYardDepth = 64;

// Turns one type expression into text by peeling off its outermost layer and calling itself on the
// inside, with `depth` one higher each time. A list at the top level is handled first, then
// `Array<...>` and `Hash{...}`, then single names. "String, nil" becomes "string | undefined".
std::string yard_type_text(std::string_view yard, int depth) {
  if (depth > kMaxYardDepth) return "unknown";
  // Split at commas outside brackets.
  std::vector<std::string_view> parts;
  int brackets = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < yard.size(); ++i) {
    char c = yard[i];
    if (c == '(' || c == '<' || c == '[' || c == '{') ++brackets;
    if (c == ')' || c == '>' || c == ']' || c == '}') --brackets;
    // A comma inside brackets belongs to an inner type: "Array<String, Integer>, nil" is cut once,
    // after the ">".
    if (c == ',' && brackets == 0) {
      parts.push_back(trim(yard.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (std::string_view last = trim(yard.substr(start)); !last.empty()) parts.push_back(last);
  // A single part must not recurse here: it would be the same text again, and the calls would go
  // on until the depth limit.
  if (parts.size() >= 2) {
    std::string joined;
    for (std::string_view part : parts) {
      if (!joined.empty()) joined += " | ";
      joined += yard_type_text(part, depth + 1);
    }
    return joined;
  }
  std::string_view text = trim(yard);
  // "Array<Integer>" has 14 characters; 6 are the prefix and 1 is the ">", so the inner text is 7
  // long. A size above 6 keeps the subtraction of 7 from wrapping around.
  if (text.size() > 6 && text.starts_with("Array<") && text.ends_with('>')) {
    std::string inner = yard_type_text(text.substr(6, text.size() - 7), depth + 1);
    // A union needs parentheses before "[]": "Array<String, Integer>" becomes "(string | int)[]",
    // since without them the brackets would bind to the last member alone.
    return inner.find(' ') != std::string::npos ? fmt::format("({})[]", inner) : inner + "[]";
  }
  if (text.starts_with("Hash{") && text.ends_with('}')) {
    std::string_view inner = text.substr(5, text.size() - 6);
    if (std::size_t arrow = inner.find("=>"); arrow != std::string_view::npos) {
      // A record is written for string keys only, and symbol keys count because `Symbol` reads as
      // "string". "Hash{Symbol => Integer}" gives "Record<string, int>", and integer keys make the
      // whole hash "unknown".
      if (yard_type_text(inner.substr(0, arrow), depth + 1) != "string") return "unknown";
      return fmt::format("Record<string, {}>", yard_type_text(inner.substr(arrow + 2), depth + 1));
    }
  }
  if (text == "String" || text == "Symbol") return "string";
  if (text == "Integer" || text == "Fixnum" || text == "Bignum") return "int";
  if (text == "Float" || text == "Numeric") return "number";
  if (text == "Boolean" || text == "TrueClass" || text == "FalseClass" || text == "true" ||
      text == "false" || text == "Bool") {
    return "boolean";
  }
  if (text == "NilClass" || text == "nil" || text == "void") return "undefined";
  if (text == "Array") return "unknown[]";
  return "unknown";
}

}  // namespace

std::string yard_type_to_ts(std::string_view yard) {
  return yard_type_text(yard, 0);
}

// Builds the record in one pass: comment, name, parameters, body, then the effect checks. A method
// that cannot be exported is still returned, with the reason in `blocker`; nullopt means the
// definition has no name. `lines` must be the lines of `source`, because the definition's row is
// used as an index into them.
std::optional<model::ExportedFn> ruby_read_method(std::string_view path, std::string_view qualified,
                                                  TSNode definition, std::string_view source,
                                                  const std::vector<std::string_view>& lines) {
  auto name_node = syntax::child_by_field(definition, "name");
  if (!name_node) return std::nullopt;
  model::ExportedFn record;
  record.name = std::string(syntax::node_text(*name_node, source));
  record.file = std::string(path);
  record.line = syntax::node_line(definition);
  std::vector<std::string_view> comments = doc_comment(lines, ts_node_start_point(definition).row);
  record.returns = doc_return_type(comments);

  // The first reason found is the one reported. Each later check tests `note` before setting it,
  // so the order of the checks sets their priority, and a new check has to keep that guard.
  std::optional<std::string> note;
  if (!is_plain_method_name(record.name))
    note = fmt::format("`{}` is not a plain method name", record.name);

  std::string_view parameter_text;
  if (auto parameters = syntax::child_by_field(definition, "parameters")) {
    parameter_text = syntax::node_text(*parameters, source);
    // `def f(a, b)` has its parentheses removed because the prototype adds its own; `def f a, b`
    // has none to remove.
    if (parameter_text.size() > 1 && parameter_text.starts_with('(') &&
        parameter_text.ends_with(')')) {
      parameter_text = parameter_text.substr(1, parameter_text.size() - 2);
    }
    for (TSNode child : syntax::node_children(*parameters)) {
      std::string_view kind = syntax::node_kind(child);
      auto name = syntax::child_by_field(child, "name");
      auto value = syntax::child_by_field(child, "value");
      model::Param param;
      // A plain parameter is an identifier node without a `name` field, so its own text is the
      // name.
      param.name = std::string(syntax::node_text(name ? *name : child, source));
      if (value) param.default_value = std::string(syntax::node_text(*value, source));
      std::optional<std::string> param_note;
      if (kind == "identifier") {
        // A required positional parameter: the defaults above hold.
      } else if (kind == "optional_parameter") {
        param.optional = true;
      } else if (kind == "keyword_parameter") {
        // A keyword without a default, `key:`, must be passed; `key: 1` may be left out.
        param.optional = value.has_value();
        param.keyword_only = true;
      } else if (kind == "splat_parameter") {
        param.optional = true;
        param_note = "takes `*args`";
      } else if (kind == "hash_splat_parameter") {
        param.optional = true;
        param_note = "takes `**options`";
      } else if (kind == "block_parameter") {
        // The block is not an argument with a value, so `continue` keeps it out of `params`.
        // Splats, in contrast, are recorded and also block the method.
        if (!note) note = "takes a block";
        continue;
      } else {
        if (!note) note = fmt::format("parameter `{}`", syntax::node_text(child, source));
        continue;
      }
      if (!note) note = std::move(param_note);

      std::optional<std::string_view> tag;
      // The assignment in the condition is intended: the loop stops at the first tag that gives
      // this parameter a type.
      for (std::string_view text : comments) {
        if ((tag = param_tag_type(text, param.name))) break;
      }
      param.ts_type =
          param_type(tag, param_documentation(comments, param.name), param.default_value);
      // `default_type` reads `nil` as "unknown", so `param_type` does not add it, and this step
      // does: `[String]` with the default `nil` becomes "string | undefined". The search avoids a
      // second "undefined" when the documentation named `nil` already.
      if (param.default_value == "nil" && param.ts_type.find("undefined") == std::string::npos)
        param.ts_type += " | undefined";
      record.params.push_back(std::move(param));
    }
  }

  if (auto body = syntax::child_by_field(definition, "body")) {
    // Use in the body is the weakest evidence, so it fills in only types that are still exactly
    // "unknown". An undocumented `n` in `n * 2` becomes "number", while a documented type stays.
    // This has to run after all the parameters have been collected.
    std::vector<std::string_view> operands = ruby_numeric_operands(*body, source);
    for (model::Param& param : record.params) {
      if (param.ts_type == "unknown" && std::find(operands.begin(), operands.end(),
                                                  std::string_view(param.name)) != operands.end()) {
        param.ts_type = "number";
      }
    }
    if (!note && ruby_body_yields(*body)) note = "yields to a block";
  }

  if (!note) {
    // Only the tag lines are searched, for "Symbol" anywhere in them, so "Array<Symbol>" is found
    // as well. The type text could not show this, since `Symbol` and `String` both read as
    // "string".
    for (std::string_view text : comments) {
      if ((text.starts_with("@param") || text.starts_with("@return")) &&
          text.find("Symbol") != std::string_view::npos) {
        note = "takes or returns a Symbol: the recording would use Strings";
        break;
      }
    }
  }
  std::string_view definition_text = syntax::node_text(definition, source);
  std::vector<std::string> names;
  for (const model::Param& p : record.params)
    names.push_back(p.name);
  // The effect check comes last and is skipped when a reason is already known. An empty `blocker`
  // therefore means that none of the checks objected.
  if (!note) note = effects::effect_blocker_note(Language::Ruby, names, definition_text, true);
  record.blocker = std::move(note);

  // This runs for blocked methods too, so `mutates` and `prints` are filled in whatever the
  // blocker says. It takes `record.params` with their final types and so must follow the steps
  // above.
  surface::MutatedParams mutated =
      surface::mutated_params(Language::Ruby, record.params, definition_text);
  record.mutates = std::move(mutated.names);
  record.prints = mutated.prints;
  // The parameters appear as written in the source, defaults included: `def area(w, h = 1)` under
  // the qualified name `Shape` gives "Shape.area(w, h = 1)".
  record.prototype =
      fmt::format("{}.{}({})", qualified, syntax::node_text(*name_node, source), parameter_text);
  return record;
}

}  // namespace zelvane::front_end
