// The methods a Ruby file exports: those callers reach on a class or module itself (singleton
// methods, `class << self`, `module_function` and `extend self`), with the visibility rules of
// `private`, `public`, `private_class_method` and friends.
#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "languages/ruby/front/front_end.h"

namespace zelvane::front_end {
namespace {

using model::ExportedFn;

// The walk state of one class or module body.
struct Scope {
  // The name with all enclosing scopes, such as "Shop::Cart".
  std::string qualified;
  std::vector<TSNode> children;
  // Index of the next child to visit, kept here so that the walk can resume this body after a
  // nested scope is done.
  std::size_t next = 0;
  bool is_module = false;
  // Found by looking through the whole body when the scope opens, so methods above the `extend
  // self` call count too.
  bool extend_self = false;
  // Set by a bare `private` or `protected` and cleared by a bare `public`.
  bool private_section = false;
  // Set by a bare `module_function`; a bare `private`, `protected` or `public` ends the mode.
  bool module_function = false;
  // Public instance methods that are not exported so far, but that a later `module_function :name`
  // can still export.
  std::vector<TSNode> pending;
  // Start bytes of the pending definitions a `module_function` call has exported already.
  std::vector<uint32_t> exported_pending;
  // Names given to `private` or `protected` as symbols, less those a later `public` took back.
  std::vector<std::string> private_names;
  // The whole text of each `private_class_method` call, as views into the source.
  std::vector<std::string_view> private_class_methods;
  // Records exported through `extend self` alone, the ones that `private :name` can hide.
  std::vector<std::string> extend_self_names;
  std::vector<ExportedFn> records;
};

// What every step needs of the file. All of it is views, so the path and the syntax tree that owns
// the source must outlive the walk.
struct FileContext {
  std::string_view path;
  std::string_view source;
  std::vector<std::string_view> lines;
};

// Text with n newlines gives n + 1 lines: "a\n" gives "a" and an empty line. The index of a line
// is therefore its row counted from zero.
std::vector<std::string_view> split_at_newlines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Gives the method name of a call's text: both "private :a" and "private(:a)" give "private".
std::string_view first_word(std::string_view text) {
  for (Utf8Char c : Utf8Chars(text)) {
    if (c.code_point == U'(' || is_whitespace(c.code_point)) return text.substr(0, c.offset);
  }
  return text;
}

// Runs of whitespace are folded to one space first, so extra spaces or a line break between the
// two words make no difference.
bool is_extend_self(TSNode node, std::string_view source) {
  if (syntax::node_kind(node) != "call") return false;
  std::string folded;
  for (std::string_view word : split_whitespace(syntax::node_text(node, source))) {
    if (!folded.empty()) folded += ' ';
    folded += word;
  }
  return folded == "extend self" || folded == "extend(self)";
}

// Adds nothing when the definition cannot be read as a method, so callers cannot count on a new
// record.
void add_record(Scope& scope, const FileContext& file, TSNode definition) {
  if (auto record =
          ruby_read_method(file.path, scope.qualified, definition, file.source, file.lines)) {
    scope.records.push_back(std::move(*record));
  }
}

// A scope for a `class` or `module` node; none when it has no name.
std::optional<Scope> open_scope(TSNode node, const std::string& outer, std::string_view source) {
  auto name = syntax::child_by_field(node, "name");
  if (!name) return std::nullopt;
  Scope scope;
  std::string_view text = syntax::node_text(*name, source);
  scope.qualified = outer.empty() ? std::string(text) : outer + "::" + std::string(text);
  scope.is_module = syntax::node_kind(node) == "module";
  // A class without a body keeps an empty child list and closes on its first turn in the walk.
  if (auto body = syntax::child_by_field(node, "body"))
    scope.children = syntax::node_children(*body);
  if (scope.is_module) {
    scope.extend_self = std::any_of(scope.children.begin(), scope.children.end(),
                                    [&](TSNode child) { return is_extend_self(child, source); });
  }
  return scope;
}

// Handles the calls that change visibility by naming methods. The bare words without arguments
// arrive as identifiers and are handled in `visit_child`.
void visit_call(Scope& scope, const FileContext& file, TSNode call) {
  std::string_view text = syntax::node_text(call, file.source);
  if (text.size() >= 20 && text.starts_with("private_class_method")) {
    scope.private_class_methods.push_back(text);
    return;
  }
  std::string_view word = first_word(text);
  if (word == "private" || word == "protected") {
    // `private def x; end` holds no symbol and so adds no name.
    for (std::string& name : ruby_symbol_names(text))
      scope.private_names.push_back(std::move(name));
    return;
  }
  if (word == "public") {
    // Calls take effect in source order: `private :a` followed by `public :a` leaves `a` visible,
    // and a further `private :a` hides it again.
    for (const std::string& name : ruby_symbol_names(text))
      std::erase(scope.private_names, name);
    return;
  }
  if (scope.is_module && text.starts_with("module_function")) {
    // Searches the definitions met so far in this body, so the call has to come after the method
    // it names, as Ruby itself requires.
    for (TSNode definition : scope.pending) {
      auto name = syntax::child_by_field(definition, "name");
      if (!name) continue;
      std::string symbol = ":" + std::string(syntax::node_text(*name, file.source));
      if (text.find(symbol) == std::string_view::npos) continue;
      // A later `module_function` naming a method again makes it no second definition.
      const uint32_t start = ts_node_start_byte(definition);
      if (std::find(scope.exported_pending.begin(), scope.exported_pending.end(), start) !=
          scope.exported_pending.end())
        continue;
      scope.exported_pending.push_back(start);
      add_record(scope, file, definition);
    }
  }
}

// Exports the methods of a `class << self` body until a bare `private`. The flag is local because
// visibility in this body is separate from that of the scope around it.
void visit_singleton_class(Scope& scope, const FileContext& file, TSNode node) {
  auto body = syntax::child_by_field(node, "body");
  if (!body) return;
  bool hidden = false;
  for (TSNode child : syntax::node_children(*body)) {
    std::string_view kind = syntax::node_kind(child);
    if (kind == "identifier" && syntax::node_text(child, file.source) == "private") {
      hidden = true;
    } else if (kind == "method" && !hidden) {
      add_record(scope, file, child);
    }
  }
}

void visit_child(Scope& scope, const FileContext& file, TSNode child) {
  std::string_view kind = syntax::node_kind(child);
  if (kind == "call") {
    visit_call(scope, file, child);
  } else if (kind == "method") {
    // In either mode a public method is exported as soon as it is met, without waiting for a call
    // that names it.
    if (!scope.private_section && (scope.module_function || scope.extend_self)) {
      std::size_t before = scope.records.size();
      add_record(scope, file, child);
      // The size shows whether a record was really added; without this check `back()` could be an
      // older record or not exist. Methods in `module_function` mode are left out because Ruby
      // gives the module public copies, which `private :name` does not hide.
      if (!scope.module_function && scope.records.size() > before)
        scope.extend_self_names.push_back(scope.records.back().name);
    } else if (!scope.private_section) {
      scope.pending.push_back(child);
    }
  } else if (kind == "identifier") {
    std::string_view word = syntax::node_text(child, file.source);
    if (scope.is_module && word == "module_function") {
      scope.module_function = true;
    } else if (word == "private" || word == "protected") {
      scope.module_function = false;
      scope.private_section = true;
    } else if (word == "public") {
      scope.module_function = false;
      scope.private_section = false;
    }
  } else if (kind == "singleton_class") {
    visit_singleton_class(scope, file, child);
  } else if (kind == "singleton_method") {
    auto object = syntax::child_by_field(child, "object");
    // Accepts `def self.x` and passes over `def other.x`. The private section is not consulted,
    // since a bare `private` in Ruby does not affect singleton methods.
    if (object && syntax::node_text(*object, file.source) == "self") add_record(scope, file, child);
  }
}

// Drops the records the scope hides, sorts the rest by line and appends them to `out`.
void close_scope(Scope& scope, std::vector<ExportedFn>& out) {
  // Hiding waits until the body is complete, because `private_class_method :build` usually comes
  // after the definition of `build`.
  std::erase_if(scope.records, [&](const ExportedFn& record) {
    std::string symbol = ":" + record.name;
    for (std::string_view text : scope.private_class_methods) {
      if (text.find(symbol) != std::string_view::npos) return true;
    }
    return contains(scope.extend_self_names, record.name) &&
           contains(scope.private_names, record.name);
  });
  // The stable sort keeps records that share a line in the order they were found.
  std::stable_sort(scope.records.begin(), scope.records.end(),
                   [](const ExportedFn& a, const ExportedFn& b) { return a.line < b.line; });
  std::move(scope.records.begin(), scope.records.end(), std::back_inserter(out));
}

// Walks one top-level class or module and the scopes nested in it with an explicit stack; a
// nested scope's records reach `out` before those of the scope around it.
void walk_scopes(TSNode top, const FileContext& file, std::vector<ExportedFn>& out) {
  // A stack on the heap keeps deeply nested source from using up the call stack.
  std::vector<Scope> stack;
  if (auto scope = open_scope(top, "", file.source)) stack.push_back(std::move(*scope));
  while (!stack.empty()) {
    Scope& scope = stack.back();
    if (scope.next == scope.children.size()) {
      close_scope(scope, out);
      stack.pop_back();
      continue;
    }
    // The index moves on before a nested scope is pushed, so the outer scope resumes after that
    // child and not on it.
    TSNode child = scope.children[scope.next++];
    std::string_view kind = syntax::node_kind(child);
    if (kind == "class" || kind == "module") {
      // Pushing may move the stack's storage and leave `scope` dangling, so nothing may use it
      // after the push; the next turn takes a new reference.
      if (auto nested = open_scope(child, scope.qualified, file.source))
        stack.push_back(std::move(*nested));
    } else {
      visit_child(scope, file, child);
    }
  }
}

}  // namespace

// Cuts the text at every character that cannot belong to a symbol here and keeps the pieces that
// start with a colon. "private :save, :valid?" gives "private", ":save", an empty piece and
// ":valid?", of which the second and last are names.
std::vector<std::string> ruby_symbol_names(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    std::string_view piece = text.substr(start, end - start);
    // A lone colon names nothing and is dropped.
    if (piece.size() > 1 && piece.starts_with(':')) names.emplace_back(piece.substr(1));
  };
  for (Utf8Char c : Utf8Chars(text)) {
    char32_t cp = c.code_point;
    if (is_alphanumeric(cp) || cp == U':' || cp == U'?' || cp == U'_') continue;
    take(c.offset);
    start = c.offset + c.length;
  }
  // The last piece has no separator after it and must be taken separately.
  take(text.size());
  return names;
}

std::vector<ExportedFn> ruby_list_functions(std::string_view path, std::string_view source) {
  return ruby_list_functions(path,
                             syntax::parse_source(syntax::Grammar::Ruby, std::string(source)));
}

std::vector<ExportedFn> ruby_list_functions(std::string_view path, const syntax::SyntaxTree& tree) {
  if (!path.ends_with(".rb")) return {};
  // The text comes from the tree because the byte offsets of its nodes refer to that copy.
  FileContext file{
      .path = path, .source = tree.source(), .lines = split_at_newlines(tree.source())};
  std::vector<ExportedFn> functions;
  // Methods defined outside any class or module are passed over, because a walk starts only at
  // those two kinds of node.
  for (TSNode child : syntax::node_children(tree.root())) {
    std::string_view kind = syntax::node_kind(child);
    if (kind == "class" || kind == "module") walk_scopes(child, file, functions);
  }
  // Each walk appends nested scopes before the scope around them, so line order has to be restored
  // over the whole file.
  std::stable_sort(functions.begin(), functions.end(),
                   [](const ExportedFn& a, const ExportedFn& b) { return a.line < b.line; });
  return functions;
}

}  // namespace zelvane::front_end
