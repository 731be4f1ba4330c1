// The PowerShell risk scan: one parse and one pre-order walk noting risks by node kind, command
// name and comparison operator, with dot-sourced scripts and imported modules as imports.
#include <algorithm>
#include <initializer_list>

#include "base/ascii.h"
#include "base/text.h"
#include "effects/patterns.h"
#include "languages/powershell/front/front_end.h"
#include "risks/regex_checks.h"

namespace zelvane::front_end {
namespace {

using model::FileRisks;
using model::RiskKind;

// Fills one FileRisks record from a parsed script: code lines, a parse error flag, loops, risk
// lines and imports. The walk visits the whole tree and chooses a rule by node kind, passing
// commands and comparison operators to their own helpers, which write to the same record. Script
// paths are brought to a "./" or "../" form before they become imports. A path that depends on a
// run-time value is noted as dynamic code instead. Names are lowered before comparison because
// PowerShell ignores their case.
constexpr std::string_view kQuotes = "'\"";

const std::vector<std::string_view> kPowerShellCommentMarkers = {"#", "<#"};

// Whether an argument is a variable alone ("$path"): the grammar wraps every bare argument in
// an array literal, and a variable names no module.
bool is_bare_variable(TSNode argument, std::string_view source) {
  std::optional<TSNode> variable;
  syntax::walk_preorder(argument, [&](TSNode node) {
    if (!variable && syntax::node_kind(node) == "variable") variable = node;
  });
  // The whole argument must equal its first variable. "$path" does, while "$dir/mod" does not and
  // goes on to be judged as a path.
  return variable && syntax::node_text(*variable, source) == syntax::node_text(argument, source);
}

// Whether a tree with errors is only the grammar's refusal of a script without statements (an
// empty script, or one of comments alone), which is no syntax error.
bool holds_no_statements(TSNode root) {
  // The tree must have failed at its root. One child that is not a comment is enough to make it a
  // real error; a root with no children passes.
  if (syntax::node_kind(root) != "ERROR") return false;
  for (TSNode child : syntax::node_children(root)) {
    if (syntax::node_kind(child) != "comment") return false;
  }
  return true;
}

// Serves Import-Module, its alias and "using". Arguments are first filtered by node kind, so that
// the first one left is the target.
void apply_import_rule(TSNode command, std::string_view name, std::string_view source,
                       FileRisks& risks) {
  std::vector<std::string_view> elements;
  if (auto list = syntax::child_by_field(command, "command_elements")) {
    for (TSNode child : syntax::node_children(*list)) {
      std::string_view kind = syntax::node_kind(child);
      if (kind == "generic_token" || kind == "string_literal" ||
          (kind == "array_literal_expression" && !is_bare_variable(child, source))) {
        elements.push_back(trim_chars(trim(syntax::node_text(child, source)), kQuotes));
      }
    }
  }
  std::string_view target;
  if (name == "using") {
    // "using module X" needs both words. "using namespace System.IO" names no module and stops
    // here.
    if (elements.size() < 2 || ascii_lower(elements[0]) != "module") return;
    target = elements[1];
  } else if (!elements.empty()) {
    target = elements[0];
  } else {
    // No usable argument is left, so the command adds neither an import nor a risk.
    return;
  }
  std::optional<std::string> path = powershell_script_path(target);
  // The path test comes first because "$PSScriptRoot/a.psm1" contains a "$" yet resolves to
  // "./a.psm1". A target such as "$dir/mod" has no fixed path and is noted as dynamic code.
  if (!path && target.find('$') != std::string_view::npos) {
    syntax::note_risk_line(risks, RiskKind::DynamicCode, command);
    return;
  }
  // A plain module name is kept as written, for powershell_import_kind to classify later.
  risks.imports.push_back({.specifier = path ? *path : std::string(target)});
}

// An invocation operator is examined before the command name, since "&" and "." settle the matter
// alone and return early. Otherwise the first matching name list decides.
void apply_command_rules(TSNode command, std::string_view source, FileRisks& risks) {
  auto note = [&](RiskKind kind) { syntax::note_risk_line(risks, kind, command); };
  if (ts_node_child_count(command) > 0) {
    TSNode first = ts_node_child(command, 0);
    if (syntax::node_kind(first) == "command_invokation_operator") {
      std::string_view op = trim(syntax::node_text(first, source));
      if (op == "&") return note(RiskKind::Callbacks);
      if (op == ".") {
        auto target = syntax::child_by_field(command, "command_name");
        // A missing command name becomes an empty target, which yields no path and so falls to the
        // dynamic code note.
        std::optional<std::string> path = powershell_script_path(
            target ? syntax::node_text(*target, source) : std::string_view());
        if (path) {
          risks.imports.push_back({.specifier = std::move(*path)});
        } else {
          note(RiskKind::DynamicCode);
        }
        return;
      }
    }
  }
  std::optional<std::string> name = powershell_command_name(command, source);
  if (!name) return;
  // "%" and "?" are the aliases of ForEach-Object and Where-Object. They run a block for each
  // pipeline item, so they count as a loop as well as a callback.
  if (syntax::one_of(*name, {"%", "?", "where-object", "foreach-object"})) {
    ++risks.loops;
    note(RiskKind::Callbacks);
  } else if (syntax::one_of(
                 *name, {"iex", "invoke-expression", "invoke-command", "add-type", "start-job"})) {
    note(RiskKind::DynamicCode);
  } else if (syntax::one_of(*name, {"ipmo", "import-module", "using"})) {
    apply_import_rule(command, *name, source, risks);
  } else if (syntax::one_of(*name, {"sort", "sort-object", "group", "group-object"})) {
    note(RiskKind::OrderedCollections);
  } else if (syntax::one_of(*name, {"echo", "write-output"})) {
    note(RiskKind::PipelineOutput);
  } else if (*name == "write-error") {
    note(RiskKind::Exceptions);
  } else if (syntax::one_of(*name, {"get-date", "get-random", "new-guid"})) {
    note(RiskKind::ClockAndRandom);
  } else if (syntax::one_of(*name, {"start-process", "start-threadjob"})) {
    note(RiskKind::Concurrency);
  } else if (syntax::one_of(*name, {"convertto-json", "convertfrom-json"})) {
    note(RiskKind::Json);
  }
}

// The regex rule of the operators that take a pattern: a literal pattern is checked for
// features the `regex` crate lacks; any other operand is a pattern built at run time.
void apply_regex_rule(TSNode op, std::string_view source, FileRisks& risks) {
  TSNode operand = ts_node_next_named_sibling(op);
  // An operator without a following operand offers no pattern to check.
  if (ts_node_is_null(operand)) return;
  std::optional<TSNode> literal;
  syntax::walk_preorder(operand, [&](TSNode node) {
    // The first literal in pre-order is kept, so for "-replace 'a+', 'b'" the pattern is taken and
    // not the replacement.
    if (!literal && syntax::node_kind(node) == "string_literal") literal = node;
  });
  if (!literal) {
    syntax::note_risk_line(risks, RiskKind::DynamicRegex, op);
    return;
  }
  std::string_view pattern = trim_chars(syntax::node_text(*literal, source), kQuotes);
  // The extra search catches whatever opens with "(?<", which covers named groups as well as the
  // lookbehinds "(?<=" and "(?<!".
  if (risks::regex_needs_fancy(pattern, "") || pattern.find("(?<") != std::string_view::npos)
    syntax::note_risk_line(risks, RiskKind::RegexSyntax, op);
}

void apply_operator_rules(TSNode op, std::string_view source, FileRisks& risks) {
  std::string text = ascii_lower(syntax::node_text(op, source));
  // These operators ignore case by default. The case-sensitive "-ceq" is not listed and adds no
  // such note.
  if (syntax::one_of(
          text, {"-eq", "-ne", "-gt", "-ge", "-lt", "-le", "-in", "-like", "-match", "-notin",
                 "-split", "-notlike", "-replace", "-notmatch", "-contains", "-notcontains"})) {
    syntax::note_risk_line(risks, RiskKind::CaseInsensitive, op);
  }
  // A pattern operator can add a second note here, on top of the one for case.
  if (syntax::one_of(text, {"-match", "-notmatch", "-split", "-replace"}))
    apply_regex_rule(op, source, risks);
}

// Follows block, body and statement list down, and returns false when a link is missing, as in an
// empty function. Statements nested inside an "if" or a loop are not examined by themselves.
bool function_outputs(TSNode function, std::string_view source) {
  auto block = syntax::first_child_of_kind(function, "script_block");
  if (!block) return false;
  auto body = syntax::child_by_field(*block, "script_block_body");
  if (!body) return false;
  auto statements = syntax::first_child_of_kind(*body, "statement_list");
  if (!statements) return false;
  for (TSNode statement : syntax::node_children(*statements)) {
    if (powershell_statement_outputs(statement, source)) return true;
  }
  return false;
}

// The cast is looked for two levels up, at the grandparent of the hash literal. Its lowered text
// must begin with "[ordered]", so "[Ordered]@{ a = 1 }" counts as ordered.
bool is_ordered_hash(TSNode hash, syntax::Ancestors ancestors, std::string_view source) {
  TSNode parent = syntax::ancestor_in_walk(hash, ancestors);
  if (ts_node_is_null(parent)) return false;
  TSNode grandparent = syntax::ancestor_in_walk(hash, ancestors, 1);
  return !ts_node_is_null(grandparent) && syntax::node_kind(grandparent) == "cast_expression" &&
         ascii_lower(syntax::node_text(grandparent, source)).starts_with("[ordered]");
}

// The callback cannot stop the walk, so children are still visited after their parent matched: a
// script block given to a command is noted in its own right.
void powershell_risk_walk(TSNode root, std::string_view source, FileRisks& risks) {
  syntax::walk_preorder(root, [&](TSNode node, syntax::Ancestors ancestors) {
    std::string_view kind = syntax::node_kind(node);
    auto note = [&](RiskKind risk) { syntax::note_risk_line(risks, risk, node); };
    if (kind == "command") {
      apply_command_rules(node, source, risks);
    } else if (kind == "variable") {
      std::string text = ascii_lower(syntax::node_text(node, source));
      if (text == "$null") {
        // The special name is tested before the scope prefixes; ordinary variables add nothing.
        note(RiskKind::NullReferences);
      } else if (text.starts_with("$script:") || text.starts_with("$global:")) {
        note(RiskKind::DynamicTyping);
      }
    } else if (syntax::one_of(kind, {"do_statement", "for_statement", "while_statement",
                                     "foreach_statement"})) {
      ++risks.loops;
    } else if (kind == "try_statement" || kind == "trap_statement") {
      note(RiskKind::Exceptions);
    } else if (kind == "flow_control_statement") {
      // This node kind covers more than "throw", so the text is checked to keep the others out.
      if (ascii_lower(syntax::node_text(node, source)).starts_with("throw"))
        note(RiskKind::Exceptions);
    } else if (kind == "cast_expression") {
      note(RiskKind::LooseConversion);
    } else if (kind == "class_statement") {
      note(RiskKind::ClassInheritance);
    } else if (kind == "switch_statement") {
      note(RiskKind::CaseInsensitive);
    } else if (kind == "function_statement") {
      if (function_outputs(node, source)) note(RiskKind::PipelineOutput);
    } else if (kind == "comparison_operator") {
      apply_operator_rules(node, source, risks);
    } else if (kind == "hash_literal_expression") {
      note(is_ordered_hash(node, ancestors, source) ? RiskKind::OrderedCollections
                                                    : RiskKind::UnorderedIteration);
    } else if (kind == "script_block_expression") {
      note(RiskKind::Callbacks);
    } else if (kind == "multiplicative_expression" ||
               kind == "multiplicative_argument_expression") {
      // The node kind covers other operators too, so a "/" is required along with two operands.
      // Division matters because PowerShell turns 7 / 2 into 3.5 rather than 3.
      if (ts_node_named_child_count(node) >= 2 &&
          syntax::node_text(node, source).find('/') != std::string_view::npos) {
        note(RiskKind::LooseConversion);
      }
    }
  });
}

}  // namespace

std::optional<std::string> powershell_command_name(TSNode command, std::string_view source) {
  auto name = syntax::child_by_field(command, "command_name");
  // The field can hold another kind of node, in which case there is no fixed name to match and
  // callers get no value.
  if (!name || syntax::node_kind(*name) != "command_name") return std::nullopt;
  return ascii_lower(syntax::node_text(*name, source));
}

// Returns a path relative to the importing script, or no value if the target is not such a path.
// "$PSScriptRoot\lib\a.ps1" gives "./lib/a.ps1", and "$PSScriptRoot\..\a.ps1" gives "../a.ps1".
// Backslashes are turned first so that one set of prefixes is enough.
std::optional<std::string> powershell_script_path(std::string_view target) {
  std::string text(trim_chars(trim(target), kQuotes));
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string lowered = ascii_lower(text);
  std::string taken;
  // Prefixes are matched on the lowered copy but cut from the original, which keeps the path's own
  // case. The cut lengths, 14 and 16, are those of the two prefixes with their slash.
  if (lowered.starts_with("$psscriptroot/")) {
    taken = text.substr(14);
  } else if (lowered.starts_with("${psscriptroot}/")) {
    taken = text.substr(16);
  } else if (lowered.starts_with("./")) {
    taken = text.substr(2);
  } else if (lowered.starts_with("../")) {
    taken = text;
  } else {
    return std::nullopt;
  }
  // Any "$" or "(" left over means that part of the path is computed at run time, as in
  // "./$name.ps1".
  if (taken.find_first_of("$(") != std::string::npos) return std::nullopt;
  return taken.starts_with("../") ? taken : "./" + taken;
}

// Judges by syntax whether a statement leaves values in the pipeline. An assignment or a listed
// silent command anywhere in its tree makes it silent, so "Get-Item . | Out-Null" gives false
// while a lone "$x" gives true.
bool powershell_statement_outputs(TSNode statement, std::string_view source) {
  if (syntax::node_kind(statement) != "pipeline") return false;
  bool silent = false;
  syntax::walk_preorder(statement, [&](TSNode node) {
    // The walk goes on after the answer is known, so the flag skips the remaining nodes.
    if (silent) return;
    std::string_view kind = syntax::node_kind(node);
    if (kind == "assignment_expression") {
      silent = true;
    } else if (kind == "command") {
      std::optional<std::string> name = powershell_command_name(node, source);
      if (name && (name->starts_with("write-host") || name->starts_with("out-null") ||
                   name->starts_with("set-") || name->starts_with("remove-") ||
                   name->starts_with("add-") || *name == "throw")) {
        silent = true;
      }
    }
  });
  if (silent) return false;
  // A leading "[void]" cast throws the value away.
  return !trim_start(syntax::node_text(statement, source)).starts_with("[void]");
}

model::FileRisks powershell_scan_file(std::string_view text) {
  // The temporary tree lives until this return expression is done, so the source view that the
  // other overload reads stays valid for the whole scan.
  return powershell_scan_file(syntax::parse_source(syntax::Grammar::PowerShell, std::string(text)));
}

model::FileRisks powershell_scan_file(const syntax::SyntaxTree& tree) {
  std::string_view text = tree.source();
  FileRisks risks;
  risks.loc = syntax::count_code_lines(text, kPowerShellCommentMarkers);
  TSNode root = tree.root();
  // A flag of 0 or 1, not a count of errors.
  risks.parse_errors = ts_node_has_error(root) && !holds_no_statements(root) ? 1 : 0;
  powershell_risk_walk(root, tree.source(), risks);
  return risks;
}

}  // namespace zelvane::front_end
