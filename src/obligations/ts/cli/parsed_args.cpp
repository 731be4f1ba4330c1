// The uses of a yargs parser's parsed arguments (`argv.port`, `const { port } = argv`) in a file
// whose parser may accept flags it does not declare: each flag read is checked against the
// flags the file declares, and a use that cannot be checked gives a caveat.
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "obligations/ts/cli/parser_objects.h"
#include "obligations/ts/cli/readers.h"

namespace zelvane::obligations::ts::cli {

namespace {

using syntax::node_kind;

constexpr std::string_view kPassedOn =
    "the parsed arguments object is passed on or taken apart while the parser accepts "
    "undeclared flags, so the flags read from it cannot be checked";

// A name that holds parsed arguments within [start, end) of the file.
struct ParsedName {
  std::string name;
  std::uint32_t start = 0;
  // Exclusive. A variable covers the whole file, a handler's parameter only the bytes of its
  // function.
  std::uint32_t end = 0;
  // Set when the parser refuses undeclared flags; reads through such a name are not checked.
  bool strict = false;
};

// The working state of one pass. `collect` fills the roots and names and may run several times,
// since its containers only grow or have entries updated in place; `check` then reads them and
// pushes the caveats.
struct ParsedArgs {
  CliEvidenceVisitor& state;
  std::map<std::string, std::string> parser_roots;  // variable -> root identity
  // Holds identities as root_of gives them, so strictness set through one variable also applies to
  // the others bound from the same parser.
  std::set<std::string> strict_roots;
  std::vector<ParsedName> names;
  // Flag names in the form normalize_flag_name returns; a lookup with raw text would miss them.
  std::set<std::string> declared;

  // The identity of the parser an expression works on: the variable it was bound from, or the
  // place of the call that created it.
  std::string root_of(TSNode expression) const {
    // A known variable gives its stored identity, an unknown one `y` gives `=y`, and an unnamed
    // root at byte 40 gives `@40`. The prefixes keep names and positions from colliding.
    TSNode root = chain_root(expression);
    std::string_view name = expr_name(root, state.source);
    if (name.empty()) return "@" + std::to_string(ts_start(root));
    auto found = parser_roots.find(std::string(name));
    return found == parser_roots.end() ? "=" + std::string(name) : found->second;
  }

  // Only a definite Yes counts; a receiver that is in doubt is not treated as a parser.
  bool rooted_in_parser(TSNode expression) const {
    return command_receiver_class(state, expression) == ReceiverClass::Yes;
  }

  bool strict(TSNode receiver) const { return strict_roots.contains(root_of(receiver)); }

  // Of the ranges that contain the position, the one that starts last wins, so a handler's
  // parameter hides a file-wide name. With `argv` over the whole file and again over bytes 200 to
  // 300, position 250 finds the parameter and 350 the variable. The pointer goes into `names` and
  // does not outlast an add_name that appends.
  const ParsedName* lookup(std::string_view name, std::uint32_t position) const {
    const ParsedName* best = nullptr;
    for (const ParsedName& entry : names)
      if (entry.name == name && entry.start <= position && position < entry.end &&
          (!best || entry.start >= best->start))
        best = &entry;
    return best;
  }

  // Whether `init` yields parsed arguments, and whether its parser is strict.
  std::optional<bool> parsed_source(TSNode init) const {
    TSNode node = ts_unwrap_expression(init);
    // Strips one `await`, so `await yargs.parseAsync()` is judged by the call inside it.
    if (std::optional<TSNode> awaited = ts_argument(node);
        awaited && kind_of(node, state.source) == TsKind::AwaitExpression)
      node = ts_unwrap_expression(*awaited);
    // A member expression counts only as `<parser>.argv`. Anything else, such as `argv.port`, is a
    // value read from the arguments and not the arguments themselves.
    if (std::optional<TsMember> member = ts_member(node)) {
      if (ts_member_static_name(node, state.source) == "argv" && rooted_in_parser(member->object))
        return strict(member->object);
      return std::nullopt;
    }
    if (std::optional<TsCall> call = ts_call(node); call && !call->is_new) {
      std::optional<std::string> method = ts_member_property_name_of(state, *call);
      std::optional<TsMember> member = ts_member(ts_unwrap_expression(call->callee));
      if (member && (method == "parse" || method == "parseSync" || method == "parseAsync") &&
          rooted_in_parser(member->object))
        return strict(member->object);
      return std::nullopt;
    }
    std::string_view name = expr_name(node, state.source);
    // A copy of a known name takes over its strictness, which is how `const b = argv` is followed.
    if (!name.empty())
      if (const ParsedName* entry = lookup(name, ts_start(node))) return entry->strict;
    return std::nullopt;
  }

  // The same name and range is updated, not added again. This lets a later round correct the
  // strictness once a `.strict()` further down has been seen, and keeps the size steady so that
  // the rounds can end.
  void add_name(std::string name, std::uint32_t start, std::uint32_t end, bool is_strict) {
    for (ParsedName& entry : names)
      if (entry.name == name && entry.start == start && entry.end == end) {
        entry.strict = is_strict;
        return;
      }
    names.push_back({std::move(name), start, end, is_strict});
  }

  std::optional<TSNode> object_property(TSNode object, std::string_view name) const {
    for (const TsProperty& p : ts_object_properties(ts_unwrap_expression(object))) {
      // Spread properties have no key to compare, so a handler that comes in through `...base` is
      // not found.
      if (p.form == TsProperty::Form::Spread || !p.key) continue;
      if (ts_property_key_name(*p.key, state.source) == name) return p.value;
    }
    return std::nullopt;
  }

  // Only a literal `false` as the first argument leaves strict mode off; `.strict()`,
  // `.strict(true)` and `.strict(flag)` all count as turning it on.
  static bool turns_strict_on(const CliEvidenceVisitor& state, const TsCall& call) {
    std::optional<std::string> method = ts_member_property_name_of(state, call);
    if (method != "strict" && method != "strictOptions") return false;
    return call.arguments.empty() ||
           kind_of(ts_unwrap_expression(call.arguments[0]), state.source) !=
               TsKind::BooleanLiteral ||
           state.text(ts_unwrap_expression(call.arguments[0])) != "false";
  }

  // Whether a builder function turns strict mode on for its own parser: a `.strict()` call
  // whose chain starts at the builder's first parameter (`(y) => y.option(...).strict()`).
  bool builder_turns_strict(TSNode builder) const {
    TSNode function = ts_unwrap_expression(builder);
    if (!is_function_expression(state, function)) return false;
    std::optional<std::string> parameter = first_parameter_name(state, function);
    if (!parameter) return false;
    bool found = false;
    syntax::walk_named(function, [&](TSNode node) {
      if (std::optional<TsCall> call = ts_call(node);
          call && !call->is_new && turns_strict_on(state, *call)) {
        std::optional<TsMember> member = ts_member(ts_unwrap_expression(call->callee));
        // The chain must start at the builder's own parameter, so a `.strict()` called on some
        // other parser inside the builder does not count.
        if (member &&
            expr_name(ts_unwrap_expression(chain_root(member->object)), state.source) == *parameter)
          found = true;
      }
      return syntax::Walk::Into;
    });
    return found;
  }

  // One walk of the program: parser variables, strict parsers, parsed-arguments names.
  void collect(TSNode program) {
    // One past the end, because lookup treats `end` as exclusive and a file-wide name has to cover
    // the whole program.
    std::uint32_t file_end = ts_node_end_byte(program) + 1;
    syntax::walk_named(program, [&](TSNode node) {
      if (std::optional<TsCall> call = ts_call(node); call && !call->is_new) {
        std::optional<std::string> method = ts_member_property_name_of(state, *call);
        std::optional<TsMember> member = ts_member(ts_unwrap_expression(call->callee));
        if (member && (method == "strict" || method == "strictOptions") &&
            rooted_in_parser(member->object)) {
          bool off = !call->arguments.empty() &&
                     kind_of(ts_unwrap_expression(call->arguments[0]), state.source) ==
                         TsKind::BooleanLiteral &&
                     state.text(ts_unwrap_expression(call->arguments[0])) == "false";
          // Marks the root, not the variable. A `strict(false)` call only adds nothing; it does
          // not take an earlier mark away.
          if (!off) strict_roots.insert(root_of(member->object));
        }
        // Handlers of commands, checks and middleware receive the parsed arguments; a command
        // whose builder turns strict mode on refuses undeclared flags in its handler.
        std::optional<TSNode> handler;
        bool strict_builder = false;
        if (method == "check" || method == "middleware") {
          if (!call->arguments.empty()) handler = call->arguments[0];
        } else if (method == "command" && state.yargs_imported && !state.commander_imported) {
          std::optional<TSNode> builder;
          if (!call->arguments.empty() && kind_of(ts_unwrap_expression(call->arguments[0]),
                                                  state.source) == TsKind::ObjectExpression) {
            // The object form, `command({ builder, handler })`, names its parts.
            handler = object_property(call->arguments[0], "handler");
            builder = object_property(call->arguments[0], "builder");
          } else {
            // The positional form is `command(name, description, builder, handler)`, so with three
            // arguments there is a builder but no handler. A spread in third place hides what the
            // builder is.
            if (call->arguments.size() >= 4) handler = call->arguments[3];
            if (call->arguments.size() >= 3 &&
                kind_of(call->arguments[2], state.source) != TsKind::SpreadElement)
              builder = call->arguments[2];
          }
          strict_builder = builder && builder_turns_strict(*builder);
        }
        // Only a function written in place is followed, and only when the call's receiver is a
        // parser, since other objects may also have a method called `command` or `check`.
        if (member && handler && is_function_expression(state, *handler) &&
            rooted_in_parser(member->object)) {
          TSNode function = ts_unwrap_expression(*handler);
          if (std::optional<std::string> parameter = first_parameter_name(state, function))
            add_name(*parameter, ts_start(function), ts_node_end_byte(function), strict_builder);
        }
      }
      if (kind_of(node, state.source) == TsKind::VariableDeclaration)
        for (const TsDeclarator& declarator : ts_declarators(node)) {
          // Destructuring targets bind no name for the whole object; check_use handles them
          // through check_pattern.
          if (!declarator.init || ts_name_text(declarator.target, state.source).empty()) continue;
          std::string name(state.text(declarator.target));
          // The root is resolved through the variables known so far, so a parser copied from one
          // bound further down gets its final identity in a later round.
          if (rooted_in_parser(*declarator.init) && !state.ambiguous(name))
            parser_roots[name] = root_of(*declarator.init);
          // Tests whether there is an answer, not the answer itself: a contained `false` means
          // parsed arguments from a parser that is not strict, and those are the ones to check.
          if (std::optional<bool> is_strict = parsed_source(*declarator.init))
            add_name(name, 0, file_end, *is_strict);
        }
      return syntax::Walk::Into;
    });
  }

  // Both sides are normalised, so `argv["dry-run"]` and `argv.dryRun` match a declared
  // `--dry-run`. The caveat quotes the name as it was read.
  void flag_read(std::string_view text, std::uint32_t position) {
    if (declared.contains(normalize_flag_name(text))) return;
    push_caveat(state, Family::Flag, position,
                "argv." + std::string(text) + " is read but not declared");
  }

  void check_pattern(TSNode pattern) {
    for (const TsProperty& p : ts_object_properties(pattern)) {
      std::optional<std::string> key =
          p.key && !p.computed ? ts_property_key_name(*p.key, state.source) : std::nullopt;
      // In `const { port, ...rest } = argv`, `port` is checked as a flag, while `rest` could hold
      // any flag and gets the caveat. A computed key is treated like the rest.
      if (p.form == TsProperty::Form::Spread || !key)
        push_caveat(state, Family::Flag, ts_start(p.node), kPassedOn);
      else
        flag_read(*key, ts_start(p.node));
    }
  }

  // How the parsed-arguments expression starting at `start` is used, judged by its ancestors.
  void check_use(std::uint32_t start, syntax::Ancestors ancestors) {
    // The start byte of the expression followed so far, compared with the parts of each parent to
    // tell which part it is. For `(argv).port` it moves to the parenthesis, which is also where
    // the member's object starts, so `port` is read as a flag.
    std::uint32_t a = start;
    for (std::size_t up = 0; up < ancestors.size() && up < kFollowLimit; ++up) {
      TSNode parent = ancestors[ancestors.size() - 1 - up];
      TsKind kind = kind_of(parent, state.source);
      std::string_view grammar = node_kind(parent);
      if (ts_is_wrapper(parent) || kind == TsKind::AwaitExpression) {
        a = ts_start(parent);
        continue;
      }
      if (std::optional<TsMember> member = ts_member(parent)) {
        // The arguments are the index and not the object, as in `table[argv]`.
        if (ts_start(member->object) != a) {
          push_caveat(state, Family::Flag, ts_start(parent), kPassedOn);
        } else if (std::optional<std::string> name = ts_member_static_name(parent, state.source)) {
          flag_read(member->kind == TsKind::StaticMemberExpression
                        ? std::string(ts_name_text(member->property, state.source))
                        : *name,
                    ts_start(parent));
        } else {
          push_caveat(state, Family::Flag, ts_start(parent), kPassedOn);
        }
        return;
      }
      if (std::optional<TsBinary> binary = ts_binary(parent, state.source)) {
        if (binary->op == "in" && ts_start(binary->right) == a) {
          if (std::optional<std::string> name = string_literal_value(state, binary->left))
            flag_read(*name, ts_start(parent));
          else
            push_caveat(state, Family::Flag, ts_start(parent), kPassedOn);
        } else if ((binary->op == "||" || binary->op == "??") ||
                   (binary->op == "&&" && ts_start(binary->left) != a)) {
          push_caveat(state, Family::Flag, ts_start(parent), kPassedOn);
        }
        return;
      }
      // These uses test or drop the value, so the object goes no further.
      if (kind == TsKind::UnaryExpression || kind == TsKind::ExpressionStatement ||
          grammar == "if_statement" || grammar == "while_statement" || grammar == "do_statement")
        return;
      if (std::optional<TsCall> call = ts_call(parent)) {
        if (ts_start(call->callee) != a)
          push_caveat(state, Family::Flag, ts_start(parent), kPassedOn);
        return;
      }
      if (std::optional<TsConditional> conditional = ts_conditional(parent)) {
        // As the test of `argv ? a : b` the object is only looked at; as one of the branches it
        // becomes the result.
        if (ts_start(conditional->test) != a)
          push_caveat(state, Family::Flag, ts_start(parent), kPassedOn);
        return;
      }
      if (std::optional<TsAssignment> assignment = ts_assignment(parent, state.source)) {
        // Storing into something like `cfg.args` gives the caveat; a plain variable as target
        // gives none, nor do arguments that stand on the left.
        if (ts_start(assignment->value) == a &&
            kind_of(ts_unwrap_expression(assignment->target), state.source) !=
                TsKind::IdentifierReference)
          push_caveat(state, Family::Flag, ts_start(parent), kPassedOn);
        return;
      }
      if (kind == TsKind::SequenceExpression) {
        std::uint32_t count = ts_node_named_child_count(parent);
        // A sequence yields its last expression, so `(argv, x)` drops the object and `(x, argv)`
        // hands it on.
        if (count > 0 && ts_start(ts_node_named_child(parent, count - 1)) == a)
          push_caveat(state, Family::Flag, ts_start(parent), kPassedOn);
        return;
      }
      if (grammar == "variable_declarator") {
        std::optional<TSNode> value = syntax::child_by_field(parent, "value");
        std::optional<TSNode> target = syntax::child_by_field(parent, "name");
        if (!value || !target || ts_start(*value) != a) return;
        // A plain name needs no caveat, because `collect` has already given the copy its own entry
        // and its uses are checked there. Object patterns are checked property by property; other
        // patterns, such as arrays, cannot be matched to flags.
        TsKind target_kind = kind_of(*target, state.source);
        if (target_kind == TsKind::ObjectPattern)
          check_pattern(*target);
        else if (target_kind != TsKind::IdentifierReference)
          push_caveat(state, Family::Flag, ts_start(*target), kPassedOn);
        return;
      }
      // Whatever is not recognised above counts as passing the object on, so a new syntax form
      // gives a caveat until it gets a branch of its own.
      push_caveat(state, Family::Flag, ts_start(parent), kPassedOn);
      return;
    }
  }

  void check(TSNode program) {
    syntax::walk_named(program, [&](TSNode node, syntax::Ancestors ancestors) {
      std::string_view name = ts_reference_name(node, state.source, ancestors);
      if (!name.empty()) {
        // References are judged by the innermost entry at their position, so a strict handler
        // parameter silences its uses even when a file-wide name of the same spelling is not
        // strict.
        if (const ParsedName* entry = lookup(name, ts_start(node)); entry && !entry->strict)
          check_use(ts_start(node), ancestors);
        return syntax::Walk::Into;
      }
      // Direct use without a variable. In `yargs.argv.port` the inner `yargs.argv` starts where
      // the outer member's object starts, so check_use reads `port` from it.
      if (std::optional<TsMember> member = ts_member(node);
          member && member->kind == TsKind::StaticMemberExpression &&
          ts_name_text(member->property, state.source) == "argv" &&
          rooted_in_parser(member->object) && !strict(member->object)) {
        check_use(ts_start(node), ancestors);
        return syntax::Walk::Into;
      }
      if (std::optional<TsCall> call = ts_call(node); call && !call->is_new) {
        std::optional<std::string> method = ts_member_property_name_of(state, *call);
        std::optional<TsMember> member = ts_member(ts_unwrap_expression(call->callee));
        // The result of a parse call used in place, as in `yargs.parse().port` or `const { port }
        // = yargs.parse()`.
        if (member && (method == "parse" || method == "parseSync" || method == "parseAsync") &&
            rooted_in_parser(member->object) && !strict(member->object))
          check_use(ts_start(node), ancestors);
      }
      return syntax::Walk::Into;
    });
  }
};

}  // namespace

std::string normalize_flag_name(std::string_view text) {
  while (!text.empty() && (text.front() == '-' || text.front() == '[' || text.front() == '<'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ']' || text.back() == '>' || text.back() == '.'))
    text.remove_suffix(1);
  std::string out;
  bool upper = false;
  for (char c : text) {
    if (c == '-') {
      upper = true;
      continue;
    }
    // Only `a` to `z` change after a dash; a digit stays as it is, so `ipv-4` gives `ipv4`.
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return out;
}

void run_parsed_args_pass(CliEvidenceVisitor& state, TSNode program) {
  ParsedArgs pass{state, {}, {}, {}, {}};
  // `_` and `$0` are filled in by yargs itself, and help and version are its built-in flags, so
  // the file need not declare them.
  for (std::string_view builtin : {"_", "$0", "--", "help", "version"})
    pass.declared.insert(std::string(builtin));
  for (const Fact& fact : state.facts) {
    if (fact.kind != kFactFlag) continue;
    pass.declared.insert(normalize_flag_name(fact.name));
    // Words of the detail that start with a dash are taken as further spellings of the flag, so a
    // read of `argv.p` passes when the detail holds `-p`.
    if (fact.detail)
      for (const std::string& word : split_words(*fact.detail))
        if (word.starts_with('-')) pass.declared.insert(normalize_flag_name(word));
  }
  // Names bound before the place they are copied from are found by a later walk.
  for (int round = 0; round < 4; ++round) {
    // Sizes are enough to see progress: a change of strictness follows from a new strict root,
    // whose insertion already makes another round run.
    std::size_t before = pass.names.size() + pass.parser_roots.size() + pass.strict_roots.size();
    pass.collect(program);
    if (pass.names.size() + pass.parser_roots.size() + pass.strict_roots.size() == before) break;
  }
  // Runs once the names have settled, because a strict mark found late would otherwise come after
  // caveats had already been pushed.
  pass.check(program);
}

}  // namespace zelvane::obligations::ts::cli
