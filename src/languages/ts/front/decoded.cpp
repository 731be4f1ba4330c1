/*
 * Finds which parameters of a module's exported functions are passed to a decoding call such as
 * `JSON.parse` or `atob`. `collect_exported_functions` pairs each exported name with its function
 * node, and `track_decoded_inputs` takes one such pair. It first asks `names_a_decoder` whether
 * the function's text is worth walking, then follows parameters, and variables made from them,
 * into the arguments that `decoded_argument` picks out. The byte offsets of the nodes index into
 * `source`, so it must be the text the tree was parsed from.
 */
#include "languages/ts/front/decoded.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <unordered_map>

#include "base/text.h"
#include "base/utf8.h"
#include "languages/ts/front/scan.h"

namespace zelvane::ts {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::node_text;

struct LocalFunction {
  bool arrow = false;
  TSNode function{};
};

// Calls `take(name, value)` for each declarator binding a plain identifier to a function value.
template <typename Take>
void function_declarators(TSNode declaration, std::string_view source, Take&& take) {
  for (TSNode declarator : code_children(declaration)) {
    if (node_kind(declarator) != "variable_declarator") continue;
    std::optional<TSNode> name = child_by_field(declarator, "name");
    std::optional<TSNode> value = child_by_field(declarator, "value");
    if (!name || !value || node_kind(*name) != "identifier" || !is_function_value(*value)) continue;
    take(std::string(node_text(*name, source)), *value);
  }
}

// Callers dereference the `name` field without a check of their own, so this test has to come
// first. It turns away `export default function () {}`, which has no name.
bool is_named_function_declaration(TSNode node) {
  return is_function_declaration(node) && child_by_field(node, "name").has_value();
}

// The call text on one line: white space runs made one space, at most 80 characters.
std::string snippet_of(std::string_view text) {
  std::string collapsed;
  bool space = false;
  for (Utf8Char c : Utf8Chars(text)) {
    if (is_whitespace(c.code_point)) {
      space = true;
      continue;
    }
    // The space is written only when another character follows, so white space at either end
    // disappears.
    if (space && !collapsed.empty()) collapsed.push_back(' ');
    space = false;
    collapsed.append(text.substr(c.offset, c.length));
  }
  if (char_count(collapsed) <= 80) return collapsed;
  std::string cut;
  std::size_t count = 0;
  for (Utf8Char c : Utf8Chars(collapsed)) {
    // 77 characters and the three dots make 80. Characters are counted, not bytes, so the cut does
    // not split a multi-byte one.
    if (count++ == 77) break;
    cut.append(collapsed.substr(c.offset, c.length));
  }
  return cut + "...";
}

// The names a decoding call spells out: its callee or the object of its method.
constexpr std::string_view kDecoderNames[] = {"atob", "decodeURIComponent", "URLSearchParams",
                                              "JSON", "Buffer"};

// The argument a decoding call decodes; none when the node is not a decoding call. Each
// decoder it knows is named in `kDecoderNames`.
std::optional<std::optional<TSNode>> decoded_argument(TSNode node, std::string_view source) {
  // The outer optional tells whether the node is a decoding call, the inner one whether it has an
  // argument: `atob()` gives an outer value that holds none.
  std::string_view kind = node_kind(node);
  if (kind != "call_expression" && kind != "new_expression") return std::nullopt;
  std::optional<TSNode> callee =
      child_by_field(node, kind == "call_expression" ? "function" : "constructor");
  if (!callee) return std::nullopt;
  std::vector<TSNode> arguments = call_arguments(node);
  std::optional<TSNode> first =
      arguments.empty() ? std::nullopt : std::optional<TSNode>(arguments[0]);
  std::string_view callee_kind = node_kind(*callee);
  if (callee_kind == "identifier") {
    std::string_view name = node_text(*callee, source);
    if (kind == "new_expression") {
      if (name == "URLSearchParams") return first;
      return std::nullopt;
    }
    if (name == "atob" || name == "decodeURIComponent") return first;
    return std::nullopt;
  }
  if (kind != "call_expression" || callee_kind != "member_expression") return std::nullopt;
  std::optional<TSNode> object = child_by_field(*callee, "object");
  std::optional<TSNode> property = child_by_field(*callee, "property");
  // Only a plain name may own the method: `JSON.parse(s)` is matched, `globalThis.JSON.parse(s)`
  // is not, as its object is itself a member expression.
  if (!object || !property || node_kind(*object) != "identifier" ||
      node_kind(*property) != "property_identifier") {
    return std::nullopt;
  }
  std::string_view owner = node_text(*object, source);
  std::string_view method = node_text(*property, source);
  if (owner == "JSON" && method == "parse") return first;
  // `Buffer.from(s)` merely turns text into bytes; it counts as decoding only when the second
  // argument spells out one of these encodings.
  if (owner == "Buffer" && method == "from") {
    std::optional<std::string> encoding = ts_string_literal_text(
        arguments.size() > 1 ? std::optional<TSNode>(arguments[1]) : std::nullopt, source);
    if (encoding && (*encoding == "base64" || *encoding == "base64url" || *encoding == "hex"))
      return first;
  }
  return std::nullopt;
}

}  // namespace

// Repeated names are kept. The `b` of `a.b` is a `property_identifier`, so it is not collected,
// while the `s` of `{ s }` is.
std::vector<std::string> collect_names(TSNode expression, std::string_view source) {
  std::vector<std::string> names;
  syntax::walk_named(expression, [&](TSNode node, syntax::Ancestors ancestors) {
    std::string_view kind = node_kind(node);
    if ((kind == "identifier" || kind == "type_identifier" ||
         kind == "shorthand_property_identifier") &&
        is_reference(node, ancestors)) {
      names.emplace_back(node_text(node, source));
    }
    return syntax::Walk::Into;
  });
  return names;
}

// Export lists are resolved after the whole pass, because `export { f }` may stand above the
// declaration of `f`. The result therefore holds the directly exported functions first, then the
// listed ones.
std::vector<ExportedFunction> collect_exported_functions(TSNode program, std::string_view source) {
  std::unordered_map<std::string, LocalFunction> locals;
  std::vector<ExportedFunction> exported;
  std::vector<std::pair<std::string, std::string>> listed;  // (local, exported)
  for (TSNode statement : code_children(program)) {
    std::string_view kind = node_kind(statement);
    if (is_variable_declaration(statement)) {
      function_declarators(statement, source, [&](std::string name, TSNode value) {
        locals[std::move(name)] = {node_kind(value) == "arrow_function", value};
      });
    } else if (is_named_function_declaration(statement)) {
      locals[std::string(node_text(*child_by_field(statement, "name"), source))] = {false,
                                                                                    statement};
    } else if (kind == "export_statement") {
      if (std::optional<TSNode> declaration = child_by_field(statement, "declaration")) {
        if (is_variable_declaration(*declaration)) {
          function_declarators(*declaration, source, [&](std::string name, TSNode value) {
            exported.push_back({std::move(name), node_kind(value) == "arrow_function", value});
          });
        } else if (is_named_function_declaration(*declaration)) {
          exported.push_back({std::string(node_text(*child_by_field(*declaration, "name"), source)),
                              false, *declaration});
        }
        continue;
      }
      // `export { f } from "./x"` names a function of another module, which must not be matched
      // with a local `f`.
      if (child_by_field(statement, "source")) continue;
      for (auto& names : export_list_names(statement, source))
        listed.push_back(std::move(names));
    }
  }
  for (auto& [local, name] : listed) {
    // A listed name that is not a local function, such as a class or a constant, is not found here
    // and is dropped. `export { f as g }` gives `g` with the node of `f`.
    auto it = locals.find(local);
    if (it != locals.end())
      exported.push_back({std::move(name), it->second.arrow, it->second.function});
  }
  return exported;
}

bool names_a_decoder(std::string_view text) {
  // Every name is at least four letters long, so any name in the text puts one of the pairs of
  // its first four letters at a position divisible by three: only those positions are looked
  // at, and a known pair there sends the three starts that could hold it to a full comparison.
  constexpr std::size_t kShortest = 4;
  struct Tables {
    // Indexed by a name's first byte, with bit `i` standing for `kDecoderNames[i]`: `JSON` is
    // entry 3, so `J` holds 8. The eight bits are why at most eight names fit.
    std::array<std::uint8_t, 256> starting{};
    // One bit for each possible pair of bytes. `JS` is 0x4A53, or 19027, which is bit 19 of word
    // 297.
    std::array<std::uint64_t, 65536 / 64> pairs{};
  };
  static const Tables kTables = [] {
    static_assert(std::size(kDecoderNames) <= 8);
    static_assert(std::ranges::all_of(
        kDecoderNames, [](std::string_view name) { return name.size() >= kShortest; }));
    Tables tables;
    for (std::size_t i = 0; i < std::size(kDecoderNames); ++i) {
      const std::string_view name = kDecoderNames[i];
      tables.starting[static_cast<unsigned char>(name.front())] |= 1u << i;
      for (std::size_t at = 0; at + 1 < kShortest; ++at) {
        const unsigned pair =
            static_cast<unsigned char>(name[at]) << 8 | static_cast<unsigned char>(name[at + 1]);
        tables.pairs[pair / 64] |= std::uint64_t{1} << (pair % 64);
      }
    }
    return tables;
  }();
  const char* data = text.data();
  const std::size_t size = text.size();
  for (std::size_t at = 0; at + 1 < size; at += kShortest - 1) {
    const unsigned pair =
        static_cast<unsigned char>(data[at]) << 8 | static_cast<unsigned char>(data[at + 1]);
    if ((kTables.pairs[pair / 64] >> (pair % 64) & 1u) == 0) continue;
    // The known pair may be the first, second or third of a name, so the name can start here or up
    // to two bytes earlier. In `xJSON` the pair at 0 is unknown, the pair at 3 is `ON`, and the
    // try from 1 finds `JSON`. At position 0 there is nothing earlier to try.
    for (std::size_t start = at < kShortest - 2 ? 0 : at - (kShortest - 2); start <= at; ++start) {
      unsigned names = kTables.starting[static_cast<unsigned char>(data[start])];
      const std::string_view rest(data + start, size - start);
      for (std::size_t i = 0; names != 0; ++i, names >>= 1) {
        // A match inside a longer word, as in `toJSON`, also counts. That only costs the caller a
        // walk, since `decoded_argument` makes the real decision.
        if ((names & 1u) != 0 && rest.starts_with(kDecoderNames[i])) return true;
      }
    }
  }
  return false;
}

std::vector<model::DecodedInput> track_decoded_inputs(
    const ExportedFunction& function, std::string_view source,
    const std::vector<std::uint32_t>& line_starts) {
  // Every decoding call names its decoder in the function's own text: a function that names
  // none is not walked.
  const std::uint32_t start = ts_node_start_byte(function.function);
  if (!names_a_decoder(source.substr(start, ts_node_end_byte(function.function) - start)))
    return {};
  std::optional<FunctionView> view = function_view(function.function);
  if (!view || !view->parameters) return {};
  std::vector<std::string> params;
  for (const ParamView& param : parameters_of(*view->parameters)) {
    // Rest and destructured parameters are left out, as they have no single name to follow.
    if (!param.rest && node_kind(param.pattern) == "identifier")
      params.emplace_back(node_text(param.pattern, source));
  }
  if (params.empty()) return {};
  // Maps a variable to the parameter its value was made from: `const raw = input.trim()` maps
  // `raw` to `input`. Entries are made during the walk, so a declaration counts only for the calls
  // visited after it.
  std::map<std::string, std::string, std::less<>> aliases;
  struct Finding {
    std::string param;
    TSNode call{};
  };
  std::vector<Finding> findings;
  auto param_of = [&](std::string_view name) -> std::optional<std::string> {
    if (std::find(params.begin(), params.end(), name) != params.end()) return std::string(name);
    if (auto it = aliases.find(name); it != aliases.end()) return it->second;
    return std::nullopt;
  };
  syntax::walk_named(function.function, [&](TSNode node) {
    if (node_kind(node) == "variable_declarator") {
      std::optional<TSNode> name = child_by_field(node, "name");
      std::optional<TSNode> value = child_by_field(node, "value");
      if (name && value && node_kind(*name) == "identifier") {
        // The first parameter named in the value wins: `const x = a + b` maps `x` to `a`. Only
        // parameters are looked for, not earlier aliases.
        for (const std::string& used : collect_names(*value, source)) {
          if (std::find(params.begin(), params.end(), used) != params.end()) {
            aliases[std::string(node_text(*name, source))] = used;
            break;
          }
        }
      }
      // The value may itself hold a decoding call, as in `const o = JSON.parse(s)`, so the walk
      // goes on into it.
      return syntax::Walk::Into;
    }
    std::optional<std::optional<TSNode>> argument = decoded_argument(node, source);
    if (!argument || !*argument) return syntax::Walk::Into;
    bool found = false;
    for (const std::string& used : collect_names(**argument, source)) {
      std::optional<std::string> param = param_of(used);
      if (!param) continue;
      found = true;
      // Each parameter is reported once, with the first call found for it. A call whose argument
      // uses two parameters can add a finding for both.
      bool known = std::any_of(findings.begin(), findings.end(),
                               [&](const Finding& f) { return f.param == *param; });
      if (!known) findings.push_back({*param, node});
    }
    // Skipping keeps nested decoders together: `JSON.parse(atob(s))` is reported as the whole
    // outer call. When the argument uses no parameter, the walk goes on inside.
    return found ? syntax::Walk::Skip : syntax::Walk::Into;
  });
  std::vector<model::DecodedInput> inputs;
  for (const Finding& finding : findings) {
    inputs.push_back(
        model::DecodedInput{.function = function.exported_name,
                            .param = finding.param,
                            .decoder = snippet_of(node_text(finding.call, source)),
                            .line = line_of_offset(line_starts, ts_node_start_byte(finding.call))});
  }
  return inputs;
}

}  // namespace zelvane::ts
