// The tree-sitter grammars compiled into the program, and parsing a source text with one: the
// one parse of the system, giving a tree that owns the text it was parsed from.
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

/// A parsed source: the tree together with the text its nodes point into. Moving it keeps the
/// nodes valid; destroying it frees both.
class SyntaxTree {
 public:
  SyntaxTree(std::string source, TSTree* tree);

  TSNode root() const { return ts_tree_root_node(tree_.get()); }
  std::string_view source() const { return source_; }
  /// The source text a node spans.
  std::string_view text(TSNode node) const;

 private:
  struct TreeDeleter {
    void operator()(TSTree* tree) const noexcept;
  };
  std::string source_;
  std::unique_ptr<TSTree, TreeDeleter> tree_;
};

/// Parses `source` with `grammar`. A source with syntax errors still parses (its tree holds
/// error nodes). Throws Error when it cannot be parsed at all: memory ran out ("out of memory")
/// or the text is larger than the runtime's 4 GiB offsets.
SyntaxTree parse_source(Grammar grammar, std::string source);

/// While one lives, what the tree-sitter runtime allocates on this thread (the parsers and trees
/// of `parse_source`) comes from memory of its own, which goes back to the system whole when it
/// ends, instead of into the thread's malloc arena, where results that stay alive would pin the
/// pages of the largest tree the thread ever parsed. Freeing a tree of its own costs nothing.
/// Every tree parsed on the thread while it lives must be destroyed before it ends, and on the
/// same thread, and nothing the runtime hands out to be freed with `free` (`ts_node_string`) may
/// be asked for meanwhile; scopes do not nest (an inner one does nothing).
class ParseArena {
 public:
  ParseArena();
  ~ParseArena();
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;

 private:
  bool opened_ = false;
};

/// Makes the tree-sitter runtime (and the grammars' scanners) throw std::bad_alloc when memory
/// runs out, where its own allocator aborts the program; a small reserve is freed first, so the
/// error can still be reported. `parse_source` installs it on first use.
void install_tree_sitter_allocator();

}  // namespace zelvane::syntax
