// The project's typedef and struct tables: collected from every C source and header, file by
// file, merged in the project's order and resolved to scalars for the function reader.
#include <algorithm>

#include "base/error.h"
#include "base/utf8.h"
#include "front_end/common/source_paths.h"
#include "languages/c/front/front_end.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::front_end {
namespace {

// How many further typedef names one name may pass through; enough for real chains, and it
// ends cycles.
constexpr int kTypedefSteps = 8;

// Turns each run of whitespace into one space and drops it at both ends: a blank is only
// remembered once there is output, and only written before a later character. "unsigned \n long "
// gives "unsigned long".
std::string collapse_spaces(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    bool blank = c == ' ' || (c >= '\t' && c <= '\r');
    if (blank) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Struct, union and enum specifiers are absent on purpose of this test, so a member of such a type
// makes c_struct_fields give up on the whole struct.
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

// Whether a node may hold a typedef or a struct: each spells its keyword, so a node whose text
// has neither keyword holds none, unless error recovery made up a keyword the text lacks.
bool may_hold_c_types(TSNode node, std::string_view source) {
  if (ts_node_has_error(node)) return true;
  const std::uint32_t start = ts_node_start_byte(node);
  const std::string_view text = source.substr(start, ts_node_end_byte(node) - start);
  // This is a plain substring search, so a word such as "restructure" also passes. That costs only
  // a needless walk, while a false "no" would lose types.
  return text.find("struct") != std::string_view::npos ||
         text.find("typedef") != std::string_view::npos;
}

}  // namespace

// Joins the direct children that spell the type, in source order, so qualifiers on either side of
// it are kept. For "const char *s" the result is "const char", since the star belongs to the
// declarator.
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

// All or nothing: one member that cannot be expressed as a named scalar yields nullopt for the
// whole struct, so callers never see a partial field list. "int a, b;" gives two fields, both of
// type "int".
std::optional<std::vector<CField>> c_struct_fields(TSNode specifier, std::string_view source) {
  std::optional<TSNode> body = syntax::child_by_field(specifier, "body");
  if (!body) return std::nullopt;
  std::vector<CField> fields;
  for (TSNode member : syntax::node_children(*body)) {
    std::string_view kind = syntax::node_kind(member);
    if (kind == "comment") continue;
    // Comments are passed over, but any other non-member node, such as an #ifdef block, rejects
    // the struct because its field list would depend on the build.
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
    // Read from the whole member rather than from the type node, which does not include qualifiers
    // such as const.
    std::string type_text = c_declaration_type_text(member, source);
    for (TSNode declarator : declarators) {
      // Pointers, arrays and function pointers wrap the name in another declarator node, so they
      // are rejected here.
      if (syntax::node_kind(declarator) != "field_identifier") return std::nullopt;
      fields.push_back(CField{type_text, std::string(syntax::node_text(declarator, source))});
    }
  }
  if (fields.empty()) return std::nullopt;
  return fields;
}

// Records a typedef whose declarator is a plain name. Pointer, array and function typedefs are
// ignored, and so are struct typedefs, which note_c_struct handles. A repeated name overwrites the
// earlier value.
void note_c_typedef(TSNode node, std::string_view source,
                    std::unordered_map<std::string, std::string>& typedefs) {
  if (syntax::node_kind(node) != "type_definition") return;
  std::optional<TSNode> declarator = syntax::child_by_field(node, "declarator");
  std::optional<TSNode> type = syntax::child_by_field(node, "type");
  if (!declarator || syntax::node_kind(*declarator) != "type_identifier" || !type) return;
  std::string_view kind = syntax::node_kind(*type);
  std::string value;
  if (kind == "enum_specifier") {
    value = "int";
  } else if (is_scalar_specifier(kind)) {
    value = collapse_spaces(syntax::node_text(*type, source));
  } else {
    return;
  }
  typedefs[std::string(syntax::node_text(*declarator, source))] = std::move(value);
}

// Struct keys come in two forms. For "typedef struct P { int x; } P;" the typedef node records
// "P", and the walk then reaches the inner specifier and records "struct P". Keys whose fields
// cannot be read go to rejected, so that add_c_file_types can remove them.
void note_c_struct(TSNode node, std::string_view source, CTypeCollection& collection,
                   std::vector<std::string>& rejected) {
  auto record = [&](std::string key, TSNode specifier) {
    if (std::optional<std::vector<CField>> fields = c_struct_fields(specifier, source)) {
      collection.structs[std::move(key)] = std::move(*fields);
    } else {
      rejected.push_back(std::move(key));
    }
  };
  std::string_view kind = syntax::node_kind(node);
  if (kind == "struct_specifier") {
    std::optional<TSNode> name = syntax::child_by_field(node, "name");
    // Without a body this is only a use or a forward declaration, and recording it would wrongly
    // reject the key.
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
      // "typedef struct P Q;" stores Q as an alias of "struct P". The definition may sit in a file
      // not merged yet, so resolve_c_types looks it up at the end.
      collection.aliases[std::move(name)] =
          "struct " + std::string(syntax::node_text(*tag, source));
    }
  }
}

// Returns the field with its C type spelled out through the typedef table, or nullopt if that type
// has no Rust mapping or is void.
std::optional<CField> resolve_c_struct_field(const CField& field, const CTypedefTable& typedefs) {
  std::string type = join_keep_cv(field.type);
  // One lookup is enough with the table resolve_c_types passes in, as its chains have already been
  // followed to the end.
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
    // An early break leaves fewer resolved fields than the struct has: if the second of three
    // fails, 1 is not 3 and the struct is left out whole.
    if (resolved.size() == fields.size()) table.emplace(key, std::move(resolved));
  }
  return table;
}

CFileTypes c_file_types(TSNode root, std::string_view source) {
  CFileTypes file;
  // One walk for both: typedefs and structs land in separate tables, each in walk order.
  syntax::walk_preorder(root, [&](TSNode node, syntax::Ancestors ancestors) {
    // A function's body is looked into only when it may hold one (include guards wrap a whole
    // header, so a top-level node alone would not do).
    const bool checked = ancestors.size() == 1 || syntax::node_kind(node) == "function_definition";
    if (checked && !may_hold_c_types(node, source)) return syntax::Walk::Skip;
    note_c_typedef(node, source, file.found.typedefs);
    note_c_struct(node, source, file.found, file.rejected);
    return syntax::Walk::Into;
  });
  return file;
}

// Merges one file into the project's tables. A later file overwrites the same name, so the order
// of calls decides which definition stays.
void add_c_file_types(CTypeCollection& collection, CFileTypes file) {
  for (auto& [name, base] : file.found.typedefs)
    collection.typedefs[name] = std::move(base);
  for (auto& [key, fields] : file.found.structs)
    collection.structs[key] = std::move(fields);
  for (auto& [name, key] : file.found.aliases)
    collection.aliases[name] = std::move(key);
  // Runs after the structs are merged, so a rejected key removes both this file's definition and
  // one from an earlier file. A later file can still add the key again.
  for (const std::string& key : file.rejected)
    collection.structs.erase(key);
}

// The order matters: struct fields need finished typedefs, and aliases need finished structs.
CTypes resolve_c_types(CTypeCollection collection) {
  CTypedefTable typedefs;
  for (const auto& [name, base] : collection.typedefs) {
    std::string target = base;
    // With id defined as u32 and u32 as "unsigned int", the target of id starts at "u32", moves to
    // "unsigned int", and stops there because that is not a typedef name.
    for (int step = 0; step < kTypedefSteps; ++step) {
      auto next = collection.typedefs.find(target);
      if (next == collection.typedefs.end()) break;
      target = next->second;
    }
    // A name whose final target has no Rust mapping is left out, which also ends a cycle such as a
    // to b to a without an entry unless the name it stops on is itself mapped.
    if (c_type_to_rust(target)) typedefs.emplace(name, std::move(target));
  }
  CStructTable structs = resolve_c_struct_fields(std::move(collection.structs), typedefs);
  for (const auto& [name, key] : collection.aliases) {
    // A struct defined directly under this name takes precedence over the alias.
    if (structs.contains(name)) continue;
    // An alias to a struct that was rejected or did not resolve is dropped. Otherwise the fields
    // are copied, so both names have their own list.
    if (auto found = structs.find(key); found != structs.end()) {
      std::vector<CField> copy = found->second;
      structs.emplace(name, std::move(copy));
    }
  }
  return {std::move(typedefs), std::move(structs)};
}

// Walks the project and merges its C files in walk order, taking types from parsed, keyed by
// relative path, where present and parsing the rest here. Entries of parsed that the walk does not
// reach add nothing.
CTypes collect_c_types(const std::filesystem::path& root,
                       const std::unordered_map<std::string, CFileTypes>& parsed) {
  CTypeCollection collection;
  paths::Walker walker(paths::repo_walk_default(root));
  while (std::optional<paths::WalkItem> item = walker.next()) {
    if (item->error || item->entry.type != paths::EntryType::File) continue;
    std::string_view name = item->entry.name();
    if (!name.ends_with(".c") && !name.ends_with(".h")) continue;
    if (auto found = parsed.find(item->entry.relative); found != parsed.end()) {
      // The map is const, so the entry is copied into the by-value parameter and the merge can
      // move from that copy.
      add_c_file_types(collection, found->second);
      continue;
    }
    std::optional<std::string> text = read_project_text(root, item->entry.relative);
    if (!text) continue;
    syntax::SyntaxTree tree = with_file_context(FileAction::Parsing, root / item->entry.relative,
                                                [&] { return c_parse(std::move(*text)); });
    // The source has to come from the tree, because the text was moved into the parse above.
    add_c_file_types(collection, c_file_types(tree.root(), tree.source()));
  }
  return resolve_c_types(std::move(collection));
}

}  // namespace zelvane::front_end
