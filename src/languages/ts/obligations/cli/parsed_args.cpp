// The uses of a yargs parser's parsed arguments (`argv.port`, `const { port } = argv`) in a file
// whose parser may accept flags it does not declare: each flag read is checked against the
// flags the file declares, and a use that cannot be checked gives a caveat.
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "languages/ts/obligations/cli/flag_context.h"
#include "languages/ts/obligations/cli/parser_objects.h"
#include "languages/ts/obligations/cli/readers.h"

namespace zelvane::obligations::ts::cli {

namespace {

using syntax::node_kind;

// Checks the flags read from parsed arguments against the declared ones and records a caveat where
// a read is undeclared or cannot be followed. CommandModules::pass is repeated first to learn
// which names hold parsers or parsed arguments, which parsers are strict and which flags are
// aliases. The declared set is then built from the flag facts and those aliases, and
// ParsedArgsVisitor walks the program once against it. Uses known to come from strict parsers
// alone give no caveat, so the tables have to be filled before that walk starts.
constexpr std::string_view kPassedOn =
    "the parsed arguments object is passed on or taken apart while the parser accepts "
    "undeclared flags, so the flags read from it cannot be checked";

// The pattern of a function's first parameter: the target of a parameter with a default, the
// pattern inside a TypeScript parameter; none without parameters.
std::optional<TSNode> first_parameter_pattern(TSNode function) {
  // An arrow function written without parentheses, argv => ..., keeps its parameter in a field of
  // its own and has no parameter list.
  if (std::optional<TSNode> single = ts_field(function, TsField::Parameter)) return single;
  std::optional<TSNode> parameters = ts_field(function, TsField::Parameters);
  if (!parameters) return std::nullopt;
  for (TSNode parameter : syntax::node_children(*parameters)) {
    if (!ts_node_is_named(parameter) || node_kind(parameter) == "comment") continue;
    TSNode pattern = parameter;
    if (std::optional<TSNode> inner = ts_field(parameter, TsField::Pattern)) pattern = *inner;
    if (std::optional<TsDefaulted> defaulted = ts_defaulted(pattern)) pattern = defaulted->target;
    return pattern;
  }
  return std::nullopt;
}

// The plain name the first parameter of a function binds (a default allowed).
std::optional<std::string> first_parameter_identifier(const CliEvidenceVisitor& state,
                                                      TSNode function) {
  // A destructuring parameter has no name text and yields nothing here; note_handler checks such
  // patterns directly.
  std::optional<TSNode> pattern = first_parameter_pattern(function);
  if (!pattern || ts_name_text(*pattern, state.source).empty()) return std::nullopt;
  return std::string(state.text(*pattern));
}

bool is_function_value(const CliEvidenceVisitor& state, TSNode node) {
  // Looks beneath wrapping expressions, so a caller that needs the function node itself must
  // unwrap too, as visit_call does.
  TsKind kind = kind_of(ts_unwrap_expression(node), state.source);
  return kind == TsKind::ArrowFunctionExpression || kind == TsKind::FunctionExpression;
}

bool is_spread(const CliEvidenceVisitor& state, TSNode node) {
  return kind_of(node, state.source) == TsKind::SpreadElement;
}

// Whether the handlers a call on `member`'s object installs are given parsed arguments: not
// when the object is known to be something else (the app of a web server in the same file).
bool handles_parsed_arguments(const CliEvidenceVisitor& state, const TsMember& member) {
  // Compares against No instead of asking for a definite yes, so an undecided receiver still has
  // its handler's parameter followed.
  return command_receiver_class(state, member.object) != ReceiverClass::No;
}

// What the command-module passes learn of a yargs file: the variables holding parsers, the
// parsers in strict mode, the names holding parsed arguments and the alias groups.
struct CommandModules {
  CliEvidenceVisitor& state;
  RootMap parser_roots;
  std::set<ReceiverRoot> strict_roots;
  ParsedArgsMap parsed_args_names;
  std::vector<std::vector<std::string>> alias_groups;
  /// The names of `parsed_args_names` bound by a declaration or assignment; a handler's
  /// parameter is known inside its handler only.
  std::set<std::string> bound_names;

  // Progress measure for the repeated passes: an unchanged total means the last pass added
  // nothing. It leaves out alias_groups, which is rebuilt on each pass.
  std::size_t size() const {
    std::size_t lists = 0;
    for (const auto& [name, sources] : parsed_args_names)
      lists += sources.size();
    return parser_roots.size() + strict_roots.size() + lists;
  }

  // Merges instead of replacing, since one name can hold the arguments of several parsers in
  // different places. Without the duplicate check each pass would append the same roots again and
  // the size would not settle.
  void register_name(const std::string& name, const std::vector<RootList>& sources) {
    std::vector<RootList>& entry = parsed_args_names[name];
    for (const RootList& roots : sources)
      if (std::find(entry.begin(), entry.end(), roots) == entry.end()) entry.push_back(roots);
  }

  // Whether a builder turns strict mode on for the parser it is given: a `.strict()` whose
  // chain starts at the builder's parameter (`(y) => y.option(...).strict()`).
  bool builder_turns_strict(TSNode builder, const std::string& parameter) const {
    // Matches by the name at the root of the chain: in y.option('a').strict() the object of the
    // strict call leads back to y. The walk goes into nested nodes because the call may sit deep
    // inside a block body.
    bool found = false;
    syntax::walk_named(builder, [&](TSNode node) {
      if (std::optional<TsCall> call = ts_call(node); call && strict_call_setting(state, *call))
        if (std::optional<TsMember> member = ts_member(ts_unwrap_expression(call->callee)))
          if (expr_name(ts_unwrap_expression(chain_root(member->object)), state.source) ==
              parameter)
            found = true;
      return syntax::Walk::Into;
    });
    return found;
  }

  // Accepts both shapes: alias('port', 'p') gives the group port, p and alias({port: ['p', 'P']})
  // gives port, p, P. Names that are not literals give no group.
  void read_alias_groups(const TsCall& call) {
    if (call.arguments.empty() || is_spread(state, call.arguments[0])) return;
    TSNode first = ts_unwrap_expression(call.arguments[0]);
    if (kind_of(first, state.source) == TsKind::ObjectExpression) {
      for (const TsProperty& p : ts_object_properties(first)) {
        // A property that cannot be read skips just itself; the others still give their groups.
        if (p.form == TsProperty::Form::Spread || !p.key) continue;
        std::optional<std::string> key = ts_property_key_name(*p.key, state.source);
        if (!key || p.form != TsProperty::Form::KeyValue) continue;
        std::optional<std::vector<std::string>> names = string_or_string_list(p.value);
        if (!names) continue;
        std::vector<std::string> group{*key};
        group.insert(group.end(), names->begin(), names->end());
        alias_groups.push_back(std::move(group));
      }
      return;
    }
    std::optional<std::string> key = string_literal_value(state, first);
    if (!key || call.arguments.size() < 2 || is_spread(state, call.arguments[1])) return;
    std::optional<std::vector<std::string>> names = string_or_string_list(call.arguments[1]);
    if (!names) return;
    std::vector<std::string> group{*key};
    group.insert(group.end(), names->begin(), names->end());
    alias_groups.push_back(std::move(group));
  }

  // All or nothing: ['p', name] gives no value instead of just p, because one element that is not
  // a string literal makes the list unknown.
  std::optional<std::vector<std::string>> string_or_string_list(TSNode node) const {
    TSNode stripped = ts_unwrap_expression(node);
    if (std::optional<std::string> text = string_literal_value(state, stripped))
      return std::vector<std::string>{*text};
    if (kind_of(stripped, state.source) != TsKind::ArrayExpression) return std::nullopt;
    std::vector<std::string> texts;
    for (const std::optional<TSNode>& element : ts_array_elements(stripped)) {
      if (!element) return std::nullopt;
      std::optional<std::string> text = string_literal_value(state, *element);
      if (!text) return std::nullopt;
      texts.push_back(std::move(*text));
    }
    return texts;
  }

  void visit_call(const TsCall& call) {
    std::optional<std::string> method = ts_member_property_name_of(state, call);
    std::optional<TsMember> member = ts_member(ts_unwrap_expression(call.callee));
    if (member && strict_call_setting(state, call) &&
        is_rooted_in_parser_import(state, member->object)) {
      ReceiverRoot root = receiver_root(state, parser_roots, member->object);
      // An unknown root is not stored, as it could make unrelated parsers that also resolve to
      // unknown look strict.
      if (!root.is_unknown()) strict_roots.insert(std::move(root));
    }
    if (method == "alias") read_alias_groups(call);
    if (method == "command" && !call.arguments.empty()) {
      // The builder is the builder property of a command module object, or else the third
      // argument, as in command('serve', 'Start', y => y.strict()).
      std::optional<TSNode> builder;
      TSNode first = ts_unwrap_expression(call.arguments[0]);
      if (!is_spread(state, call.arguments[0]) &&
          kind_of(first, state.source) == TsKind::ObjectExpression) {
        for (const TsProperty& p : ts_object_properties(first))
          if (p.form != TsProperty::Form::Spread && p.key &&
              ts_property_key_name(*p.key, state.source) == "builder") {
            builder = p.value;
            break;
          }
      } else if (call.arguments.size() >= 3 && !is_spread(state, call.arguments[2])) {
        builder = call.arguments[2];
      }
      if (builder && is_function_value(state, *builder)) {
        TSNode function = ts_unwrap_expression(*builder);
        // The command's own parser is keyed by the end offset of the call. Chained calls such as
        // yargs.command(...).command(...) share a start offset, while their ends differ.
        if (std::optional<std::string> parameter = first_parameter_identifier(state, function);
            parameter && builder_turns_strict(function, *parameter))
          strict_roots.insert(ReceiverRoot::command_call(ts_node_end_byte(call.node)));
      }
    }
    // The parameter is registered so that a copy made inside the handler, const copy = argv, can
    // resolve to the same sources in visit_binding.
    if (std::optional<TSNode> handler = handler_of_call(state, call); handler && member)
      if (std::optional<std::string> parameter = first_parameter_identifier(state, *handler);
          parameter && handles_parsed_arguments(state, *member))
        register_name(*parameter, receiver_roots_of_call(state, parser_roots, call));
  }

  void visit_binding(TSNode target, TSNode value) {
    // Destructuring targets are left to ParsedArgsVisitor::check_use, which compares their keys
    // with the declared flags.
    if (ts_name_text(target, state.source).empty()) return;
    std::string name(state.text(target));
    if (std::optional<std::vector<RootList>> sources =
            parsed_args_source(state, parser_roots, parsed_args_names, value)) {
      register_name(name, *sources);
      bound_names.insert(name);
    }
  }

  // One pass over the program.
  void pass(TSNode program) {
    // Groups are appended without a duplicate check, so a repeated pass has to start them afresh.
    // The other tables carry over, which is how one pass builds on the one before.
    alias_groups.clear();
    syntax::walk_named(program, [&](TSNode node) {
      if (std::optional<TsCall> call = ts_call(node); call && !call->is_new) {
        visit_call(*call);
      } else if (node_kind(node) == "variable_declarator") {
        std::optional<TSNode> target = ts_field(node, TsField::Name);
        std::optional<TSNode> init = ts_field(node, TsField::Value);
        if (target && init) {
          // Later calls on this variable, as in const cli = yargs(args); cli.strict(), are traced
          // through the root stored here.
          if (!ts_name_text(*target, state.source).empty() &&
              is_rooted_in_parser_import(state, *init))
            parser_roots[std::string(state.text(*target))] =
                receiver_root(state, parser_roots, *init);
          visit_binding(*target, *init);
        }
      } else if (std::optional<TsAssignment> assignment = ts_assignment(node, state.source);
                 assignment && assignment->op == "=") {
        visit_binding(ts_unwrap_expression(assignment->target), assignment->value);
      }
      return syntax::Walk::Into;
    });
  }
};

// A handler parameter holding parsed arguments inside the handler's body.
struct ScopedName {
  std::string name;
  std::vector<RootList> sources;
  // End byte of the handler, exclusive: run drops the scope at the first node that starts at or
  // past it.
  std::uint32_t end = 0;
};

// Follows every use of a parsed-arguments object whose parser may accept undeclared flags.
struct ParsedArgsVisitor {
  CliEvidenceVisitor& state;
  const CommandModules& modules;
  // flag_read looks names up in normalised form, so a flag added as dry-run would not be found; it
  // goes in as dryRun.
  std::set<std::string> declared;
  // Handlers around the node being walked, outermost first.
  std::vector<ScopedName> scopes;
  // Handlers seen in a call but not yet entered, keyed by the start byte of the function; run
  // moves each into scopes on reaching it.
  std::map<std::uint32_t, ScopedName> pending;

  bool strict(const RootList& roots) const {
    return roots_contain_tracked(modules.strict_roots, roots);
  }
  bool strict(const std::vector<RootList>& sources) const {
    // all_of is true for an empty list, so the emptiness test is needed: arguments with no known
    // source must count as not strict. One lenient source among several also makes the whole name
    // not strict.
    return !sources.empty() && std::all_of(sources.begin(), sources.end(),
                                           [&](const RootList& roots) { return strict(roots); });
  }
  bool strict_root(TSNode receiver) const {
    ReceiverRoot root = receiver_root(state, modules.parser_roots, receiver);
    return !root.is_unknown() && modules.strict_roots.contains(root);
  }

  const std::vector<RootList>* sources_of(std::string_view name) const {
    // The innermost handler comes first, so a nested handler's argv hides an outer one.
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope)
      if (scope->name == name) return &scope->sources;
    // A handler's parameter is in parsed_args_names as well, and this test keeps it from matching
    // outside its handler.
    if (!modules.bound_names.contains(std::string(name))) return nullptr;
    auto found = modules.parsed_args_names.find(std::string(name));
    return found == modules.parsed_args_names.end() ? nullptr : &found->second;
  }

  void passed_on(std::uint32_t position) { push_caveat(state, Family::Flag, position, kPassedOn); }

  void flag_read(std::string_view text, std::uint32_t position) {
    // argv['dry-run'] and argv.dryRun both normalise to dryRun, so either matches a flag declared
    // as --dry-run. The caveat quotes the text as written.
    if (declared.contains(normalize_flag_name(text))) return;
    push_caveat(state, Family::Flag, position,
                "argv." + std::string(text) + " is read but not declared");
  }

  void check_pattern(TSNode pattern) {
    for (const TsProperty& p : ts_object_properties(pattern)) {
      // In {port: p, [key]: v, ...rest} the key port counts as the flag, not the local name p. A
      // computed key and a rest element can take flags whose names are not known here.
      std::optional<std::string> key =
          p.key && !p.computed ? ts_property_key_name(*p.key, state.source) : std::nullopt;
      if (p.form == TsProperty::Form::Spread || !key)
        passed_on(ts_start(p.node));
      else
        flag_read(*key, ts_start(p.node));
    }
  }

  // How the parsed-arguments expression starting at `start` is used, judged by its ancestors.
  void check_use(std::uint32_t start, syntax::Ancestors ancestors) {
    // Start offset of the expression as wrapped so far. Comparing it with a child's start tells
    // which operand the arguments object is: in x && argv the left operand starts elsewhere, so
    // argv must be the right one.
    std::uint32_t a = start;
    for (std::size_t up = 0; up < ancestors.size() && up < kFollowLimit; ++up) {
      TSNode parent = ancestors[ancestors.size() - 1 - up];
      TsKind kind = kind_of(parent, state.source);
      std::string_view grammar = node_kind(parent);
      if (ts_is_wrapper(parent) || kind == TsKind::AwaitExpression) {
        // If (argv).port starts at byte 10, argv is at 11 and the parenthesis at 10. Moving a to
        // 10 keeps the comparison with the member's object correct one level up.
        a = ts_start(parent);
        continue;
      }
      if (std::optional<TsMember> member = ts_member(parent)) {
        // In table[argv] the arguments object is the index and not the object read from, so no
        // flag name can be taken from it.
        if (ts_start(member->object) != a) {
          passed_on(ts_start(parent));
        } else if (member->kind == TsKind::StaticMemberExpression) {
          flag_read(ts_name_text(member->property, state.source), ts_start(parent));
        } else if (std::optional<std::string> name = ts_member_static_name(parent, state.source)) {
          flag_read(*name, ts_start(parent));
        } else {
          // argv[key] without a static name could read any flag.
          passed_on(ts_start(parent));
        }
        return;
      }
      if (std::optional<TsBinary> binary = ts_binary(parent, state.source)) {
        // 'port' in argv asks about a flag by name and counts as a read of port; name in argv
        // cannot be tied to one flag.
        if (binary->op == "in" && ts_start(binary->right) == a) {
          if (std::optional<std::string> name = string_literal_value(state, binary->left))
            flag_read(*name, ts_start(parent));
          else
            passed_on(ts_start(parent));
        } else if ((binary->op == "||" || binary->op == "??") ||
                   (binary->op == "&&" && ts_start(binary->left) != a)) {
          passed_on(ts_start(parent));
        }
        return;
      }
      if (kind == TsKind::UnaryExpression || kind == TsKind::ExpressionStatement ||
          grammar == "if_statement" || grammar == "while_statement" || grammar == "do_statement")
        return;
      if (std::optional<TsCall> call = ts_call(parent)) {
        // In print(argv) the callee starts at print and not at the tracked offset, so the object
        // is an argument and leaves view.
        if (ts_start(call->callee) != a) passed_on(ts_start(parent));
        return;
      }
      if (std::optional<TsConditional> conditional = ts_conditional(parent)) {
        // In argv ? x : y the object is just tested; in ready ? argv : y it becomes the result.
        if (ts_start(conditional->test) != a) passed_on(ts_start(parent));
        return;
      }
      if (std::optional<TsAssignment> assignment = ts_assignment(parent, state.source)) {
        // x = argv needs no caveat, because visit_binding records x and its uses are followed in
        // turn. A target such as this.args is not recorded, so the object is lost from view there.
        if (ts_start(assignment->value) == a &&
            kind_of(ts_unwrap_expression(assignment->target), state.source) !=
                TsKind::IdentifierReference)
          passed_on(ts_start(parent));
        return;
      }
      if (kind == TsKind::SequenceExpression) {
        // A comma expression yields its last operand: argv is dropped in (argv, x) and moves on in
        // (x, argv).
        std::uint32_t count = ts_node_named_child_count(parent);
        if (count > 0 && ts_start(ts_node_named_child(parent, count - 1)) == a)
          passed_on(ts_start(parent));
        return;
      }
      if (grammar == "variable_declarator") {
        std::optional<TSNode> value = ts_field(parent, TsField::Value);
        std::optional<TSNode> target = ts_field(parent, TsField::Name);
        if (!value || !target || ts_start(*value) != a) return;
        // const {port} = argv is checked key by key. const copy = argv stays silent because
        // visit_binding registers copy, while an array pattern has no flag names to compare.
        TsKind target_kind = kind_of(*target, state.source);
        if (target_kind == TsKind::ObjectPattern)
          check_pattern(*target);
        else if (ts_name_text(*target, state.source).empty())
          passed_on(ts_start(*target));
        return;
      }
      // Parents not handled above, such as a return statement, count as passing the object on, so
      // an unfamiliar construct gives a caveat instead of silence.
      passed_on(ts_start(parent));
      return;
    }
  }

  // A handler installed on a parser: its parameter holds the parsed arguments in its body.
  void note_handler(const TsCall& call) {
    std::optional<TSNode> handler = handler_of_call(state, call);
    if (!handler) return;
    // A middleware of a web server in the same file hands its handlers no parsed arguments.
    std::optional<TsMember> member = ts_member(ts_unwrap_expression(call.callee));
    if (!member || !handles_parsed_arguments(state, *member)) return;
    std::vector<RootList> sources = receiver_roots_of_call(state, modules.parser_roots, call);
    // Worked out before sources is moved into pending. A named parameter is stored even when
    // strict, because run judges strictness at each reference; patterns are judged here, as they
    // have no such reference.
    bool is_strict = strict(sources);
    std::optional<TSNode> pattern = first_parameter_pattern(*handler);
    if (!pattern) return;
    if (!ts_name_text(*pattern, state.source).empty()) {
      // run calls this on the call node before the walk descends into the arguments, so the entry
      // is waiting when an inline handler is reached.
      pending[ts_start(*handler)] = {std::string(state.text(*pattern)), std::move(sources),
                                     ts_node_end_byte(*handler)};
    } else if (kind_of(*pattern, state.source) == TsKind::ObjectPattern) {
      if (!is_strict) check_pattern(*pattern);
    } else if (kind_of(*pattern, state.source) == TsKind::ArrayPattern) {
      if (!is_strict) passed_on(ts_start(*pattern));
    }
  }

  void run(TSNode program) {
    syntax::walk_named(program, [&](TSNode node, syntax::Ancestors ancestors) {
      std::uint32_t at = ts_start(node);
      // Has to come before names are looked up, or a handler's parameter would still match in the
      // code after it. It loops because nested handlers can end at the same place.
      while (!scopes.empty() && at >= scopes.back().end)
        scopes.pop_back();
      // In argv => argv.port the function and its parameter start at the same offset, so the
      // offset alone is not enough and the node must also be a function.
      if (auto found = pending.find(at); found != pending.end() && is_function_value(state, node)) {
        scopes.push_back(std::move(found->second));
        pending.erase(found);
      }
      std::string_view name = ts_reference_name(node, state.source, ancestors);
      if (!name.empty()) {
        if (const std::vector<RootList>* sources = sources_of(name)) {
          bool checked = sources->empty() ||
                         std::any_of(sources->begin(), sources->end(),
                                     [&](const RootList& roots) { return !strict(roots); });
          if (checked) check_use(at, ancestors);
        }
        return syntax::Walk::Into;
      }
      // yargs(args).argv gives the parsed arguments without a name. The walk still goes into the
      // chain below it, where command handlers have to be noted.
      if (std::optional<TsMember> member = ts_member(node);
          member && member->kind == TsKind::StaticMemberExpression &&
          ts_name_text(member->property, state.source) == "argv" &&
          is_rooted_in_parser_import(state, member->object) && !strict_root(member->object)) {
        check_use(at, ancestors);
        return syntax::Walk::Into;
      }
      if (std::optional<TsCall> call = ts_call(node); call && !call->is_new) {
        // The parse call stands for the arguments object itself: for yargs(args).parse().port,
        // check_use starts at the call and finds port in its parent.
        if (is_parse_call(state, *call) &&
            !strict_root(ts_member(ts_unwrap_expression(call->callee))->object))
          check_use(at, ancestors);
        note_handler(*call);
      }
      return syntax::Walk::Into;
    });
  }
};

}  // namespace

// Brings the spellings of a flag to one camel-case form: --dry-run and dryRun both give dryRun.
// The order of the trims matters: for <files...> the dots are at the end only once the closing
// bracket is gone, which leaves files.
std::string normalize_flag_name(std::string_view text) {
  while (!text.empty() && text.front() == '-')
    text.remove_prefix(1);
  while (!text.empty() && (text.front() == '[' || text.front() == '<'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ']' || text.back() == '>'))
    text.remove_suffix(1);
  while (!text.empty() && text.back() == '.')
    text.remove_suffix(1);
  std::string out;
  bool upper = false;
  for (std::size_t i = 0; i < text.size();) {
    // Takes at least one byte, so the loop ends even if no sequence length is found. Working by
    // whole sequences hands to_upper a complete character.
    std::size_t length = std::max<std::size_t>(1, utf8_sequence_length(text.substr(i)));
    std::string_view one = text.substr(i, length);
    i += length;
    // The dash is dropped and the next character raised: in dry-run it turns r into R. A run of
    // dashes acts as one, so a--b gives aB.
    if (one == "-" && !out.empty()) {
      upper = true;
      continue;
    }
    out += upper ? to_upper(one) : std::string(one);
    upper = false;
  }
  return out;
}

// state.facts must already hold the file's flag facts, since a flag absent from them can be
// reported as undeclared.
void run_parsed_args_pass(CliEvidenceVisitor& state, TSNode program) {
  CommandModules modules{state, {}, {}, {}, {}};
  // Names bound before the place they are copied from are found by a later pass.
  for (int round = 0; round < 4; ++round) {
    // Each round can follow a chain of copies further. A round that adds nothing ends the loop
    // early, and four rounds are the limit.
    std::size_t before = modules.size();
    modules.pass(program);
    if (modules.size() == before) break;
  }
  ParsedArgsVisitor visitor{state, modules, {}, {}, {}};
  // yargs supplies these itself, for example _ for the positional arguments and $0 for the script
  // name, so a file reads them without declaring them.
  for (std::string_view builtin : {"_", "$0", "--", "help", "version"})
    visitor.declared.insert(std::string(builtin));
  for (const Fact& fact : state.facts) {
    if (fact.kind != kFactFlag) continue;
    visitor.declared.insert(normalize_flag_name(fact.name));
    // The detail can carry more spellings: from a detail such as -p --port, both p and port are
    // added. Words without a leading dash are ignored.
    if (fact.detail)
      for (std::string_view word : split_on(*fact.detail, ' '))
        if (word.starts_with('-')) visitor.declared.insert(normalize_flag_name(word));
  }
  // One declared member declares its whole group: with port declared, the group port, p also
  // admits argv.p. The facts have to be in the set before this test.
  for (const std::vector<std::string>& group : modules.alias_groups)
    if (std::any_of(group.begin(), group.end(), [&](const std::string& member) {
          return visitor.declared.contains(normalize_flag_name(member));
        }))
      for (const std::string& member : group)
        visitor.declared.insert(normalize_flag_name(member));
  visitor.run(program);
}

}  // namespace zelvane::obligations::ts::cli
