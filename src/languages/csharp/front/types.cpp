// The C# project's index of plain data types, and the type texts of C# types as the unit
// manifest writes them, or the notes of types that cannot cross the bridge.
#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "front_end/common/source_paths.h"
#include "languages/csharp/front/front_end.h"

namespace zelvane::front_end {
namespace {

// Project types are expanded at most this deep, and nesting ("?", "[]", type arguments) beyond
// kMaxNesting levels is not followed.
constexpr unsigned kMaxRecordDepth = 8;
// Nesting grows on every recursive step, including steps into members and tuple elements, so it
// also bounds texts that never raise the record depth. Level 64 is still converted; level 65
// becomes a note.
constexpr unsigned kMaxNesting = 64;

bool contains(const std::vector<std::string_view>& items, std::string_view wanted) {
  return std::find(items.begin(), items.end(), wanted) != items.end();
}

// C# members without an access modifier are private, so a missing `public` is enough to rule a
// member out.
bool is_public_instance(TSNode member, std::string_view source) {
  std::vector<std::string_view> modifiers = modifier_texts(member, source);
  return contains(modifiers, "public") && !contains(modifiers, "static");
}

// Only direct children are checked, so the base list of a nested class does not count against the
// class around it.
bool has_child_of_kind(TSNode node, std::initializer_list<std::string_view> kinds) {
  for (TSNode child : syntax::node_children(node)) {
    for (std::string_view kind : kinds) {
      if (syntax::node_kind(child) == kind) return true;
    }
  }
  return false;
}

// Yields words such as get, set and init. They are views into the source, which must outlive the
// result.
std::vector<std::string_view> csharp_accessor_names(const std::vector<TSNode>& accessors,
                                                    std::string_view source) {
  std::vector<std::string_view> names;
  for (TSNode accessor : accessors) {
    if (std::optional<TSNode> name = syntax::child_by_field(accessor, "name"))
      names.push_back(syntax::node_text(*name, source));
  }
  return names;
}

// An init accessor counts like set, since both let a value be filled in when the object is
// created.
bool has_set_or_init(const std::vector<std::string_view>& names) {
  return contains(names, "set") || contains(names, "init");
}

// A typed, named member as (name, type); none when a field is missing.
std::optional<CSharpMember> named_typed(TSNode node, std::string_view source) {
  std::optional<TSNode> type = syntax::child_by_field(node, "type");
  std::optional<TSNode> name = syntax::child_by_field(node, "name");
  if (!type || !name) return std::nullopt;
  return CSharpMember{std::string(syntax::node_text(*name, source)),
                      std::string(syntax::node_text(*type, source))};
}

// The flag marks the text as a reason instead of a type. Every caller has to test is_note before
// building the text into a larger type.
CSharpType note(std::string text) {
  return {std::move(text), true};
}

// Reduces a qualified name to its last segment: System.Collections.Generic.List becomes List.
std::string_view simple_name(std::string_view base) {
  base = trim(base);
  std::size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? base : base.substr(dot + 1);
}

// A space marks a compound text that needs parentheses: `int | undefined` becomes `(int |
// undefined)[]`. Without them the brackets would apply to undefined alone.
std::string wrap_list(const std::string& element) {
  return element.find(' ') != std::string::npos ? fmt::format("({})[]", element) : element + "[]";
}

// Declared ahead because convert and the helpers below call each other.
CSharpType convert(std::string_view text, unsigned depth, unsigned nesting,
                   const CSharpTypeIndex& index);

// Raises the nesting but not the depth, as depth counts only steps into project types and tuples.
// A missing argument becomes a note that the generic type is used raw.
CSharpType argument_to_ts(const std::optional<std::string>& argument, std::string_view name,
                          unsigned depth, unsigned nesting, const CSharpTypeIndex& index) {
  if (!argument) return note(fmt::format("raw `{}`", name));
  return convert(*argument, depth, nesting + 1, index);
}

// Drops the name of a tuple element by cutting at the last blank: `int count` gives int, and
// `Dictionary<string, int> map` gives `Dictionary<string, int>`. Without a name, the part after
// the last blank of that same type is `int>`, which is no identifier, so the whole text is kept.
std::string tuple_element_type(std::string_view element) {
  std::size_t space_at = std::string_view::npos;
  std::size_t space_end = 0;
  // Walks code points, not bytes, so that blanks and letters outside ASCII are recognised. Later
  // blanks overwrite earlier ones.
  for (Utf8Char c : Utf8Chars(element)) {
    if (is_whitespace(c.code_point)) {
      space_at = c.offset;
      space_end = c.offset + c.length;
    }
  }
  if (space_at == std::string_view::npos) return std::string(element);
  std::string_view name = element.substr(space_end);
  std::string_view before = trim(element.substr(0, space_at));
  bool plain = !name.empty();
  for (Utf8Char c : Utf8Chars(name)) {
    // The @ is allowed because C# identifiers may carry it as a prefix, as in @class.
    if (!(is_alphanumeric(c.code_point) || c.code_point == '_' || c.code_point == '@'))
      plain = false;
  }
  return plain && !before.empty() ? std::string(before) : std::string(element);
}

CSharpType convert_tuple(std::string_view text, unsigned depth, unsigned nesting,
                         const CSharpTypeIndex& index) {
  if (!text.ends_with(')')) return note("uses a tuple");
  std::vector<std::string> elements = split_type_arguments(text.substr(1, text.size() - 2));
  if (elements.size() > 7) {
    return note(fmt::format(
        "uses a tuple of {} elements, whose tail `ValueTuple` the converter cannot read back",
        elements.size()));
  }
  // The elements are converted only to find one that cannot cross the bridge. Their texts are then
  // dropped, and a tuple that passes is written as `unknown`.
  for (const std::string& element : elements) {
    CSharpType converted = convert(tuple_element_type(element), depth + 1, nesting + 1, index);
    if (converted.is_note) return note(fmt::format("`{}` {}", element, converted.text));
  }
  return {"unknown", false};
}

CSharpType convert_project_type(std::string_view name, unsigned depth, unsigned nesting,
                                const CSharpTypeIndex& index) {
  // There are three outcomes: a name the index lacks, a name it holds without a usable shape, and
  // a shape whose members can be expanded. The first two end in different notes.
  auto found = index.find(std::string(name));
  if (found == index.end()) return note(fmt::format("uses the type `{}`", name));
  if (!found->second) {
    return note(fmt::format(
        "uses the type `{}`, which is not a plain record or class (generic, inherited, with "
        "constructor arguments, public fields, or declared twice)",
        name));
  }
  // This ends the expansion of types that contain themselves. Starting at depth 0, a class Node
  // with a property of type Node is expanded at depths 0 to 8, and the attempt at depth 9 gives a
  // note that replaces the whole result.
  if (depth > kMaxRecordDepth) return note(fmt::format("uses the recursive type `{}`", name));
  std::vector<std::string> pieces;
  for (const CSharpMember& member : *found->second) {
    CSharpType converted = convert(member.type, depth + 1, nesting + 1, index);
    // One member that cannot cross spoils the whole type. Each level puts its member in front of
    // the reason, so a decimal property gives a note starting with `Order.Total` and nested types
    // build up a path to the cause.
    if (converted.is_note)
      return note(fmt::format("`{}.{}` {}", name, member.name, converted.text));
    pieces.push_back(fmt::format("{}: {}", member.name, converted.text));
  }
  // The doubled braces print as single ones: two members give `{ Id: int; Name: string }`.
  return {fmt::format("{{ {} }}", fmt::join(pieces, "; ")), false};
}

// Peels the type from the outside in: suffixes, then tuples, then type arguments, and last the
// simple name. For `List<int?>[]` the brackets come off first, the list's element becomes `int |
// undefined`, the list `(int | undefined)[]`, and the array around it `((int | undefined)[])[]`. A
// note from any inner step is handed up in place of a type.
CSharpType convert(std::string_view text, unsigned depth, unsigned nesting,
                   const CSharpTypeIndex& index) {
  std::string_view t = trim(text);
  if (nesting > kMaxNesting) return note(fmt::format("uses the type `{}`", t));
  // The last character belongs to the outermost wrapper: `int[]?` becomes `int[] | undefined`,
  // while `int?[]` becomes `(int | undefined)[]`.
  if (t.ends_with('?')) {
    CSharpType inner = convert(t.substr(0, t.size() - 1), depth, nesting + 1, index);
    if (inner.is_note) return inner;
    return {inner.text + " | undefined", false};
  }
  if (t.ends_with("[]")) {
    CSharpType inner = convert(t.substr(0, t.size() - 2), depth, nesting + 1, index);
    if (inner.is_note) return inner;
    return {wrap_list(inner.text), false};
  }
  // Tested after the suffixes, because `(int, string)[]` also starts with a parenthesis and must
  // lose its brackets first.
  if (t.starts_with('(')) return convert_tuple(t, depth, nesting, index);

  std::vector<std::string> arguments;
  bool generic = false;
  std::string_view base = t;
  if (std::size_t open = t.find('<'); open != std::string_view::npos && t.ends_with('>')) {
    arguments = split_type_arguments(t.substr(open + 1, t.size() - open - 2));
    generic = true;
    // The arguments are cut off before the simple name is taken; otherwise the last dot of
    // `List<System.Int32>` would be found inside them.
    base = t.substr(0, open);
  }
  std::string_view name = simple_name(base);
  auto argument = [&](std::size_t i) -> std::optional<std::string> {
    // An index past the end gives no argument instead of reading out of range; argument_to_ts
    // turns that into a note.
    return i < arguments.size() ? std::optional(arguments[i]) : std::nullopt;
  };

  // From here on the simple name decides, so System.Int32 and int give the same result. The
  // project index is asked only when no built-in name fits.
  if (syntax::one_of(name, {"int", "long", "short", "byte", "uint", "ushort", "sbyte", "Byte",
                            "SByte", "Int16", "Int32", "Int64", "UInt16", "UInt32"})) {
    return {"int", false};
  }
  if (syntax::one_of(name, {"ulong", "nint", "nuint", "UInt64"}))
    return note(fmt::format("uses `{}`, wider than a JSON-safe integer", name));
  if (syntax::one_of(name, {"float", "double", "Single", "Double"})) return {"number", false};
  if (syntax::one_of(name, {"decimal", "Decimal"}))
    return note("uses `decimal`, a 128-bit decimal no JSON number keeps exactly");
  if (syntax::one_of(name, {"bool", "Boolean"})) return {"boolean", false};
  if (syntax::one_of(name, {"string", "String"})) return {"string", false};
  if (syntax::one_of(name, {"char", "Char"})) return note("uses `char`, a UTF-16 code unit");
  if (name == "void") return {"void", false};
  if (syntax::one_of(name, {"object", "Object", "dynamic"}))
    return note("takes or returns `object`: values of any type");
  if (syntax::one_of(name, {"Func", "Action", "Delegate", "Predicate", "Comparison"}))
    return note("takes or returns a delegate");
  if (syntax::one_of(name, {"Task", "ValueTask"})) return note("is async (`Task`)");
  if (syntax::one_of(name, {"Span", "ReadOnlySpan", "Memory", "IEnumerator", "IAsyncEnumerable"}))
    return note(fmt::format("uses `{}`", name));
  if (syntax::one_of(name, {"List", "IList", "ISet", "HashSet", "ICollection", "IEnumerable",
                            "IReadOnlyList", "IReadOnlyCollection"})) {
    if (!generic) return note(fmt::format("raw `{}`", name));
    CSharpType element = argument_to_ts(argument(0), name, depth, nesting, index);
    if (element.is_note) return element;
    return {wrap_list(element.text), false};
  }
  if (syntax::one_of(name,
                     {"Dictionary", "IDictionary", "SortedDictionary", "IReadOnlyDictionary"})) {
    if (!generic) return note(fmt::format("raw `{}`", name));
    CSharpType key = argument_to_ts(argument(0), name, depth, nesting, index);
    if (key.is_note) return key;
    // The key is compared after conversion, so `string?` is refused as well: its text is `string |
    // undefined`.
    if (key.text != "string") return note(fmt::format("`{}`: JSON object keys are strings", t));
    CSharpType value = argument_to_ts(argument(1), name, depth, nesting, index);
    if (value.is_note) return value;
    return {fmt::format("Record<string, {}>", value.text), false};
  }
  if (name == "Nullable") {
    // `Nullable<int>` gives the same text as `int?`.
    CSharpType inner = argument_to_ts(argument(0), name, depth, nesting, index);
    if (inner.is_note) return inner;
    return {inner.text + " | undefined", false};
  }
  // Other generic types stop here, as csharp_record_shape gives no shape to a declaration with
  // type parameters.
  if (generic) return note(fmt::format("uses the type `{}`", name));
  return convert_project_type(name, depth, nesting, index);
}

}  // namespace

// Collects only the declaration's own modifiers, not those of its members. The views point into
// the source, which must outlive them.
std::vector<std::string_view> modifier_texts(TSNode declaration, std::string_view source) {
  std::vector<std::string_view> texts;
  for (TSNode child : syntax::node_children(declaration)) {
    if (syntax::node_kind(child) == "modifier") texts.push_back(syntax::node_text(child, source));
  }
  return texts;
}

// Lists the members that make up a plain data type: a record's positional parameters first, then
// the settable properties of the body in source order. An empty result means the type cannot be
// expanded, and a single disqualifying member is enough for that.
std::optional<std::vector<CSharpMember>> csharp_record_shape(TSNode declaration,
                                                             std::string_view source) {
  std::vector<std::string_view> modifiers = modifier_texts(declaration, source);
  if (!contains(modifiers, "public") || contains(modifiers, "abstract") ||
      contains(modifiers, "static")) {
    return std::nullopt;
  }
  // A base list also holds interfaces, so a class that merely implements one is refused too.
  if (has_child_of_kind(declaration, {"base_list", "type_parameter_list"})) return std::nullopt;
  std::vector<CSharpMember> members;
  for (TSNode child : syntax::node_children(declaration)) {
    if (syntax::node_kind(child) != "parameter_list") continue;
    // Only in a record do the parameters after the name become public properties; in other
    // declarations they are plain constructor parameters.
    if (syntax::node_kind(declaration) != "record_declaration") return std::nullopt;
    for (TSNode parameter : syntax::node_children(child)) {
      std::optional<CSharpMember> member = named_typed(parameter, source);
      if (!member) return std::nullopt;
      members.push_back(std::move(*member));
    }
    break;
  }
  if (std::optional<TSNode> body = syntax::child_by_field(declaration, "body")) {
    for (TSNode member : syntax::node_children(*body)) {
      std::string_view kind = syntax::node_kind(member);
      if (kind == "field_declaration") {
        // A public instance field refuses the whole type, while private and static fields are
        // passed over.
        if (is_public_instance(member, source)) return std::nullopt;
      } else if (kind == "property_declaration") {
        if (!is_public_instance(member, source)) continue;
        std::optional<TSNode> accessors = syntax::child_by_field(member, "accessors");
        // A property written as `=> A + B` has no accessor list; it is computed, so it is skipped
        // without refusing the type.
        if (!accessors) continue;
        std::vector<TSNode> list = syntax::node_children(*accessors);
        std::vector<std::string_view> names = csharp_accessor_names(list, source);
        // A property is automatic when none of its accessors has a body. Those with a body, and
        // those lacking get or a way to set the value, are left out of the shape.
        bool automatic = std::none_of(list.begin(), list.end(), [](TSNode a) {
          return syntax::child_by_field(a, "body").has_value();
        });
        if (!automatic || !contains(names, "get") || !has_set_or_init(names)) continue;
        std::optional<CSharpMember> property = named_typed(member, source);
        if (!property) return std::nullopt;
        members.push_back(std::move(*property));
      } else if (kind == "constructor_declaration") {
        std::optional<TSNode> parameters = syntax::child_by_field(member, "parameters");
        // A constructor without parameters is fine; one that takes any refuses the type.
        if (parameters && syntax::first_child_node(*parameters)) return std::nullopt;
      }
    }
  }
  // A type with nothing to list gets no shape, so it ends in a note instead of an empty object
  // type.
  if (members.empty()) return std::nullopt;
  return members;
}

// Adds the declarations under one node to an index that may already hold those of other files, so
// repeated names are caught across the whole project.
void index_csharp_declarations(TSNode node, std::string_view source, CSharpTypeIndex& index) {
  // Containers are walked with an explicit stack: namespaces and type bodies nest freely.
  std::vector<TSNode> pending = {node};
  while (!pending.empty()) {
    TSNode current = pending.back();
    pending.pop_back();
    std::vector<TSNode> children = syntax::node_children(current);
    std::vector<TSNode> later;
    for (TSNode child : children) {
      std::string_view kind = syntax::node_kind(child);
      if (kind == "declaration_list" || kind == "namespace_declaration" ||
          kind == "file_scoped_namespace_declaration") {
        later.push_back(child);
      } else if (kind == "class_declaration" || kind == "record_declaration" ||
                 kind == "struct_declaration") {
        if (std::optional<TSNode> name = syntax::child_by_field(child, "name")) {
          std::string key(syntax::node_text(*name, source));
          // The key is the bare name without its namespace. A second declaration of it, including
          // another part of a partial class, makes the name ambiguous and clears the shape. The
          // entry itself stays, so a third declaration cannot bring a shape back.
          auto [at, inserted] = index.try_emplace(key, csharp_record_shape(child, source));
          if (!inserted) at->second = std::nullopt;
        }
        // The body is queued so that types nested in this one get entries of their own.
        if (std::optional<TSNode> body = syntax::child_by_field(child, "body"))
          later.push_back(*body);
      }
    }
    // Pushed in reverse so containers are indexed in source order.
    pending.insert(pending.end(), later.rbegin(), later.rend());
  }
}

CSharpTypeIndex index_csharp_types(const std::filesystem::path& root) {
  CSharpTypeIndex index;
  model::ProjectSources sources = csharp_list_sources(root);
  for (const model::SourceFile& file : sources.files) {
    // Test files are left out, so a helper type declared there cannot clear the shape of a source
    // type with the same name.
    if (file.kind == model::FileKind::Test) continue;
    std::optional<std::string> text = read_project_text(root, file.path);
    // A file that cannot be read is skipped and the rest are still indexed.
    if (!text) continue;
    syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::CSharp, std::move(*text));
    // The index keeps its own copies of names and types, so each tree may be dropped at the end of
    // its turn.
    index_csharp_declarations(tree.root(), tree.source(), index);
  }
  return index;
}

// Nesting starts at zero, while the caller sets the starting depth: a higher one leaves fewer
// levels of project types to expand.
CSharpType csharp_type_to_ts(std::string_view type, unsigned depth, const CSharpTypeIndex& index) {
  return convert(type, depth, 0, index);
}

// Commas inside parentheses or angle brackets do not split, so `string, Dictionary<string, (int,
// int)>` gives two parts, not four.
std::vector<std::string> split_type_arguments(std::string_view text) {
  return split_outside_brackets(text, ',', "(<", ")>");
}

}  // namespace zelvane::front_end
