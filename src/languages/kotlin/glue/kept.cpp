/*
 * Finds the public functions of a Kotlin object or file class that a unit has not ported, and
 * writes Java members that send calls for them to the original class. Parsing comes first: the
 * syntax tree is searched for the functions, and each declaration is turned into Java types plus
 * erased class literals, or into a reason why it cannot be. Those records then drive the text
 * generation, where one nested Java class reaches the original by reflection through its own class
 * loader. The last step inserts that text into drop-in files the Java bindings have already
 * produced, and reports the functions left out as notes.
 */
#include "languages/kotlin/glue/kept.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <variant>

#include "base/text.h"
#include "languages/java/glue/bindings.h"
#include "languages/java/glue/drop_in.h"
#include "languages/java/glue/names.h"
#include "languages/kotlin/front/front_end.h"
#include "paths/guarded_read.h"
#include "syntax/grammar.h"
#include "syntax/syntax.h"

namespace zelvane::codegen {
namespace {

// Types are recognised by node kind because they sit directly among the children of a function or
// parameter node; position relative to the name then tells a receiver from a result.
bool is_type_kind(std::string_view kind) {
  return syntax::one_of(kind, {"type", "user_type", "nullable_type", "function_type",
                               "non_nullable_type", "parenthesized_type"});
}

// Whether `word` stands as a whole word in `text`.
bool has_word(std::string_view text, std::string_view word) {
  // The underscore counts as part of a word and the dot does not, so `Array` is found in
  // `kotlin.Array` but not in `My_Array`.
  const auto is_word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // A hit inside a longer word does not end the search. For `Array` in `IntArray, Array`, the hit
  // at 3 fails because `t` stands before it, and the one at 10 succeeds.
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !is_word(text[at - 1]);
    const bool ends = at + word.size() == text.size() || !is_word(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// The Java type of a Kotlin type text as its JVM method declares it, the collections named in
// full; none when the Java mapping would not give the erased type Kotlin compiles to.
std::optional<std::string> jvm_type(std::string_view kotlin, bool for_parameter) {
  // Only whole words are refused, so `Array<String>` gives none while `IntArray` goes on to the
  // mapping. The word may stand anywhere, so a type argument such as the one in
  // `List<Array<String>>` refuses the whole type too.
  for (std::string_view word : {"Iterable", "Collection", "Nothing", "Array"})
    if (has_word(kotlin, word)) return std::nullopt;
  std::optional<std::string> java = front_end::kotlin_type_to_java(kotlin, for_parameter);
  if (!java) return std::nullopt;
  std::string out;
  // Qualifies `List<` and `Map<` at any nesting depth, so the result needs no imports:
  // `Map<String, List<Integer>>` becomes `java.util.Map<String, java.util.List<Integer>>`.
  for (std::size_t i = 0; i < java->size(); ++i) {
    const std::string_view rest = std::string_view(*java).substr(i);
    // A letter, digit or dot before the name means it is the tail of a longer or already qualified
    // one, so `ArrayList<` and `java.util.List<` stay as they are.
    const bool boundary = i == 0 || !(std::isalnum(static_cast<unsigned char>((*java)[i - 1])) ||
                                      (*java)[i - 1] == '.');
    if (boundary && (rest.starts_with("List<") || rest.starts_with("Map<"))) out += "java.util.";
    out += (*java)[i];
  }
  return out;
}

// A type parameter of a kept function: its name, its Java declaration and its erasure.
struct TypeParam {
  std::string name;
  // What goes between the angle brackets of the generated method: `T`, or `T extends X` when there
  // is a bound.
  std::string declaration;
  // A class literal such as `Object.class`, not a bare type name, because it is pasted into the
  // `Class<?>[]` that looks the method up by reflection.
  std::string erasure;
};

// The Java type and erased class of a parameter or result of Kotlin type `kotlin`, a type
// parameter standing for itself; none without a Java counterpart.
std::optional<std::pair<std::string, std::string>> kept_type(std::string_view kotlin,
                                                             const std::vector<TypeParam>& types,
                                                             bool for_parameter) {
  std::string_view bare = trim(kotlin);
  // The `?` is dropped only for the comparisons with a type parameter and with `Any`, whose Java
  // form is the same either way.
  if (bare.ends_with("?")) bare = trim_end(bare.substr(0, bare.size() - 1));
  // Type parameters are tried before `Any`, so a parameter that happens to bear that name wins, as
  // it does in Kotlin's scoping.
  for (const TypeParam& type : types)
    if (bare == type.name) return std::pair{type.name, type.erasure};
  if (bare == "Any") return std::pair{std::string("Object"), std::string("Object.class")};
  // A type parameter is supported only as the whole type. `T` and `T?` returned above; `List<T>`
  // ends here with none.
  for (const TypeParam& type : types)
    if (has_word(kotlin, type.name)) return std::nullopt;
  // The full text is passed, `?` included, because nullability can change the JVM type: `Int`
  // compiles to the primitive `int`, `Int?` to `java.lang.Integer`.
  std::optional<std::string> java = jvm_type(kotlin, for_parameter);
  if (!java) return std::nullopt;
  std::string erased;
  int depth = 0;
  // Drops the type arguments with their brackets: depth rises before the test at `<` and falls
  // after it at `>`, so neither is copied. `java.util.Map<String, java.util.List<Integer>>` leaves
  // `java.util.Map`, hence `java.util.Map.class`.
  for (char c : *java) {
    if (c == '<') ++depth;
    if (depth == 0) erased += c;
    if (c == '>') --depth;
  }
  return std::pair{*java, erased + ".class"};
}

// The kept function `f` declares, when the declaration shows its JVM methods; else why not.
std::variant<KotlinKeptFn, std::string> kept_function(TSNode f, std::string_view text,
                                                      bool in_object) {
  // The modifiers are joined with spaces so that the whole-word tests below can tell neighbouring
  // ones apart.
  const std::string modifiers =
      join(front_end::kotlin_modifier_texts(syntax::node_children(f), text), " ");
  // The checks from here on return a reason as soon as the JVM method could differ from what the
  // declaration shows. The text ends up in a note to the user, so it is worded to fit in
  // parentheses after the function's name.
  if (has_word(modifiers, "suspend")) return "a `suspend` function takes a continuation";
  if (has_word(modifiers, "override")) return "it overrides a member";
  if (modifiers.find("JvmName") != std::string::npos)
    return "`@JvmName` gives its JVM method another name";
  if (modifiers.find("JvmSynthetic") != std::string::npos) return "it is `@JvmSynthetic`";
  const std::optional<TSNode> name = syntax::child_by_field(f, "name");
  if (!name) return "it has no name";

  KotlinKeptFn kept;
  kept.name = std::string(syntax::node_text(*name, text));
  // Functions at file level and `@JvmStatic` members are static on the JVM; other object members
  // are called on `INSTANCE`. This flag decides both the `static` keyword and the call target in
  // the forwarder.
  kept.instance = in_object && !has_word(modifiers, "JvmStatic");
  kept.overloads = modifiers.find("JvmOverloads") != std::string::npos;
  const std::string type_error = "a type has no Java counterpart";
  std::vector<TypeParam> types;
  if (const std::optional<TSNode> list = syntax::first_child_of_kind(f, "type_parameters")) {
    for (TSNode parameter : syntax::node_children(*list)) {
      if (syntax::node_kind(parameter) != "type_parameter") continue;
      const std::string_view declared = syntax::node_text(parameter, text);
      // A function with a reified parameter is expanded at its call sites and cannot be called
      // from outside like an ordinary method, so there is nothing to forward to.
      if (has_word(declared, "reified")) return "a reified type parameter is only inlined";
      // Without a colon the position is `npos`, and the `substr` below then takes the whole text
      // as the name, leaving the erasure at `Object.class`.
      const std::size_t colon = declared.find(':');
      TypeParam type{std::string(trim(declared.substr(0, colon))), "", "Object.class"};
      // A space, `<` or `@` in the name means a modifier, an annotation or something else was
      // caught with it, which would not be a valid Java type parameter.
      if (type.name.empty() || type.name.find_first_of(" <@") != std::string::npos)
        return type_error;
      type.declaration = type.name;
      if (colon != std::string_view::npos) {
        // `types` holds only the parameters before this one, so a bound may name an earlier one:
        // for `<A, B : A>`, `B` becomes `B extends A` and takes over the erasure of `A`.
        std::optional<std::pair<std::string, std::string>> bound =
            kept_type(declared.substr(colon + 1), types, true);
        if (!bound) return type_error;
        // A Java bound must be a reference type, so a primitive has to be boxed here.
        type.declaration += " extends " + front_end::box_java_type(bound->first);
        type.erasure = bound->second;
      }
      kept.type_params.push_back(type.declaration);
      types.push_back(std::move(type));
    }
    // A `where` clause puts bounds outside the parameter list, so the erasures worked out above
    // would miss them and the reflective lookup could ask for the wrong classes.
    if (syntax::first_child_of_kind(f, "type_constraints")) return "it has a `where` clause";
  }
  // An extension function's receiver stands before its name and comes first on the JVM.
  for (TSNode child : syntax::node_children(f)) {
    // Children come in source order, so the scan can stop at the name; a type found after it would
    // be the result, not a receiver.
    if (ts_node_start_byte(child) >= ts_node_start_byte(*name)) break;
    if (!is_type_kind(syntax::node_kind(child))) continue;
    std::optional<std::pair<std::string, std::string>> receiver =
        kept_type(syntax::node_text(child, text), types, true);
    if (!receiver || receiver->first == "void") return type_error;
    kept.params.emplace_back(receiver->first, "receiver$");
    kept.classes.push_back(receiver->second);
    // Shifts the indices: `params` and `classes` now have one entry more at the front than
    // `defaulted`, and readers of `defaulted` must subtract this.
    kept.receiver = 1;
  }
  for (TSNode list : syntax::node_children(f)) {
    if (syntax::node_kind(list) != "function_value_parameters") continue;
    // The modifiers are a sibling node that comes before the parameter they belong to, so the flag
    // carries `vararg` over to the next parameter and is cleared once used.
    bool vararg = false;
    for (TSNode parameter : syntax::node_children(list)) {
      const std::string_view kind = syntax::node_kind(parameter);
      if (kind == "parameter_modifiers" && has_word(syntax::node_text(parameter, text), "vararg"))
        vararg = true;
      if (kind != "parameter") continue;
      // Java accepts `...` on the last parameter only. Meeting another parameter after a vararg
      // therefore gives the function up.
      if (kept.varargs) return "a `vararg` stands before other parameters";
      std::optional<std::string> param_name;
      std::optional<std::pair<std::string, std::string>> type;
      for (TSNode child : syntax::node_children(parameter)) {
        // The first identifier and the first type are taken and later ones ignored; a parameter
        // lacking either gives the whole function up.
        if (!param_name && syntax::node_kind(child) == "identifier")
          param_name = std::string(syntax::node_text(child, text));
        if (!type && is_type_kind(syntax::node_kind(child)))
          type = kept_type(syntax::node_text(child, text), types, true);
      }
      if (!param_name || !type || type->first == "void") return type_error;
      if (vararg) {
        // The array's element class would depend on the type parameter's erasure, while `first`
        // holds just the parameter's own name, so this combination is refused.
        if (std::any_of(types.begin(), types.end(),
                        [&](const TypeParam& t) { return t.name == type->first; }))
          return "a `vararg` of a type parameter";
        // A vararg of a primitive is its primitive array, of anything else an array of it.
        type->first += "[]";
        // The brackets go in before the suffix to keep a valid class literal: `String.class`
        // becomes `String[].class`.
        type->second.insert(type->second.size() - std::string_view(".class").size(), "[]");
        kept.varargs = true;
        vararg = false;
      }
      kept.params.emplace_back(std::move(type->first), std::move(*param_name));
      kept.classes.push_back(std::move(type->second));
      // `name: Type = value`: the grammar puts the default after the parameter, past a "=".
      const TSNode equals = ts_node_next_sibling(parameter);
      // One entry is pushed for each declared parameter, in step with the two pushes above, so
      // that `defaulted[i - receiver]` belongs to `params[i]`.
      kept.defaulted.push_back(!ts_node_is_null(equals) && syntax::node_kind(equals) == "=");
    }
  }
  // The generated `$default` form takes a single `int mask`, which has 32 bits. The count includes
  // the receiver, and the limit holds whether or not the function has defaults.
  if (kept.params.size() > 32) return "a default mask holds 32 parameters";
  std::optional<std::string> ret;
  // Looks for a declared result: the first type that starts at or after the end of the name.
  // Comparing byte positions keeps an extension's receiver from being taken for it.
  for (TSNode child : syntax::node_children(f))
    if (ts_node_start_byte(child) >= ts_node_end_byte(*name) &&
        is_type_kind(syntax::node_kind(child))) {
      std::optional<std::pair<std::string, std::string>> type =
          kept_type(syntax::node_text(child, text), types, false);
      if (!type) return type_error;
      ret = std::move(type->first);
      break;
    }
  // With no declared type, the body decides. After `=` the type has to be inferred from the
  // expression, and failing that the function is refused; a block body, or none, means `Unit`,
  // which is `void` in Java.
  if (!ret) {
    const std::optional<TSNode> body = syntax::first_child_of_kind(f, "function_body");
    if (body && trim_start(syntax::node_text(*body, text)).starts_with("=")) {
      const std::optional<std::string> inferred = front_end::kotlin_inferred_return_type(f, text);
      if (!inferred) return "its return type is inferred from its expression body; declare it";
      std::optional<std::pair<std::string, std::string>> type = kept_type(*inferred, types, false);
      if (!type) return type_error;
      ret = std::move(type->first);
    } else {
      ret = "void";
    }
  }
  kept.ret = std::move(*ret);
  return kept;
}

}  // namespace

// Selects the functions, then lets `kept_function` judge each one. A name is forwarded as a whole
// or not at all: one unsuitable overload moves every overload of that name to `missing`, so Java
// callers do not meet a partial set.
KotlinKept kotlin_kept_functions(std::string_view source, std::string_view simple,
                                 const std::vector<std::string>& ported) {
  const syntax::SyntaxTree tree =
      syntax::parse_source(syntax::Grammar::Kotlin, std::string(source));
  // Node positions are offsets into the tree's own source, so names and types are cut from this
  // text and the tree has to stay alive while the nodes are in use.
  const std::string_view text = tree.source();
  // An object of that name holds the functions; a class of it is not served here; else the
  // name is the file class, which holds the top-level functions.
  std::vector<TSNode> functions;
  bool in_object = false;
  bool declared = false;
  for (TSNode node : syntax::node_children(tree.root())) {
    const std::string_view kind = syntax::node_kind(node);
    if (kind != "object_declaration" && kind != "class_declaration") continue;
    const std::optional<TSNode> name = syntax::child_by_field(node, "name");
    if (!name || syntax::node_text(*name, text) != simple) continue;
    declared = true;
    // An empty result, with nothing in `missing` either, so the caller writes no note for a class.
    if (kind != "object_declaration") return {};
    in_object = true;
    for (TSNode body : syntax::node_children(node))
      if (syntax::node_kind(body) == "class_body")
        for (TSNode member : syntax::node_children(body))
          if (syntax::node_kind(member) == "function_declaration") functions.push_back(member);
  }
  // Reached only when no declaration bears the name. `in_object` is then still false, which makes
  // these functions static in the generated Java.
  if (!declared)
    for (TSNode node : syntax::node_children(tree.root()))
      if (syntax::node_kind(node) == "function_declaration") functions.push_back(node);
  KotlinKept kept;
  std::set<std::string> seen;
  for (TSNode f : functions) {
    const std::optional<TSNode> name = syntax::child_by_field(f, "name");
    const std::string modifiers =
        join(front_end::kotlin_modifier_texts(syntax::node_children(f), text), " ");
    // Kotlin declarations are public unless they say otherwise, so the absence of these three
    // modifiers is what makes a function eligible.
    if (!name || has_word(modifiers, "private") || has_word(modifiers, "protected") ||
        has_word(modifiers, "internal"))
      continue;
    const std::string function_name(syntax::node_text(*name, text));
    // Ported functions are matched by name alone, so the other overloads of a ported name are
    // skipped as well, without an entry in `missing`.
    if (std::find(ported.begin(), ported.end(), function_name) != ported.end()) continue;
    std::variant<KotlinKeptFn, std::string> function = kept_function(f, text, in_object);
    auto* forwarded = std::get_if<KotlinKeptFn>(&function);
    // Overloads are told apart by their erased parameters; two that erase alike, or one that
    // cannot be forwarded, leave the name unforwarded.
    const bool clash =
        forwarded && std::any_of(kept.forwarded.begin(), kept.forwarded.end(), [&](auto& k) {
          // Java cannot declare both of two such methods: `f(List<String>)` and `f(List<Int>)`
          // each take `java.util.List.class`.
          return k.name == function_name && k.classes == forwarded->classes;
        });
    // Looks the name up afresh at each call, because `missing` may have grown. It serves both to
    // keep later overloads of a refused name out and to hold `missing` to one entry per name.
    const auto listed = [&] {
      return std::find_if(kept.missing.begin(), kept.missing.end(),
                          [&](const auto& missing) { return missing.first == function_name; });
    };
    if (forwarded && !clash && listed() == kept.missing.end()) {
      kept.forwarded.push_back(std::move(*forwarded));
    } else {
      // Takes back overloads accepted earlier. If `f(a: Int)` was accepted and a `suspend` `f`
      // follows, the first is removed here and `f` is listed as missing.
      std::erase_if(kept.forwarded, [&](auto& k) { return k.name == function_name; });
      std::string reason = forwarded ? "two overloads erase to one JVM signature"
                                     : std::get<std::string>(std::move(function));
      // The prefix shows that the reason concerns one overload among several, since an earlier
      // function of this name has already been looked at. A refused first overload gets its reason
      // without the prefix.
      if (seen.contains(function_name) && !forwarded) reason = "an overload: " + reason;
      if (listed() == kept.missing.end()) kept.missing.emplace_back(function_name, reason);
    }
    // Recorded for accepted and refused functions alike, and only after the reason is built, so
    // that a function does not count as its own earlier overload.
    seen.insert(function_name);
  }
  return kept;
}

namespace {

// One Java method forwarding to the original's method `method`: `params` (indices into `f`'s),
// after the object itself when `self_first`.
std::string forward(std::string_view simple, const KotlinKeptFn& f, std::string_view method,
                    const std::vector<std::size_t>& params, bool self_first, bool with_mask) {
  // Three parallel lists grow together: Java declarations, class literals for the lookup, and
  // argument expressions for the call. `self` joins only the first, because `Original.call` puts
  // the original's own object in its place.
  std::vector<std::string> decls;
  std::vector<std::string> classes;
  std::vector<std::string> names;
  if (self_first) decls.push_back(fmt::format("{} self", simple));
  for (std::size_t i : params) {
    const auto& [type, name] = f.params[i];
    // The plain forms declare the array as `String...` so that Java callers can list the
    // arguments. In the `$default` form the mask and marker follow it, so there it stays
    // `String[]`.
    const bool spread = f.varargs && !with_mask && i + 1 == f.params.size();
    decls.push_back(
        fmt::format("{} {}", spread ? type.substr(0, type.size() - 2) + "..." : type, name));
    classes.push_back(f.classes[i]);
    // An array alone would stand for the whole list of arguments.
    names.push_back(type.ends_with("]") ? "(Object) " + name : name);
  }
  // Kotlin's `$default` methods end in an int, whose bits mark the arguments left out, and an
  // extra `Object`. Both are handed on unchanged, so the original fills in its own defaults.
  if (with_mask) {
    decls.insert(decls.end(), {"int mask", "Object marker"});
    classes.insert(classes.end(), {"int.class", "Object.class"});
    names.insert(names.end(), {"mask", "marker"});
  }
  // The codes `Original.call` understands. `$default` is static even for an object's member, so
  // the object is passed as the first argument (2) and not as the call's target (1).
  const int target = self_first ? 2 : (f.instance && !with_mask ? 1 : 0);
  // The comma after the target is left out when there are no arguments. A member `f(int a)` gives
  // `Original.call("f", new Class<?>[] {int.class}, 1, a)`.
  const std::string call =
      fmt::format("Original.call(\"{}\", new Class<?>[] {{{}}}, {}{}{})", method,
                  join(classes, ", "), target, names.empty() ? "" : ", ", join(names, ", "));
  // Tells whether the result is one of the type parameters, bare (`T`) or bounded (`T extends X`).
  // A cast to it, like one to a generic type, is unchecked and would otherwise draw a compiler
  // warning.
  const bool type_param = std::find_if(f.type_params.begin(), f.type_params.end(), [&](auto& t) {
                            return t == f.ret || t.starts_with(f.ret + " ");
                          }) != f.type_params.end();
  // Reflection returns primitives boxed, so the cast names the box type, and Java unboxes the
  // value on return: `return (Integer) ...` in a method declared `int`.
  const std::string body =
      f.ret == "void" ? call + ";"
                      : fmt::format("return ({}) {};", front_end::box_java_type(f.ret), call);
  return fmt::format(
      "\n    /** `{0}` stays in Kotlin: the original class answers it. */\n"
      "{1}    public {2}{3}{4} {5}({6}) {{\n        {7}\n    }}\n",
      f.name,
      type_param || f.ret.find('<') != std::string::npos ? "    @SuppressWarnings(\"unchecked\")\n"
                                                         : "",
      f.instance && !with_mask ? "" : "static ",
      f.type_params.empty() ? "" : "<" + join(f.type_params, ", ") + "> ", f.ret, method,
      join(decls, ", "), body);
}

}  // namespace

// Writes up to three kinds of members for each function: the plain one, the `$default` one if any
// parameter has a default, and the shorter `@JvmOverloads` ones. The `Original` class they all
// call follows once at the end.
std::string kotlin_kept_forwards(std::string_view simple, const std::vector<KotlinKeptFn>& kept) {
  if (kept.empty()) return {};
  std::string out;
  for (const KotlinKeptFn& f : kept) {
    std::vector<std::size_t> all;
    std::vector<std::size_t> defaulted;
    for (std::size_t i = 0; i < f.params.size(); ++i) {
      all.push_back(i);
      // The receiver has no entry in `defaulted` and cannot have a default, so it is passed over
      // before the index is shifted.
      if (i >= f.receiver && f.defaulted[i - f.receiver]) defaulted.push_back(i);
    }
    out += forward(simple, f, f.name, all, false, false);
    if (defaulted.empty()) continue;
    // A Kotlin call leaving out defaulted arguments reaches `$default`, which the original's
    // own fills in; the object's own comes first for a member of it.
    out += forward(simple, f, f.name + "$default", all, f.instance, true);
    // Tested after the check for defaults, because `@JvmOverloads` adds methods only for
    // parameters that have one.
    if (!f.overloads) continue;
    // Leaves out defaulted parameters from the right, one more each round. For `(a, b = 1, c, d =
    // 2)` the first round gives `(a, b, c)` and the second `(a, c)`; parameters without a default
    // remain in all of them.
    for (std::size_t left_out = 1; left_out <= defaulted.size(); ++left_out) {
      std::vector<std::size_t> kept_params;
      for (std::size_t i : all)
        if (std::find(defaulted.end() - static_cast<std::ptrdiff_t>(left_out), defaulted.end(),
                      i) == defaulted.end())
          kept_params.push_back(i);
      out += forward(simple, f, f.name, kept_params, false, false);
    }
  }
  // Doubled braces are fmt's escape for single ones. The generated loader skips the class path
  // entry holding the drop-in class, so its search finds the original. It loads only that class
  // and its `$` nested ones itself; everything else goes to the parent loader, so argument and
  // result types are the same classes on both sides. Without that the lookup and the casts would
  // fail. `type` is cached under a lock, so the original is initialised once and keeps one state.
  out += fmt::format(R"(
    /**
     * The original `{0}`, loaded apart from this class from the rest of the class path (which
     * holds it behind this one): the functions that stay in Kotlin run there.
     */
    private static final class Original {{
        private static Class<?> type;

        private Original() {{}}

        private static synchronized Class<?> type() {{
            if (type != null) return type;
            final String name = {0}.class.getName();
            java.util.List<java.net.URL> urls = new java.util.ArrayList<>();
            try {{
                java.io.File own = new java.io.File(
                        {0}.class.getProtectionDomain().getCodeSource().getLocation().toURI())
                        .getCanonicalFile();
                for (String entry : System.getProperty("java.class.path").split(java.io.File.pathSeparator)) {{
                    java.io.File file = new java.io.File(entry.isEmpty() ? "." : entry).getCanonicalFile();
                    if (!file.equals(own)) urls.add(file.toURI().toURL());
                }}
            }} catch (java.io.IOException | java.net.URISyntaxException | RuntimeException e) {{
                throw new IllegalStateException("cannot read the class path to find the original `" + name + "`", e);
            }}
            ClassLoader loader = new java.net.URLClassLoader(urls.toArray(new java.net.URL[0]),
                    {0}.class.getClassLoader()) {{
                @Override
                protected Class<?> loadClass(String n, boolean resolve) throws ClassNotFoundException {{
                    if (!n.equals(name) && !n.startsWith(name + "$")) return super.loadClass(n, resolve);
                    synchronized (getClassLoadingLock(n)) {{
                        Class<?> c = findLoadedClass(n);
                        if (c == null) c = findClass(n);
                        if (resolve) resolveClass(c);
                        return c;
                    }}
                }}
            }};
            try {{
                type = loader.loadClass(name);
            }} catch (ClassNotFoundException e) {{
                throw new IllegalStateException(
                        "the original `" + name + "` is not on the class path behind its drop-in class", e);
            }}
            return type;
        }}

        /** Calls `method` statically (0), on the object (1) or with the object first (2). */
        private static Object call(String method, Class<?>[] types, int target, Object... args) {{
            try {{
                Class<?> c = type();
                Object self = target == 0 ? null : c.getField("INSTANCE").get(null);
                if (target == 2) {{
                    Class<?>[] withSelf = new Class<?>[types.length + 1];
                    Object[] argsWithSelf = new Object[args.length + 1];
                    withSelf[0] = c;
                    argsWithSelf[0] = self;
                    System.arraycopy(types, 0, withSelf, 1, types.length);
                    System.arraycopy(args, 0, argsWithSelf, 1, args.length);
                    return c.getMethod(method, withSelf).invoke(null, argsWithSelf);
                }}
                return c.getMethod(method, types).invoke(self, args);
            }} catch (java.lang.reflect.InvocationTargetException e) {{
                throw Original.<RuntimeException>rethrow(e.getCause());
            }} catch (ReflectiveOperationException e) {{
                throw new IllegalStateException("the original `" + type + "` has no `" + method + "`", e);
            }}
        }}

        /** Throws what the original threw as it is: Kotlin declares no checked exceptions. */
        @SuppressWarnings("unchecked")
        private static <T extends Throwable> T rethrow(Throwable thrown) throws T {{
            throw (T) thrown;
        }}
    }}
)",
                     simple);
  return out;
}

// Starts from the ordinary Java bindings and changes their class files in place, so a group that
// is skipped here still has its drop-in class, just without forwards.
BindingEntries kotlin_binding_entries(const model::Manifest& manifest,
                                      const model::PortScan& scan) {
  BindingEntries out = java_binding_entries(manifest, scan);
  for (const JavaClassGroup& group : java_class_groups(manifest)) {
    // A `$` in the simple name marks a nested class, which has no top-level declaration of its own
    // to look for in the source.
    if (group.functions.empty() || group.simple.find('$') != std::string::npos) continue;
    // The file of the group's first function stands for the whole group: kept functions are looked
    // for there and nowhere else.
    const std::string& file = group.functions.front()->file;
    paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
    if (read.kind != paths::RepoTextRead::Kind::Text) continue;
    std::vector<std::string> ported;
    for (const model::ExportedFn* function : group.functions)
      ported.push_back(java_qualified_name(*function).method);
    const KotlinKept kept = kotlin_kept_functions(read.text, group.simple, ported);
    // Whatever cannot be forwarded is reported even when other functions of the class can be,
    // since Kotlin callers of the missing ones would fail to link against the drop-in class.
    if (!kept.missing.empty()) {
      const bool one = kept.missing.size() == 1;
      std::vector<std::string> named;
      for (const auto& [name, reason] : kept.missing)
        named.push_back(fmt::format("`{}` ({})", name, reason));
      out.notes.push_back(fmt::format(
          "the drop-in class `{}` does not offer {}, which stay{} in Kotlin, so {} callers do not "
          "link against it",
          JavaQualifiedName{group.package, group.simple, ""}.qualified_class(), join(named, ", "),
          one ? "s" : "", one ? "its" : "their"));
    }
    const std::string forwards = kotlin_kept_forwards(group.simple, kept.forwarded);
    if (forwards.empty()) continue;
    // Asks the Java generator for the path it gives this class, so the comparison below matches
    // the entry made for the same group.
    const std::string path = java_class_file_start(group, "java", group.simple).first;
    for (paths::CrateFile& entry : out.files) {
      if (entry.path != path) continue;
      // The last `}` followed by a newline closes the outer class, so text put before it becomes
      // members of that class. An entry without one is left unchanged.
      const std::size_t close = entry.text.rfind("}\n");
      if (close != std::string::npos) entry.text.insert(close, forwards);
    }
  }
  return out;
}

}  // namespace zelvane::codegen
