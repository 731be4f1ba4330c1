#include "syntax/grammar.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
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

void SyntaxTree::TreeDeleter::operator()(TSTree* tree) const noexcept {
  // Freeing a tree walks it with a stack it grows; with no memory left to grow it, what is left
  // of the tree stays allocated rather than ending the program.
  try {
    ts_tree_delete(tree);
  } catch (const std::bad_alloc&) {
  }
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
  void operator()(TSParser* parser) const noexcept {
    // Freeing walks the parser's trees with a stack it grows; with no memory left to grow it,
    // what is left stays allocated.
    try {
      ts_parser_delete(parser);
    } catch (const std::bad_alloc&) {
    }
  }
};

// A little memory set aside and given back when the runtime runs out, so that reporting the
// failure has room: the parser that was cut short keeps what it holds.
constexpr std::size_t kReserveBytes = std::size_t{1} << 20;
std::atomic<void*> reserve{nullptr};

[[noreturn]] void out_of_memory() {
  std::free(reserve.exchange(nullptr));
  throw std::bad_alloc();
}

// The runtime's allocator aborts the program when memory runs out; these throw instead, so that
// the file being parsed can be named in the error.
void* malloc_or_throw(std::size_t size) {
  void* memory = std::malloc(size);
  if (memory == nullptr && size > 0) out_of_memory();
  return memory;
}

void* calloc_or_throw(std::size_t count, std::size_t size) {
  void* memory = std::calloc(count, size);
  if (memory == nullptr && count > 0 && size > 0) out_of_memory();
  return memory;
}

void* realloc_or_throw(void* buffer, std::size_t size) {
  void* memory = std::realloc(buffer, size);
  if (memory == nullptr && size > 0) out_of_memory();
  return memory;
}

}  // namespace

void install_tree_sitter_allocator() {
  if (reserve.load() == nullptr) std::free(reserve.exchange(std::malloc(kReserveBytes)));
  ts_set_allocator(malloc_or_throw, calloc_or_throw, realloc_or_throw, std::free);
}

SyntaxTree parse_source(Grammar grammar, std::string source) {
  static const bool installed = (install_tree_sitter_allocator(), true);
  (void)installed;
  if (source.size() > UINT32_MAX) bail("a source of {} bytes is too large to parse", source.size());
  std::unique_ptr<TSParser, ParserDeleter> parser;
  TSTree* tree = nullptr;
  try {
    parser.reset(ts_parser_new());
    if (!ts_parser_set_language(parser.get(), tree_sitter_language(grammar))) {
      throw std::logic_error(
          fmt::format("grammar {} does not fit the tree-sitter runtime", grammar_name(grammar)));
    }
    tree = ts_parser_parse_string(parser.get(), nullptr, source.data(),
                                  static_cast<uint32_t>(source.size()));
  } catch (const std::bad_alloc&) {
    // A parse cut short leaves the parser's stacks half updated, so the parser is neither used
    // nor freed again: what it holds stays allocated, and the run ends with this error.
    (void)parser.release();
    bail("out of memory");
  }
  if (tree == nullptr) bail("the {} parser gave up", grammar_name(grammar));
  return SyntaxTree(std::move(source), tree);
}

}  // namespace zelvane::syntax
