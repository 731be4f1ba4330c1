// The exported functions of a Java file: the public static methods of its public top-level
// classes, with their bridge types, a prototype, the calls they make and the first reason one
// cannot be bridged.
#include <fmt/format.h>

#include <map>

#include "base/names.h"
#include "base/text.h"
#include "effects/effect_notes.h"
#include "languages/java/front/front_end.h"
#include "risks/singleton.h"
#include "surface/export_notes.h"

namespace zelvane::front_end {
namespace {

using model::ExportedFn;
using model::Param;

// Calls whose result depends on the time of the run. `first_matching_call` compares them by their
// ending, so "Instant.now" also covers `java.time.Instant.now`, and a hit becomes the blocker of
// the method.
constexpr std::string_view kClockCalls[] = {"System.currentTimeMillis",
                                            "System.nanoTime",
                                            "Instant.now",
                                            "LocalDate.now",
                                            "LocalTime.now",
                                            "LocalDateTime.now",
                                            "ZonedDateTime.now",
                                            "OffsetDateTime.now",
                                            "Clock.systemUTC"};
// Looked up after the clock calls, so a method that makes both kinds of call reports the clock.
constexpr std::string_view kDefaultLocaleCalls[] = {
    "Locale.getDefault", "TimeZone.getDefault", "ZoneId.systemDefault", "Charset.defaultCharset"};

// What `read_method` needs of the enclosing class. `name` is the bare name, used for unqualified
// calls and for `Foo.count` accesses; `qualified` adds the package and goes into the prototype.
// `static_fields` holds just the fields that pass `is_static_mutable`, and must be filled before
// any method is read.
struct JavaClass {
  std::string name;
  std::string qualified;
  std::vector<std::string> static_fields;
};

bool has_word(std::string_view text, std::string_view word) {
  std::vector<std::string_view> words = split_whitespace(text);
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Compares the nodes themselves, not their text: in `count.count()` the receiver and the method
// name read the same but are different nodes. A missing child equals nothing.
bool is_same(std::optional<TSNode> a, TSNode b) {
  return a && ts_node_eq(*a, b);
}

// The calls a body makes as "Object.method" ("Class.method" for an unqualified call), each once,
// in order of first appearance; calls on other expressions are left out.
std::vector<std::string> java_call_names(TSNode body, std::string_view source,
                                         std::string_view class_name) {
  std::vector<std::string> names;
  syntax::walk_preorder(body, [&](TSNode node) {
    // Returning leaves this one node; the walk still goes on to the nodes below it.
    if (syntax::node_kind(node) != "method_invocation") return;
    auto name = syntax::child_by_field(node, "name");
    if (!name) return;
    // Stays in place for an unqualified call: `helper()` in class `Foo` is listed as "Foo.helper".
    std::string receiver(class_name);
    if (auto object = syntax::child_by_field(node, "object")) {
      // In `Instant.now().toString()` the outer call has a call as its object and is skipped,
      // while the inner one is still visited and listed as "Instant.now".
      if (!syntax::one_of(syntax::node_kind(*object), {"identifier", "field_access"})) return;
      receiver = strip_whitespace(syntax::node_text(*object, source));
    }
    std::string entry = fmt::format("{}.{}", receiver, syntax::node_text(*name, source));
    if (std::find(names.begin(), names.end(), entry) == names.end())
      names.push_back(std::move(entry));
  });
  return names;
}

// The outer loop runs over the calls, so the result is the earliest match in the body, whatever
// the order of the table. It is returned as the source wrote it, for use in the blocker text.
template <std::size_t N>
std::optional<std::string> first_matching_call(const std::vector<std::string>& names,
                                               const std::string_view (&table)[N]) {
  for (const std::string& name : names) {
    for (std::string_view entry : table) {
      // A longer name matches only when a dot stands before the entry. "java.time.Instant.now" has
      // 21 characters and the entry 11, so index 9 is tested and holds the dot; "MyInstant.now"
      // has a `y` at index 1 and is refused. The size test comes first to keep that index from
      // wrapping below zero.
      if (name == entry || (name.size() > entry.size() && name.ends_with(entry) &&
                            name[name.size() - entry.size() - 1] == '.'))
        return name;
    }
  }
  return std::nullopt;
}

// The parameters, locals, catch and loop variables and lambda parameters a method declares.
std::vector<std::string> java_local_names(TSNode method, std::string_view source) {
  // One flat list with no scopes: a name declared in any block counts for the whole method.
  // Repeats do no harm, since the list is only searched.
  std::vector<std::string> names;
  syntax::walk_preorder(method, [&](TSNode node) {
    std::string_view kind = syntax::node_kind(node);
    if (syntax::one_of(kind, {"formal_parameter", "variable_declarator", "catch_formal_parameter",
                              "enhanced_for_statement"})) {
      names.emplace_back(syntax::field_text(node, "name", source));
    } else if (kind == "spread_parameter") {
      // A variadic parameter keeps its name one level down, in a declarator, rather than in a
      // `name` field of its own.
      if (auto declarator = syntax::first_child_of_kind(node, "variable_declarator"))
        names.emplace_back(syntax::field_text(*declarator, "name", source));
    } else if (kind == "lambda_expression") {
      // Covers both `x -> ...` and `(x, y) -> ...`, as each identifier below the parameters is
      // taken.
      if (auto parameters = syntax::child_by_field(node, "parameters")) {
        std::vector<std::string> found = collect_identifiers(*parameters, source);
        names.insert(names.end(), found.begin(), found.end());
      }
    }
  });
  return names;
}

bool is_this_or_class(TSNode object, std::string_view source, std::string_view class_name) {
  std::string_view text = syntax::node_text(object, source);
  return text == "this" || text == class_name;
}

// Whether the identifier `node` under `parent`, named like a static field, reads that field.
bool is_static_field_use(TSNode node, TSNode parent, std::string_view source,
                         std::string_view class_name, const std::vector<std::string>& locals) {
  // The parent decides what the identifier means. Under any parent other than the two cases below,
  // or with none, it is a use unless a local of that name hides the field.
  if (!ts_node_is_null(parent)) {
    std::string_view kind = syntax::node_kind(parent);
    // In `count()` the identifier names a method, even if a field is called `count` too.
    if (kind == "method_invocation" && is_same(syntax::child_by_field(parent, "name"), node))
      return false;
    // A qualified name skips the check of locals, because a local cannot hide it: `Foo.count` is a
    // use in class `Foo` even beside a local `count`, while `other.count` is not.
    if (kind == "field_access" && is_same(syntax::child_by_field(parent, "field"), node)) {
      auto object = syntax::child_by_field(parent, "object");
      return object && is_this_or_class(*object, source, class_name);
    }
  }
  return std::find(locals.begin(), locals.end(), syntax::node_text(node, source)) == locals.end();
}

// Gives the note for the first use in source order, or nothing. The target of an assignment is an
// identifier as well, so writing the field also counts.
std::optional<std::string> find_static_field_use(TSNode body, std::string_view source,
                                                 const JavaClass& owner,
                                                 const std::vector<std::string>& locals) {
  std::optional<std::string> note;
  syntax::walk_preorder(body, [&](TSNode node, syntax::Ancestors ancestors) {
    // The callback cannot end the walk, so once a note is set the remaining nodes are passed over
    // and the first one stays.
    if (note || syntax::node_kind(node) != "identifier") return;
    std::string_view name = syntax::node_text(node, source);
    const auto& fields = owner.static_fields;
    if (std::find(fields.begin(), fields.end(), name) == fields.end()) return;
    if (is_static_field_use(node, syntax::ancestor_in_walk(node, ancestors), source, owner.name,
                            locals))
      note = fmt::format("reads app state (the static field `{}`)", name);
  });
  return note;
}

// Maps one type; a refusal becomes the blocker when none is set yet.
std::string bridged(std::string_view type, bool in_param, std::optional<std::string>& blocker) {
  // `text` has two roles: the bridge type when `ok` is set, the reason for the refusal otherwise.
  model::BridgeType mapped = java_bridge_type(type, in_param);
  if (mapped.ok) return mapped.text;
  if (!blocker) blocker = mapped.text;
  return "unknown";
}

// Returns nothing just for a method that is not public static or has no name. One that cannot be
// bridged is still returned, with its signature and calls filled in and `blocker` giving the
// reason. The checks run from the signature to the body, and apart from the overload check each
// leaves an earlier reason in place.
std::optional<ExportedFn> read_method(std::string_view path, std::string_view source,
                                      const JavaClass& owner, TSNode method,
                                      const std::vector<ExportedFn>& listed) {
  std::string_view modifiers = java_modifiers_text(method, source);
  auto name = syntax::child_by_field(method, "name");
  if (!has_word(modifiers, "public") || !has_word(modifiers, "static") || !name)
    return std::nullopt;
  ExportedFn fn;
  fn.name = std::string(syntax::node_text(*name, source));
  fn.file = std::string(path);
  fn.line = syntax::node_line(method);
  // An alias into `fn`, so whatever `bridged` stores through it lands in the returned record.
  std::optional<std::string>& blocker = fn.blocker;
  // Set before the parameters are read, so a refusal of a type such as `T` does not take its
  // place.
  if (syntax::child_by_field(method, "type_parameters"))
    blocker = "generic: erased types cannot be recovered";

  std::vector<std::string> prototype_params;
  if (auto parameters = syntax::child_by_field(method, "parameters")) {
    for (TSNode parameter : syntax::node_children(*parameters)) {
      std::string_view kind = syntax::node_kind(parameter);
      if (kind == "spread_parameter") {
        // A variadic parameter only sets the blocker; it joins neither `fn.params` nor the
        // prototype.
        if (!blocker) blocker = "is variadic";
      } else if (kind == "formal_parameter") {
        Param param;
        param.name = std::string(syntax::field_text(parameter, "name", source));
        std::string type(syntax::field_text(parameter, "type", source));
        // Java allows the brackets after the name: `int a[]` has type `int` and dimensions `[]`,
        // which are joined to "int[]" before the type is mapped.
        if (auto dimensions = syntax::first_child_of_kind(parameter, "dimensions"))
          type += strip_whitespace(syntax::node_text(*dimensions, source));
        param.ts_type = bridged(type, true, blocker);
        // Has to come before `type` is moved into `native_type` below.
        prototype_params.push_back(fmt::format("{} {}", type, param.name));
        param.native_type = std::move(type);
        fn.params.push_back(std::move(param));
      }
    }
  }

  auto return_type = syntax::child_by_field(method, "type");
  std::string native_return =
      return_type ? std::string(syntax::node_text(*return_type, source)) : "void";
  fn.returns = bridged(native_return, false, blocker);
  fn.native_return = std::move(native_return);
  // Unlike the other checks, this one replaces a reason already set. Names alone are compared,
  // against the methods listed so far; the earlier entry is not changed here.
  for (const ExportedFn& earlier : listed) {
    if (earlier.name == fn.name) blocker = std::string(surface::kOverloaded);
  }

  auto body = syntax::child_by_field(method, "body");
  // Filled for blocked methods too; the clock, locale and singleton checks below search this list.
  if (body) fn.calls = java_call_names(*body, source, owner.name);
  std::string_view whole = syntax::node_text(method, source);
  // The body is searched only while the signature gave no reason, and the first branch that
  // matches ends the chain.
  if (!blocker) {
    if (auto call = first_matching_call(fn.calls, kClockCalls)) {
      blocker = fmt::format("reads the clock (`{}`)", *call);
    } else if (auto locale = first_matching_call(fn.calls, kDefaultLocaleCalls)) {
      blocker = fmt::format("reads the default locale (`{}`)", *locale);
    } else if (auto singleton = risks::find_singleton_access(fn.calls)) {
      blocker = std::move(singleton);
    } else if (!owner.static_fields.empty() && body) {
      // May come back empty, which leaves the method unblocked and lets the effect check below
      // run.
      blocker = find_static_field_use(*body, source, owner, java_local_names(method, source));
    }
  }
  // Tested anew rather than chained with `else`, because the block above can end without finding a
  // reason.
  if (!blocker) {
    std::vector<std::string> param_names;
    for (const Param& param : fn.params)
      param_names.push_back(param.name);
    blocker = effects::effect_blocker_note(Language::Java, param_names, whole, true);
  }
  // Worked out from the text of the whole declaration, whether or not the method is blocked.
  surface::MutatedParams mutated = surface::mutated_params(Language::Java, fn.params, whole);
  fn.mutates = std::move(mutated.names);
  fn.prints = mutated.prints;
  std::string joined;
  for (const std::string& text : prototype_params)
    joined += (joined.empty() ? "" : ", ") + text;
  // For example "com.acme.Util.add(int a, int b)", with the types as Java writes them, not the
  // bridge types.
  fn.prototype = fmt::format("{}.{}({})", owner.qualified, fn.name, joined);
  return fn;
}

}  // namespace

// The parsed tree is a temporary that lives until the call returns, long enough for the views
// taken from it.
std::vector<ExportedFn> java_list_functions(std::string_view path, std::string_view source) {
  return java_list_functions(path,
                             syntax::parse_source(syntax::Grammar::Java, std::string(source)));
}

std::vector<ExportedFn> java_list_functions(std::string_view path, const syntax::SyntaxTree& tree) {
  if (!path.ends_with(".java")) return {};
  std::string_view text = tree.source();
  TSNode root = tree.root();
  std::optional<std::string> package = java_package_name(root, text);
  std::vector<ExportedFn> functions;
  // Looks at direct children of the root, so nested classes are not visited, and interfaces, enums
  // and records fail the kind test.
  for (TSNode declaration : syntax::node_children(root)) {
    if (syntax::node_kind(declaration) != "class_declaration" ||
        !has_word(java_modifiers_text(declaration, text), "public"))
      continue;
    auto name = syntax::child_by_field(declaration, "name");
    auto body = syntax::child_by_field(declaration, "body");
    if (!name || !body) continue;
    JavaClass owner;
    owner.name = std::string(syntax::node_text(*name, text));
    owner.qualified = package ? fmt::format("{}.{}", *package, owner.name) : owner.name;
    // A pass of its own ahead of the methods, since a method may stand above the field it reads.
    for (TSNode member : syntax::node_children(*body)) {
      if (syntax::node_kind(member) != "field_declaration" || !is_static_mutable(member, text))
        continue;
      // One declaration can hold several fields: `static int a, b;` adds both `a` and `b`.
      for (TSNode declarator : syntax::node_children(member)) {
        if (syntax::node_kind(declarator) == "variable_declarator")
          owner.static_fields.emplace_back(syntax::field_text(declarator, "name", text));
      }
    }
    for (TSNode member : syntax::node_children(*body)) {
      if (syntax::node_kind(member) != "method_declaration") continue;
      // `functions` is passed as the list so far, which is how a later method of the same name is
      // noticed.
      if (auto fn = read_method(path, text, owner, member, functions))
        functions.push_back(std::move(*fn));
    }
  }
  // Runs last because it needs the complete list.
  surface::mark_overloaded(functions);
  return functions;
}

}  // namespace zelvane::front_end
