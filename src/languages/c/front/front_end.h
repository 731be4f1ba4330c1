// The C front end: type texts and their Rust FFI spellings, the project's typedef and struct
// tables, the risk scan and its walkers, exported functions with their parameter pairing,
// include classification, the project's sources, and the readers of the recording driver and
// the gate.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "model/exported_fn.h"
#include "model/file_risks.h"
#include "model/sources.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {

// Type texts.

/// What the fixed table knows of a C scalar: the bridge's kind ("int", "number", "boolean" or
/// "void") and the Rust spelling in a foreign-function declaration ("std::ffi::c_ulong", "u8").
struct CTypeMapping {
  std::string_view kind;
  std::string_view ffi_type;
};

/// The words of a type text without "const", "volatile" and "restrict".
std::vector<std::string_view> c_type_words(std::string_view type);

/// The words of a type text without "const" ("volatile" and "restrict" stay).
std::vector<std::string_view> c_type_words_keep_cv(std::string_view type);

/// The words of `c_type_words` joined with one blank ("  const unsigned char " gives
/// "unsigned char").
std::string normalize_c_type(std::string_view type);

/// The sort rank of a type word: 0 signed/unsigned, 1 short/long, 2 the base words, 3 any other.
int c_type_word_rank(std::string_view word);

/// The mapping of a C scalar type text, words in any order; none for pointers, structs, typedef
/// names and anything else the table does not hold.
std::optional<CTypeMapping> c_type_to_rust(std::string_view type);

// Project types.

/// One struct field: its type text and its name.
struct CField {
  std::string type;
  std::string name;
  friend bool operator==(const CField&, const CField&) = default;
};

/// Typedef name to the C scalar type text it finally stands for.
using CTypedefTable = std::unordered_map<std::string, std::string>;
/// Struct key ("struct point", or a typedef name) to its scalar fields in declaration order.
using CStructTable = std::unordered_map<std::string, std::vector<CField>>;

/// The working maps of one collection of the project's types.
struct CTypeCollection {
  std::unordered_map<std::string, std::string> typedefs;
  std::unordered_map<std::string, std::vector<CField>> structs;
  std::unordered_map<std::string, std::string> aliases;  // typedef name to "struct {tag}"
};

/// The project's types as the function reader looks them up.
struct CTypes {
  CTypedefTable typedefs;
  CStructTable structs;
};

/// The types one file declares, kept apart until the files are merged in the project's order.
struct CFileTypes {
  CTypeCollection found;
  std::vector<std::string> rejected;  // struct keys whose definition here cannot be read
};

/// The texts of a declaration's type parts (qualifiers and type specifiers), joined with one
/// blank: `static inline int f(void)` gives "int".
std::string c_declaration_type_text(TSNode declaration, std::string_view source);

/// The fields of a `struct_specifier` when every member is a plain scalar field; none for a
/// body-less struct, a pointer, array or bit field, a nested declaration, or no field at all.
std::optional<std::vector<CField>> c_struct_fields(TSNode specifier, std::string_view source);

/// Adds what one node of a walk over a file defines to the file's scalar typedefs (a later one
/// replaces an earlier one).
void note_c_typedef(TSNode node, std::string_view source,
                    std::unordered_map<std::string, std::string>& typedefs);

/// Adds what one node of a walk over a file defines to `collection.structs` (a struct
/// definition) or `collection.aliases` (a struct-tag typedef); keys whose definition cannot be
/// read go to `rejected`.
void note_c_struct(TSNode node, std::string_view source, CTypeCollection& collection,
                   std::vector<std::string>& rejected);

/// One field with its type resolved through `typedefs`; none when it is no non-void scalar.
std::optional<CField> resolve_c_struct_field(const CField& field, const CTypedefTable& typedefs);

/// The structs whose every field resolves, with the resolved types.
CStructTable resolve_c_struct_fields(std::unordered_map<std::string, std::vector<CField>> structs,
                                     const CTypedefTable& typedefs);

/// The typedefs and structs of one parsed file.
CFileTypes c_file_types(TSNode root, std::string_view source);

/// Merges one file's types into `collection`: its entries replace earlier ones of the same name,
/// then its rejected struct keys are removed.
void add_c_file_types(CTypeCollection& collection, CFileTypes file);

/// The tables of a whole collection: typedef chains followed to scalars, struct fields resolved.
CTypes resolve_c_types(CTypeCollection collection);

/// The project's tables from every ".c" and ".h" file below `root`, merged in the walk's order.
/// `parsed` holds the types of files already read, by path relative to `root`; those files are
/// not read again. Files that cannot be read add nothing; throws Error when one cannot be parsed.
CTypes collect_c_types(const std::filesystem::path& root,
                       const std::unordered_map<std::string, CFileTypes>& parsed = {});

// Risk scan and walkers.

/// `text` with the macro-shaped words of a function's head (`static int ATTRIBUTE_PURE f(…)`,
/// `LZ4_FORCE_INLINE int f(…)`) turned into blanks, where the grammar, which takes such a word for
/// the declarator (or, after `long`, for part of the type), misreads the file and reads it whole
/// without them; any other text as it is. Words the file declares as types stay.
std::string c_without_attribute_macros(std::string text);

/// `text` parsed as C, after `c_without_attribute_macros`; throws Error when it cannot be parsed.
syntax::SyntaxTree c_parse(std::string text);

/// The file's lines of code, includes, risk lines by kind, loops and parse errors.
model::FileRisks c_scan_file(const syntax::SyntaxTree& tree);

/// `c_scan_file` of `text` parsed; throws Error when it cannot be parsed.
model::FileRisks c_scan_file(std::string_view text);

/// Notes the risky constructs of a tree, counts its loops and appends its includes.
void c_risk_walk(TSNode root, std::string_view source, model::FileRisks& risks);

/// Appends the path of every quoted include below `node`, without its quotes.
void c_quoted_includes(TSNode node, std::string_view source, std::vector<std::string>& out);

/// Adds the callee text of every call below `node`.
void c_called_names(TSNode node, std::string_view source, std::set<std::string>& out);

/// Sets `found` when a call below `node` names an allocating, duplicating or printing function.
void c_calls_allocator(TSNode node, std::string_view source, bool& found);

/// The header of a ".c" source: "{stem}.h" beside it, else "include/{name}.h"; the header's
/// path relative to `root` and its text, or none.
std::optional<std::pair<std::string, std::string>> c_header_candidates(
    const std::filesystem::path& root, std::string_view relative_path);

/// Appends to `risks` the includes of the header that belongs to the source `relative_path`.
/// With `header_types`, the header's types are kept there under its path too (unless it holds
/// that path already), so that the project's types need not parse it again.
void append_c_header_imports(const std::filesystem::path& root, std::string_view relative_path,
                             model::FileRisks& risks,
                             std::unordered_map<std::string, CFileTypes>* header_types = nullptr);

// Parameters and exported functions.

/// A classified type: the manifest's type text, or the note why it cannot be bridged.
struct CTypeClass {
  std::string text;
  bool blocked = false;
};

/// The type as shown to users: "const " when the base was const, the base resolved through the
/// typedef table of `types` (enums as "int"), and one "*" per pointer level.
std::string c_display_type(std::string_view type, const CTypes& types);

/// The pointee of a one-level pointer and whether it is const; none otherwise.
std::optional<std::pair<std::string, bool>> c_single_pointee(std::string_view type);

/// The kind of a type that is no paired pointer: a scalar kind, a struct by value of the struct
/// table of `types`, or a note.
CTypeClass classify_c_param_type(std::string_view type, const CTypes& types);

/// Whether a parameter name reads like a length ("len", "size", "count", "nmemb").
bool is_length_name(std::string_view name);

/// Whether a parameter name reads like a collection ("xs", "buf", "items", ...).
bool is_collection_name(std::string_view name);

/// A function a port of a ".c" file must provide, as its definition reads before the project's
/// types are known: the parts of the exported function that need the tree.
struct CFunctionDraft {
  std::string name;
  std::uint32_t line = 0;
  std::string return_type;                                  // one "*" per pointer level
  std::vector<std::pair<std::string, std::string>> params;  // type as written, name
  bool variadic = false;
  bool allocates = false;  // a pointer is returned and the body calls an allocating function
  std::optional<std::string> effect_note;  // why the body stays in C, from its text
  std::string prototype;
};

/// The non-static top-level functions of a ".c" file other than main; none for other files.
std::vector<CFunctionDraft> c_function_drafts(std::string_view path,
                                              const syntax::SyntaxTree& tree);

/// The exported functions the drafts of the file `path` give with the project's `types`.
std::vector<model::ExportedFn> c_exported_functions(std::string_view path,
                                                    const std::vector<CFunctionDraft>& drafts,
                                                    const CTypes& types);

/// The non-static top-level functions a port of the ".c" file must provide, other than main.
std::vector<model::ExportedFn> c_list_functions(std::string_view path,
                                                const syntax::SyntaxTree& tree,
                                                const CTypes& types);

/// `c_list_functions` of `source` parsed; throws Error when it cannot be parsed.
std::vector<model::ExportedFn> c_list_functions(std::string_view path, std::string_view source,
                                                const CTypes& types);

// Imports and sources.

/// What one include of `importer` names: a listed file (a header first through its ".c"), the
/// standard library, an outside library (system includes only) or nothing known.
model::ImportKind c_import_kind(std::string_view importer, std::string_view include,
                                const model::FileTable& files);

/// The project's packages (one per folder holding a build file, and the project folder) and
/// its ".c" and ".h" files, headers with a ".c" twin left out. Never fails.
model::ProjectSources c_list_sources(const std::filesystem::path& root);

// Readers for the recording driver and the gate.

/// Whether the text defines a top-level function `main`. Throws Error when it cannot be parsed.
bool c_defines_main(std::string_view source);

/// The other ".c" files of the project that define functions the unit's `names` call.
std::vector<std::filesystem::path> c_companion_sources(const std::filesystem::path& root,
                                                       std::string_view unit_file,
                                                       const std::vector<std::string>& names);

}  // namespace zelvane::front_end
