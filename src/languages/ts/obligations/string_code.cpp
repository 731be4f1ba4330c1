/*
 * Finds where a TS/JS program runs code held in strings, and reports the environment variables
 * that shell commands read plus caveats where the text cannot be fully known. A first phase
 * repeats over the variable declarations to learn which local names stand for process launchers; a
 * second visits calls and `new` expressions and relies on those names. Shell launchers and
 * template tags have their command text rebuilt and scanned for `$NAME` expansions, while
 * eval-like calls just add caveats. Results are appended to the caller's findings, and the inputs
 * are only read.
 */
#include "languages/ts/obligations/string_code.h"

#include <algorithm>
#include <set>

#include "base/regex.h"
#include "base/text.h"
#include "languages/ts/front/syntax.h"
#include "languages/ts/obligations/expression.h"
#include "languages/ts/obligations/syntax.h"
#include "languages/ts/obligations/visitor_support.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;

// Limits how many times the declarations are visited. If `const b = a` is visited before `const a
// = exec`, the first pass learns `a` and the second learns `b`.
constexpr int kAliasPasses = 4;
// Bounds both the recursion of command_text and the downward steps of is_shell_template_tag, so
// deeply nested source cannot exhaust the stack or run on.
constexpr int kCommandDepth = 256;

bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9');
}

// Variables the shell sets or manages itself. Expanding one says little about what the caller's
// environment must supply, so shell_env_names leaves them out.
const std::set<std::string_view>& shell_variables() {
  static const std::set<std::string_view> kNames = {
      "BASH",          "BASHPID",      "BASH_LINENO",   "BASH_REMATCH", "BASH_SOURCE",
      "BASH_VERSINFO", "BASH_VERSION", "EPOCHREALTIME", "EPOCHSECONDS", "EUID",
      "FUNCNAME",      "GROUPS",       "HOSTNAME",      "HOSTTYPE",     "IFS",
      "LINENO",        "MACHTYPE",     "OLDPWD",        "OPTARG",       "OPTIND",
      "OSTYPE",        "PIPESTATUS",   "PPID",          "PS1",          "PS2",
      "PS3",           "PS4",          "PWD",           "RANDOM",       "REPLY",
      "SECONDS",       "SHLVL",        "SRANDOM",       "UID"};
  return kNames;
}

// The names a command sets itself: assignments, loop variables, `read` targets.
std::set<std::string> names_set_by(std::string_view text) {
  // The name must open the text or follow a blank or one of the listed separators, so `A=1 B+=2`
  // yields A and B while `--x=1` yields nothing.
  static const Regex kAssignment(R"((?:^|[\s;&|(`{])([A-Za-z_][A-Za-z0-9_]*)\+?=)");
  static const Regex kLoop(R"(\bfor\s+([A-Za-z_][A-Za-z0-9_]*)\s+in\b)");
  // The capture stops at `;`, `&`, `|` or a newline, so words of the next command are not taken
  // for `read` targets.
  static const Regex kRead(R"(\bread\b([^;&|\n]*))");
  std::set<std::string> names;
  for (const Captures& c : kAssignment.captures_all(text))
    names.emplace(c.text(1));
  for (const Captures& c : kLoop.captures_all(text))
    names.emplace(c.text(1));
  for (const Captures& c : kRead.captures_all(text)) {
    bool skip_next = false;
    // In `read -r -p Name: USER_ID`, `-r` is passed over, `-p` also drops the word `Name:`, and
    // USER_ID is recorded.
    for (std::string_view word : split_whitespace(c.text(1))) {
      if (skip_next) {
        skip_next = false;
        continue;
      }
      if (word.front() == '-') {
        // The last letter of an option word decides whether the next word is its argument, so
        // grouped options such as `-rp` work too.
        skip_next = word.size() > 1 &&
                    std::string_view("Nadinptu").find(word.back()) != std::string_view::npos;
        continue;
      }
      // Keeps just the leading name characters: `x)` counts as `x`, and a word starting with a
      // character such as `<` adds nothing.
      std::size_t end = 0;
      while (end < word.size() && is_name_char(word[end]))
        ++end;
      if (end > 0) names.emplace(word.substr(0, end));
    }
  }
  return names;
}

// The raw source texts of a template's quasis.
std::vector<std::string_view> raw_quasis(TSNode template_node, std::string_view source) {
  std::vector<std::string_view> quasis;
  std::uint32_t start = ts_node_start_byte(template_node) + 1;  // after the backtick
  syntax::for_each_child(template_node, [&](TSNode child) {
    if (node_kind(child) == "template_substitution") {
      quasis.push_back(source.substr(start, ts_node_start_byte(child) - start));
      // The next piece begins after the closing brace of the substitution.
      start = ts_node_end_byte(child);
    }
    return true;
  });
  std::uint32_t end = ts_node_end_byte(template_node);
  // The comparisons here and below keep the length from wrapping below zero when nothing follows
  // the last substitution.
  if (end > start) --end;  // before the closing backtick
  quasis.push_back(source.substr(start, end > start ? end - start : 0));
  return quasis;
}

bool bound_more_than_once(const StringCodeInputs& in, std::string_view name) {
  return declared_more_than_once(*in.declared, name);
}

bool is_module(const StringCodeInputs& in, TSNode expression, std::string_view package) {
  return ts_is_module_object(*in.imports, *in.declared, expression, package, in.source);
}

std::string_view text_of(const StringCodeInputs& in, TSNode node) {
  return syntax::node_text(node, in.source);
}

// Holds references to the inputs and findings, so both must outlive the walk. `aliases_` is filled
// by the first phase of `run` and read by the second.
class StringCodeWalk {
 public:
  StringCodeWalk(const StringCodeInputs& inputs, StringCodeFindings& findings)
      : in_(inputs), out_(findings) {}

  // Aliases are gathered before any call is judged, because a call inside a function may stand
  // above the declaration of the launcher it uses.
  void run(const TsNamedNodes& nodes) {
    for (int pass = 0; pass < kAliasPasses; ++pass) {
      std::size_t before = aliases_.size();
      for_each_named_node_and_kind(nodes, [&](TSNode node, std::string_view kind) {
        if (kind == "variable_declarator") declarator(node);
        return syntax::Walk::Into;
      });
      // A pass that adds no name cannot help a later one, so the loop ends early. Comparing sizes
      // is enough since entries are not removed.
      if (aliases_.size() == before) break;
    }
    for_each_named_node_and_kind(nodes, [&](TSNode node, std::string_view kind) {
      if (kind == "call_expression") {
        std::optional<TsCall> call = ts_call(node);
        // A tagged template also comes through as a call, but it has its own rules and skips the
        // launcher and eval checks.
        if (call && call->tagged) {
          tagged_template(*call);
        } else if (call) {
          shell_call(*call);
          eval_call(*call);
        }
      } else if (kind == "new_expression") {
        if (std::optional<TsCall> call = ts_call(node)) eval_new(*call);
      }
      return syntax::Walk::Into;
    });
  }

 private:
  // Learns aliases from `const run = exec` and `const run = promisify(exec)`. Destructuring
  // patterns are passed over because the target must be a plain identifier.
  void declarator(TSNode node) {
    std::optional<TSNode> target = ts_field(node, TsField::Name);
    std::optional<TSNode> value = ts_field(node, TsField::Value);
    if (!target || !value || node_kind(*target) != "identifier") return;
    std::string name(text_of(in_, *target));
    TSNode init = ts_unwrap_expression(*value);
    if (std::optional<TSNode> call_node = ts_as_call(init)) {
      std::optional<TsCall> call = ts_call(*call_node);
      TSNode callee = ts_unwrap_expression(call->callee);
      bool promisify = false;
      // Accepts `promisify` both as a member of the `util` module and as a name imported from it,
      // also when imported under another local name.
      if (std::optional<TsMember> member = ts_member(callee)) {
        promisify =
            ts_member_static_name(callee, in_.source) == std::optional<std::string>("promisify") &&
            is_module(in_, member->object, "util");
      } else if (node_kind(callee) == "identifier") {
        auto origin = import_origin(*in_.imports, text_of(in_, callee));
        promisify = origin && origin->first == "util" && origin->second == "promisify";
      }
      // Aliases are keyed by bare name without scope, so a name with a second binding is not
      // recorded: a use could mean either one.
      if (!promisify || call->arguments.empty() ||
          node_kind(call->arguments[0]) == "spread_element" || bound_more_than_once(in_, name))
        return;
      LaunchKind kind = classify_launcher(in_, aliases_, call->arguments[0]);
      if (kind != LaunchKind::NotLauncher) aliases_[name] = kind;
      // Any other call as initialiser ends here, since the result of, say, `spawn('ls')` is not
      // itself a launcher.
      return;
    }
    if (bound_more_than_once(in_, name)) return;
    LaunchKind kind = classify_launcher(in_, aliases_, init);
    if (kind != LaunchKind::NotLauncher) aliases_[name] = kind;
  }

  void caveat(Family family, std::uint32_t offset, std::string_view text) {
    out_.caveats.push_back({std::string(text), line_of_offset(*in_.line_starts, offset), family});
  }

  // One eval-like call adds four caveats, one for each listed family, at the line where the call
  // starts.
  void eval_caveats(TSNode at) {
    std::uint32_t offset = ts_node_start_byte(at);
    for (Family family : {Family::Env, Family::Command, Family::Flag, Family::Route})
      caveat(family, offset, kEvalCaveat);
  }

  // Decides whether the command goes through a shell, then rebuilds its text. A definite shell
  // records the names read, an uncertain one adds at most one caveat, and otherwise nothing is
  // reported.
  void shell_call(const TsCall& call) {
    LaunchKind kind = classify_launcher(in_, aliases_, call.callee);
    if (kind == LaunchKind::NotLauncher || call.arguments.empty()) return;
    enum class Use { None, Definite, Uncertain } use = Use::None;
    if (kind == LaunchKind::Shell) {
      use = Use::Definite;
    } else if (call.arguments.size() > 1) {
      std::optional<TSNode> options;
      // Looks from the last argument back to index 1 for an object literal, so in `spawn('a',
      // ['b'], { shell: true })` the third is taken as options. Index 0 is the command and is not
      // considered.
      for (std::size_t i = call.arguments.size(); i-- > 1;) {
        if (node_kind(call.arguments[i]) == "spread_element") continue;
        TSNode stripped = ts_unwrap_expression(call.arguments[i]);
        if (node_kind(stripped) == "object") {
          options = stripped;
          break;
        }
      }
      if (options) {
        std::optional<TSNode> shell = ts_object_property_value(*options, "shell", in_.source);
        if (shell) {
          TSNode value = ts_unwrap_expression(*shell);
          std::string_view value_kind = node_kind(value);
          // A literal `false` rules the shell out, and `true` or a string, which names the shell
          // to use, confirms it. Any other expression, such as a variable, leaves it open.
          if (value_kind == "false") {
            use = Use::None;
          } else if (value_kind == "true" || value_kind == "string") {
            use = Use::Definite;
          } else {
            use = Use::Uncertain;
          }
        } else {
          // Without a visible `shell` property, a spread such as `{ ...opts }` could still bring
          // one in.
          bool spread = false;
          for (const TsProperty& p : ts_object_properties(*options))
            spread = spread || p.form == TsProperty::Form::Spread;
          use = spread ? Use::Uncertain : Use::None;
        }
      } else {
        // With no object literal, an argument that may hold options at run time makes the use
        // uncertain: `spawn('ls', opts)` does, `spawn('ls', ['-l'])` does not.
        for (std::size_t i = 1; i < call.arguments.size(); ++i) {
          TSNode argument = call.arguments[i];
          std::string_view argument_kind = node_kind(ts_unwrap_expression(argument));
          if (node_kind(argument) == "spread_element" ||
              (argument_kind != "string" && argument_kind != "template_string" &&
               argument_kind != "array"))
            use = Use::Uncertain;
        }
      }
    }
    std::string text;
    bool dynamic = false;
    // A spread in first place hides the command itself, so the text is just the unknown mark.
    if (node_kind(call.arguments[0]) == "spread_element") {
      text = std::string(1, kUnknownPart);
      dynamic = true;
    } else {
      std::tie(text, dynamic) = command_text(in_, call.arguments[0]);
    }
    // With a shell, the argument list becomes part of the command line: `spawn('echo', ['$HOME'],
    // { shell: true })` is scanned as `echo $HOME`. Holes and spread elements become unknown parts
    // and make the text dynamic.
    if (kind == LaunchKind::ShellByOption && call.arguments.size() > 1 &&
        node_kind(call.arguments[1]) != "spread_element") {
      TSNode list = ts_unwrap_expression(call.arguments[1]);
      if (node_kind(list) == "array") {
        for (const std::optional<TSNode>& element : ts_array_elements(list)) {
          std::string part(1, kUnknownPart);
          bool part_dynamic = true;
          if (element && node_kind(*element) != "spread_element")
            std::tie(part, part_dynamic) = command_text(in_, *element);
          text = text + " " + part;
          dynamic = dynamic || part_dynamic;
        }
      }
    }
    if (use == Use::Definite) {
      record_shell_env_reads(in_, out_, text, dynamic, ts_node_start_byte(call.node));
    } else if (use == Use::Uncertain) {
      // The names are not reported as reads, because without a shell `$NAME` would be passed on
      // literally. A caveat is added when the text holds some expansion; a dynamic text alone is
      // not enough.
      ShellEnvNames names = shell_env_names(text);
      if (!names.names.empty() || names.indirect)
        caveat(Family::Env, ts_node_start_byte(call.node), kMaybeShellCaveat);
    }
  }

  // Rebuilds the command from the raw template pieces, with the unknown mark in place of each
  // substitution. Being dynamic is passed as false, so substitutions here cause no run-time
  // caveat, unlike in shell_call.
  void tagged_template(const TsCall& call) {
    if (!is_shell_template_tag(in_, call.callee)) return;
    std::optional<TSNode> template_node = ts_field(call.node, TsField::Arguments);
    if (!template_node) return;
    std::string text;
    bool first = true;
    for (std::string_view quasi : raw_quasis(*template_node, in_.source)) {
      if (!first) text += kUnknownPart;
      text += quasi;
      first = false;
    }
    record_shell_env_reads(in_, out_, text, false, ts_node_start_byte(call.node));
  }

  // Counts direct `eval` and `Function` calls, `eval` reached through a global object, and the
  // listed `vm` functions, whether imported by name or used as members of the module.
  void eval_call(const TsCall& call) {
    TSNode callee = ts_unwrap_expression(call.callee);
    // The value of a comma expression is its last part, so `(0, eval)(code)` is treated as a call
    // of `eval`.
    if (node_kind(callee) == "sequence_expression") {
      std::vector<TSNode> parts = ::zelvane::ts::code_children(callee);
      if (!parts.empty()) callee = ts_unwrap_expression(parts.back());
    }
    static constexpr std::string_view kVmRunners[] = {"runInContext", "runInNewContext",
                                                      "compileFunction", "runInThisContext"};
    auto is_runner = [](std::string_view name) {
      return std::find(std::begin(kVmRunners), std::end(kVmRunners), name) != std::end(kVmRunners);
    };
    bool counted = false;
    if (node_kind(callee) == "identifier") {
      std::string_view name = text_of(in_, callee);
      if (name == "eval" || name == "Function") {
        // One declaration of the name in the program is enough to rule out the built-in, whereas
        // an imported name is dropped when it is bound more than once.
        counted = !in_.declared->binding_counts.contains(name);
      } else if (!bound_more_than_once(in_, name)) {
        auto origin = import_origin(*in_.imports, name);
        counted = origin && origin->first == "vm" && origin->second && is_runner(*origin->second);
      }
    } else if (std::optional<TsMember> member = ts_member(callee)) {
      std::optional<std::string> property = ts_member_static_name(callee, in_.source);
      if (property && *property == "eval") {
        TSNode object = ts_unwrap_expression(member->object);
        counted = node_kind(object) == "identifier" &&
                  syntax::one_of(text_of(in_, object), {"self", "global", "window", "globalThis"});
      } else if (property && is_runner(*property)) {
        counted = is_module(in_, member->object, "vm");
      }
    }
    // Without an argument there is no string to run, so such a call adds nothing.
    if (counted && !call.arguments.empty()) eval_caveats(call.node);
  }

  // Makes two separate checks: constructors that compile their text, such as `new Function(code)`
  // or `new vm.Script(code)`, and workers whose options ask for the first argument to be run as
  // code.
  void eval_new(const TsCall& call) {
    TSNode callee = ts_unwrap_expression(call.callee);
    bool eval_like = false;
    std::optional<std::string> property;
    std::optional<TsMember> member = ts_member(callee);
    if (member) property = ts_member_static_name(callee, in_.source);
    if (node_kind(callee) == "identifier") {
      std::string_view name = text_of(in_, callee);
      if (name == "Function") {
        eval_like = !in_.declared->binding_counts.contains(name);
      } else if (!bound_more_than_once(in_, name)) {
        auto origin = import_origin(*in_.imports, name);
        eval_like = origin && origin->first == "vm" &&
                    (origin->second == "Script" || origin->second == "SourceTextModule");
      }
    } else if (member && property && (*property == "Script" || *property == "SourceTextModule")) {
      eval_like = is_module(in_, member->object, "vm");
    }
    if (eval_like && !call.arguments.empty()) eval_caveats(call.node);
    // A worker is recognised by name alone, either bare or as a member, without asking where it
    // was imported from.
    bool worker = (node_kind(callee) == "identifier" && text_of(in_, callee) == "Worker") ||
                  (property && *property == "Worker");
    if (worker && call.arguments.size() >= 2 && node_kind(call.arguments[1]) != "spread_element") {
      TSNode options = ts_unwrap_expression(call.arguments[1]);
      if (node_kind(options) == "object") {
        std::optional<TSNode> value = ts_object_property_value(options, "eval", in_.source);
        // Any value but a literal `false` counts, so `{ eval: flag }` adds the caveats as well.
        if (value && node_kind(ts_unwrap_expression(*value)) != "false") eval_caveats(call.node);
      }
    }
  }

  const StringCodeInputs& in_;
  StringCodeFindings& out_;
  LauncherAliases aliases_;
};

}  // namespace

// Maps an import to the way it starts a process. An empty `name` means no particular export is
// known: execa and cross-spawn still count as launchers then, while child_process and shelljs need
// a matching name.
LaunchKind launch_kind_of_import(std::string_view package, const std::optional<std::string>& name) {
  if (package == "child_process" && name) {
    if (*name == "exec" || *name == "execSync") return LaunchKind::Shell;
    if (syntax::one_of(*name, {"execFile", "execFileSync", "spawn", "spawnSync"}))
      return LaunchKind::ShellByOption;
  }
  if (package == "execa" &&
      (!name || syntax::one_of(*name, {"execa", "execaSync", "command", "commandSync",
                                       "execaCommand", "execaCommandSync", "sync"})))
    return LaunchKind::ShellByOption;
  if (package == "cross-spawn") return LaunchKind::ShellByOption;
  if (package == "shelljs" && name == std::optional<std::string>("exec")) return LaunchKind::Shell;
  return LaunchKind::NotLauncher;
}

// Resolves a callee or an alias initialiser to a launcher kind. While aliases are still being
// gathered it sees just those found so far, which is why `run` repeats its first phase.
LaunchKind classify_launcher(const StringCodeInputs& inputs, const LauncherAliases& aliases,
                             TSNode callee) {
  TSNode node = ts_unwrap_expression(callee);
  if (node_kind(node) == "identifier") {
    std::string name(text_of(inputs, node));
    if (bound_more_than_once(inputs, name)) return LaunchKind::NotLauncher;
    // Local aliases are looked up before imports, so `const run = exec` resolves even though `run`
    // itself is not imported.
    if (auto it = aliases.find(name); it != aliases.end()) return it->second;
    auto origin = import_origin(*inputs.imports, name);
    if (!origin) return LaunchKind::NotLauncher;
    return launch_kind_of_import(origin->first, origin->second);
  }
  std::optional<TsMember> member = ts_member(node);
  if (!member) return LaunchKind::NotLauncher;
  std::optional<std::string> property = ts_member_static_name(node, inputs.source);
  if (!property) return LaunchKind::NotLauncher;
  // Handles members of a module object, such as `cp.exec`. If the module matches but the property
  // is no launcher, the loop stops and the checks below still run.
  for (std::string_view package : {"child_process", "execa", "cross-spawn", "shelljs"}) {
    if (is_module(inputs, member->object, package)) {
      LaunchKind kind = launch_kind_of_import(package, property);
      if (kind != LaunchKind::NotLauncher) return kind;
      break;
    }
  }
  TSNode object = ts_unwrap_expression(member->object);
  if (node_kind(object) != "identifier") return LaunchKind::NotLauncher;
  // Here the object is itself an imported function, as in `spawn.sync(...)` from cross-spawn. For
  // execa any property is accepted, provided the import has no name or is named `execa`.
  auto origin = import_origin(*inputs.imports, text_of(inputs, object));
  if (!origin) return LaunchKind::NotLauncher;
  if (origin->first == "cross-spawn" && *property == "sync") return LaunchKind::ShellByOption;
  if (origin->first == "execa" && (!origin->second || *origin->second == "execa"))
    return LaunchKind::ShellByOption;
  return LaunchKind::NotLauncher;
}

// Returns the command text and whether some part of it is unknown. For `'echo ' + x` with `x`
// unresolved, the result is `echo ` followed by the unknown mark, and true.
std::pair<std::string, bool> command_text(const StringCodeInputs& inputs, TSNode expression,
                                          int depth) {
  const std::pair<std::string, bool> unknown{std::string(1, kUnknownPart), true};
  // Past the limit the operand becomes an unknown part, which in turn marks the whole text as
  // dynamic.
  if (depth > kCommandDepth) return unknown;
  if (std::optional<std::string> text = ts_string_literal_value(expression, inputs.source))
    return {std::move(*text), false};
  TSNode node = ts_unwrap_expression(expression);
  std::string_view kind = node_kind(node);
  if (kind == "template_string") {
    std::vector<std::string_view> quasis = raw_quasis(node, inputs.source);
    std::string text;
    for (std::size_t i = 0; i < quasis.size(); ++i) {
      if (i > 0) text += kUnknownPart;
      text += quasis[i];
    }
    // More than one piece means there is at least one substitution. Substitutions are not
    // resolved, even when they name a known string.
    return {std::move(text), quasis.size() > 1};
  }
  if (kind == "identifier") {
    std::string_view name = text_of(inputs, node);
    if (bound_more_than_once(inputs, name)) return unknown;
    // An entry may exist without a value, so both a missing and an empty entry give an unknown
    // part.
    auto it = inputs.aliases->string_values.find(name);
    if (it == inputs.aliases->string_values.end() || !it->second) return unknown;
    return {*it->second, false};
  }
  if (std::optional<TsBinary> binary = ts_binary(node, inputs.source);
      binary && binary->op == "+") {
    // Both operands are read even if one is unknown, so names in the known part are still found.
    auto [left, left_dynamic] = command_text(inputs, binary->left, depth + 1);
    auto [right, right_dynamic] = command_text(inputs, binary->right, depth + 1);
    return {left + right, left_dynamic || right_dynamic};
  }
  return unknown;
}

bool is_shell_template_tag(const StringCodeInputs& inputs, TSNode tag) {
  // A call is a tag when its callee is one, or when it is execa's `$` called with a shell
  // option; the walk goes down the callees and objects without recursion, at most 256 steps.
  TSNode node = tag;
  // Its first argument is needed for execa's form, where the shell option sits in the call that
  // produces the tag: `$({ shell: true })` followed by the template.
  std::optional<TsCall> outer_call;  // the call whose callee `node` is, if any
  for (int step = 0; step < kCommandDepth; ++step) {
    node = ts_unwrap_expression(node);
    std::string_view kind = node_kind(node);
    if (kind == "identifier") {
      std::string_view name = text_of(inputs, node);
      // `$` counts when imported from zx or bun. If the program neither imports nor declares it,
      // an import of zx anywhere is taken as the source of a global `$`.
      if (name == "$" && !bound_more_than_once(inputs, name)) {
        if (auto origin = import_origin(*inputs.imports, name)) {
          if (origin->first == "zx" || origin->first == "bun") return true;
        } else if (!inputs.declared->binding_counts.contains(name)) {
          if (imports_any_package(*inputs.imports, {"zx"})) return true;
        }
      }
      // From here on just execa's `$` can qualify, and it must have been called with an object
      // literal whose `shell` is `true` or a string.
      if (!outer_call) return false;
      auto origin = import_origin(*inputs.imports, name);
      if (!origin || origin->first != "execa" || origin->second != std::optional<std::string>("$"))
        return false;
      const std::vector<TSNode>& arguments = outer_call->arguments;
      if (arguments.empty() || node_kind(arguments[0]) == "spread_element") return false;
      TSNode options = ts_unwrap_expression(arguments[0]);
      if (node_kind(options) != "object") return false;
      std::optional<TSNode> shell = ts_object_property_value(options, "shell", inputs.source);
      if (!shell) return false;
      std::string_view shell_kind = node_kind(ts_unwrap_expression(*shell));
      return shell_kind == "true" || shell_kind == "string";
    }
    if (std::optional<TsMember> member = ts_member(node)) {
      TSNode object = ts_unwrap_expression(member->object);
      if (node_kind(object) == "identifier" && text_of(inputs, object) == "Bun" &&
          ts_member_static_name(node, inputs.source) == std::optional<std::string>("$"))
        return true;
      // The object of a member access is not what the outer call invokes. With this reset, `$.x({
      // shell: true })` is not mistaken for `$({ shell: true })`.
      outer_call.reset();
      node = member->object;
      continue;
    }
    if (std::optional<TSNode> call_node = ts_as_call(node)) {
      outer_call = ts_call(*call_node);
      node = outer_call->callee;
      continue;
    }
    return false;
  }
  return false;
}

// Scans the text once with shell quoting rules and returns the variables it expands, without
// repeats and in order of first use. Indirect expansions are flagged instead of named.
ShellEnvNames shell_env_names(std::string_view text) {
  ShellEnvNames result;
  // Covers the whole text regardless of order, so a name assigned after its first use is left out
  // too.
  std::set<std::string> set_here = names_set_by(text);
  auto report = [&](std::string_view name) {
    if (name == "_" || set_here.contains(std::string(name)) || shell_variables().contains(name))
      return;
    if (std::find(result.names.begin(), result.names.end(), name) != result.names.end()) return;
    result.names.emplace_back(name);
  };
  auto name_end = [&](std::size_t at) {
    while (at < text.size() && is_name_char(text[at]))
      ++at;
    return at;
  };
  bool single = false, dquote = false;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // Inside single quotes nothing expands and a backslash is plain text, so this check must come
    // before the others.
    if (single) {
      if (c == '\'') single = false;
      ++i;
      continue;
    }
    // Double quotes do not stop expansion; the state just decides whether a single quote is
    // special.
    if (c == '"') {
      dquote = !dquote;
      ++i;
      continue;
    }
    if (c == '\\') {
      // Skips the escaped character, so `\$HOME` is not a read. A trailing backslash moves `i`
      // past the end, which the loop condition handles.
      i += 2;
      continue;
    }
    // An apostrophe within double quotes is plain text, so in `"it's $HOME"` the name is still
    // found.
    if (c == '\'' && !dquote) {
      single = true;
      ++i;
      continue;
    }
    if (c != '$' || i + 1 >= text.size()) {
      ++i;
      continue;
    }
    char next = text[i + 1];
    // `$'...'` opens a quoted string rather than an expansion, but not within double quotes.
    if (next == '\'' && !dquote) {
      single = true;
      i += 2;
      continue;
    }
    if (next == '{') {
      std::size_t j = i + 2;
      bool indirect = false;
      // In `${!X}` the value of X names the variable to read, so the real name is unknown and just
      // the flag is set. In `${#X}` the `#` asks for the length and is stepped over, whereas
      // `${#}` holds no name.
      if (j < text.size() && text[j] == '!') {
        indirect = true;
        ++j;
      } else if (j + 1 < text.size() && text[j] == '#' && text[j + 1] != '}') {
        ++j;
      }
      if (j < text.size() && is_name_start(text[j])) {
        std::size_t end = name_end(j);
        if (indirect) {
          result.indirect = true;
        } else {
          report(text.substr(j, end - j));
        }
        // Continues right after the name, not after the closing brace, so defaults are scanned
        // too: `${A:-$B}` reports A and then B.
        i = end;
        continue;
      }
      i = j;
      continue;
    }
    if (is_name_start(next)) {
      std::size_t end = name_end(i + 1);
      report(text.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    // Reached for `$1`, `$?`, `$(` and the like. Stepping over just the `$` lets the contents of a
    // command substitution be scanned.
    ++i;
  }
  return result;
}

// Adds one environment fact per name, all at the line of `offset`. The caveats for indirect and
// dynamic text come in addition to the names found, not in their place.
void record_shell_env_reads(const StringCodeInputs& inputs, StringCodeFindings& findings,
                            std::string_view text, bool dynamic, std::uint32_t offset) {
  std::uint32_t line = line_of_offset(*inputs.line_starts, offset);
  ShellEnvNames names = shell_env_names(text);
  for (std::string& name : names.names)
    findings.found.push_back(
        {std::move(name), std::nullopt, "expanded by a shell command", line, kFactEnv});
  if (names.indirect) findings.caveats.push_back({std::string(kIndirectCaveat), line, Family::Env});
  if (dynamic) findings.caveats.push_back({std::string(kRuntimeCommandCaveat), line, Family::Env});
}

void scan_string_code(const StringCodeInputs& inputs, TSNode program,
                      StringCodeFindings& findings) {
  scan_string_code(inputs, ts_walked_nodes(program), findings);
}

// Lets a caller that already holds the node list avoid another walk of the tree; the overload
// above builds the list and comes here.
void scan_string_code(const StringCodeInputs& inputs, const TsNamedNodes& nodes,
                      StringCodeFindings& findings) {
  StringCodeWalk walk(inputs, findings);
  walk.run(nodes);
}

}  // namespace zelvane::obligations::ts
