#include "profile/child_processes.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/text.h"
#include "base/utf8.h"
#include "languages/ts/profile/ts_child_calls.h"
#include "paths/guarded_read.h"
#include "profile/verdicts.h"
#include "syntax/grammar.h"

namespace zelvane::profile {
namespace {

using syntax::node_kind;
using syntax::node_line;
using syntax::node_text;

// The subprocess functions that start a process.
bool is_subprocess_launcher(std::string_view name) {
  return syntax::one_of(
      name, {"run", "call", "Popen", "getoutput", "check_call", "check_output", "getstatusoutput"});
}

// A control character: below 32, or from 127 to 159.
bool is_control(char32_t c) {
  return c < 32 || (c >= 127 && c <= 159);
}

bool has_control_char(std::string_view text) {
  for (Utf8Char c : Utf8Chars(text)) {
    if (is_control(c.code_point)) return true;
  }
  return false;
}

// Whether a word is an environment assignment such as NAME=value.
bool is_assignment(std::string_view word) {
  std::size_t equals = word.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  for (char c : word.substr(0, equals)) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The first white-space separated word of `text` (which starts with no white space) and its
// byte length.
std::string_view first_word(std::string_view text) {
  for (Utf8Char c : Utf8Chars(text)) {
    if (is_whitespace(c.code_point)) return text.substr(0, c.offset);
  }
  return text;
}

// Whether a path names a file below the root by plain names only.
bool is_plain_relative(std::string_view path) {
  if (path.empty()) return false;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find_first_of("/\\", start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// The scopes of a Python call: the lines of the lambdas, classes and functions above it,
// outermost first; a decorated definition counts from its first decorator.
std::vector<uint32_t> python_scopes(syntax::Ancestors ancestors) {
  std::vector<uint32_t> scopes;
  for (std::size_t i = 0; i < ancestors.size(); ++i) {
    std::string_view kind = node_kind(ancestors[i]);
    if (kind != "lambda" && kind != "class_definition" && kind != "function_definition") continue;
    bool decorated = i > 0 && node_kind(ancestors[i - 1]) == "decorated_definition";
    scopes.push_back(node_line(decorated ? ancestors[i - 1] : ancestors[i]));
  }
  return scopes;
}

// The command of a Python launch, from its `args` keyword or its first positional argument.
std::optional<std::string> python_command(TSNode call, std::string_view source) {
  std::optional<TSNode> arguments = syntax::child_by_field(call, "arguments");
  if (!arguments) return std::nullopt;
  std::vector<TSNode> children = syntax::node_children(*arguments);
  std::optional<TSNode> command;
  for (TSNode child : children) {
    if (node_kind(child) == "keyword_argument" &&
        syntax::field_text(child, "name", source) == "args") {
      command = syntax::child_by_field(child, "value");
      break;
    }
  }
  if (!command) {
    if (children.empty() || node_kind(children.front()) == "keyword_argument") return std::nullopt;
    command = children.front();
  }
  std::string_view kind = node_kind(*command);
  if (kind == "string") {
    auto [text, interpolated] = python_string_text(*command, source);
    return shell_program_word(text, interpolated);
  }
  if (kind == "list" || kind == "tuple") {
    std::optional<TSNode> first = syntax::first_child_node(*command);
    if (!first || node_kind(*first) != "string") return std::nullopt;
    auto [text, interpolated] = python_string_text(*first, source);
    if (interpolated) return std::nullopt;
    return plain_program_name(text);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> shell_program_word(std::string_view text, bool interpolated) {
  std::string_view rest = trim_start(text);
  for (;;) {
    std::string_view word = first_word(rest);
    if (word.empty()) return std::nullopt;
    if (is_assignment(word)) {
      if (word.find_first_of("\"'") != std::string_view::npos) return std::nullopt;
      rest = trim_start(rest.substr(word.size()));
      continue;
    }
    if (word.find_first_of("`{|$") != std::string_view::npos || has_control_char(word))
      return std::nullopt;
    if (interpolated && word.size() == rest.size()) return std::nullopt;
    return std::string(word);
  }
}

std::optional<std::string> plain_program_name(std::string_view text) {
  if (trim(text).empty() || text.find_first_of("`|") != std::string_view::npos ||
      has_control_char(text)) {
    return std::nullopt;
  }
  return std::string(text);
}

std::pair<std::string, bool> python_string_text(TSNode node, std::string_view source) {
  std::string text;
  bool interpolated = false;
  syntax::for_each_child(node, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    if (kind == "interpolation") {
      interpolated = true;
      return false;
    }
    if (kind == "string_content") text.append(node_text(child, source));
    return true;
  });
  return {std::move(text), interpolated};
}

std::pair<std::string, std::string> python_import_name(TSNode node, std::string_view source) {
  if (node_kind(node) == "aliased_import") {
    return {std::string(syntax::field_text(node, "name", source)),
            std::string(syntax::field_text(node, "alias", source))};
  }
  std::string text(node_text(node, source));
  return {text, text};
}

std::vector<ChildCall> scan_python_child_calls(std::string_view text) {
  std::optional<syntax::SyntaxTree> tree;
  try {
    tree.emplace(syntax::parse_source(syntax::Grammar::Python, std::string(text)));
  } catch (const std::exception&) {
    return {};
  }
  std::string_view source = tree->source();
  TSNode root = tree->root();
  if (ts_node_is_null(root)) return {};

  std::map<std::string, std::string, std::less<>> modules;  // alias to "os" or "subprocess"
  std::set<std::string, std::less<>> launchers;
  syntax::walk_named(root, [&](TSNode node) {
    std::string_view kind = node_kind(node);
    if (kind == "import_statement") {
      for (TSNode child : syntax::node_children(node)) {
        auto [name, alias] = python_import_name(child, source);
        if (name == "os" || name == "subprocess") modules[alias] = name;
      }
    } else if (kind == "import_from_statement") {
      std::string_view module = syntax::field_text(node, "module_name", source);
      for (TSNode child : syntax::children_by_field(node, "name")) {
        auto [name, alias] = python_import_name(child, source);
        if ((module == "os" && name == "system") ||
            (module == "subprocess" && is_subprocess_launcher(name))) {
          launchers.insert(alias);
        }
      }
    }
    return syntax::Walk::Into;
  });

  std::vector<ChildCall> calls;
  syntax::walk_named(root, [&](TSNode node, syntax::Ancestors ancestors) {
    if (node_kind(node) != "call") return syntax::Walk::Into;
    std::optional<TSNode> function = syntax::child_by_field(node, "function");
    if (!function) return syntax::Walk::Into;
    bool launch = false;
    std::string_view kind = node_kind(*function);
    if (kind == "attribute") {
      auto module = modules.find(syntax::field_text(*function, "object", source));
      std::string_view attribute = syntax::field_text(*function, "attribute", source);
      if (module != modules.end()) {
        launch = module->second == "os" ? attribute == "system" : is_subprocess_launcher(attribute);
      }
    } else if (kind == "identifier") {
      launch = launchers.contains(node_text(*function, source));
    }
    if (!launch) return syntax::Walk::Into;
    ChildCall call;
    call.scopes = python_scopes(ancestors);
    if (!call.scopes.empty()) call.def_line = call.scopes.back();
    call.line = node_line(node);
    call.command = python_command(node, source);
    calls.push_back(std::move(call));
    return syntax::Walk::Into;
  });
  return calls;
}

std::vector<ChildCall> scan_child_calls(const std::filesystem::path& root, Language language,
                                        std::string_view path) {
  if (language != Language::Python && language != Language::Ts) return {};
  if (!is_plain_relative(path)) return {};
  paths::RepoTextRead read = paths::read_repo_text_file(root, std::filesystem::path(path));
  if (read.kind != paths::RepoTextRead::Kind::Text) return {};
  if (language == Language::Python) return scan_python_child_calls(read.text);
  return scan_ts_child_calls(read.text, path);
}

std::optional<std::pair<uint32_t, std::optional<std::string>>> pick_child_call(
    const std::vector<ChildCall>& calls, std::string_view name, uint32_t line) {
  bool top = is_top_level(name, line);
  std::vector<const ChildCall*> chosen;
  for (const ChildCall& call : calls) {
    bool direct = (!call.scopes.empty() && call.scopes.back() == line) || call.def_line == line ||
                  (top && call.scopes.empty());
    if (direct) chosen.push_back(&call);
  }
  if (chosen.empty()) {
    for (const ChildCall& call : calls) {
      if (std::find(call.scopes.begin(), call.scopes.end(), line) != call.scopes.end())
        chosen.push_back(&call);
    }
  }
  if (chosen.empty()) return std::nullopt;
  const ChildCall& first = *chosen.front();
  bool same_command = first.command.has_value() &&
                      std::all_of(chosen.begin(), chosen.end(), [&](const ChildCall* call) {
                        return call->command == first.command;
                      });
  if (same_command || chosen.size() == 1) return std::pair(first.line, first.command);
  return std::nullopt;
}

std::vector<ChildProcess> child_process_rows(const FunctionTable& table, double total_ms,
                                             const std::filesystem::path& root, Language language) {
  std::vector<ChildProcess> rows;
  if (!(total_ms > 0)) return rows;
  std::map<std::string, std::vector<ChildCall>, std::less<>> scans;
  for (const auto& [key, stats] : table) {
    if (!(stats.child_ms / total_ms >= 0.01)) continue;
    auto scan = scans.find(key.path);
    if (scan == scans.end())
      scan = scans.emplace(key.path, scan_child_calls(root, language, key.path)).first;
    auto picked = pick_child_call(scan->second, key.name, key.line);
    ChildProcess row;
    if (picked) row.command = picked->second;
    row.file = key.path;
    row.line = picked ? picked->first : key.line;
    row.function = key.name;
    row.ms = stats.child_ms;
    // The child time of one function cannot exceed the run; a share never goes above 100.
    row.share = std::min(100.0, stats.child_ms * 100 / total_ms);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace zelvane::profile
