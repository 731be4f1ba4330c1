// The exported functions of a Kotlin file: what Java calls as static methods (top-level
// functions and the `@JvmStatic` members of objects and companion objects), with their bridge
// and Java types, a Java-style prototype and the first reason a function stays in Kotlin.
#include <fmt/format.h>

#include <map>

#include "base/text.h"
#include "effects/blank.h"
#include "effects/effect_notes.h"
#include "front_end/common/call_targets.h"
#include "languages/kotlin/front/front_end.h"
#include "risks/singleton.h"
#include "surface/export_notes.h"

namespace zelvane::front_end {
namespace {

// The node kinds that count as a written type. A kind left out here would go unnoticed: a
// parameter would then read as `Any`, and a function as one without a return type.
bool is_kotlin_type_kind(std::string_view kind) {
  return syntax::one_of(kind, {"type", "user_type", "nullable_type", "function_type",
                               "non_nullable_type", "parenthesized_type"});
}

std::string kotlin_modifier_text(TSNode node, std::string_view source) {
  return join(kotlin_modifier_texts(syntax::node_children(node), source), " ");
}

// Whether `word` stands in a modifier text outside the parentheses of annotation arguments.
bool has_modifier_word(std::string_view text, std::string_view word) {
  // Words are collected only at depth 0, so in `@Deprecated("private api") public` the words seen
  // are `@Deprecated` and `public`, and `private` is not found. `word` must not be empty, since an
  // empty one matches at the first separator.
  int depth = 0;
  std::string current;
  auto flush = [&] {
    bool hit = current == word;
    current.clear();
    return hit;
  };
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = effects::char_at(text, i);
    // Takes in the UTF-8 continuation bytes, so that each step covers a whole character.
    std::size_t width = 1;
    while (i + width < text.size() && (static_cast<unsigned char>(text[i + width]) & 0xC0) == 0x80)
      ++width;
    if (c == '(' || c == ')' || is_whitespace(c)) {
      if (flush()) return true;
      if (c == '(') ++depth;
      // A stray closing parenthesis must not push the depth below zero, or no later word would be
      // collected.
      if (c == ')' && depth > 0) --depth;
    } else if (depth == 0) {
      current += text.substr(i, width);
    }
    i += width;
  }
  // The last word has no separator after it, so it is compared here.
  return flush();
}

// Brings a type as written in the source to one spelling: a run of whitespace becomes one space,
// or nothing next to punctuation. `Map< String ,  Int >` becomes `Map<String,Int>`, while `( Int )
// -> Unit` becomes `(Int) -> Unit`, keeping the spaces around the arrow.
std::string compact_type_text(std::string_view text) {
  text = trim(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      std::size_t end = i;
      while (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\n' ||
                                   text[end] == '\r' || text[end] == '\f' || text[end] == '\v')) {
        ++end;
      }
      // NUL stands for a missing neighbour; it is in neither set below, so it never causes a drop
      // by itself.
      char before = out.empty() ? '\0' : out.back();
      char after = end < text.size() ? text[end] : '\0';
      bool drop = std::string_view("(,.<?[").find(before) != std::string_view::npos ||
                  std::string_view("),.<>?[]").find(after) != std::string_view::npos;
      if (!drop) out += ' ';
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Decides by the whole words on the first line of the declaration: `var` must be there and `val`
// must not. A name such as `variable` is one word and does not count as `var`.
bool kotlin_is_var_property(TSNode node, std::string_view source) {
  std::string_view text = syntax::node_text(node, source);
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with("\r")) line.remove_suffix(1);
  bool var = false;
  bool val = false;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t width = 1;
    while (i + width < line.size() && (static_cast<unsigned char>(line[i + width]) & 0xC0) == 0x80)
      ++width;
    char32_t c = effects::char_at(line, i);
    if (!(c == '_' || is_alphanumeric(c))) {
      i += width;
      continue;
    }
    std::size_t start = i;
    // The character at `start` has already passed the same test, so this loop advances at least
    // once and the word is never empty.
    while (i < line.size()) {
      char32_t d = effects::char_at(line, i);
      if (!(d == '_' || is_alphanumeric(d))) break;
      std::size_t w = 1;
      while (i + w < line.size() && (static_cast<unsigned char>(line[i + w]) & 0xC0) == 0x80)
        ++w;
      i += w;
    }
    std::string_view word = line.substr(start, i - start);
    var = var || word == "var";
    val = val || word == "val";
  }
  return var && !val;
}

// Returns the package with spaces taken out, so `com . acme` gives `com.acme`, or nothing for a
// file without a package, whose names then stay unqualified.
std::optional<std::string> kotlin_package_name(TSNode root, std::string_view source) {
  auto header = syntax::first_child_of_kind(root, "package_header");
  if (!header) return std::nullopt;
  auto name = syntax::first_child_of_kind(*header, "qualified_identifier");
  if (!name) return std::nullopt;
  std::string text;
  for (char c : syntax::node_text(*name, source)) {
    if (c != ' ') text += c;
  }
  return text;
}

// Turns tree-sitter's null node, which the root has as its parent, into an empty optional.
std::optional<TSNode> parent_of(TSNode node) {
  TSNode parent = ts_node_parent(node);
  if (ts_node_is_null(parent)) return std::nullopt;
  return parent;
}

// The dotted path of a class, object or companion object. Objects nest no deeper than the
// source does, and each level is one loop turn, not a call.
std::optional<std::string> kotlin_object_path(TSNode node, std::string_view source) {
  // Built from the inside out. For an unnamed companion in object `B` of class `A` the path grows
  // from `Companion` to `B.Companion` to `A.B.Companion`. It is empty when a level has no name or
  // when the enclosing body belongs to another kind of node.
  std::string path;
  std::optional<TSNode> current = node;
  while (current) {
    std::string_view kind = syntax::node_kind(*current);
    std::string name;
    auto name_node = syntax::child_by_field(*current, "name");
    if (kind == "companion_object") {
      name = name_node ? std::string(syntax::node_text(*name_node, source)) : "Companion";
    } else if (kind == "class_declaration" || kind == "object_declaration") {
      if (!name_node) return std::nullopt;
      name = std::string(syntax::node_text(*name_node, source));
    } else {
      return std::nullopt;
    }
    path = path.empty() ? name : fmt::format("{}.{}", name, path);
    auto parent = parent_of(*current);
    // Anything but a class body around the declaration means the outermost level has been reached.
    if (!parent || syntax::node_kind(*parent) != "class_body") return path;
    current = parent_of(*parent);
    if (!current) return path;
  }
  return path;
}

// Records each `var` of an object or companion under the names that source code can use for it.
// With package `p`, a `var n` in the companion of class `A` gives `A.Companion.n` and `A.n`, and
// both again with `p.` in front. The package forms carry an empty short name. The third field is
// the path of the object that holds the property.
void collect_object_state(TSNode root_object, std::string_view source,
                          const std::optional<std::string>& package,
                          std::vector<StateName>& state) {
  std::vector<TSNode> pending{root_object};
  // Visited in source order: each container's nested containers are handled right after it.
  while (!pending.empty()) {
    TSNode x = pending.front();
    pending.erase(pending.begin());
    std::string_view kind = syntax::node_kind(x);
    std::optional<std::string> own;
    std::optional<std::string> outer;
    // Stays empty for a plain class: its properties belong to instances and are skipped below, but
    // the objects nested in it are still visited.
    if (kind == "companion_object" || kind == "object_declaration")
      own = kotlin_object_path(x, source);
    if (kind == "companion_object") {
      if (auto parent = parent_of(x)) {
        // The parent is the class body and the grandparent the class, through whose name a
        // companion's members can be reached directly.
        if (auto grand = parent_of(*parent)) outer = kotlin_object_path(*grand, source);
      }
    }
    std::vector<TSNode> nested;
    for (TSNode body : syntax::node_children(x)) {
      if (syntax::node_kind(body) != "class_body") continue;
      for (TSNode d : syntax::node_children(body)) {
        std::string_view dk = syntax::node_kind(d);
        if (dk == "companion_object" || dk == "class_declaration" || dk == "object_declaration") {
          nested.push_back(d);
          continue;
        }
        if (dk != "property_declaration" || !own || !kotlin_is_var_property(d, source)) continue;
        std::optional<std::string> name = kotlin_property_name(d, source);
        if (!name) continue;
        for (const std::optional<std::string>& q : {own, outer}) {
          if (!q) continue;
          state.push_back({*name, fmt::format("{}.{}", *q, *name), own});
          if (package) state.push_back({"", fmt::format("{}.{}.{}", *package, *q, *name), own});
        }
      }
    }
    // Going in at the front gives depth-first order: if `A` holds `B` and `C`, and `B` holds `D`,
    // the visits run A, B, D, C.
    pending.insert(pending.begin(), nested.begin(), nested.end());
  }
}

// Accepts ASCII letters, `_` and `$`, with digits after the first character. `Main$Token` passes;
// `My-toolsKt` fails at the hyphen, and an empty segment fails too.
bool is_java_identifier(std::string_view segment) {
  if (segment.empty()) return false;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Returns only the functions directly in the container's body, not those of objects nested in it.
std::vector<TSNode> member_functions(TSNode container) {
  std::vector<TSNode> functions;
  for (TSNode body : syntax::node_children(container)) {
    if (syntax::node_kind(body) != "class_body") continue;
    for (TSNode member : syntax::node_children(body)) {
      if (syntax::node_kind(member) == "function_declaration") functions.push_back(member);
    }
  }
  return functions;
}

// Where a function is exported from. `owner` is the JVM class that Java callers name. For a
// top-level function `node` is the function itself, otherwise the object or companion whose
// members are exported.
struct Container {
  TSNode node;
  std::string owner;
  bool top_level = false;
};

// Borrows the path, the source and the state list, which must outlive it. `state` has to be set,
// because `export_function` reads it without a null check.
struct FileContext {
  std::string_view path;
  std::string_view source;
  const std::vector<StateName>* state = nullptr;
};

// Fills in only the name; the type comes back through `type_text`, for the caller to translate
// into both the bridge type and the Java type.
model::Param read_parameter(TSNode parameter, std::string_view source, std::string& type_text) {
  model::Param param;
  for (TSNode child : syntax::node_children(parameter)) {
    if (syntax::node_kind(child) == "identifier") {
      param.name = std::string(syntax::node_text(child, source));
      break;
    }
  }
  type_text = "Any";
  for (TSNode child : syntax::node_children(parameter)) {
    if (is_kotlin_type_kind(syntax::node_kind(child))) {
      type_text = compact_type_text(syntax::node_text(child, source));
      break;
    }
  }
  return param;
}

// The modifier text of a parameter: its own modifiers and, as this grammar places them, the
// `parameter_modifiers` node right before it.
std::string parameter_modifier_text(TSNode parameter, std::string_view source) {
  std::string text = kotlin_modifier_text(parameter, source);
  TSNode previous = ts_node_prev_named_sibling(parameter);
  // The kind has to be checked, as the previous named sibling may just as well be the parameter
  // before this one.
  if (!ts_node_is_null(previous) && syntax::node_kind(previous) == "parameter_modifiers") {
    std::string_view before = syntax::node_text(previous, source);
    text = text.empty() ? std::string(before) : fmt::format("{} {}", before, text);
  }
  return text;
}

// Adds one entry to `results` for a function that Java can call statically, and none for any
// other. A function that cannot be ported is still listed, with the reason as its blocker. The
// checks run from the signature to overloads, singletons, mutable state and other effects; the
// later ones run only while no reason is set.
void export_function(const FileContext& file, const Container& container, TSNode f,
                     std::vector<model::ExportedFn>& results) {
  std::string_view source = file.source;
  std::string modifiers = kotlin_modifier_text(f, source);
  auto name_node = syntax::child_by_field(f, "name");
  // Members of an object need `@JvmStatic` to be static for Java; top-level functions are static
  // without it.
  if (has_modifier_word(modifiers, "private") || has_modifier_word(modifiers, "protected") ||
      has_modifier_word(modifiers, "internal") ||
      (!container.top_level && !has_modifier_word(modifiers, "@JvmStatic")) || !name_node) {
    return;
  }
  model::ExportedFn fn;
  fn.name = std::string(syntax::node_text(*name_node, source));
  fn.file = std::string(file.path);
  fn.line = syntax::node_line(f);
  // Refers into `fn`, so it must not be used after `fn` is moved into `results`.
  std::optional<std::string>& note = fn.blocker;
  auto set_note = [&](std::string text) {
    if (!note) note = std::move(text);
  };

  std::uint32_t start = ts_node_start_byte(f);
  std::uint32_t name_start = ts_node_start_byte(*name_node);
  // In `fun String.shout()` the text before the name is `fun String.`, and the final dot shows the
  // receiver.
  std::string_view before_name = trim_end(source.substr(start, name_start - start));
  if (!before_name.empty() && before_name.ends_with("."))
    note = "extension functions need a receiver";
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < modifiers.size();) {
    std::size_t end = modifiers.find_first_of(" \t\n\r", i);
    if (end == std::string::npos) end = modifiers.size();
    if (end > i) words.push_back(std::string_view(modifiers).substr(i, end - i));
    i = end + 1;
  }
  bool is_suspend = false;
  bool is_inline = false;
  for (std::string_view word : words) {
    is_suspend = is_suspend || word == "suspend";
    is_inline = is_inline || word == "inline";
  }
  // Assigned directly, so it replaces the extension reason; the checks after it go through
  // `set_note` and keep the reason already there.
  if (is_suspend) note = "suspend functions keep their continuation in Kotlin";
  if (is_inline) set_note("inline functions are not callable over JNI");
  if (modifiers.find("JvmName") != std::string::npos)
    set_note("renames the JVM method with `@JvmName`");
  if (syntax::first_child_of_kind(f, "type_parameters"))
    set_note("generic: erased types cannot be recovered");

  std::vector<std::string> prototype_params;
  for (TSNode list : syntax::node_children(f)) {
    if (syntax::node_kind(list) != "function_value_parameters") continue;
    for (TSNode parameter : syntax::node_children(list)) {
      if (syntax::node_kind(parameter) != "parameter") continue;
      std::string type_text;
      model::Param param = read_parameter(parameter, source, type_text);
      std::string parameter_modifiers = parameter_modifier_text(parameter, source);
      if (parameter_modifiers.find("vararg") != std::string::npos ||
          parameter_modifiers.find("noinline") != std::string::npos) {
        set_note("is variadic or takes an inline function");
      }
      model::BridgeType ts = kotlin_type_to_ts(type_text, true);
      if (!ts.ok) set_note(ts.text);
      // A fallback type goes only into an entry that has a blocker, since the same failed
      // translation sets one. The same holds for `Object` below and for the return types.
      param.ts_type = ts.ok ? ts.text : "unknown";
      std::optional<std::string> java = kotlin_type_to_java(type_text, true);
      if (!java) set_note(fmt::format("`{}` has no Java counterpart for the wrapper", type_text));
      param.native_type = java.value_or("Object");
      // `name: Type = value`: the grammar puts the default after the parameter, past a "=".
      const TSNode equals = ts_node_next_sibling(parameter);
      if (!ts_node_is_null(equals) && syntax::node_kind(equals) == "=") {
        const TSNode value = ts_node_next_named_sibling(equals);
        if (!ts_node_is_null(value)) {
          param.default_value = std::string(syntax::node_text(value, source));
          // Only `@JvmOverloads` gives JVM callers a method without it.
          param.optional = has_modifier_word(modifiers, "@JvmOverloads");
        }
      }
      prototype_params.push_back(fmt::format("{} {}", type_text, param.name));
      fn.params.push_back(std::move(param));
    }
  }

  std::string return_text = "Unit";
  bool has_return_type = false;
  for (TSNode child : syntax::node_children(f)) {
    // Starting after the name skips the receiver's type: `fun String.size2(): Int` yields `Int`,
    // not `String`.
    if (ts_node_start_byte(child) >= ts_node_end_byte(*name_node) &&
        is_kotlin_type_kind(syntax::node_kind(child))) {
      return_text = compact_type_text(syntax::node_text(child, source));
      has_return_type = true;
      break;
    }
  }
  // Without a written type, a block body means `Unit`. A body starting with `=`, as in `fun one()
  // = 1`, has a type of its own, which must be inferred or else blocks the function.
  if (!has_return_type) {
    if (auto body = syntax::first_child_of_kind(f, "function_body");
        body && trim_start(syntax::node_text(*body, source)).starts_with("=")) {
      if (std::optional<std::string> inferred = kotlin_inferred_return_type(f, source))
        return_text = compact_type_text(*inferred);
      else
        set_note("expression body has no explicit return type");
    }
  }
  model::BridgeType returns = kotlin_type_to_ts(return_text, false);
  if (!returns.ok) set_note(returns.text);
  fn.returns = returns.ok ? returns.text : "unknown";
  std::optional<std::string> java_return = kotlin_type_to_java(return_text, false);
  if (!java_return)
    set_note(fmt::format("`{}` has no Java counterpart for the wrapper", return_text));
  fn.native_return = java_return.value_or("Object");

  // Compares names alone, across all containers of the file, and replaces any reason found so far.
  // Only the later function is noticed here, so the caller goes over the full list once more at
  // the end.
  for (const model::ExportedFn& earlier : results) {
    if (earlier.name == fn.name) note = std::string(surface::kOverloaded);
  }

  // Collected for blocked functions as well, since the calls are part of the entry; the singleton
  // check then reads them.
  collect_call_targets(f, source, fn.calls);
  if (!note) note = risks::find_singleton_access(fn.calls);

  std::vector<std::string> param_names;
  for (const model::Param& p : fn.params)
    param_names.push_back(p.name);
  if (!note && !file.state->empty()) {
    std::optional<std::string> owner;
    std::string_view container_kind = syntax::node_kind(container.node);
    // Uses the same path form that `collect_object_state` stored as the holder of each property,
    // so the two can be compared. A top-level function has no owner.
    if (container_kind == "object_declaration" || container_kind == "companion_object")
      owner = kotlin_object_path(container.node, source);
    std::vector<std::string> params;
    for (TSNode list : syntax::node_children(f)) {
      if (syntax::node_kind(list) == "function_value_parameters") {
        std::vector<std::string> found = kotlin_collect_param_names(list, source);
        params.insert(params.end(), found.begin(), found.end());
      }
    }
    note = kotlin_app_state_read(f, source, *file.state, owner, params,
                                 kotlin_collect_locals(f, source));
  }
  std::string_view whole = syntax::node_text(f, source);
  // Comes last, so that a more specific reason found above is the one reported.
  if (!note) note = effects::effect_blocker_note(Language::Kotlin, param_names, whole, true);
  // Runs whether or not there is a blocker, so every entry says what it mutates and prints.
  surface::MutatedParams mutated = surface::mutated_params(Language::Kotlin, fn.params, whole);
  fn.mutates = std::move(mutated.names);
  fn.prints = mutated.prints;
  // `kotlin_list_functions` cuts the owner back out of this text at the first `(` and the last dot
  // before it; the format and that code must change together.
  fn.prototype = fmt::format("{}.{}({})", container.owner, fn.name, join(prototype_params, ", "));
  results.push_back(std::move(fn));
}

}  // namespace

// Parses the text and hands the tree to the overload below, which does the work.
std::vector<model::ExportedFn> kotlin_list_functions(std::string_view path,
                                                     std::string_view source_text) {
  return kotlin_list_functions(
      path, syntax::parse_source(syntax::Grammar::Kotlin, std::string(source_text)));
}

// Runs in a fixed order: the package and the class that holds top-level functions, then all
// mutable state, then the exports, then the checks that need the full list. State comes first
// because a function may use a `var` declared further down. A path that does not end in `.kt`
// gives an empty list.
std::vector<model::ExportedFn> kotlin_list_functions(std::string_view path,
                                                     const syntax::SyntaxTree& tree) {
  if (path.size() <= 2 || !path.ends_with(".kt")) return {};
  std::string_view source = tree.source();
  TSNode root = tree.root();
  std::vector<TSNode> top = syntax::node_children(root);
  std::optional<std::string> package = kotlin_package_name(root, source);
  auto qualified = [&](std::string_view name) {
    return package ? fmt::format("{}.{}", *package, name) : std::string(name);
  };
  std::string file_class;
  if (auto jvm_name = kotlin_jvm_name(top, source)) {
    file_class = *jvm_name;
  } else {
    // Without a slash, `rfind` gives npos and adding 1 wraps to 0, so the whole path is taken.
    // `src/textUtils.kt` gives the stem `textUtils` and the class `TextUtilsKt`.
    std::string_view stem = path.substr(path.rfind('/') + 1);
    while (stem.ends_with(".kt"))
      stem.remove_suffix(3);
    // Covers all UTF-8 bytes of the first character, so that a letter beyond ASCII is not cut in
    // two before it is upper-cased.
    std::size_t first = 1;
    while (first < stem.size() && (static_cast<unsigned char>(stem[first]) & 0xC0) == 0x80)
      ++first;
    file_class = stem.empty() ? "Kt"
                              : fmt::format("{}{}Kt", to_upper(stem.substr(0, first)),
                                            stem.substr(std::min(first, stem.size())));
  }

  std::vector<StateName> state;
  for (TSNode node : top) {
    std::string_view kind = syntax::node_kind(node);
    if (kind == "class_declaration" || kind == "object_declaration") {
      // Plain classes go in too, as their companions and nested objects may hold state.
      collect_object_state(node, source, package, state);
    } else if (kind == "property_declaration" && kotlin_is_var_property(node, source)) {
      if (auto name = kotlin_property_name(node, source)) {
        // A top-level `var` has no holding object, so the third field stays empty.
        state.push_back({*name, *name, std::nullopt});
        if (package) state.push_back({"", fmt::format("{}.{}", *package, *name), std::nullopt});
      }
    }
  }

  FileContext file{.path = path, .source = source, .state = &state};
  std::vector<model::ExportedFn> results;
  // A top-level function is passed as its own container; for the others, each member function is
  // tried in turn.
  auto export_container = [&](const Container& container) {
    if (container.top_level) return export_function(file, container, container.node, results);
    for (TSNode f : member_functions(container.node))
      export_function(file, container, f, results);
  };
  // Looks at top-level functions and objects, and at objects and companions directly inside a
  // top-level class; containers nested deeper are not exported.
  for (TSNode node : top) {
    std::string_view kind = syntax::node_kind(node);
    auto name = syntax::child_by_field(node, "name");
    if (kind == "class_declaration" && name) {
      std::string_view class_name = syntax::node_text(*name, source);
      for (TSNode body : syntax::node_children(node)) {
        if (syntax::node_kind(body) != "class_body") continue;
        for (TSNode member : syntax::node_children(body)) {
          std::string_view member_kind = syntax::node_kind(member);
          auto member_name = syntax::child_by_field(member, "name");
          // The JVM names a nested object's class with a dollar sign, so object `B` in class `A`
          // is owned by `A$B`.
          if (member_kind == "object_declaration" && member_name) {
            export_container(
                {member, qualified(fmt::format("{}${}", class_name,
                                               syntax::node_text(*member_name, source)))});
          } else if (member_kind == "companion_object") {
            // `@JvmStatic` puts the static method on the enclosing class, so the owner is that
            // class and not its companion.
            export_container({member, qualified(class_name)});
          }
        }
      }
    } else if (kind == "object_declaration" && name) {
      export_container({node, qualified(syntax::node_text(*name, source))});
    } else if (kind == "function_declaration") {
      export_container({node, qualified(file_class), true});
    }
  }

  // Needs the complete list, because an earlier function cannot know of a later one with the same
  // name.
  surface::mark_overloaded(results);
  for (model::ExportedFn& fn : results) {
    if (fn.blocker) continue;
    std::string_view owner = *fn.prototype;
    // Cutting at the parenthesis first keeps dots in parameter types out of the search.
    // `com.acme.My-toolsKt.run(Int n)` becomes `com.acme.My-toolsKt.run`, then the owner
    // `com.acme.My-toolsKt`, and the segment checked is `My-toolsKt`, which the hyphen rules out.
    owner = owner.substr(0, owner.find('('));
    owner = owner.substr(0, owner.rfind('.') == std::string_view::npos ? 0 : owner.rfind('.'));
    std::string_view segment = owner.substr(owner.rfind('.') + 1);
    if (!is_java_identifier(segment)) {
      fn.blocker =
          fmt::format("JVM class `{}` is not a valid Java name; add `@file:JvmName`", owner);
    }
  }
  return results;
}

}  // namespace zelvane::front_end
