// The exported functions of a C source file: each non-static top-level definition with its
// parameters paired by C's conventions (strings, buffers with lengths, output pointers) and the
// first reason it cannot cross the bridge.
#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/text.h"
#include "effects/effect_notes.h"
#include "effects/patterns.h"
#include "languages/c/front/front_end.h"

namespace zelvane::front_end {
namespace {

// The text without trailing "*" and blanks, trimmed.
std::string_view pointer_base(std::string_view type) {
  while (!type.empty() && (type.back() == '*' || type.back() == ' '))
    type.remove_suffix(1);
  return trim(type);
}

// Whether one of the white-space-separated words of `text` is exactly "const".
bool has_const_word(std::string_view text) {
  // Whole words are compared, so a type named `constant_t` does not count as const.
  std::size_t k = 0;
  auto blank = [&](std::size_t at) {
    return text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r');
  };
  while (k < text.size()) {
    while (k < text.size() && blank(k))
      ++k;
    std::size_t start = k;
    while (k < text.size() && !blank(k))
      ++k;
    if (text.substr(start, k - start) == "const") return true;
  }
  return false;
}

// Compares exact spellings, so the pointee must already be normalized and free of `const`, as
// `c_single_pointee` returns it. `void` counts as a byte type because a `void *` is paired like
// raw memory.
bool is_byte_type(std::string_view pointee) {
  for (std::string_view byte :
       {"char", "void", "int8_t", "uint8_t", "signed char", "unsigned char"}) {
    if (pointee == byte) return true;
  }
  return false;
}

bool maps_to_int(std::string_view type) {
  if (type.find('*') != std::string_view::npos) return false;
  std::optional<CTypeMapping> mapping = c_type_to_rust(type);
  return mapping && mapping->kind == "int";
}

// One parameter slot: unassigned, a kind text, or a note.
struct Slot {
  // `text` is the kind in state Kind, the blocking reason in state Note, and empty while
  // Unassigned. The passes of `pair_params` claim unassigned slots only, with one exception: a
  // string followed by its length is turned from a kind into a note.
  enum class State { Unassigned, Kind, Note };
  State state = State::Unassigned;
  std::string text;
  bool unassigned() const { return state == State::Unassigned; }
  bool is(std::string_view kind) const { return state == State::Kind && text == kind; }
  void kind(std::string value) {
    state = State::Kind;
    text = std::move(value);
  }
  void note(std::string value) {
    state = State::Note;
    text = std::move(value);
  }
};

struct Entry {
  std::string type;  // display type
  std::string name;
};

// Clear length names count after any parameter, while short ones such as `n` need a collection
// name before them: `items, n` is an array with its length, but `x, n` is two unrelated
// parameters.
bool separate_length(const Entry& entry, const Entry& next) {
  if (!maps_to_int(next.type)) return false;
  if (is_length_name(next.name)) return true;
  std::string lowered = ascii_lower(next.name);
  return (lowered == "n" || lowered == "cap" || lowered == "num" || lowered == "total") &&
         is_collection_name(entry.name);
}

// Gives each parameter a kind or a note, in the order of `entries`; no slot is left unassigned at
// the end. The order of the passes decides the result, because each one works on what the earlier
// ones left: strings, read-only bytes, writable buffers, strings with a length, pointers to
// pointers, then the rest. For `(unsigned char *buf, int n)` the result is `buffer`, `len:0`.
std::vector<Slot> pair_params(const std::vector<Entry>& entries, const CTypes& types) {
  std::size_t n = entries.size();
  std::vector<Slot> slots(n);
  // Holds the pointee type and its constness at the same index as the entry, or nothing when the
  // type is not a single-level pointer.
  std::vector<std::optional<std::pair<std::string, bool>>> pointees;
  for (const Entry& entry : entries)
    pointees.push_back(c_single_pointee(entry.type));
  auto pointee_is = [&](std::size_t i, auto&& test) {
    return pointees[i] && test(pointees[i]->first, pointees[i]->second);
  };

  // Runs first because `char` is also a byte type: otherwise a `const char *` followed by an int
  // would be claimed as `bytes`.
  for (std::size_t i = 0; i < n; ++i) {
    if (pointee_is(i, [](const std::string& p, bool c) { return p == "char" && c; }))
      slots[i].kind("string");
  }
  // A read-only byte pointer pairs only with the int directly after it, whatever that int is
  // called. The bound is written `i + 1 < n` because `n - 1` would wrap around for an empty
  // parameter list.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (slots[i].unassigned() &&
        pointee_is(i, [](const std::string& p, bool c) { return is_byte_type(p) && c; }) &&
        slots[i + 1].unassigned() && maps_to_int(entries[i + 1].type)) {
      slots[i].kind("bytes");
      slots[i + 1].kind(fmt::format("len:{}", i));
    }
  }
  // A writable byte pointer takes the int directly after it under any name; failing that, the
  // first free int anywhere in the list whose name looks like a size. For `(int cap, char *out)`
  // the search finds index 0, so `out` becomes `buffer` and `cap` becomes `len:1`.
  for (std::size_t i = 0; i < n; ++i) {
    if (!slots[i].unassigned() ||
        !pointee_is(i, [](const std::string& p, bool c) { return is_byte_type(p) && !c; })) {
      continue;
    }
    std::optional<std::size_t> partner;
    if (i + 1 < n && slots[i + 1].unassigned() && maps_to_int(entries[i + 1].type)) {
      partner = i + 1;
    } else {
      for (std::size_t j = 0; j < n; ++j) {
        // A length already claimed is not shared. In `(char *a, char *b, int n)` the first buffer
        // takes `n`, and `b` stays unassigned until the last pass notes that its size is not a
        // parameter.
        if (j == i || !slots[j].unassigned() || !maps_to_int(entries[j].type)) continue;
        std::string lowered = ascii_lower(entries[j].name);
        if (lowered.find("size") != std::string::npos || lowered.find("len") != std::string::npos ||
            lowered == "n" || lowered == "cap") {
          partner = j;
          break;
        }
      }
    }
    if (partner) {
      slots[i].kind("buffer");
      slots[*partner].kind(fmt::format("len:{}", i));
    }
  }
  // Only the string gets the note; the length is still classified as a plain int later. `(const
  // char *s, int len)` is noted, while `(const char *s, int n)` is not, since `s` is no collection
  // name. A string noted here can no longer be the target of a pointer to a pointer below.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (slots[i].is("string") && separate_length(entries[i], entries[i + 1]) &&
        slots[i + 1].unassigned()) {
      slots[i].note(
          fmt::format("passes a string (`{}`) and its length (`{}`) as separate parameters",
                      entries[i].type, entries[i + 1].name));
    }
  }
  // Looks for `char **`: with one star removed, the type must be a single pointer to `char`.
  // `(const char *s, char **end)` gives `string`, `outptr:0`, meaning that the call stores a
  // position inside parameter 0.
  for (std::size_t i = 0; i < n; ++i) {
    if (!slots[i].unassigned()) continue;
    std::string text(trim_end(replace_all(entries[i].type, "char const", "const char")));
    if (!text.ends_with('*')) continue;
    std::optional<std::pair<std::string, bool>> inner =
        c_single_pointee(std::string_view(text).substr(0, text.size() - 1));
    if (!inner || inner->first != "char") continue;
    std::optional<std::size_t> target;
    // The first match wins. Its pointee must be `char` itself, so a `uint8_t` buffer is not taken
    // as the target.
    for (std::size_t j = 0; j < n && !target; ++j) {
      bool buffer = slots[j].is("string") || slots[j].is("bytes") || slots[j].is("buffer");
      if (buffer && pointees[j] && pointees[j]->first == "char") target = j;
    }
    if (target) {
      slots[i].kind(fmt::format("outptr:{}", *target));
    } else {
      slots[i].note(fmt::format(
          "passes a pointer to a pointer (`{}`) with no `char *` parameter it could point into",
          entries[i].type));
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!slots[i].unassigned()) continue;
    const std::string& type = entries[i].type;
    // Byte pointers that reach this pass found no length, so nothing tells how many bytes may be
    // read or written.
    if (pointees[i] && is_byte_type(pointees[i]->first)) {
      slots[i].note(
          pointees[i]->second
              ? fmt::format("passes a pointer (`{}`) with no length parameter after it", type)
              : fmt::format("writes to a buffer (`{}`) whose size is not a parameter", type));
      continue;
    }
    // A writable pointer to a scalar is an output of one value, unless a length follows it. `(int
    // *sum)` becomes `out`, and `(int *values, int count)` is noted as an array. A const pointer
    // skips this branch and is blocked by the classification below.
    if (pointees[i] && !pointees[i]->second) {
      std::optional<CTypeMapping> mapping = c_type_to_rust(pointees[i]->first);
      if (mapping && mapping->kind != "void") {
        if (i + 1 < n && separate_length(entries[i], entries[i + 1])) {
          slots[i].note(
              fmt::format("passes an array (`{}`) and its length (`{}`) as separate parameters",
                          type, entries[i + 1].name));
        } else {
          slots[i].kind("out");
        }
        continue;
      }
    }
    CTypeClass classified = classify_c_param_type(type, types);
    if (classified.blocked) {
      slots[i].note(std::move(classified.text));
    } else {
      slots[i].kind(std::move(classified.text));
    }
  }
  return slots;
}

// The parameter's type text with one piece per declarator level, and its name.
std::pair<std::string, std::optional<std::string>> read_parameter(TSNode declaration,
                                                                  std::string_view source) {
  // Starts from the bare type and appends `*`, `[]` or `(fn)` for each declarator level from the
  // outside in, down to the identifier. Later checks search the text for these marks. `int *p`
  // gives `int*` with the name `p`; an unnamed parameter gives no name.
  std::string type = c_declaration_type_text(declaration, source);
  std::optional<std::string> name;
  std::optional<TSNode> declarator = syntax::child_by_field(declaration, "declarator");
  while (declarator) {
    std::string_view kind = syntax::node_kind(*declarator);
    if (kind == "identifier") {
      name = std::string(syntax::node_text(*declarator, source));
      break;
    }
    if (kind == "array_declarator") {
      type += "[]";
    } else if (kind == "pointer_declarator" || kind == "abstract_pointer_declarator") {
      type += "*";
    } else if (kind == "function_declarator" || kind == "abstract_function_declarator") {
      type += "(fn)";
    }
    declarator = syntax::child_by_field(*declarator, "declarator");
  }
  return {std::move(type), std::move(name)};
}

// A run of blanks is only remembered, and written as one space when another character follows.
// That drops leading and trailing blanks without a separate trim.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Returns nothing for a function that cannot be exported: a static one, `main`, or a definition
// whose declarator is not a function once the leading pointers are removed. The draft keeps type
// texts as written, since typedefs are resolved later in `finish_function`.
std::optional<CFunctionDraft> read_function(TSNode definition, std::string_view source) {
  for (TSNode child : syntax::node_children(definition)) {
    if (syntax::node_kind(child) == "storage_class_specifier" &&
        syntax::node_text(child, source) == "static")
      return std::nullopt;
  }
  std::string return_type = c_declaration_type_text(definition, source);
  std::optional<TSNode> declarator = syntax::child_by_field(definition, "declarator");
  // Pointer levels around the function declarator belong to the return type: `char *f(int n)`
  // yields `char*`.
  while (declarator && syntax::node_kind(*declarator) == "pointer_declarator") {
    return_type += "*";
    declarator = syntax::child_by_field(*declarator, "declarator");
  }
  if (!declarator || syntax::node_kind(*declarator) != "function_declarator") return std::nullopt;
  std::optional<TSNode> name_node = syntax::child_by_field(*declarator, "declarator");
  std::string name(name_node ? syntax::node_text(*name_node, source) : std::string_view());
  if (name == "main") return std::nullopt;

  CFunctionDraft draft;
  if (std::optional<TSNode> parameters = syntax::child_by_field(*declarator, "parameters")) {
    std::vector<TSNode> children = syntax::node_children(*parameters);
    for (std::size_t position = 0; position < children.size(); ++position) {
      std::string_view kind = syntax::node_kind(children[position]);
      if (kind == "variadic_parameter") {
        draft.variadic = true;
      } else if (kind == "parameter_declaration") {
        auto [type, param_name] = read_parameter(children[position], source);
        // `f(void)` declares no parameters, although the syntax tree holds one unnamed `void`
        // declaration.
        if (type == "void" && !param_name) continue;
        // The number in `arg{}` is the index among the list's child nodes of any kind, so it need
        // not equal the index in `draft.params`.
        draft.params.emplace_back(std::move(type),
                                  param_name.value_or(fmt::format("arg{}", position)));
      }
    }
  }
  // `finish_function` consults `allocates` only for pointer results, so other bodies are not
  // searched.
  if (return_type.find('*') != std::string::npos) {
    if (std::optional<TSNode> body = syntax::child_by_field(definition, "body"))
      c_calls_allocator(*body, source, draft.allocates);
  }
  std::vector<std::string> names;
  for (const auto& [type, param_name] : draft.params)
    names.push_back(param_name);
  draft.effect_note = effects::effect_blocker_note(Language::C, names,
                                                   syntax::node_text(definition, source), false);
  draft.name = std::move(name);
  draft.line = syntax::node_line(definition);
  draft.return_type = std::move(return_type);
  // Uses the bare type text, not `return_type`: the declarator's own text already contains the
  // stars, and they would appear twice. The lookup can be dereferenced because a definition
  // without a declarator has returned above.
  draft.prototype = collapse_white_space(
      fmt::format("{} {}", c_declaration_type_text(definition, source),
                  syntax::node_text(*syntax::child_by_field(definition, "declarator"), source)));
  return draft;
}

// Turns a draft into the exported function, with only the first blocker kept. The checks run in
// this order: variadic, parameters from left to right, return type, side effects. A blocked
// function is still returned with all its parameters.
model::ExportedFn finish_function(const CFunctionDraft& draft, std::string_view path,
                                  const CTypes& types) {
  model::ExportedFn fn;
  if (draft.variadic) fn.blocker = "is variadic";
  std::vector<Entry> entries;
  for (const auto& [type, name] : draft.params)
    entries.push_back(Entry{c_display_type(type, types), name});
  std::vector<Slot> slots = pair_params(entries, types);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    model::Param param;
    param.name = entries[i].name;
    param.native_type = entries[i].type;
    // A noted parameter is kept as `unknown` instead of being dropped, so the indices in `len:`,
    // `outptr:` and `ptr:` still point at the right entries of `fn.params`.
    if (slots[i].state == Slot::State::Note) {
      param.ts_type = "unknown";
      if (!fn.blocker) fn.blocker = slots[i].text;
    } else {
      param.ts_type = slots[i].text;
    }
    fn.params.push_back(std::move(param));
  }

  std::string shown = c_display_type(draft.return_type, types);
  if (shown == "void") {
    fn.returns = "void";
  } else if (shown.find('*') != std::string::npos) {
    // A returned pointer is taken to point into the first string, bytes or buffer parameter with
    // the same pointee type. Constness is ignored, so `char *find(const char *s)` returns `ptr:0`.
    std::optional<std::size_t> into;
    if (std::optional<std::pair<std::string, bool>> pointee = c_single_pointee(shown)) {
      for (std::size_t i = 0; i < fn.params.size() && !into; ++i) {
        const model::Param& p = fn.params[i];
        if (p.ts_type != "bytes" && p.ts_type != "buffer" && p.ts_type != "string") continue;
        std::optional<std::pair<std::string, bool>> own = c_single_pointee(*p.native_type);
        if (own && own->first == pointee->first) into = i;
      }
    }
    // If the body allocates, the result may be new memory even when a parameter matches, so the
    // function is blocked over who frees it.
    if (into && !draft.allocates) {
      fn.returns = fmt::format("ptr:{}", *into);
    } else {
      fn.returns = "unknown";
      if (!fn.blocker)
        fn.blocker = fmt::format("returns a pointer (`{}`): who frees it must be designed", shown);
    }
  } else {
    CTypeClass classified = classify_c_param_type(shown, types);
    if (classified.blocked) {
      fn.returns = "unknown";
      if (!fn.blocker) fn.blocker = std::move(classified.text);
    } else {
      fn.returns = std::move(classified.text);
    }
  }
  // Comes last so that a problem in the signature is reported before one found in the body.
  if (!fn.blocker) fn.blocker = draft.effect_note;
  fn.name = draft.name;
  fn.file = std::string(path);
  fn.line = draft.line;
  fn.native_return = shown;
  fn.prototype = draft.prototype;
  return fn;
}

}  // namespace

// Rebuilds the type in one spelling: `const` first, then the resolved base, then the stars without
// blanks, so `char const *` becomes `const char*`. An enum named by its tag is shown as `int`, and
// a known typedef as its target.
std::string c_display_type(std::string_view type, const CTypes& types) {
  std::size_t stars = static_cast<std::size_t>(std::count(type.begin(), type.end(), '*'));
  std::string_view base = pointer_base(type);
  bool is_const = has_const_word(base);
  std::string normal = normalize_c_type(base);
  if (normal.starts_with("enum ")) {
    normal = "int";
  } else if (auto target = types.typedefs.find(normal); target != types.typedefs.end()) {
    normal = target->second;
  }
  return (is_const ? "const " : "") + normal + std::string(stars, '*');
}

// Accepts exactly one star and no function mark: `const char*` gives `char` and true, `char**`
// gives nothing.
std::optional<std::pair<std::string, bool>> c_single_pointee(std::string_view type) {
  std::string text = replace_all(type, "char const", "const char");
  if (std::count(text.begin(), text.end(), '*') != 1 || text.find("(fn)") != std::string::npos)
    return std::nullopt;
  std::string_view base = pointer_base(text);
  return std::pair{normalize_c_type(base), has_const_word(base)};
}

// Returns a kind with `blocked` false, or a reason with `blocked` true; `finish_function` uses it
// for return types too. Function pointers are tested first, so that they get their own reason and
// not the general one for pointers.
CTypeClass classify_c_param_type(std::string_view type, const CTypes& types) {
  if (type.find("(fn)") != std::string_view::npos) return {"takes a function pointer", true};
  if (type.find('*') != std::string_view::npos || type.find("[]") != std::string_view::npos)
    return {fmt::format("passes a pointer (`{}`): ownership must be designed", type), true};
  std::string key;
  for (std::string_view word : c_type_words_keep_cv(type)) {
    if (!key.empty()) key += ' ';
    key += word;
  }
  // The kind spells out the fields in declaration order of `fields`: a key `Point` with int fields
  // `x` and `y` gives `struct:Point:int x,int y`.
  if (auto found = types.structs.find(key); found != types.structs.end()) {
    const std::vector<CField>& fields = found->second;
    std::string text = fmt::format("struct:{}:", key);
    for (std::size_t i = 0; i < fields.size(); ++i)
      text += fmt::format("{}{} {}", i ? "," : "", fields[i].type, fields[i].name);
    return {std::move(text), false};
  }
  if (std::optional<CTypeMapping> mapping = c_type_to_rust(type))
    return {std::string(mapping->kind), false};
  // Structs with a known field list have returned above, so only the others reach this reason.
  if (type.starts_with("struct") || type.starts_with("union"))
    return {fmt::format("passes `{}` by value, and not all of its fields are scalars", type), true};
  return {fmt::format("uses `{}`, which is not a C scalar the bridge knows", type), true};
}

// Apart from `nmemb`, the words match anywhere in the name and in any case, so `bufLen` and
// `item_count` both count.
bool is_length_name(std::string_view name) {
  std::string lowered = ascii_lower(name);
  return lowered == "nmemb" || lowered.find("len") != std::string::npos ||
         lowered.find("size") != std::string::npos || lowered.find("count") != std::string::npos;
}

bool is_collection_name(std::string_view name) {
  std::string lowered = ascii_lower(name);
  // A plural ending marks a collection, but the name `s` alone does not, as it is common for a
  // single string.
  if (lowered.size() > 1 && lowered.ends_with('s')) return true;
  for (std::string_view part :
       {"arr", "buf", "data", "list", "vec", "elem", "items", "values", "src", "dst"}) {
    if (lowered.find(part) != std::string::npos) return true;
  }
  return false;
}

// Needs no type information, so drafts can be made before the typedefs and structs are known. A
// path that does not end in `.c` gives an empty list.
std::vector<CFunctionDraft> c_function_drafts(std::string_view path,
                                              const syntax::SyntaxTree& tree) {
  std::vector<CFunctionDraft> out;
  if (!path.ends_with(".c")) return out;
  for (TSNode child : syntax::node_children(tree.root())) {
    if (syntax::node_kind(child) != "function_definition") continue;
    if (std::optional<CFunctionDraft> draft = read_function(child, tree.source()))
      out.push_back(std::move(*draft));
  }
  return out;
}

// Gives one function per draft, in the same order, blocked ones included.
std::vector<model::ExportedFn> c_exported_functions(std::string_view path,
                                                    const std::vector<CFunctionDraft>& drafts,
                                                    const CTypes& types) {
  std::vector<model::ExportedFn> out;
  out.reserve(drafts.size());
  for (const CFunctionDraft& draft : drafts)
    out.push_back(finish_function(draft, path, types));
  return out;
}

std::vector<model::ExportedFn> c_list_functions(std::string_view path,
                                                const syntax::SyntaxTree& tree,
                                                const CTypes& types) {
  return c_exported_functions(path, c_function_drafts(path, tree), types);
}

// The parsed tree is a temporary that lives until the call returns; the result stays valid because
// drafts and functions hold copies of the text.
std::vector<model::ExportedFn> c_list_functions(std::string_view path, std::string_view source,
                                                const CTypes& types) {
  return c_list_functions(path, c_parse(std::string(source)), types);
}

}  // namespace zelvane::front_end
