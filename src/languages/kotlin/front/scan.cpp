// The Kotlin risk scan: one parse, then a pre-order walk noting risks, loops and imports.
#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "languages/kotlin/front/front_end.h"
#include "risks/regex_checks.h"
#include "risks/singleton.h"

namespace zelvane::front_end {
namespace {

using model::FileRisks;
using model::RiskKind;

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// Whether a callee's text, blanks removed, names a singleton accessor. Only its last two names
// matter, so the text is read from its end: a chained call's callee holds the whole chain.
bool is_singleton_callee(std::string_view callee) {
  constexpr std::size_t kLongestLastName = std::string_view("getInstance").size();
  std::string tail;
  int dots = 0;
  for (std::size_t i = callee.size(); i-- > 0;) {
    char c = callee[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
    tail.push_back(c);
    if (c == '.' && ++dots == 2) break;
    if (dots == 0 && tail.size() > kLongestLastName) return false;
  }
  std::reverse(tail.begin(), tail.end());
  return risks::is_singleton_accessor(tail);
}

void note_import(TSNode node, std::string_view source, FileRisks& risks) {
  std::string_view path = syntax::node_text(node, source);
  while (path.starts_with("import"))
    path.remove_prefix(6);
  path = trim(path);
  std::optional<RiskKind> kind;
  if (path.starts_with("kotlinx.coroutines")) {
    kind = RiskKind::Concurrency;
  } else if (path.starts_with("kotlin.reflect")) {
    kind = RiskKind::Reflection;
  } else if (contains(path, "HashMap") || contains(path, "HashSet")) {
    kind = RiskKind::UnorderedIteration;
  }
  if (kind) syntax::note_risk_line(risks, *kind, node);
  risks.imports.push_back({.specifier = std::string(path)});
}

struct CallPattern {
  std::string_view text;
  RiskKind kind;
};

constexpr CallPattern kCallPatterns[] = {
    {"substring", RiskKind::StringOffsets},      {"charAt", RiskKind::StringOffsets},
    {"indexOf", RiskKind::StringOffsets},        {"toInt(", RiskKind::IntegerSemantics},
    {"toLong(", RiskKind::IntegerSemantics},     {"getClass", RiskKind::Reflection},
    {"javaClass", RiskKind::Reflection},         {"forName", RiskKind::Reflection},
    {"getDeclaredMethod", RiskKind::Reflection}, {"newInstance", RiskKind::Reflection},
    {"::class", RiskKind::Reflection},           {"synchronized(", RiskKind::Concurrency},
};

constexpr std::string_view kRegex = "Regex(";

bool is_char_start(std::string_view source, std::uint32_t at) {
  return at >= source.size() || (static_cast<unsigned char>(source[at]) & 0xC0) != 0x80;
}

// Where the call patterns occur in a file. A call's text holds the calls nested in it, so
// searching each call's text again would cost the text's size times the nesting depth; the
// offsets answer for any call at once.
class CallPatternIndex {
 public:
  explicit CallPatternIndex(std::string_view source)
      : source_(source), utf8_(is_valid_utf8(source)) {
    if (!utf8_) return;
    for (const CallPattern& pattern : kCallPatterns)
      offsets_.push_back(occurrences(pattern.text));
    regex_ = occurrences(kRegex);
  }

  // A node's text as `syntax::node_text` reads it: the empty text for a slice that is not
  // UTF-8, which in a UTF-8 file is one that starts or ends inside a character.
  std::string_view text(TSNode node) const {
    if (!utf8_) return syntax::node_text(node, source_);
    std::uint32_t start = ts_node_start_byte(node);
    std::uint32_t end = ts_node_end_byte(node);
    if (start > end || end > source_.size()) return {};
    if (!is_char_start(source_, start) || !is_char_start(source_, end)) return {};
    return source_.substr(start, end - start);
  }

  // Whether `text` (a slice of the file, or a text of its own) holds pattern `index`.
  bool contains(std::string_view text, std::size_t index) const {
    std::string_view needle = kCallPatterns[index].text;
    if (!utf8_) return text.find(needle) != std::string_view::npos;
    return first_within(offsets_[index], text, needle.size()).has_value();
  }

  // The offset in `text` of the first "Regex(" it holds; none when it holds none.
  std::optional<std::size_t> find_regex(std::string_view text) const {
    if (!utf8_) {
      std::size_t at = text.find(kRegex);
      return at == std::string_view::npos ? std::nullopt : std::optional(at);
    }
    return first_within(regex_, text, kRegex.size());
  }

 private:
  std::vector<std::size_t> occurrences(std::string_view needle) const {
    std::vector<std::size_t> found;
    for (std::size_t at = source_.find(needle); at != std::string_view::npos;
         at = source_.find(needle, at + 1)) {
      found.push_back(at);
    }
    return found;
  }

  std::optional<std::size_t> first_within(const std::vector<std::size_t>& offsets,
                                          std::string_view text, std::size_t length) const {
    if (text.empty()) return std::nullopt;
    std::size_t start = static_cast<std::size_t>(text.data() - source_.data());
    auto at = std::lower_bound(offsets.begin(), offsets.end(), start);
    if (at == offsets.end() || *at + length > start + text.size()) return std::nullopt;
    return *at - start;
  }

  std::string_view source_;
  bool utf8_ = false;
  std::vector<std::vector<std::size_t>> offsets_;
  std::vector<std::size_t> regex_;
};

void note_call(TSNode call, const CallPatternIndex& index, FileRisks& risks) {
  std::string_view text = index.text(call);
  for (std::size_t i = 0; i < std::size(kCallPatterns); ++i) {
    if (index.contains(text, i)) syntax::note_risk_line(risks, kCallPatterns[i].kind, call);
  }
  if (auto callee = syntax::first_child_node(call);
      callee && is_singleton_callee(index.text(*callee))) {
    syntax::note_risk_line(risks, RiskKind::AppState, call);
  }
  if (std::optional<std::size_t> at = index.find_regex(text)) {
    std::string_view rest = text.substr(*at + kRegex.size());
    std::optional<std::size_t> next = index.find_regex(rest);
    std::string_view pattern = rest.substr(0, next.value_or(std::string_view::npos));
    if (risks::regex_needs_fancy(pattern, ""))
      syntax::note_risk_line(risks, RiskKind::RegexSyntax, call);
  }
}

}  // namespace

void kotlin_risk_walk(TSNode root, std::string_view source, FileRisks& risks) {
  CallPatternIndex calls(source);
  syntax::walk_preorder(root, [&](TSNode node) {
    if (!ts_node_is_named(node)) return;
    std::string_view kind = syntax::node_kind(node);
    auto note = [&](RiskKind risk) { syntax::note_risk_line(risks, risk, node); };
    if (kind == "call_expression") {
      note_call(node, calls, risks);
    } else if (kind == "import") {
      note_import(node, source, risks);
    } else if (syntax::one_of(kind, {"type_test", "is_expression", "as_expression"})) {
      note(RiskKind::DynamicTyping);
    } else if (kind == "annotation") {
      std::string_view text = syntax::node_text(node, source);
      if (contains(text, "Synchronized") || contains(text, "Volatile")) note(RiskKind::Concurrency);
    } else if (kind == "nullable_type") {
      note(RiskKind::NullReferences);
    } else if (syntax::one_of(kind, {"for_statement", "while_statement", "do_while_statement"})) {
      ++risks.loops;
    } else if (kind == "try_expression" || kind == "throw_expression") {
      note(RiskKind::Exceptions);
    } else if (kind == "lambda_parameters") {
      note(RiskKind::Callbacks);
    } else if (kind == "delegation_specifiers") {
      note(RiskKind::ClassInheritance);
    } else if (kind == "binary_expression") {
      auto op = syntax::child_by_field(node, "operator");
      std::string_view text = op ? syntax::node_text(*op, source) : "";
      if (text == "%" || text == "/") {
        note(RiskKind::DivisionSemantics);
      } else if (syntax::one_of(text, {"*", "<<", ">>", ">>>"})) {
        note(RiskKind::IntegerSemantics);
      }
    }
  });
}

model::FileRisks kotlin_scan_file(std::string_view text) {
  return kotlin_scan_file(syntax::parse_source(syntax::Grammar::Kotlin, std::string(text)));
}

model::FileRisks kotlin_scan_file(const syntax::SyntaxTree& tree) {
  std::string_view text = tree.source();
  FileRisks risks;
  risks.loc = syntax::count_code_lines(text, syntax::kSlashCommentMarkers);
  TSNode root = tree.root();
  risks.parse_errors = ts_node_has_error(root) ? 1 : 0;
  kotlin_risk_walk(root, tree.source(), risks);
  return risks;
}

}  // namespace zelvane::front_end
