// The C risk scan and the walks over a C tree that other readers share: includes, callees,
// allocating calls, and the header that belongs to a source file.
#include <tree_sitter/api.h>

#include <set>

#include "base/text.h"
#include "front_end/common/source_paths.h"
#include "languages/c/front/front_end.h"

namespace zelvane::front_end {
namespace {

using model::FileRisks;
using model::RiskKind;

std::string_view strip_both(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.front()) != std::string_view::npos)
    text.remove_prefix(1);
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  return text;
}

std::string include_text(std::string_view path) {
  if (path.starts_with('"')) return std::string(strip_both(path, "\""));
  return "<" + std::string(strip_both(path, "<>")) + ">";
}

std::optional<RiskKind> call_risk(std::string_view callee) {
  if (syntax::one_of(callee, {"free", "malloc", "calloc", "realloc", "memcpy", "memmove"}))
    return RiskKind::Pointers;
  if (syntax::one_of(callee, {"exit", "abort", "setjmp", "longjmp", "signal"}))
    return RiskKind::Exceptions;
  if (syntax::one_of(callee, {"strlen", "strcpy", "strcat", "strcmp", "strchr", "strstr", "strncpy",
                              "sprintf", "snprintf"})) {
    return RiskKind::StringOffsets;
  }
  if (syntax::one_of(callee, {"pthread_create", "atomic_fetch_add", "pthread_mutex_lock"}))
    return RiskKind::Concurrency;
  return std::nullopt;
}

// Appends the include of a `preproc_include` node.
void add_include(TSNode node, std::string_view source, FileRisks& risks) {
  if (std::optional<TSNode> path = syntax::child_by_field(node, "path"))
    risks.imports.push_back(
        model::ImportRef{.specifier = include_text(syntax::node_text(*path, source))});
}

void visit_risk_node(TSNode node, std::string_view source, FileRisks& risks) {
  auto note = [&](RiskKind kind) { syntax::note_risk_line(risks, kind, node); };
  std::string_view kind = syntax::node_kind(node);
  if (kind == "null") {
    note(RiskKind::NullReferences);
  } else if (kind == "preproc_call") {
    std::string_view text = syntax::node_text(node, source);
    if (trim_start(text).starts_with("#pragma") && text.find("pack") != std::string_view::npos)
      note(RiskKind::PlatformSpecific);
  } else if (syntax::one_of(kind, {"do_statement", "for_statement", "while_statement"})) {
    ++risks.loops;
  } else if (kind == "type_qualifier") {
    if (syntax::node_text(node, source) == "volatile") note(RiskKind::PlatformSpecific);
  } else if (kind == "preproc_include") {
    add_include(node, source, risks);
  } else if (kind == "cast_expression") {
    note(RiskKind::IntegerSemantics);
    std::optional<TSNode> value = syntax::child_by_field(node, "value");
    if (syntax::field_text(node, "type", source).find('*') != std::string_view::npos && value &&
        syntax::node_kind(*value) == "number_literal") {
      note(RiskKind::PlatformSpecific);
    }
  } else if (syntax::one_of(kind,
                            {"bitfield_clause", "gnu_asm_expression", "ms_declspec_modifier"})) {
    note(RiskKind::PlatformSpecific);
  } else if (kind == "binary_expression") {
    std::string_view op = syntax::field_text(node, "operator", source);
    if (op == "/" || op == "%") note(RiskKind::DivisionSemantics);
    if (op == "<<" || op == ">>") note(RiskKind::IntegerSemantics);
  } else if (kind == "pointer_expression" || kind == "pointer_declarator") {
    note(RiskKind::Pointers);
  } else if (kind == "attribute_specifier" || kind == "attribute_declaration") {
    std::string_view text = syntax::node_text(node, source);
    for (std::string_view word : {"packed", "aligned", "section", "interrupt", "naked"}) {
      if (text.find(word) != std::string_view::npos) {
        note(RiskKind::PlatformSpecific);
        break;
      }
    }
  } else if (kind == "preproc_function_def") {
    note(RiskKind::Reflection);
  } else if (kind == "call_expression") {
    if (std::optional<TSNode> callee = syntax::child_by_field(node, "function")) {
      if (std::optional<RiskKind> risk = call_risk(syntax::node_text(*callee, source))) note(*risk);
    }
  }
}

}  // namespace

model::FileRisks c_scan_file(std::string_view text) {
  return c_scan_file(c_parse(std::string(text)));
}

model::FileRisks c_scan_file(const syntax::SyntaxTree& tree) {
  std::string_view text = tree.source();
  FileRisks risks;
  risks.loc = syntax::count_code_lines(text, syntax::kSlashCommentMarkers);
  risks.parse_errors = ts_node_has_error(tree.root()) ? 1 : 0;
  c_risk_walk(tree.root(), tree.source(), risks);
  return risks;
}

void c_risk_walk(TSNode root, std::string_view source, FileRisks& risks) {
  syntax::walk_preorder(root, [&](TSNode node) { visit_risk_node(node, source, risks); });
}

void c_quoted_includes(TSNode node, std::string_view source, std::vector<std::string>& out) {
  syntax::walk_preorder(node, [&](TSNode n) {
    if (syntax::node_kind(n) != "preproc_include") return;
    std::optional<TSNode> path = syntax::child_by_field(n, "path");
    if (path && syntax::node_kind(*path) == "string_literal")
      out.emplace_back(strip_both(syntax::node_text(*path, source), "\""));
  });
}

void c_called_names(TSNode node, std::string_view source, std::set<std::string>& out) {
  syntax::walk_preorder(node, [&](TSNode n) {
    if (syntax::node_kind(n) != "call_expression") return;
    if (std::optional<TSNode> callee = syntax::child_by_field(n, "function"))
      out.emplace(syntax::node_text(*callee, source));
  });
}

void c_calls_allocator(TSNode node, std::string_view source, bool& found) {
  syntax::walk_preorder(node, [&](TSNode n) {
    if (found || syntax::node_kind(n) != "call_expression") return;
    std::string_view callee = syntax::field_text(n, "function", source);
    for (std::string_view part : {"alloc", "dup", "printf"}) {
      if (callee.find(part) != std::string_view::npos) found = true;
    }
  });
}

std::optional<std::pair<std::string, std::string>> c_header_candidates(
    const std::filesystem::path& root, std::string_view relative_path) {
  if (!relative_path.ends_with(".c")) return std::nullopt;
  std::string_view stem = relative_path.substr(0, relative_path.size() - 2);
  std::size_t slash = stem.rfind('/');
  std::string_view name = slash == std::string_view::npos ? stem : stem.substr(slash + 1);
  for (std::string candidate : {std::string(stem) + ".h", "include/" + std::string(name) + ".h"}) {
    if (std::optional<std::string> text = read_project_text(root, candidate))
      return std::pair{std::move(candidate), std::move(*text)};
  }
  return std::nullopt;
}

void append_c_header_imports(const std::filesystem::path& root, std::string_view relative_path,
                             FileRisks& risks,
                             std::unordered_map<std::string, CFileTypes>* header_types) {
  std::optional<std::pair<std::string, std::string>> header =
      c_header_candidates(root, relative_path);
  if (!header) return;
  // Only the header's includes are wanted of its risk scan.
  const syntax::SyntaxTree tree = c_parse(std::move(header->second));
  syntax::walk_preorder(tree.root(), [&](TSNode node) {
    if (syntax::node_kind(node) == "preproc_include") add_include(node, tree.source(), risks);
  });
  if (header_types != nullptr)
    header_types->try_emplace(std::move(header->first), c_file_types(tree.root(), tree.source()));
}

namespace {

bool c_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// An identifier of capitals, digits and underscores with at least two capitals: the way C
// libraries spell the macros that stand for attributes (`ATTRIBUTE_PURE`, `XXH_PUREF`).
bool macro_shaped(std::string_view word) {
  std::size_t capitals = 0;
  for (char c : word) {
    if (c >= 'a' && c <= 'z') return false;
    if (c >= 'A' && c <= 'Z') ++capitals;
  }
  return capitals >= 2 && !(word.front() >= '0' && word.front() <= '9');
}

// A word that is no type: storage, qualifiers and inline.
bool specifier_word(std::string_view word) {
  return syntax::one_of(word, {"static", "extern", "inline", "__inline", "__inline__", "const",
                               "volatile", "register", "_Noreturn", "_Thread_local", "restrict"});
}

struct Word {
  std::size_t at = 0;
  std::string_view text;
  bool after_size = false;  // it follows signed, unsigned, short or long
};

// The byte ranges of the macro-shaped words that stand between a function's specifiers and its
// name (or before its specifiers), where a type of its own still remains without them. Only
// declarations at file level are read (inside `extern "C"` blocks too); comments, literals and
// preprocessor lines are passed over.
std::vector<Word> attribute_macro_words(std::string_view text) {
  std::vector<Word> found;
  std::vector<Word> prefix;  // the words (and "*") of the declaration read so far
  bool open = true;          // the declaration can still be a function's head
  std::size_t braces = 0;    // braces of bodies and initialisers
  std::size_t parens = 0;
  std::size_t linkage_blocks = 0;
  bool after_extern_string = false;
  bool line_start = true;
  auto reset = [&] {
    prefix.clear();
    open = true;
  };
  auto judge = [&] {
    // prefix: specifiers, then the name; a type must remain among the non-macro words.
    if (prefix.size() < 2 || prefix.back().text == "*") return;
    std::vector<Word> macros;
    bool typed = false;
    for (std::size_t i = 0; i + 1 < prefix.size(); ++i) {
      std::string_view word = prefix[i].text;
      if (word == "*") continue;
      if (macro_shaped(word)) {
        macros.push_back(prefix[i]);
        macros.back().after_size =
            i > 0 && syntax::one_of(prefix[i - 1].text, {"signed", "unsigned", "short", "long"});
      } else if (!specifier_word(word)) {
        typed = true;
      }
    }
    if (typed) found.insert(found.end(), macros.begin(), macros.end());
  };
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') {
      line_start = true;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (line_start && c == '#') {
      // A preprocessor line, with its continuations; it ends any declaration read so far.
      while (i < text.size() && text[i] != '\n') {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++i;
      }
      if (braces == 0 && parens == 0) reset();
      continue;
    }
    line_start = false;
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n')
        ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != c && text[j] != '\n')
        j += text[j] == '\\' ? 2 : 1;
      i = j + 1;
      after_extern_string = c == '"' && braces == 0 && parens == 0 && prefix.size() == 1 &&
                            prefix[0].text == "extern";
      if (!after_extern_string) open = false;
      continue;
    }
    const bool top = braces == 0 && parens == 0;
    if (c_word_char(c)) {
      std::size_t j = i;
      while (j < text.size() && c_word_char(text[j]))
        ++j;
      if (top && open) prefix.push_back({i, text.substr(i, j - i)});
      after_extern_string = false;
      i = j;
      continue;
    }
    ++i;
    if (c == '{') {
      if (top && after_extern_string) {
        ++linkage_blocks;
        reset();
      } else {
        ++braces;
      }
    } else if (c == '}') {
      if (braces > 0) {
        --braces;
      } else if (linkage_blocks > 0) {
        --linkage_blocks;
      }
      if (braces == 0 && parens == 0) reset();
    } else if (c == '(') {
      if (top && open) judge();
      open = false;
      ++parens;
    } else if (c == ')') {
      if (parens > 0) --parens;
    } else if (c == ';') {
      if (braces == 0 && parens == 0) reset();
    } else if (c == '*') {
      if (top && open) prefix.push_back({i - 1, text.substr(i - 1, 1)});
    } else if (top) {
      open = false;
    }
    after_extern_string = false;
  }
  return found;
}

// The names the file declares as types with `typedef`.
std::set<std::string, std::less<>> typedef_names(const syntax::SyntaxTree& tree) {
  std::set<std::string, std::less<>> names;
  syntax::walk_preorder(tree.root(), [&](TSNode node) {
    if (syntax::node_kind(node) != "type_definition") return;
    std::optional<TSNode> declarator = syntax::child_by_field(node, "declarator");
    if (!declarator) return;
    syntax::walk_preorder(*declarator, [&](TSNode inner) {
      if (syntax::node_kind(inner) == "type_identifier")
        names.emplace(syntax::node_text(inner, tree.source()));
    });
  });
  return names;
}

}  // namespace

std::string c_without_attribute_macros(std::string text) {
  std::vector<Word> words = attribute_macro_words(text);
  if (words.empty()) return text;
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::C, text);
  // The grammar reads `long ATTRIBUTE_PURE f(…)` without an error, the macro as part of the type:
  // after a size word such a macro goes even from a file that parses whole.
  const bool whole = !ts_node_has_error(tree.root());
  const std::set<std::string, std::less<>> types = typedef_names(tree);
  std::string blanked = text;
  bool changed = false;
  for (const Word& word : words) {
    if (types.contains(word.text) || (whole && !word.after_size)) continue;
    blanked.replace(word.at, word.text.size(), word.text.size(), ' ');
    changed = true;
  }
  if (!changed) return text;
  // The blanks keep every offset, line and column; they stand only where the file then parses
  // whole, so a file with an error of its own is read as it is.
  syntax::SyntaxTree again = syntax::parse_source(syntax::Grammar::C, blanked);
  return ts_node_has_error(again.root()) ? text : blanked;
}

syntax::SyntaxTree c_parse(std::string text) {
  return syntax::parse_source(syntax::Grammar::C, c_without_attribute_macros(std::move(text)));
}

}  // namespace zelvane::front_end
