// Reading a Go package's name, type declarations, struct fields and sentinel errors.
#include "languages/go/front/package.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/text.h"
#include "languages/go/front/front_end.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {
namespace {

// The top-level `type_spec` nodes of one parsed file, in order.
std::vector<TSNode> top_level_type_specs(const syntax::SyntaxTree& tree) {
  // The nodes refer to `tree`, which must outlive the list. Aliases have a node kind of their own,
  // `type_alias`, and are left out, as are types declared inside functions, because only the
  // root's children are visited.
  std::vector<TSNode> specs;
  for (TSNode node : syntax::node_children(tree.root())) {
    if (syntax::node_kind(node) != "type_declaration") continue;
    for (TSNode spec : syntax::node_children(node)) {
      if (syntax::node_kind(spec) == "type_spec") specs.push_back(spec);
    }
  }
  return specs;
}

// The nodes of `kind` among `node`'s named children and inside its children of kind `list`.
std::vector<TSNode> specs_of(TSNode node, std::string_view kind, std::string_view list) {
  // A lone `var x = 1` has its spec directly under the declaration, while a `var ( ... )` group
  // can wrap its specs in a list node. Both forms come out as the same flat list.
  std::vector<TSNode> specs;
  for (TSNode child : syntax::node_children(node)) {
    if (syntax::node_kind(child) == kind) {
      specs.push_back(child);
    } else if (syntax::node_kind(child) == list) {
      for (TSNode inner : syntax::node_children(child)) {
        if (syntax::node_kind(inner) == kind) specs.push_back(inner);
      }
    }
  }
  return specs;
}

// The text of a Go string literal node; none for another node or an escape other than
// \" \\ \n \r \t.
std::optional<std::string> literal_value(TSNode node, std::string_view source) {
  std::string_view text = syntax::node_text(node, source);
  std::string_view kind = syntax::node_kind(node);
  if (kind == "raw_string_literal" && text.size() >= 2 && text.front() == '`' &&
      text.back() == '`') {
    std::string value;
    for (char c : text.substr(1, text.size() - 2)) {
      // Go discards carriage returns inside raw strings, so a file with CRLF line ends gives the
      // same value as one with LF.
      if (c != '\r') value += c;
    }
    return value;
  }
  if (kind != "interpreted_string_literal" || text.size() < 2 || text.front() != '"' ||
      text.back() != '"')
    return std::nullopt;
  std::string_view body = text.substr(1, text.size() - 2);
  std::string value;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      value += body[i];
      continue;
    }
    // Moves on to the character after the backslash; a backslash that ends the body has nothing to
    // escape.
    if (++i == body.size()) return std::nullopt;
    switch (body[i]) {
      case '"':
        value += '"';
        break;
      case '\\':
        value += '\\';
        break;
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      case 't':
        value += '\t';
        break;
      default:
        // An escape such as \x41 gives up the whole literal, so a caller gets either the full
        // value or none, but not a partly decoded one.
        return std::nullopt;
    }
  }
  return value;
}

// The name a struct tag gives after `json:"`, cut at the next quote and then at the first comma;
// empty when the tag has none.
std::string_view json_key_of_tag(std::string_view tag) {
  // For `json:"id,omitempty"` the result is id; for `json:",omitempty"` it is empty, and
  // go_struct_types then falls back to the field name. The result is a view into `tag`, not a
  // copy.
  constexpr std::string_view kJson = "json:\"";
  std::size_t at = tag.find(kJson);
  if (at == std::string_view::npos) return {};
  std::string_view key = tag.substr(at + kJson.size());
  key = key.substr(0, key.find('"'));
  return key.substr(0, key.find(','));
}

// Local import name to import path, for the imports of one file.
using ImportTable = std::map<std::string, std::string, std::less<>>;

ImportTable import_table(TSNode root, std::string_view source) {
  ImportTable imports;
  for (TSNode node : syntax::node_children(root)) {
    if (syntax::node_kind(node) != "import_declaration") continue;
    for (TSNode spec : specs_of(node, "import_spec", "import_spec_list")) {
      std::string path(trim_chars(syntax::field_text(spec, "path", source), "\"`"));
      std::string local;
      if (syntax::child_by_field(spec, "name")) {
        local = trim(syntax::field_text(spec, "name", source));
      } else {
        // Without an explicit name the last path segment serves as the local name, so net/http is
        // looked up as http.
        std::size_t slash = path.rfind('/');
        local = slash == std::string::npos ? path : path.substr(slash + 1);
      }
      // Blank and dot imports give no name that could stand before the dot of a call, so there is
      // nothing to look up.
      if (local == "_" || local == ".") continue;
      imports.insert_or_assign(std::move(local), std::move(path));
    }
  }
  return imports;
}

// The message an errors.New or fmt.Errorf call gives; none for a message that is not known.
// `known` is false for any other call.
struct CallMessage {
  // Tells a recognised call with an unreadable message from an unrelated call. read_var_spec lists
  // the first whatever the variable's declared type, but the second only when the type is `error`.
  bool known = false;
  std::optional<std::string> message;
};

CallMessage call_message(TSNode call, std::string_view source, const ImportTable& imports) {
  std::string_view function = trim(syntax::field_text(call, "function", source));
  std::size_t dot = function.find('.');
  std::string_view package = function.substr(0, dot);
  std::string_view name =
      dot == std::string_view::npos ? std::string_view() : trim(function.substr(dot + 1));
  // Replaces the local name with the import path, so with `import e "errors"` the call e.New(...)
  // is recognised too. A name that is not in the table stays as written.
  if (auto found = imports.find(package); found != imports.end()) package = found->second;
  std::vector<TSNode> args;
  if (auto arguments = syntax::child_by_field(call, "arguments"))
    args = syntax::node_children(*arguments);
  if (package == "errors" && name == "New") {
    return {true, args.empty() ? std::nullopt : literal_value(args.front(), source)};
  }
  if (package == "fmt" && name == "Errorf") {
    std::optional<std::string> message;
    // Only a lone literal without a percent sign counts as the message. With further arguments or
    // any formatting verb the final text differs from the literal, so the call stays known but has
    // no message.
    if (args.size() == 1) message = literal_value(args.front(), source);
    if (message && message->find('%') != std::string::npos) message.reset();
    return {true, std::move(message)};
  }
  return {};
}

// The result list with its pending aliases, built up over the sources of a package.
struct Sentinels {
  std::vector<GoSentinelError> found;
  // Pairs of alias and target, kept for targets that were not yet in `found` when the alias was
  // read. go_sentinel_errors settles them once all sources are read.
  std::vector<std::pair<std::string, std::string>> pending;

  // The pointer is valid only until the next `add`, which may reallocate `found`.
  const GoSentinelError* find(std::string_view name) const {
    auto at = std::find_if(found.begin(), found.end(),
                           [&](const GoSentinelError& error) { return error.name == name; });
    return at == found.end() ? nullptr : &*at;
  }

  void add(std::string_view name, std::optional<std::string> message = std::nullopt,
           std::optional<std::string> alias_of = std::nullopt) {
    found.push_back({std::string(name), std::move(message), std::move(alias_of)});
  }

  // The target must already be in `found`, because the entry is dereferenced unchecked; both
  // places that call this look it up first. The message is copied into the argument before `add`
  // grows the vector, so `entry` is not used after it goes stale.
  void add_alias(std::string_view name, std::string_view target) {
    const GoSentinelError* entry = find(target);
    add(name, entry->message, std::string(target));
  }
};

// Adds the sentinels of one spec. A recognised errors.New or fmt.Errorf call qualifies by itself,
// and an uppercase identifier may be an alias; other values count only when the declared type is
// `error`.
void read_var_spec(TSNode spec, std::string_view source, const ImportTable& imports,
                   Sentinels& sentinels) {
  std::vector<std::string_view> names;
  for (TSNode name : syntax::children_by_field(spec, "name"))
    names.push_back(syntax::node_text(name, source));
  bool declared_error = trim(syntax::field_text(spec, "type", source)) == "error";
  std::vector<TSNode> values;
  if (auto value = syntax::child_by_field(spec, "value")) values = syntax::node_children(*value);
  // The lookup makes the first declaration of a name win when several sources declare it.
  auto qualifies = [&](std::string_view name) {
    return starts_with_uppercase(name) && !sentinels.find(name);
  };
  // In `var ErrA, ErrB error = load()` a single value fills several names. The loop below pairs by
  // position and would stop after ErrA, so the names are all handled here, without a message.
  if (declared_error && values.size() == 1 && names.size() > 1) {
    for (std::string_view name : names) {
      if (qualifies(name)) sentinels.add(name);
    }
    return;
  }
  // Names pair with values by position. A spec without a value, such as `var ErrX error`, has no
  // pairs and adds nothing.
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    std::string_view name = names[i];
    if (!qualifies(name)) continue;
    TSNode value = values[i];
    std::string_view kind = syntax::node_kind(value);
    if (kind == "identifier") {
      std::string_view target = trim(syntax::node_text(value, source));
      // With `var ErrB = ErrA`, ErrB takes over the message of ErrA if that is already listed.
      // Otherwise it waits in `pending`, since ErrA may be declared further down or in a later
      // source.
      if (starts_with_uppercase(target) && target != name) {
        if (sentinels.find(target)) {
          sentinels.add_alias(name, target);
        } else {
          sentinels.pending.emplace_back(name, target);
        }
      } else if (declared_error) {
        sentinels.add(name);
      }
    } else if (kind == "call_expression") {
      CallMessage call = call_message(value, source, imports);
      if (call.known) {
        sentinels.add(name, std::move(call.message));
      } else if (declared_error) {
        sentinels.add(name);
      }
    } else if (declared_error) {
      sentinels.add(name);
    }
  }
}

}  // namespace

std::optional<std::string> go_package_name(std::string_view text) {
  constexpr std::string_view kPackage = "package ";
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // A last line without a newline leaves an empty view, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.starts_with(kPackage)) continue;
    std::vector<std::string_view> words = split_whitespace(line.substr(kPackage.size()));
    if (words.empty()) return std::nullopt;
    // Only the first word is taken, so `package shapes // geometry` gives shapes.
    return std::string(words.front());
  }
  return std::nullopt;
}

std::vector<std::string> go_type_decls(const std::vector<std::string>& sources,
                                       const std::vector<std::string>& type_names) {
  // The result follows the order of the sources and their declarations, not that of `type_names`,
  // and a name with no declaration adds nothing.
  std::vector<std::string> decls;
  for (const std::string& source : sources) {
    syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Go, source);
    for (TSNode spec : top_level_type_specs(tree)) {
      std::string_view name = syntax::field_text(spec, "name", tree.source());
      // The spec node begins at the type's name, as one `type` keyword can cover a whole group, so
      // the keyword is put back to make each text a full declaration.
      if (std::find(type_names.begin(), type_names.end(), name) != type_names.end())
        decls.push_back(fmt::format("type {}", syntax::node_text(spec, tree.source())));
    }
  }
  return decls;
}

std::optional<std::vector<GoStructField>> go_struct_types(const std::vector<std::string>& sources,
                                                          std::string_view struct_name) {
  for (const std::string& text : sources) {
    syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Go, text);
    std::string_view source = tree.source();
    for (TSNode spec : top_level_type_specs(tree)) {
      if (syntax::field_text(spec, "name", source) != struct_name) continue;
      std::optional<TSNode> type = syntax::child_by_field(spec, "type");
      // The first declaration with this name settles the answer: if it is not a struct, later
      // sources are not searched.
      if (!type || syntax::node_kind(*type) != "struct_type") return std::nullopt;
      std::vector<GoStructField> fields;
      for (TSNode decl : go_struct_field_decls(*type)) {
        std::string_view type_text = syntax::field_text(decl, "type", source);
        std::string_view json = json_key_of_tag(syntax::field_text(decl, "tag", source));
        std::vector<TSNode> names = syntax::children_by_field(decl, "name");
        // A field without a name is an embedded type, whose own fields are not known here, so the
        // whole struct is given up instead of returning an incomplete list.
        if (names.empty()) return std::nullopt;
        // One declaration can name several fields: `X, Y int` gives two entries with the same type
        // and tag.
        for (TSNode name_node : names) {
          std::string_view name = syntax::node_text(name_node, source);
          if (!starts_with_uppercase(name) || json == "-") continue;
          fields.push_back(
              {std::string(name), std::string(type_text), std::string(json.empty() ? name : json)});
        }
      }
      return fields;
    }
  }
  return std::nullopt;
}

std::vector<GoSentinelError> go_sentinel_errors(const std::vector<std::string>& sources) {
  // Shared by all sources, so an alias can refer to an error declared in another file.
  Sentinels sentinels;
  for (const std::string& text : sources) {
    syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Go, text);
    std::string_view source = tree.source();
    TSNode root = tree.root();
    // Import names hold for one file only, so each source needs its own table.
    ImportTable imports = import_table(root, source);
    for (TSNode node : syntax::node_children(root)) {
      if (syntax::node_kind(node) != "var_declaration") continue;
      for (TSNode spec : specs_of(node, "var_spec", "var_spec_list"))
        read_var_spec(spec, source, imports, sentinels);
    }
  }
  // Runs after the last source, when every direct sentinel is known. A name that was listed in the
  // meantime is skipped, and an alias whose target is still not listed at its turn is left out.
  for (const auto& [name, target] : sentinels.pending) {
    if (!sentinels.find(name) && sentinels.find(target)) sentinels.add_alias(name, target);
  }
  // A member of a local object is not moved implicitly on return, so without std::move the vector
  // would be copied.
  return std::move(sentinels.found);
}

namespace {

// Compares ASCII letters only; the emptiness test must come first because front() needs a
// character.
bool is_exported_name(std::string_view name) {
  return !name.empty() && name.front() >= 'A' && name.front() <= 'Z';
}

// The names a `const_spec` or `var_spec` declares.
std::vector<std::string_view> spec_names(TSNode spec, std::string_view source) {
  // Looks at direct children only: the values sit one level deeper, in an expression list, and a
  // type name has a different node kind, so neither is mistaken for a declared name.
  std::vector<std::string_view> names;
  for (TSNode child : syntax::node_children(spec)) {
    if (syntax::node_kind(child) == "identifier") names.push_back(syntax::node_text(child, source));
  }
  return names;
}

// The type parameter names, parameters and result of a generic function declaration.
void read_generic_signature(TSNode fn, std::string_view source, GoExportedDecl& decl) {
  // For `[K, V any]` this records K and V; the constraint is not an `identifier` child and is
  // dropped.
  if (const std::optional<TSNode> list = syntax::child_by_field(fn, "type_parameters")) {
    for (TSNode param : syntax::node_children(*list)) {
      if (syntax::node_kind(param) != "type_parameter_declaration") continue;
      for (TSNode child : syntax::node_children(param)) {
        if (syntax::node_kind(child) == "identifier")
          decl.type_param_names.emplace_back(syntax::node_text(child, source));
      }
    }
  }
  if (const std::optional<TSNode> list = syntax::child_by_field(fn, "parameters")) {
    for (TSNode param : syntax::node_children(*list)) {
      const std::string_view kind = syntax::node_kind(param);
      if (kind != "parameter_declaration" && kind != "variadic_parameter_declaration") continue;
      const std::optional<TSNode> type = syntax::child_by_field(param, "type");
      if (!type) continue;
      const std::string type_text(syntax::node_text(*type, source));
      const bool variadic = kind == "variadic_parameter_declaration";
      // `a, b T` becomes two entries that share the type T. An unnamed parameter is called after
      // its position counting from zero, so the second one of `(int, string)` becomes p1.
      bool named = false;
      for (TSNode child : syntax::node_children(param)) {
        if (syntax::node_kind(child) != "identifier" || child.id == type->id) continue;
        decl.params.push_back({std::string(syntax::node_text(child, source)), type_text, variadic});
        named = true;
      }
      if (!named)
        decl.params.push_back({fmt::format("p{}", decl.params.size()), type_text, variadic});
    }
  }
  // Copied as written, so several results keep their parentheses, as in `(T, error)`.
  if (const std::optional<TSNode> result = syntax::child_by_field(fn, "result"))
    decl.result = std::string(syntax::node_text(*result, source));
}

}  // namespace

std::vector<GoExportedDecl> go_exported_decls(const std::vector<std::string>& sources) {
  std::vector<GoExportedDecl> decls;
  // One set for all kinds and sources: the first declaration of a name is listed and later ones
  // are dropped.
  std::set<std::string, std::less<>> seen;
  const auto add = [&](GoDeclKind kind, std::string_view name, std::string_view type_params) {
    if (!is_exported_name(name) || !seen.emplace(name).second) return;
    decls.push_back({kind, std::string(name), std::string(type_params)});
  };
  // Gives a view of the source text, brackets included, or an empty one for a declaration that is
  // not generic. `add` copies it into the entry, so the entry can outlive the tree.
  const auto type_params_of = [](TSNode node, std::string_view source) {
    const std::optional<TSNode> params = syntax::child_by_field(node, "type_parameters");
    return params ? syntax::node_text(*params, source) : std::string_view();
  };
  for (const std::string& text : sources) {
    syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Go, text);
    const std::string_view source = tree.source();
    for (TSNode node : syntax::node_children(tree.root())) {
      const std::string_view kind = syntax::node_kind(node);
      // Methods have the node kind `method_declaration`, so they match no branch here and are not
      // listed.
      if (kind == "function_declaration") {
        const std::optional<TSNode> name = syntax::child_by_field(node, "name");
        if (name) {
          // `add` may turn the name down. Comparing sizes shows whether back() really is this
          // function; without it, the signature of a repeated name would be appended to whichever
          // declaration came last.
          const size_t before = decls.size();
          add(GoDeclKind::Function, syntax::node_text(*name, source), type_params_of(node, source));
          if (decls.size() > before && !decls.back().type_params.empty())
            read_generic_signature(node, source, decls.back());
        }
      } else if (kind == "type_declaration") {
        for (TSNode spec : syntax::node_children(node)) {
          const std::string_view spec_kind = syntax::node_kind(spec);
          // Aliases count here, unlike in top_level_type_specs, since an exported alias is a
          // usable type name as well.
          if (spec_kind != "type_spec" && spec_kind != "type_alias") continue;
          const std::optional<TSNode> name = syntax::child_by_field(spec, "name");
          if (name)
            add(GoDeclKind::Type, syntax::node_text(*name, source), type_params_of(spec, source));
        }
      } else if (kind == "const_declaration" || kind == "var_declaration") {
        const bool constant = kind == "const_declaration";
        // The names of a grouped declaration are added one by one, so `const ( A = 1; b = 2 )`
        // lists A and drops b.
        for (TSNode spec : specs_of(node, constant ? "const_spec" : "var_spec",
                                    constant ? "const_spec_list" : "var_spec_list")) {
          for (std::string_view name : spec_names(spec, source))
            add(constant ? GoDeclKind::Constant : GoDeclKind::Variable, name, "");
        }
      }
    }
  }
  return decls;
}

}  // namespace zelvane::front_end
