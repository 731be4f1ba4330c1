#include "syntax/grammar.h"

#include <cstdint>
#include <stdexcept>

#include "base/error.h"

extern "C" {
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_powershell();
const TSLanguage* tree_sitter_ruby();
const TSLanguage* tree_sitter_php();
const TSLanguage* tree_sitter_kotlin();
const TSLanguage* tree_sitter_c();
const TSLanguage* tree_sitter_c_sharp();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_swift();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
}

namespace zelvane::syntax {

const TSLanguage* tree_sitter_language(Grammar grammar) {
  switch (grammar) {
    case Grammar::Python:
      return tree_sitter_python();
    case Grammar::PowerShell:
      return tree_sitter_powershell();
    case Grammar::Ruby:
      return tree_sitter_ruby();
    case Grammar::Php:
      return tree_sitter_php();
    case Grammar::Kotlin:
      return tree_sitter_kotlin();
    case Grammar::C:
      return tree_sitter_c();
    case Grammar::CSharp:
      return tree_sitter_c_sharp();
    case Grammar::Go:
      return tree_sitter_go();
    case Grammar::Java:
      return tree_sitter_java();
    case Grammar::Swift:
      return tree_sitter_swift();
    case Grammar::JavaScript:
      return tree_sitter_javascript();
    case Grammar::TypeScript:
      return tree_sitter_typescript();
    case Grammar::Tsx:
      return tree_sitter_tsx();
  }
  throw std::logic_error("unknown grammar");
}

std::string_view grammar_name(Grammar grammar) {
  switch (grammar) {
    case Grammar::Python:
      return "python";
    case Grammar::PowerShell:
      return "powershell";
    case Grammar::Ruby:
      return "ruby";
    case Grammar::Php:
      return "php";
    case Grammar::Kotlin:
      return "kotlin";
    case Grammar::C:
      return "c";
    case Grammar::CSharp:
      return "c_sharp";
    case Grammar::Go:
      return "go";
    case Grammar::Java:
      return "java";
    case Grammar::Swift:
      return "swift";
    case Grammar::JavaScript:
      return "javascript";
    case Grammar::TypeScript:
      return "typescript";
    case Grammar::Tsx:
      return "tsx";
  }
  throw std::logic_error("unknown grammar");
}

SyntaxTree::SyntaxTree(std::string source, TSTree* tree)
    : source_(std::move(source)), tree_(tree) {}

std::string_view SyntaxTree::text(TSNode node) const {
  const uint32_t start = ts_node_start_byte(node);
  const uint32_t end = ts_node_end_byte(node);
  if (start > end || end > source_.size()) return {};
  return std::string_view(source_).substr(start, end - start);
}

namespace {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};

struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

// The last tree parsed on this thread, so that two readers of one file (the risk scan and the
// export listing) parse it once. Trees are shared by reference count: handing out a copy is cheap.
struct LastParse {
  Grammar grammar = Grammar::Python;
  std::string source;
  std::unique_ptr<TSTree, TreeDeleter> tree;
};

thread_local LastParse last_parse;

}  // namespace

SyntaxTree parse_source(Grammar grammar, std::string source) {
  if (last_parse.tree && last_parse.grammar == grammar && last_parse.source == source) {
    return SyntaxTree(std::move(source), ts_tree_copy(last_parse.tree.get()));
  }
  if (source.size() > UINT32_MAX) bail("a source of {} bytes is too large to parse", source.size());
  thread_local std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), tree_sitter_language(grammar))) {
    throw std::logic_error(
        fmt::format("grammar {} does not fit the tree-sitter runtime", grammar_name(grammar)));
  }
  TSTree* tree = ts_parser_parse_string(parser.get(), nullptr, source.data(),
                                        static_cast<uint32_t>(source.size()));
  if (tree == nullptr) {
    ts_parser_reset(parser.get());
    bail("the {} parser gave up", grammar_name(grammar));
  }
  last_parse.grammar = grammar;
  last_parse.source = source;
  last_parse.tree.reset(ts_tree_copy(tree));
  return SyntaxTree(std::move(source), tree);
}

}  // namespace zelvane::syntax
