// The tree-sitter grammars compiled into the program, and parsing a source text with one.
#pragma once

#include <tree_sitter/api.h>

#include <memory>
#include <string>
#include <string_view>

namespace zelvane::syntax {

/// One compiled grammar. TypeScript has two (plain and TSX); PHP sources with their
/// surrounding text use the full PHP grammar.
enum class Grammar {
  Python,
  PowerShell,
  Ruby,
  Php,
  Kotlin,
  C,
  CSharp,
  Go,
  Java,
  Swift,
  JavaScript,
  TypeScript,
  Tsx,
};

/// The grammar's language object; never null.
const TSLanguage* tree_sitter_language(Grammar grammar);

/// A short lower-case name of the grammar ("python", "c_sharp", "tsx", ...).
std::string_view grammar_name(Grammar grammar);

/// A parsed source: the tree together with the text its nodes point into.
class SyntaxTree {
 public:
  SyntaxTree(std::string source, TSTree* tree);

  TSNode root() const { return ts_tree_root_node(tree_.get()); }
  std::string_view source() const { return source_; }
  /// The source text a node spans.
  std::string_view text(TSNode node) const;

 private:
  struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
  };
  std::string source_;
  std::unique_ptr<TSTree, TreeDeleter> tree_;
};

/// Parses `source` with `grammar`. A source with syntax errors still parses (its tree holds
/// error nodes); throws Error only when the parser gives up.
SyntaxTree parse_source(Grammar grammar, std::string source);

}  // namespace zelvane::syntax
