#include "codegen/common/port_scan.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/names.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "codegen/common/naming.h"
#include "surface/type_mapping.h"

namespace zelvane::codegen {
namespace {

using Lines = std::span<const std::string_view>;

constexpr std::string_view kFnMarker = "Port of `";
constexpr std::string_view kClassMarker = "Port of class `";
constexpr std::string_view kIndent = "    ";

// The lines of the text, split at "\n", a "\r" before the "\n" dropped; a final line feed opens
// no further line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Bracket depth of a signature: "(", "<" and "[" open, ")", ">" and "]" close, and the ">" of
// "->" counts for nothing, so that a closure or function-pointer type keeps its place.
class Depth {
 public:
  // Counts `c` (the character after `before`) and gives the depth after it.
  long step(char before, char c) {
    if (c == '(' || c == '<' || c == '[') {
      ++depth_;
    } else if (c == ')' || c == ']' || (c == '>' && before != '-')) {
      --depth_;
    }
    return depth_;
  }
  long value() const { return depth_; }

 private:
  long depth_ = 0;
};

// The pieces of `text` between the commas that stand at depth zero, each trimmed; empty pieces
// are kept.
std::vector<std::string_view> split_top_level(std::string_view text) {
  std::vector<std::string_view> pieces;
  Depth depth;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',' && depth.value() == 0) {
      pieces.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
      continue;
    }
    depth.step(i > 0 ? text[i - 1] : '\0', text[i]);
  }
  pieces.push_back(trim(text.substr(start)));
  return pieces;
}

std::string_view without_raw_prefix(std::string_view name) {
  while (name.starts_with("r#"))
    name.remove_prefix(2);
  return name;
}

// The marker text of the nearest doc line above `item` that carries `marker`, walking up
// through doc comments and attributes and never above `first`.
std::optional<std::string_view> doc_marker_name(Lines lines, size_t first, size_t item,
                                                std::string_view marker) {
  for (size_t i = item; i > first;) {
    --i;
    const std::string_view line = trim_start(lines[i]);
    if (line.starts_with("///")) {
      const std::string_view doc = trim(line.substr(3));
      if (doc.starts_with(marker)) {
        const std::string_view rest = doc.substr(marker.size());
        return rest.substr(0, rest.find('`'));
      }
    } else if (!line.starts_with("#[")) {
      break;
    }
  }
  return std::nullopt;
}

// The source-program name of a Rust name written without a marker: "parse_line_input" gives
// "parseLineInput".
std::string camel_case_of(std::string_view rust_name) {
  const std::string_view plain = without_raw_prefix(rust_name);
  std::string name;
  bool upper_next = false;
  for (const Utf8Char c : Utf8Chars(plain)) {
    const std::string_view bytes = plain.substr(c.offset, c.length);
    if (c.code_point == U'_') {
      upper_next = true;
    } else if (upper_next) {
      name += to_upper(bytes);
      upper_next = false;
    } else {
      name += bytes;
    }
  }
  return name;
}

// The declared result of a signature's tail into `returns` and `fallible`.
void read_result(std::string_view tail, model::PortFn& fn) {
  tail = trim(tail.substr(0, tail.find('{')));
  if (!tail.starts_with("->")) {
    fn.returns = "()";
    return;
  }
  const std::string_view declared = trim(tail.substr(2));
  constexpr std::string_view kResult = "Result<";
  if (declared.starts_with(kResult) && declared.ends_with('>') &&
      declared.size() > kResult.size()) {
    fn.fallible = true;
    const std::vector<std::string_view> pieces =
        split_top_level(declared.substr(kResult.size(), declared.size() - kResult.size() - 1));
    fn.returns = pieces[0];
    fn.error_type = pieces.size() > 1 ? pieces[1] : "";
  } else {
    fn.returns = declared;
  }
}

// One function from its signature (the head after "pub fn "), or none when it has no complete
// parameter list.
std::optional<model::PortFn> read_signature(std::string_view signature) {
  const size_t open = signature.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  Depth depth;
  size_t close = std::string_view::npos;
  for (size_t i = open; i < signature.size(); ++i) {
    if (depth.step(i > 0 ? signature[i - 1] : '\0', signature[i]) == 0 && signature[i] == ')') {
      close = i;
      break;
    }
  }
  if (close == std::string_view::npos) return std::nullopt;

  model::PortFn fn;
  fn.rust_name = trim(signature.substr(0, open));
  for (const std::string_view piece :
       split_top_level(signature.substr(open + 1, close - open - 1))) {
    const size_t colon = piece.find(':');
    if (piece.empty() || colon == std::string_view::npos) continue;
    std::string_view name = trim(piece.substr(0, colon));
    while (name.starts_with("mut "))
      name = name.substr(4);
    fn.params.push_back({std::string(name), std::string(trim(piece.substr(colon + 1)))});
  }
  read_result(signature.substr(close + 1), fn);
  return fn;
}

// The public functions of `lines[first, end)` whose heads stand at `indent`.
std::vector<model::PortFn> scan_port_functions(Lines lines, size_t first, size_t end,
                                               std::string_view indent) {
  std::vector<model::PortFn> functions;
  for (size_t i = first; i < end; ++i) {
    std::string_view head = lines[i];
    if (!head.starts_with(indent)) continue;
    head.remove_prefix(indent.size());
    bool is_async = false;
    if (head.starts_with("pub async fn ")) {
      head.remove_prefix(13);
      is_async = true;
    } else if (head.starts_with("pub fn ")) {
      head.remove_prefix(7);
    } else {
      continue;
    }

    // The signature runs on over the following lines until a "{" at depth zero.
    const size_t head_line = i;
    std::string signature(head);
    Depth depth;
    size_t seen = 0;
    const auto has_open_brace = [&] {
      for (; seen < signature.size(); ++seen) {
        if (signature[seen] == '{' && depth.value() == 0) return true;
        depth.step(seen > 0 ? signature[seen - 1] : '\0', signature[seen]);
      }
      return false;
    };
    while (!has_open_brace() && i + 1 < end) {
      ++i;
      signature += ' ';
      signature += trim(lines[i]);
    }

    std::optional<model::PortFn> fn = read_signature(signature);
    if (!fn) continue;
    fn->is_async = is_async;
    if (const auto marked = doc_marker_name(lines, first, head_line, kFnMarker)) {
      const size_t dot = marked->rfind('.');
      fn->name = dot == std::string_view::npos ? *marked : marked->substr(dot + 1);
    } else {
      fn->name = camel_case_of(fn->rust_name);
    }
    functions.push_back(std::move(*fn));
  }
  return functions;
}

// Where each method name of a block first follows "fn " and precedes "(": the text between the
// two on a line, mapped to its first line and column. A Rust name holds no "(", so "fn <name>("
// first occurs exactly where this gives for <name>.
using MethodHeads = std::unordered_map<std::string_view, std::pair<size_t, size_t>>;

MethodHeads index_method_heads(Lines lines, size_t first, size_t end) {
  MethodHeads heads;
  for (size_t i = first; i < end; ++i) {
    const std::string_view line = lines[i];
    for (size_t at = line.find("fn "); at != std::string_view::npos;
         at = line.find("fn ", at + 1)) {
      const size_t paren = line.find('(', at + 3);
      if (paren == std::string_view::npos) break;
      heads.emplace(line.substr(at + 3, paren - at - 3), std::pair{i, at});
    }
  }
  return heads;
}

// Whether the method `rust_name` of the block `lines[first, end)` takes `&mut self`: its first
// head line says so, or the block's text from that head up to the next "{" does. A name that
// heads no line is judged by the text from the block's start to its first "{".
bool takes_mut_self(Lines lines, size_t first, size_t end, const MethodHeads& heads,
                    std::string_view rust_name) {
  size_t line = first;
  size_t column = 0;
  if (const auto head = heads.find(rust_name); head != heads.end()) {
    std::tie(line, column) = head->second;
    if (lines[line].find("&mut self") != std::string_view::npos) return true;
  }
  std::string span;
  for (size_t i = line; i < end; ++i) {
    const std::string_view text = i == line ? lines[i].substr(column) : lines[i];
    const size_t brace = text.find('{');
    if (i > line) span += '\n';
    span += text.substr(0, brace);
    if (brace != std::string_view::npos) break;
  }
  return span.find("&mut self") != std::string::npos;
}

// For each line, the first line at or after it that is exactly "}"; `lines.size()` when none.
std::vector<size_t> next_closing_lines(Lines lines) {
  std::vector<size_t> next(lines.size() + 1, lines.size());
  for (size_t i = lines.size(); i > 0; --i)
    next[i - 1] = lines[i - 1] == "}" ? i - 1 : next[i];
  return next;
}

// The ported classes of the file, in the order of their struct lines.
std::vector<model::PortClass> scan_classes(Lines lines) {
  std::vector<model::PortClass> classes;
  std::unordered_map<std::string_view, size_t> impl_lines;
  std::vector<size_t> closing;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("pub struct ")) continue;
    const std::optional<std::string_view> name = doc_marker_name(lines, 0, i, kClassMarker);
    if (!name) continue;
    if (closing.empty()) {
      closing = next_closing_lines(lines);
      for (size_t j = 0; j < lines.size(); ++j) {
        if (lines[j].starts_with("impl ")) impl_lines.emplace(trim_end(lines[j]), j);
      }
    }
    const std::string_view rust_name = identifier_chars(lines[i].substr(11));
    const auto impl = impl_lines.find("impl " + std::string(rust_name) + " {");
    if (impl == impl_lines.end()) continue;
    const size_t first = impl->second + 1;
    const size_t end = closing[impl->second];

    model::PortClass port_class;
    bool has_constructor = false;
    std::vector<model::PortFn> functions = scan_port_functions(lines, first, end, kIndent);
    const MethodHeads heads = index_method_heads(lines, first, end);
    for (model::PortFn& fn : functions) {
      if (fn.rust_name == "new") {
        port_class.constructor = std::move(fn);
        has_constructor = true;
        continue;
      }
      const bool mut_self = takes_mut_self(lines, first, end, heads, fn.rust_name);
      port_class.methods.push_back({std::move(fn), mut_self});
    }
    if (!has_constructor) continue;
    port_class.name = *name;
    port_class.rust_name = rust_name;
    classes.push_back(std::move(port_class));
  }
  return classes;
}

// The identifier after `prefix` on each line that, trimmed at its start, begins with one of the
// prefixes.
template <typename Visit>
void each_declared_name(Lines lines, std::span<const std::string_view> prefixes, Visit visit) {
  for (const std::string_view line : lines) {
    const std::string_view text = trim_start(line);
    for (const std::string_view prefix : prefixes) {
      if (text.starts_with(prefix)) {
        visit(identifier_chars(text.substr(prefix.size())));
        break;
      }
    }
  }
}

// The types whose `impl` block defines a public `rank` method.
std::vector<std::string> scan_ranked_types(Lines lines) {
  std::vector<std::string> ranked;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("impl ")) continue;
    const std::string_view candidate = identifier_chars(lines[i].substr(5));
    for (size_t j = i + 1; j < lines.size() && !lines[j].starts_with("}"); ++j) {
      if (trim_start(lines[j]).starts_with("pub fn rank(")) {
        ranked.emplace_back(candidate);
        break;
      }
    }
  }
  return ranked;
}

bool is_identifier_char(char32_t c) {
  return c == U'_' || is_alphanumeric(c);
}

// The type text with `Value`, `HashMap` and `PathBuf` written as full paths, unless already
// qualified or declared by the file itself.
std::string qualify_type(std::string_view text,
                         const std::unordered_set<std::string_view>& declared) {
  std::string out;
  out.reserve(text.size());
  size_t run = std::string_view::npos;
  const auto flush = [&](size_t end) {
    if (run == std::string_view::npos) return;
    const std::string_view word = text.substr(run, end - run);
    run = std::string_view::npos;
    std::string_view path;
    if (word == "Value") path = "serde_json::";
    if (word == "HashMap") path = "std::collections::";
    if (word == "PathBuf") path = "std::path::";
    if (!path.empty() && !trim_end(out).ends_with("::") && !declared.contains(word)) out += path;
    out += word;
  };
  for (const Utf8Char c : Utf8Chars(text)) {
    if (is_identifier_char(c.code_point)) {
      if (run == std::string_view::npos) run = c.offset;
      continue;
    }
    flush(c.offset);
    out += text.substr(c.offset, c.length);
  }
  flush(text.size());
  return out;
}

void qualify_function(model::PortFn& fn, const std::unordered_set<std::string_view>& declared) {
  fn.returns = qualify_type(fn.returns, declared);
  for (model::PortParam& param : fn.params)
    param.ty = qualify_type(param.ty, declared);
}

// Every function, constructor and method of the scan, in order: the functions, then for each
// class its constructor and methods.
template <typename Visit>
bool any_function(const model::PortScan& scan, Visit visit) {
  for (const model::PortFn& fn : scan.functions) {
    if (visit(fn)) return true;
  }
  for (const model::PortClass& port_class : scan.classes) {
    if (visit(port_class.constructor)) return true;
    for (const model::PortMethod& method : port_class.methods) {
      if (visit(method.function)) return true;
    }
  }
  return false;
}

}  // namespace

model::PortScan scan_port_source(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  model::PortScan scan;
  scan.functions = scan_port_functions(lines, 0, lines.size(), "");
  scan.classes = scan_classes(lines);
  const std::string_view struct_prefix[] = {"pub struct "};
  each_declared_name(lines, struct_prefix,
                     [&](std::string_view name) { scan.structs.emplace_back(name); });
  scan.ranked_types = scan_ranked_types(lines);

  std::unordered_set<std::string_view> declared;
  const std::string_view type_prefixes[] = {"pub struct ", "pub enum ", "pub type "};
  each_declared_name(lines, type_prefixes, [&](std::string_view name) { declared.insert(name); });
  for (model::PortFn& fn : scan.functions)
    qualify_function(fn, declared);
  for (model::PortClass& port_class : scan.classes) {
    qualify_function(port_class.constructor, declared);
    for (model::PortMethod& method : port_class.methods)
      qualify_function(method.function, declared);
  }
  scan.marker_mode = surface::mentions_json_value(text);
  return scan;
}

void match_port_names(const model::Manifest& manifest, std::vector<model::PortFn>& functions) {
  std::unordered_set<std::string_view> export_names;
  std::unordered_map<std::string, std::string_view> by_rust_name;
  for (const model::ExportedFn& exported : manifest.exports) {
    export_names.insert(exported.name);
    by_rust_name.emplace(without_raw_prefix(snake_case_ident(exported.name)), exported.name);
  }
  for (model::PortFn& fn : functions) {
    if (export_names.contains(fn.name)) continue;
    const auto found = by_rust_name.find(std::string(without_raw_prefix(fn.rust_name)));
    if (found != by_rust_name.end()) fn.name = found->second;
  }
}

std::vector<std::pair<size_t, model::Param>> in_place_params(
    const model::ExportedFn& export_fn, std::span<const model::PortFn> functions) {
  std::vector<std::pair<size_t, model::Param>> changed;
  const auto port = std::find_if(functions.begin(), functions.end(), [&](const model::PortFn& fn) {
    return fn.name == export_fn.name;
  });
  if (port != functions.end()) {
    const std::vector<PlainParam> params = params_without_stdout(port->params);
    size_t ordinal = 0;
    for (size_t i = 0; i < params.size(); ++i) {
      if (!params[i].by_mut) continue;
      if (i < export_fn.params.size()) changed.emplace_back(ordinal, export_fn.params[i]);
      ++ordinal;
    }
    return changed;
  }
  for (const model::Param& param : export_fn.params) {
    if (std::find(export_fn.mutates.begin(), export_fn.mutates.end(), param.name) !=
        export_fn.mutates.end()) {
      changed.emplace_back(changed.size(), param);
    }
  }
  return changed;
}

bool port_needs_json(const model::PortScan& scan) {
  return any_function(scan, [](const model::PortFn& fn) {
    if (surface::wire_kind_of_rust_type(fn.returns) == 1) return true;
    return std::any_of(fn.params.begin(), fn.params.end(), [](const model::PortParam& param) {
      return trim_start(param.ty).starts_with("&mut ") ||
             surface::wire_kind_of_rust_type(param.ty) == 1;
    });
  });
}

std::vector<std::pair<std::string, std::string>> port_string_params(const model::PortScan& scan) {
  std::vector<std::pair<std::string, std::string>> strings;
  any_function(scan, [&](const model::PortFn& fn) {
    for (const PlainParam& param : params_without_stdout(fn.params)) {
      if (const auto word = param_arity_word(param.ty)) {
        strings.emplace_back(*word, without_raw_prefix(param.name));
      }
    }
    return false;
  });
  return strings;
}

std::optional<std::string_view> param_arity_word(std::string_view type_text) {
  const std::string compact = strip_whitespace(type_text);
  if (compact == "String") return "one";
  if (compact == "Vec<String>") return "list";
  if (compact == "Option<String>") return "optional";
  return std::nullopt;
}

std::vector<PlainParam> params_without_stdout(std::span<const model::PortParam> params) {
  std::vector<PlainParam> plain;
  plain.reserve(params.size());
  for (const model::PortParam& param : params) {
    if (param.name == "stdout" && trim(param.ty) == "&mut String") continue;
    const std::string_view ty = trim_start(param.ty);
    if (ty.starts_with("&mut ")) {
      plain.push_back({param.name, std::string(trim(ty.substr(5))), true});
    } else {
      plain.push_back({param.name, param.ty, false});
    }
  }
  return plain;
}

std::vector<StubbedFunction> stubbed_port_functions(const model::Manifest& manifest,
                                                    std::string_view text) {
  // A public function whose body is one placeholder call, after the `let _ = ...;` lines that
  // keep its parameters used; the message may hold any string.
  static const Regex stub(
      R"re(\bpub\s+(?:async\s+)?fn\s+(?:r#)?(\w+)[^{;]*\{\s*(?:let\s+_\s*=[^;{}]*;\s*)*)re"
      R"re((?:unimplemented|todo)\s*!\s*\(\s*(?:"((?:[^"\\]|\\.)*)"\s*)?\)\s*;?\s*\})re");
  std::vector<std::pair<std::string, std::string>> found;
  for (const Captures& match : stub.captures_all(text))
    found.emplace_back(match.text(1), match.text(2));
  if (found.empty()) return {};
  model::PortScan scan = scan_port_source(text);
  match_port_names(manifest, scan.functions);
  std::vector<StubbedFunction> stubbed;
  for (const auto& [rust_name, message] : found) {
    for (const model::PortFn& fn : scan.functions) {
      std::string_view own = fn.rust_name;
      if (own.starts_with("r#")) own.remove_prefix(2);
      if (own == rust_name) {
        stubbed.push_back({fn.name, message});
        break;
      }
    }
  }
  return stubbed;
}

std::vector<std::string> stubbed_functions(const model::Manifest& manifest, std::string_view text) {
  std::vector<std::string> names;
  for (StubbedFunction& fn : stubbed_port_functions(manifest, text))
    names.push_back(std::move(fn.name));
  return names;
}

}  // namespace zelvane::codegen
