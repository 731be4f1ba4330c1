// Commander, yargs and `parseArgs` declarations: which command an expression denotes, whether a
// receiver is a parser object of this file, and the readers of the declaring calls.
#pragma once

#include <optional>
#include <string>

#include "languages/ts/obligations/cli/evidence_state.h"
#include "languages/ts/obligations/expression.h"
#include "languages/ts/obligations/syntax.h"

namespace zelvane::obligations::ts::cli {

/// How sure the readers are that a receiver is a parser object of this file.
enum class ReceiverClass : std::uint8_t { Yes, Maybe, No };

/// The command `expression` denotes; `Unknown` past the follow limit.
CommandRef command_ref_of(const CliEvidenceVisitor& state, TSNode expression, int depth = 0);
/// Whether the receiver of a declaration is a parser or command object: `Yes` when it starts from
/// a parser import or a name holding a parser or command, `Maybe` for `this`, a parameter, a
/// binding of the application's own modules or a value of unknown origin, else `No`.
ReceiverClass command_receiver_class(const CliEvidenceVisitor& state, TSNode receiver);
/// Whether an expression (its chain root, through wrappers) is a parser object this file builds
/// or imports; the escape, argument-vector and `.args` checks ask this.
ReceiverClass parser_object_class(const CliEvidenceVisitor& state, TSNode receiver);
/// The names bound to parser objects and commands by a declarator `x = init`.
void bind_parser_name(CliEvidenceVisitor& state, std::string_view name, TSNode init);

/// A method call on a parser object (or a `parseArgs` call).
void check_parser_object(CliEvidenceVisitor& state, const TsCall& call);
/// Whether the call is a yargs `command(...)` declaration, which the dispatch walks itself.
bool is_yargs_command_call(const CliEvidenceVisitor& state, const TsCall& call);
/// A yargs `command(...)`: records it and walks its callee and arguments through `walk`, with
/// the command on the command stack while a builder function is walked.
template <typename Walk>
void read_yargs_command(CliEvidenceVisitor& state, const TsCall& call, Walk&& walk);

/// The method name of a call on a member, through wrappers and an optional chain.
std::optional<std::string> ts_member_property_name_of(const CliEvidenceVisitor& state,
                                                      const TsCall& call);

// Used by `read_yargs_command`.
struct YargsCommandContext {
  bool has_context = false;
  std::optional<std::string> path;
  std::optional<TSNode> object_form;
};
YargsCommandContext record_yargs_command(CliEvidenceVisitor& state, const TsCall& call);
bool is_function_expression(const CliEvidenceVisitor& state, TSNode node);
/// The name of the first parameter of a function expression, when it is a plain name.
std::optional<std::string> first_parameter_name(const CliEvidenceVisitor& state, TSNode node);

template <typename Walk>
void read_yargs_command(CliEvidenceVisitor& state, const TsCall& call, Walk&& walk) {
  walk(call.callee);
  YargsCommandContext context = record_yargs_command(state, call);
  for (std::size_t i = 0; i < call.arguments.size(); ++i) {
    TSNode argument = call.arguments[i];
    std::optional<TSNode> candidate;
    if (context.has_context && ts_kind(argument, state.source) != TsKind::SpreadElement) {
      if (i == 0 && context.object_form) {
        for (const TsProperty& p : ts_object_properties(*context.object_form))
          if (p.form == TsProperty::Form::KeyValue && p.key &&
              ts_property_key_name(*p.key, state.source) == "builder") {
            candidate = p.value;
            break;
          }
      } else if (i == 2) {
        candidate = argument;
      }
    }
    if (candidate && is_function_expression(state, *candidate)) {
      std::optional<std::string> parameter = first_parameter_name(state, *candidate);
      if (parameter) state.builder_parsers.push_back(*parameter);
      state.command_stack.push_back(context.path);
      walk(argument);
      state.command_stack.pop_back();
      if (parameter) state.builder_parsers.pop_back();
    } else {
      walk(argument);
    }
  }
}

}  // namespace zelvane::obligations::ts::cli
