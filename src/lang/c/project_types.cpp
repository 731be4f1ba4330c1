// The project's typedef and struct tables: collected from every C source and header, resolved
// to scalars, and kept per thread for the function reader.
#include <algorithm>

#include "base/utf8.h"
#include "lang/c/front_end.h"
#include "lang/common/source_paths.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::lang {
namespace {

// How many further typedef names one name may pass through; enough for real chains, and it
// ends cycles.
constexpr int kTypedefSteps = 8;

// Each thread has its own tables, empty at first. Tables set on one thread are not seen by
// another, so a thread has to fill its own before it looks anything up.
thread_local CTypedefTable t_typedefs;
thread_local CStructTable t_structs;

// Makes each run of white space one blank and drops it at both ends, so that a type split over
// lines still matches its usual spelling: " unsigned \n  int " becomes "unsigned int".
std::string collapse_spaces(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    bool blank = c == ' ' || (c >= '\t' && c <= '\r');
    if (blank) {
      // A blank is only noted here and written before the next other character. Leading blanks are
      // not noted, as out is still empty, and trailing ones are never written.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

bool is_scalar_specifier(std::string_view kind) {
  return kind == "primitive_type" || kind == "type_identifier" || kind == "sized_type_specifier";
}

std::string join_keep_cv(std::string_view type) {
  std::string out;
  for (std::string_view word : c_type_words_keep_cv(type)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

void set_c_typedef_table(CTypedefTable table) {
  // The new table replaces the old one whole; nothing is merged.
  t_typedefs = std::move(table);
}

void set_c_struct_table(CStructTable table) {
  t_structs = std::move(table);
}

// Hands out a copy, so the result stays valid after the thread's table is replaced.
std::optional<std::string> get_c_typedef(std::string_view name) {
  auto found = t_typedefs.find(std::string(name));
  if (found == t_typedefs.end()) return std::nullopt;
  return found->second;
}

// The key is either "struct " and the tag, or the bare typedef name, as collect_c_structs records
// them.
std::optional<std::vector<CField>> get_c_struct(std::string_view key) {
  auto found = t_structs.find(std::string(key));
  if (found == t_structs.end()) return std::nullopt;
  return found->second;
}

// Joins the parts of the type in source order and leaves out the rest, such as storage classes and
// declarators: "static const unsigned int x" gives "const unsigned int".
std::string c_declaration_type_text(TSNode declaration, std::string_view source) {
  std::string out;
  for (TSNode child : syntax::node_children(declaration)) {
    std::string_view kind = syntax::node_kind(child);
    if (kind == "type_qualifier" || kind == "primitive_type" || kind == "enum_specifier" ||
        kind == "type_identifier" || kind == "union_specifier" || kind == "struct_specifier" ||
        kind == "sized_type_specifier") {
      if (!out.empty()) out += ' ';
      out += syntax::node_text(child, source);
    }
  }
  return out;
}

// Reads all fields or none: one member that is not a plain scalar makes the whole struct unusable,
// since a partial list would misstate its layout. A specifier without a body and a struct without
// fields give none too.
std::optional<std::vector<CField>> c_struct_fields(TSNode specifier, std::string_view source) {
  std::optional<TSNode> body = syntax::child_by_field(specifier, "body");
  if (!body) return std::nullopt;
  std::vector<CField> fields;
  for (TSNode member : syntax::node_children(*body)) {
    std::string_view kind = syntax::node_kind(member);
    if (kind == "comment") continue;
    if (kind != "field_declaration") return std::nullopt;
    std::vector<TSNode> children = syntax::node_children(member);
    if (std::any_of(children.begin(), children.end(),
                    [](TSNode c) { return syntax::node_kind(c) == "bitfield_clause"; })) {
      return std::nullopt;
    }
    std::optional<TSNode> type = syntax::child_by_field(member, "type");
    if (!type || !is_scalar_specifier(syntax::node_kind(*type))) return std::nullopt;
    std::vector<TSNode> declarators = syntax::children_by_field(member, "declarator");
    if (declarators.empty()) return std::nullopt;
    // The type is taken from the whole member, not from its type field alone, so that qualifiers
    // such as const are kept. "int x, y;" gives two fields that share this text.
    std::string type_text = c_declaration_type_text(member, source);
    for (TSNode declarator : declarators) {
      // In a pointer or array member, such as "char *p" or "int a[4]", the name is wrapped in
      // another node, so it is rejected here.
      if (syntax::node_kind(declarator) != "field_identifier") return std::nullopt;
      fields.push_back(CField{type_text, std::string(syntax::node_text(declarator, source))});
    }
  }
  if (fields.empty()) return std::nullopt;
  return fields;
}

void collect_c_typedefs(TSNode root, std::string_view source,
                        std::unordered_map<std::string, std::string>& typedefs) {
  syntax::walk_preorder(root, [&](TSNode node) {
    if (syntax::node_kind(node) != "type_definition") return;
    std::optional<TSNode> declarator = syntax::child_by_field(node, "declarator");
    std::optional<TSNode> type = syntax::child_by_field(node, "type");
    // Only plain new names are taken; a typedef whose declarator is a pointer, an array or a
    // function has another node kind here.
    if (!declarator || syntax::node_kind(*declarator) != "type_identifier" || !type) return;
    std::string_view kind = syntax::node_kind(*type);
    std::string value;
    if (kind == "enum_specifier") {
      // An enum is treated as an int, so "typedef enum { A, B } color;" maps color to int.
      value = "int";
    } else if (is_scalar_specifier(kind)) {
      value = collapse_spaces(syntax::node_text(*type, source));
    } else {
      return;
    }
    // A name defined again replaces the earlier entry, also across files, since the caller passes
    // the same map for each.
    typedefs[std::string(syntax::node_text(*declarator, source))] = std::move(value);
  });
}

void collect_c_structs(TSNode root, std::string_view source, CTypeCollection& collection,
                       std::vector<std::string>& rejected) {
  // A struct that cannot be read is reported by key and not just passed over, so that the caller
  // can also drop an entry stored under that key before.
  auto record = [&](std::string key, TSNode specifier) {
    if (std::optional<std::vector<CField>> fields = c_struct_fields(specifier, source)) {
      collection.structs[std::move(key)] = std::move(*fields);
    } else {
      rejected.push_back(std::move(key));
    }
  };
  syntax::walk_preorder(root, [&](TSNode node) {
    std::string_view kind = syntax::node_kind(node);
    if (kind == "struct_specifier") {
      std::optional<TSNode> name = syntax::child_by_field(node, "name");
      // Mere uses such as "struct point p;" have no body and are passed over. For "typedef struct
      // point { int x; } Point;" the walk records the fields twice, under "Point" and under
      // "struct point".
      if (name && syntax::child_by_field(node, "body"))
        record("struct " + std::string(syntax::node_text(*name, source)), node);
    } else if (kind == "type_definition") {
      std::optional<TSNode> declarator = syntax::child_by_field(node, "declarator");
      std::optional<TSNode> type = syntax::child_by_field(node, "type");
      if (!declarator || syntax::node_kind(*declarator) != "type_identifier" || !type ||
          syntax::node_kind(*type) != "struct_specifier") {
        return;
      }
      std::string name(syntax::node_text(*declarator, source));
      if (syntax::child_by_field(*type, "body")) {
        record(std::move(name), *type);
      } else if (std::optional<TSNode> tag = syntax::child_by_field(*type, "name")) {
        // The tag's definition may come later or in another file, so only the link is kept here;
        // collect_c_types follows it once the structs are resolved.
        collection.aliases[std::move(name)] =
            "struct " + std::string(syntax::node_text(*tag, source));
      }
    }
  });
}

// Looks the type up just once, so the table passed in must already map each name to its final
// type, as the one from collect_c_types does. Void and types without a Rust mapping give none.
std::optional<CField> resolve_c_struct_field(const CField& field, const CTypedefTable& typedefs) {
  std::string type = join_keep_cv(field.type);
  if (auto found = typedefs.find(type); found != typedefs.end()) type = found->second;
  std::optional<CTypeMapping> mapping = c_type_to_rust(type);
  if (!mapping || mapping->kind == "void") return std::nullopt;
  return CField{std::move(type), field.name};
}

CStructTable resolve_c_struct_fields(std::unordered_map<std::string, std::vector<CField>> structs,
                                     const CTypedefTable& typedefs) {
  CStructTable table;
  for (auto& [key, fields] : structs) {
    std::vector<CField> resolved;
    for (const CField& field : fields) {
      std::optional<CField> one = resolve_c_struct_field(field, typedefs);
      if (!one) break;
      resolved.push_back(std::move(*one));
    }
    // A field that did not resolve ended the loop early, so the sizes differ and the struct is
    // left out whole.
    if (resolved.size() == fields.size()) table.emplace(key, std::move(resolved));
  }
  return table;
}

// Gathers from all files before resolving anything, because a type may be used in a file that is
// walked before the one defining it. Files that cannot be read or parsed are skipped.
std::pair<CTypedefTable, CStructTable> collect_c_types(const std::filesystem::path& root) {
  CTypeCollection collection;
  paths::Walker walker(paths::repo_walk_default(root));
  while (std::optional<paths::WalkItem> item = walker.next()) {
    if (item->error || item->entry.type != paths::EntryType::File) continue;
    std::string_view name = item->entry.name();
    if (!name.ends_with(".c") && !name.ends_with(".h")) continue;
    std::optional<std::string> text = read_project_text(root, item->entry.relative);
    if (!text) continue;
    std::optional<syntax::SyntaxTree> tree =
        syntax::parse_tree(syntax::Grammar::C, std::move(*text));
    if (!tree) continue;
    std::vector<std::string> rejected;
    collect_c_typedefs(tree->root(), tree->source(), collection.typedefs);
    collect_c_structs(tree->root(), tree->source(), collection, rejected);
    // Runs after the file's structs are stored, so a rejected key also loses a definition accepted
    // earlier, in this file or a previous one.
    for (const std::string& key : rejected)
      collection.structs.erase(key);
  }

  CTypedefTable typedefs;
  for (const auto& [name, base] : collection.typedefs) {
    std::string target = base;
    // With u8 defined as byte and byte as "unsigned char", target starts at "byte", becomes
    // "unsigned char" in the first step, and the second step finds no further name.
    for (int step = 0; step < kTypedefSteps; ++step) {
      auto next = collection.typedefs.find(target);
      if (next == collection.typedefs.end()) break;
      target = next->second;
    }
    if (c_type_to_rust(target)) typedefs.emplace(name, std::move(target));
  }
  // Has to follow the typedef loop, whose finished table the fields are looked up in.
  CStructTable structs = resolve_c_struct_fields(std::move(collection.structs), typedefs);
  for (const auto& [name, key] : collection.aliases) {
    // A struct stored under this name with its own body wins over the alias.
    if (structs.contains(name)) continue;
    if (auto found = structs.find(key); found != structs.end()) {
      std::vector<CField> copy = found->second;
      structs.emplace(name, std::move(copy));
    }
  }
  return {std::move(typedefs), std::move(structs)};
}

// Fills the tables of the calling thread only, so each thread that reads C functions needs its own
// call or its own setters.
void install_c_types(const std::filesystem::path& root) {
  auto [typedefs, structs] = collect_c_types(root);
  set_c_typedef_table(std::move(typedefs));
  set_c_struct_table(std::move(structs));
}

}  // namespace zelvane::lang
