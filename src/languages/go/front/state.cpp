// Which functions of a Go package depend on a package variable that the package's own code
// changes: a port would keep its own copy of that variable, which the kept Go code never sees.

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/error.h"
#include "front_end/common/state_reads.h"
#include "languages/go/front/build_constraints.h"
#include "languages/go/front/front_end.h"
#include "paths/guarded_read.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {
namespace {

namespace fs = std::filesystem;

// Methods whose call on a package variable changes what it holds (sync.Map, the atomic types,
// containers and builders).
constexpr std::string_view kChangingMethods[] = {
    "Store", "Delete", "LoadOrStore", "LoadAndDelete", "Swap",  "CompareAndSwap", "Add",
    "Set",   "Put",    "Clear",       "Reset",         "Write", "WriteString",    "Push"};

// Built-in functions that change the map, slice or channel they are given first.
constexpr std::string_view kChangingBuiltins[] = {"delete", "clear", "close"};

// Taking the array by reference lets N be deduced, so tables of different lengths share this one
// search.
template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The variable an expression that is written to stands for: `x`, `x[i]`, `x.f`, `*x`, `(x)`.
std::optional<TSNode> root_identifier(TSNode node) {
  // Peels off one layer per step: `cache.items[k].n` goes through `cache.items[k]` and
  // `cache.items` to `cache`. Any other kind of node, such as a call or a composite literal, has
  // no root variable, and neither has an expression nested deeper than the 64 steps.
  for (int depth = 0; depth < 64; ++depth) {
    const std::string_view kind = syntax::node_kind(node);
    if (kind == "identifier") return node;
    std::optional<TSNode> next;
    if (kind == "index_expression" || kind == "slice_expression")
      next = syntax::child_by_field(node, "operand");
    else if (kind == "selector_expression")
      next = syntax::child_by_field(node, "operand");
    else if (kind == "parenthesized_expression" || kind == "unary_expression")
      next = ts_node_named_child_count(node) > 0 ? std::optional(ts_node_named_child(node, 0))
                                                 : std::nullopt;
    if (!next) return std::nullopt;
    node = *next;
  }
  return std::nullopt;
}

// `body` and `source` refer to the syntax tree they were read from, so that tree has to outlive
// this struct.
struct FunctionBody {
  std::string name;  // empty for a method
  TSNode body;
  std::string_view source;
  std::set<std::string, std::less<>> own_names;  // parameters, results and locals
};

// The names a function binds itself: parameters, results, the receiver and its locals.
std::set<std::string, std::less<>> own_names(TSNode declaration, std::string_view source) {
  // One set serves the whole declaration, function literals inside it included. There are no block
  // scopes: a name bound in one block counts as the function's own everywhere in it.
  std::set<std::string, std::less<>> names;
  syntax::walk_preorder(declaration, [&](TSNode node) {
    const std::string_view kind = syntax::node_kind(node);
    if (kind == "parameter_declaration" || kind == "variadic_parameter_declaration" ||
        kind == "var_spec" || kind == "const_spec") {
      for (TSNode name : syntax::children_by_field(node, "name"))
        names.emplace(syntax::node_text(name, source));
    } else if (kind == "short_var_declaration" || kind == "range_clause") {
      if (auto left = syntax::child_by_field(node, "left"))
        for (TSNode name : syntax::node_children(*left))
          if (syntax::node_kind(name) == "identifier")
            names.emplace(syntax::node_text(name, source));
    }
  });
  return names;
}

// Filled in stages by go_package_state_notes: `variables` and `functions` from all files first,
// then `changed`, which uses_of reads.
struct PackageState {
  std::set<std::string, std::less<>> variables;
  std::set<std::string, std::less<>> changed;
  std::vector<FunctionBody> functions;
};

// A name the function binds itself hides the package variable of the same name, so using it does
// not touch package state.
bool is_package_variable(const PackageState& state, const FunctionBody& fn, TSNode identifier) {
  const std::string_view name = syntax::node_text(identifier, fn.source);
  return state.variables.contains(name) && !fn.own_names.contains(name);
}

// Adds to `state.changed` the package variables `fn` assigns, steps, hands out the address of
// or changes through a method or built-in call.
void note_changes(PackageState& state, const FunctionBody& fn) {
  // Reduces a written expression to its variable before recording it, so `table[k] = v` and
  // `table.size++` both mark `table`. Targets without a root variable, and the function's own
  // names, are dropped.
  auto note = [&](std::optional<TSNode> target) {
    if (!target) return;
    if (std::optional<TSNode> id = root_identifier(*target);
        id && is_package_variable(state, fn, *id))
      state.changed.emplace(syntax::node_text(*id, fn.source));
  };
  syntax::walk_preorder(fn.body, [&](TSNode node) {
    const std::string_view kind = syntax::node_kind(node);
    if (kind == "assignment_statement") {
      if (auto left = syntax::child_by_field(node, "left"))
        for (TSNode target : syntax::node_children(*left))
          if (ts_node_is_named(target)) note(target);
    } else if (kind == "inc_statement" || kind == "dec_statement") {
      if (ts_node_named_child_count(node) > 0) note(ts_node_named_child(node, 0));
    } else if (kind == "unary_expression") {
      auto op = syntax::child_by_field(node, "operator");
      // Once its address is handed out, a variable can be written through the pointer where this
      // walk cannot see it, so taking the address counts as a change.
      if (op && syntax::node_text(*op, fn.source) == "&")
        note(syntax::child_by_field(node, "operand"));
    } else if (kind == "call_expression") {
      auto callee = syntax::child_by_field(node, "function");
      if (!callee) return;
      if (syntax::node_kind(*callee) == "selector_expression") {
        auto field = syntax::child_by_field(*callee, "field");
        // The method is matched by name alone, as the type of the operand is unknown:
        // `registry.Store(k, v)` marks `registry` whatever its type is.
        if (field && listed(kChangingMethods, syntax::node_text(*field, fn.source)))
          note(syntax::child_by_field(*callee, "operand"));
      } else if (syntax::node_kind(*callee) == "identifier" &&
                 listed(kChangingBuiltins, syntax::node_text(*callee, fn.source))) {
        auto args = syntax::child_by_field(node, "arguments");
        // Only the first argument is changed by these built-ins: `delete(m, k)` marks `m`, not
        // `k`.
        if (args && ts_node_named_child_count(*args) > 0) note(ts_node_named_child(*args, 0));
      }
    }
  });
}

// The first changed package variable `fn` names, and the package functions it calls by name.
StateUses uses_of(const PackageState& state, const FunctionBody& fn) {
  std::optional<std::string> used;
  std::vector<std::string> callees;
  syntax::walk_preorder(fn.body, [&](TSNode node) {
    const std::string_view kind = syntax::node_kind(node);
    // Only calls by plain name are collected; `x.f()` and `pkg.F()` have a selector as callee. The
    // callee's identifier is visited again further down the walk, so a call through a changed
    // package variable of function type also counts as a use.
    if (kind == "call_expression") {
      auto callee = syntax::child_by_field(node, "function");
      if (callee && syntax::node_kind(*callee) == "identifier")
        callees.emplace_back(syntax::node_text(*callee, fn.source));
    } else if (!used && kind == "identifier" && is_package_variable(state, fn, node) &&
               state.changed.contains(syntax::node_text(node, fn.source))) {
      used = std::string(syntax::node_text(node, fn.source));
    }
  });
  return {used, callees};
}

}  // namespace

// Works in three passes over the whole package, and their order matters. A function in one file
// may change a variable declared in another, so all variables are collected before any change is
// noted; and all changes must be known before uses_of can tell which names matter.
std::map<std::string, std::string> go_package_state_notes(
    const std::vector<syntax::SyntaxTree>& files) {
  PackageState state;
  for (const syntax::SyntaxTree& tree : files) {
    for (TSNode node : syntax::node_children(tree.root())) {
      const std::string_view kind = syntax::node_kind(node);
      if (kind == "var_declaration") {
        // A grouped `var ( ... )` holds several specs, so the declaration is walked rather than
        // read as one spec.
        syntax::walk_preorder(node, [&](TSNode spec) {
          if (syntax::node_kind(spec) != "var_spec") return;
          for (TSNode name : syntax::children_by_field(spec, "name"))
            if (syntax::node_text(name, tree.source()) != "_")
              state.variables.emplace(syntax::node_text(name, tree.source()));
        });
      } else if (kind == "function_declaration" || kind == "method_declaration") {
        auto body = syntax::child_by_field(node, "body");
        // A function declared without a body, such as one written in assembly, shows nothing to
        // examine.
        if (!body) continue;
        std::string name;
        // Methods keep an empty name: the changes they make count, but they get no entry in `uses`
        // below.
        if (kind == "function_declaration")
          name = std::string(syntax::field_text(node, "name", tree.source()));
        state.functions.push_back({name, *body, tree.source(), own_names(node, tree.source())});
      }
    }
  }
  // Without package variables, or below without a changed one, no function can depend on state, so
  // the remaining walks are skipped.
  if (state.variables.empty()) return {};
  // What `init` sets up runs once, before any caller: it is where a variable starts, not state.
  for (const FunctionBody& fn : state.functions)
    if (fn.name != "init") note_changes(state, fn);
  if (state.changed.empty()) return {};

  std::map<std::string, StateUses> uses;
  for (const FunctionBody& fn : state.functions)
    if (!fn.name.empty() && fn.name != "init") uses.emplace(fn.name, uses_of(state, fn));
  return state_read_notes(uses, "package");
}

// Reads only the files that take part in the build, sorted so that the result does not depend on
// the listing order. The error code keeps the iteration from throwing: a folder that cannot be
// listed adds no paths, and a file that cannot be read is left out.
std::map<std::string, std::string> go_package_state_notes(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (is_go_build_file(it->path())) paths.push_back(it->path());
  std::sort(paths.begin(), paths.end());
  std::vector<syntax::SyntaxTree> trees;
  for (const fs::path& path : paths) {
    std::optional<std::string> text = paths::read_regular_file(path, paths::FinalLink::Follow);
    if (!text) continue;
    try {
      trees.push_back(syntax::parse_source(syntax::Grammar::Go, std::move(*text)));
    } catch (const Error&) {
      // A file that does not parse shows no state.
    }
  }
  return go_package_state_notes(trees);
}

// Notes belong to a folder, not to a file, so the cache spares parsing the whole package again for
// each file in it. The lock is held only for the lookup and for the insert, not during the
// parsing, so threads can work on different folders at once. If two compute the same folder,
// emplace keeps the first entry and each goes on with its own result.
void go_mark_state_reads(const fs::path& folder, std::vector<model::ExportedFn>& functions,
                         GoStateCache* cache) {
  if (functions.empty()) return;
  // Shared ownership keeps the notes alive after the lock is released, with or without a cache.
  std::shared_ptr<const std::map<std::string, std::string>> kept;
  if (cache) {
    std::lock_guard lock(cache->mutex);
    if (auto found = cache->folders.find(folder); found != cache->folders.end())
      kept = found->second;
  }
  if (!kept) {
    kept =
        std::make_shared<const std::map<std::string, std::string>>(go_package_state_notes(folder));
    if (cache) {
      std::lock_guard lock(cache->mutex);
      cache->folders.emplace(folder, kept);
    }
  }
  const std::map<std::string, std::string>& notes = *kept;
  for (model::ExportedFn& fn : functions) {
    // A function that already has a blocker keeps that reason.
    if (fn.blocker) continue;
    if (const auto found = notes.find(fn.name); found != notes.end()) fn.blocker = found->second;
  }
}

}  // namespace zelvane::front_end
