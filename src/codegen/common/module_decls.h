// Module declarations (`mod name;`) of a Rust source, and the carrying over of the ones a person
// added to a generated file into its regenerated text.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::codegen {

/// One `mod name;` item: `name` without a leading `r#`; `text` as written from its first
/// attribute to the `;`, plus the rest of its line when that is only white space or a comment.
struct ModuleDecl {
  std::string name;
  std::string text;
};

/// The module declarations that begin a line of `source`, in text order; those inside comments
/// are not found. Never fails.
std::vector<ModuleDecl> list_module_declarations(std::string_view source);

/// The text to write in place of `existing`: `generated`, with every declaration of `existing`
/// that `generated` lacks and whose name is not in `decided` inserted after the last declaration
/// line of `generated` (or before its first function, or at its end). `decided` holds the module
/// names the generator owns, so a module it no longer writes does not come back. Returns
/// `generated` unchanged when nothing is carried over; `existing` is empty for a missing file.
std::string merge_module_declarations(std::string_view generated, std::string_view existing,
                                      std::span<const std::string> decided);

}  // namespace zelvane::codegen
