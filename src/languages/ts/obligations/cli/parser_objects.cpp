/*
 * Turns commander, yargs and util.parseArgs calls in TypeScript source into facts about commands,
 * flags, positionals and environment variables, and into caveats where a name cannot be read from
 * a literal. check_parser_object takes one call, classifies its receiver and hands it to the
 * reader for the library in use; yargs `.command` calls go through record_yargs_command instead.
 * Everything is written to the shared visitor state. bind_parser_name fills the name maps that
 * classification and path lookup consult, so a variable must be bound before calls on it are read,
 * and command_stack must name the enclosing command while a builder is read.
 */
#include "languages/ts/obligations/cli/parser_objects.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/text.h"
#include "languages/ts/obligations/cli/flag_context.h"
#include "languages/ts/obligations/cli/readers.h"
#include "languages/ts/obligations/spelling.h"

namespace zelvane::obligations::ts::cli {

namespace {

using syntax::node_kind;

constexpr std::string_view kNotLiteralFlags = "option flags are not a string literal";
constexpr std::string_view kNotLiteralOptionName = "option name is not a string literal";
constexpr std::string_view kNotLiteralPositional = "positional argument is not a string literal";
constexpr std::string_view kNotLiteralCommand = "command name is not a string literal";
constexpr std::string_view kEmptyCommand = "command name is empty";
constexpr std::string_view kAcceptsUndeclared =
    "the parser accepts arguments it does not declare, so they are read by hand";

bool is_commander_package(std::string_view package) {
  return package == "commander" || package == "@commander-js/extra-typings";
}

// Commander and yargs share method names such as `command` and `option`, so one reading has to
// win. A file that imports both is read as commander throughout, and the yargs readers run only
// when this is true.
bool yargs_only(const CliEvidenceVisitor& state) {
  return state.yargs_imported && !state.commander_imported;
}

// The import that binds `name`, with the binding.
const ImportRecord* import_binding(const CliEvidenceVisitor& state, std::string_view name,
                                   const ImportBinding** binding = nullptr) {
  // Imports are searched in order and the first binding with the local name wins. The returned
  // pointers refer into state.imports, so they hold only as long as that container is left
  // unchanged.
  for (const ImportRecord& record : state.imports)
    for (const ImportBinding& b : record.bindings)
      if (b.local == name) {
        // The out-parameter is written on a match only. Callers have to test the returned record
        // before they dereference the binding.
        if (binding) *binding = &b;
        return &record;
      }
  return nullptr;
}

bool is_spread(const CliEvidenceVisitor& state, TSNode node) {
  return kind_of(node, state.source) == TsKind::SpreadElement;
}

// An empty `value` accepts either boolean literal. Anything that is not a literal gives false, so
// a test like `!is_boolean_literal(state, x, "false")` is true for a variable as well as for
// `true`: a setting that cannot be read counts as possibly on.
bool is_boolean_literal(const CliEvidenceVisitor& state, TSNode node, std::string_view value = {}) {
  TSNode stripped = ts_unwrap_expression(node);
  if (kind_of(stripped, state.source) != TsKind::BooleanLiteral) return false;
  return value.empty() || state.text(stripped) == value;
}

bool is_object_literal(const CliEvidenceVisitor& state, TSNode node) {
  return kind_of(ts_unwrap_expression(node), state.source) == TsKind::ObjectExpression;
}

// The first argument's string value, unless it is a spread or no literal.
std::optional<std::string> literal_argument(const CliEvidenceVisitor& state, const TsCall& call,
                                            std::size_t index) {
  // An index past the end gives nullopt like an unreadable argument does, so callers can ask for
  // an argument without checking the count first and fall into their caveat branch.
  if (index >= call.arguments.size() || is_spread(state, call.arguments[index]))
    return std::nullopt;
  return string_literal_value(state, call.arguments[index]);
}

// A string, or an array of string literals; none for anything else.
std::optional<std::vector<std::string>> string_or_string_list(const CliEvidenceVisitor& state,
                                                              TSNode node) {
  TSNode stripped = ts_unwrap_expression(node);
  if (std::optional<std::string> text = string_literal_value(state, stripped))
    return std::vector<std::string>{*text};
  if (kind_of(stripped, state.source) != TsKind::ArrayExpression) return std::nullopt;
  std::vector<std::string> texts;
  for (const std::optional<TSNode>& element : ts_array_elements(stripped)) {
    // A hole, as in `["a", , "b"]`, or a single element that is no string literal rejects the
    // whole list, so no caller takes a partial list for a complete one. An empty array is
    // different: it gives an empty vector, not nullopt.
    if (!element) return std::nullopt;
    std::optional<std::string> text = string_literal_value(state, *element);
    if (!text) return std::nullopt;
    texts.push_back(std::move(*text));
  }
  return texts;
}

std::optional<TSNode> find_object_property(const CliEvidenceVisitor& state, TSNode object,
                                           std::string_view name) {
  for (const TsProperty& p : ts_object_properties(ts_unwrap_expression(object))) {
    // Entries without a readable key are passed over, so a property that arrives through a spread
    // looks absent here. A caller for which that matters has to look for spreads itself, as
    // check_parse_args_call does.
    if (p.form == TsProperty::Form::Spread || !p.key) continue;
    if (ts_property_key_name(*p.key, state.source) == name) return p.value;
  }
  return std::nullopt;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    // Skipping empty parts lets callers append an optional piece without testing it: joining "-p"
    // and "" with a space gives "-p", with no trailing separator.
    if (part.empty()) continue;
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// A call whose callee is a plain name, such as `parseArgs(...)`, has no receiver and gives
// nullopt. Callers then treat the command as unnamed or the receiver class as No.
std::optional<TSNode> receiver_of(const TsCall& call) {
  std::optional<TsMember> member = ts_member(ts_unwrap_expression(call.callee));
  if (!member) return std::nullopt;
  return ts_unwrap_expression(member->object);
}

// In a chain like `program.option("-a").option("-b")` both call nodes start at `program`. Taking
// the start of the method name instead gives each declaration its own position, and its own line
// when the chain is broken over lines.
std::uint32_t report_position(const TsCall& call) {
  if (std::optional<TsMember> member = ts_member(ts_unwrap_expression(call.callee)))
    return ts_start(member->property);
  return ts_start(call.node);
}

// The path of the command that a declaration on the call's receiver belongs to; none for the
// program. `Unknown` gives a caveat and answers false.
bool flag_command_path(CliEvidenceVisitor& state, const TsCall& call,
                       std::optional<std::string>& path) {
  // In `program.command("build").option("-w")` the receiver of `option` resolves to the path
  // "build", so the flag lands on that command and not on the program.
  std::optional<TSNode> receiver = receiver_of(call);
  CommandRef ref = receiver ? command_ref_of(state, *receiver) : CommandRef::unnamed();
  if (ref.is_unknown()) {
    push_caveat(state, Family::Flag, report_position(call),
                "flag belongs to a command whose name is not a string literal");
    return false;
  }
  // A path read from the receiver takes precedence over the enclosing command. The stack is only
  // the fallback for an unnamed receiver, such as the parameter of a yargs builder, and an empty
  // stack leaves the path at nullopt, which stands for the program.
  if (ref.is_path())
    path = ref.path;
  else
    path = state.command_stack.empty() ? std::nullopt : state.command_stack.back();
  return true;
}

std::string trim_brackets(std::string_view spec) {
  auto bracket = [](char c) { return c == '<' || c == '>' || c == '[' || c == ']'; };
  while (!spec.empty() && bracket(spec.front()))
    spec.remove_prefix(1);
  while (!spec.empty() && bracket(spec.back()))
    spec.remove_suffix(1);
  return std::string(spec);
}

void record_positional(CliEvidenceVisitor& state, const std::string& spec, std::uint32_t position,
                       const std::optional<std::string>& command, std::string_view detector) {
  std::string trimmed = trim_brackets(spec);
  for (const Fact& fact : state.facts)
    if (fact.kind == kFactFlag && fact.detail == "positional" && fact.command == command &&
        trim_brackets(fact.name) == trimmed)
      return;
  // In yargs a call such as `.string("file")` may come before `.positional("file")`, and by then
  // it has been recorded as a flag. That flag is removed here, while record_flag skips one that
  // comes after the positional, so the order of the two calls does not change the result.
  if (detector == "yargs") {
    std::string flag = flag_spelling(trimmed);
    std::erase_if(state.facts, [&](const Fact& fact) {
      return fact.kind == kFactFlag && fact.detail != "positional" && fact.command == command &&
             fact.name == flag;
    });
  }
  push_fact(state, Family::Flag, spec, position, command, "positional");
  state.detectors.insert({Family::Flag, std::string(detector)});
}

void record_commander_flags(CliEvidenceVisitor& state, std::string_view text,
                            std::uint32_t position, const std::optional<std::string>& command) {
  std::optional<std::pair<std::string, std::optional<std::string>>> flags =
      parse_option_flags(text);
  if (!flags) {
    push_caveat(state, Family::Flag, position, "option flags contain no flag name");
    return;
  }
  push_fact(state, Family::Flag, std::move(flags->first), position, command,
            std::move(flags->second));
  state.detectors.insert({Family::Flag, "commander"});
}

// One flag of yargs with its other spellings: merged into the first earlier flag of the same
// command that shares a spelling; left out when it names a positional of that command.
void record_flag(CliEvidenceVisitor& state, std::string_view key,
                 const std::vector<std::string>& aliases, const std::optional<std::string>& note,
                 const std::optional<std::string>& command, std::uint32_t position) {
  // The key is compared as written, before flag_spelling is applied, because positional names
  // carry brackets and no dashes. This is the counterpart of the removal in record_positional.
  for (const Fact& fact : state.facts)
    if (fact.kind == kFactFlag && fact.command == command && fact.detail == "positional" &&
        trim_brackets(fact.name) == key)
      return;
  std::string name = flag_spelling(key);
  std::vector<std::string> others;
  for (const std::string& alias : aliases) {
    std::string spelling = flag_spelling(alias);
    // An alias whose spelling equals the flag's own name is dropped, so a flag is not listed as
    // another spelling of itself.
    if (spelling != name) others.push_back(std::move(spelling));
  }
  auto is_new_spelling = [&](const std::string& s) {
    return s == name || std::find(others.begin(), others.end(), s) != others.end();
  };
  for (Fact& fact : state.facts) {
    // Only flags of the same command can merge. Two commands may each have a `--port`, and those
    // remain two facts.
    if (fact.kind != kFactFlag || fact.command != command || fact.detail == "positional") continue;
    std::vector<std::string> words;
    std::string detail = fact.detail.value_or("");
    for (std::string_view word : split_on(detail, ' '))
      if (!word.empty()) words.push_back(std::string(word));
    // The detail of a yargs flag is a space-separated string in which words starting with '-' are
    // further spellings and the rest is the type note. For a fact `--port` with detail "-p
    // (number)", a later flag spelled `-p` matches through the detail even though the names
    // differ.
    bool shares = is_new_spelling(fact.name) ||
                  std::any_of(words.begin(), words.end(), [&](const std::string& w) {
                    return w.starts_with('-') && is_new_spelling(w);
                  });
    if (!shares) continue;
    std::vector<std::string> spellings;
    std::vector<std::string> rest;
    for (const std::string& word : words)
      (word.starts_with('-') ? spellings : rest).push_back(word);
    // The earlier fact keeps its name and position, and the later call only adds spellings. With
    // `.option("port", { type: "number" })` followed by `.alias("port", "p")`, the name is already
    // there and is not added, the spelling of `p` is, and the note "(number)" stays last.
    auto add = [&](const std::string& s) {
      if (s != fact.name && std::find(spellings.begin(), spellings.end(), s) == spellings.end())
        spellings.push_back(s);
    };
    add(name);
    for (const std::string& s : others)
      add(s);
    // The first note wins: a type given by a later call is used only if the fact had none.
    if (rest.empty() && note) rest.push_back(*note);
    spellings.insert(spellings.end(), rest.begin(), rest.end());
    fact.detail = non_empty(join(spellings, " "));
    return;
  }
  // Reached when no earlier flag shares a spelling. Other spellings come first and the note last,
  // which is the layout the merge above takes apart again; without either, the detail becomes
  // nullopt.
  std::vector<std::string> detail = others;
  detail.push_back(note.value_or(""));
  push_fact(state, Family::Flag, name, position, command, non_empty(join(detail, " ")));
  state.detectors.insert({Family::Flag, "yargs"});
}

void record_object_option(CliEvidenceVisitor& state, const std::string& key,
                          std::optional<TSNode> options, const std::optional<std::string>& command,
                          std::uint32_t position, bool yargs) {
  std::vector<std::string> aliases;
  std::optional<std::string> note;
  if (options) {
    // yargs calls the short form `alias` and parseArgs calls it `short`, so one loop serves both.
    // An alias or type that is not a literal is left out without a caveat, since the flag itself
    // is still known.
    for (std::string_view property : {"alias", "short"})
      if (std::optional<TSNode> value = find_object_property(state, *options, property))
        if (std::optional<std::vector<std::string>> list = string_or_string_list(state, *value))
          for (const std::string& alias : *list)
            aliases.push_back(alias);
    if (std::optional<TSNode> type = find_object_property(state, *options, "type"))
      if (std::optional<std::string> text = string_literal_value(state, *type))
        note = "(" + *text + ")";
  }
  // A yargs option can be described by several calls, so it has to go through the merging in
  // record_flag. parseArgs declares an option in a single object entry, so its fact is pushed
  // directly.
  if (yargs) {
    record_flag(state, key, aliases, note, command, position);
    return;
  }
  std::vector<std::string> detail;
  for (const std::string& alias : aliases)
    detail.push_back(flag_spelling(alias));
  detail.push_back(note.value_or(""));
  // The key is kept as written behind the dashes. An entry `port: { type: "string", short: "p" }`
  // gives the name "--port" and a detail made of the spelling of `p` followed by "(string)".
  push_fact(state, Family::Flag, "--" + key, position, command, non_empty(join(detail, " ")));
  state.detectors.insert({Family::Flag, "parseArgs"});
}

void read_options_object(CliEvidenceVisitor& state, TSNode object,
                         const std::optional<std::string>& command, bool yargs) {
  object = ts_unwrap_expression(object);
  for (const TsProperty& p : ts_object_properties(object)) {
    // A spread costs a caveat but does not end the reading: keys written out beside it are still
    // recorded.
    if (p.form == TsProperty::Form::Spread) {
      push_caveat(state, Family::Flag, ts_start(object),
                  "options object contains a spread, so its flags cannot be listed");
      continue;
    }
    std::optional<std::string> key =
        p.key ? ts_property_key_name(*p.key, state.source) : std::nullopt;
    if (!key) {
      push_caveat(state, Family::Flag, ts_start(p.node), kNotLiteralOptionName);
      continue;
    }
    // When the value is a variable or a shorthand property, the options stay empty and the flag is
    // recorded by name alone, without aliases or type.
    std::optional<TSNode> options;
    if (p.form == TsProperty::Form::KeyValue && is_object_literal(state, p.value))
      options = p.value;
    record_object_option(state, *key, options, command, ts_start(p.node), yargs);
  }
}

// The builder of a yargs command given as an object, or a caveat for a builder defined away.
void read_command_builder(CliEvidenceVisitor& state, const TsCall& call,
                          std::optional<TSNode> object_form,
                          const std::optional<std::string>& command) {
  std::optional<TSNode> builder;
  // A command given as one object has its builder under the key `builder`; the call form has it as
  // the third argument, after name and description. With neither, there are no options to read and
  // no caveat is due.
  if (object_form) {
    builder = find_object_property(state, *object_form, "builder");
  } else if (call.arguments.size() >= 3 && !is_spread(state, call.arguments[2])) {
    builder = call.arguments[2];
  }
  if (!builder) return;
  TSNode stripped = ts_unwrap_expression(*builder);
  TsKind kind = kind_of(stripped, state.source);
  // A builder function declares its flags by calls in its body, not as keys, so there is nothing
  // to list here. `null`, `undefined` and `void 0` declare no options at all. None of these
  // deserves the caveat at the end, which is for builders that are referred to by name or built
  // elsewhere.
  if (is_function_expression(state, stripped) || kind == TsKind::NullLiteral ||
      expr_name(stripped, state.source) == "undefined")
    return;
  if (std::optional<TsUnary> unary = ts_unary(stripped, state.source); unary && unary->op == "void")
    return;
  if (kind == TsKind::ObjectExpression) {
    read_options_object(state, stripped, command, true);
    return;
  }
  push_caveat(state, Family::Flag, report_position(call),
              "command builder is not defined inline, so its options cannot be listed");
}

// Each of these yargs methods takes a flag name, or an object or list of them, as its first
// argument, so a mention in any one counts as a flag even without an `.option` call. The array
// size has to follow the list: too large a size would add empty entries that is_key_method
// compares against.
constexpr std::array<std::string_view, 26> kYargsKeyMethods = {
    "hide",           "alias",          "array",     "count",     "group",       "nargs",
    "coerce",         "config",         "demand",    "global",    "number",      "string",
    "boolean",        "choices",        "default",   "implies",   "require",     "defaults",
    "describe",       "required",       "conflicts", "normalize", "requiresArg", "demandOption",
    "skipValidation", "deprecateOption"};

bool is_key_method(std::string_view method) {
  return std::find(kYargsKeyMethods.begin(), kYargsKeyMethods.end(), method) !=
         kYargsKeyMethods.end();
}

void record_key(CliEvidenceVisitor& state, std::string_view method, const std::string& key,
                const std::vector<std::string>& list, const std::optional<std::string>& command,
                std::uint32_t position) {
  // The second argument means different things. For `alias` the list holds other spellings of the
  // same flag, while for `implies` and `conflicts` it names other flags, which are recorded one by
  // one below. The remaining methods pass an empty list.
  if (method == "alias") {
    record_flag(state, key, list, std::nullopt, command, position);
    return;
  }
  record_flag(state, key, {}, std::nullopt, command, position);
  // The names are taken by value because they are edited: "no-color" refers to the negated form of
  // `color`, so the prefix is cut and the flag is recorded as `color`.
  for (std::string other : list) {
    if (other.size() > 2 && other.starts_with("no-")) other.erase(0, 3);
    record_flag(state, other, {}, std::nullopt, command, position);
  }
}

void read_yargs_key_method(CliEvidenceVisitor& state, const TsCall& call, std::string_view method) {
  std::optional<TSNode> receiver = receiver_of(call);
  // Only a certain receiver counts. `string`, `array` and `default` are method names that other
  // objects have too, and a flag taken from one of those would be false. The test comes before
  // flag_command_path because that call can already push a caveat.
  if (!receiver || command_receiver_class(state, *receiver) != ReceiverClass::Yes) return;
  std::optional<std::string> command;
  if (!flag_command_path(state, call, command)) return;
  std::uint32_t position = report_position(call);
  if (call.arguments.empty() || is_spread(state, call.arguments[0])) {
    // `.config()` without a key makes yargs use the flag name "config", so that flag is recorded.
    // The other methods say nothing about a flag when they have no readable first argument.
    if (method == "config") record_flag(state, "config", {}, std::nullopt, command, position);
    return;
  }
  TSNode first = ts_unwrap_expression(call.arguments[0]);
  TsKind kind = kind_of(first, state.source);
  // A number, as in `.demand(1)`, is a count of required positionals and names no flag.
  if (kind == TsKind::NumericLiteral) return;
  bool with_list = method == "alias" || method == "implies" || method == "conflicts";
  if (kind == TsKind::ObjectExpression) {
    // An object passed to `config` holds option values, not a mapping from flag names to settings
    // as with the other methods, so its keys are not read as declarations.
    if (method == "config") return;
    for (const TsProperty& p : ts_object_properties(first)) {
      if (p.form == TsProperty::Form::Spread) {
        push_caveat(state, Family::Flag, ts_start(first), kNotLiteralOptionName);
        continue;
      }
      std::optional<std::string> key =
          p.key ? ts_property_key_name(*p.key, state.source) : std::nullopt;
      if (!key) {
        push_caveat(state, Family::Flag, ts_start(p.node), kNotLiteralOptionName);
        continue;
      }
      std::vector<std::string> list;
      if (with_list && p.form == TsProperty::Form::KeyValue) {
        // An unreadable list costs a caveat, but the key itself is still recorded with an empty
        // list. Entries are reported at their own position, not at the method name, so each flag
        // of a long object gets its own line.
        std::optional<std::vector<std::string>> names = string_or_string_list(state, p.value);
        if (names)
          list = *names;
        else
          push_caveat(state, Family::Flag, ts_start(p.node), kNotLiteralOptionName);
      }
      record_key(state, method, *key, list, command, ts_start(p.node));
    }
    return;
  }
  std::optional<std::vector<std::string>> keys = string_or_string_list(state, first);
  if (!keys) {
    push_caveat(state, Family::Flag, position, kNotLiteralOptionName);
    return;
  }
  std::vector<std::string> list;
  if (with_list && call.arguments.size() >= 2 && !is_spread(state, call.arguments[1])) {
    std::optional<std::vector<std::string>> names = string_or_string_list(state, call.arguments[1]);
    // `implies` and `conflicts` accept a function here without a caveat, whereas for `alias`
    // anything but strings is reported, because spellings of the flag would be missing. The keys
    // are recorded either way.
    if (names)
      list = *names;
    else if (method == "alias" || !is_function_expression(state, call.arguments[1]))
      push_caveat(state, Family::Flag, position, kNotLiteralOptionName);
  }
  // With an array as first argument, the same list applies to every key in it.
  for (const std::string& key : *keys)
    record_key(state, method, key, list, command, position);
}

// The path of the command `.command(name, ...)` declares under its receiver.
CommandRef command_path_of_command_call(const CliEvidenceVisitor& state, const TsCall& call,
                                        const std::string& name, int depth = 0) {
  std::optional<TsMember> member = ts_member(ts_unwrap_expression(call.callee));
  if (!member) return CommandRef::of_path(name);
  // For `program.command("remote").command("add")` the receiver of the second call resolves to
  // "remote", which gives "remote add". This function and command_ref_of call each other, so the
  // depth must grow on each round for the limit there to end the recursion.
  CommandRef parent = command_ref_of(state, member->object, depth + 1);
  // An unknown parent is passed on as unknown. Using the bare name instead would list a nested
  // command as if it were at the top level.
  if (parent.is_unknown()) return parent;
  if (parent.is_path()) return CommandRef::of_path(parent.path + " " + name);
  return CommandRef::of_path(name);
}

// `.command(spec, ...)` on a commander object.
void read_commander_command(CliEvidenceVisitor& state, const TsCall& call) {
  if (call.arguments.empty()) return;
  std::uint32_t position = report_position(call);
  std::optional<std::string> spec = literal_argument(state, call, 0);
  if (!spec) {
    push_caveat(state, Family::Command, position, kNotLiteralCommand);
    return;
  }
  // The first word is the name and the rest are positionals: "clone <source> [dest]" gives the
  // command `clone` with the detail "<source> [dest]" and two positional facts under it.
  std::vector<std::string> words = split_words(*spec);
  if (words.empty()) {
    push_caveat(state, Family::Command, position, kEmptyCommand);
    return;
  }
  CommandRef ref = command_path_of_command_call(state, call, words.front());
  if (!ref.is_path()) {
    push_caveat(state, Family::Command, position,
                "command is nested under a command whose name is not a string literal");
    return;
  }
  std::vector<std::string> positionals(words.begin() + 1, words.end());
  if (call.arguments.size() >= 2) {
    TSNode second = ts_unwrap_expression(call.arguments[1]);
    // In commander a description as second argument, as in `.command("install", "Install a
    // package")`, declares a subcommand run by a separate executable. The command is still
    // recorded, but its flags are declared in that other program. An options object or a function
    // does not have this meaning.
    if (!is_spread(state, call.arguments[1]) && !is_object_literal(state, second) &&
        !is_function_expression(state, second))
      push_caveat(state, Family::Flag, position,
                  "flags of executable subcommand " + ref.path + " are read by another executable");
  }
  push_fact(state, Family::Command, ref.path, position, std::nullopt,
            non_empty(join(positionals, " ")));
  state.detectors.insert({Family::Command, "commander"});
  for (const std::string& positional : positionals)
    record_positional(state, positional, position, ref.path, "commander");
}

void read_commander_add_command(CliEvidenceVisitor& state, const TsCall& call) {
  std::uint32_t position = report_position(call);
  // An absent or spread argument leaves the child unset, which leads to the caveat below. Later
  // code relies on this when it indexes the first argument: it is reached only with a child that
  // has a path.
  std::optional<CommandRef> child;
  if (!call.arguments.empty() && !is_spread(state, call.arguments[0]))
    child = command_ref_of(state, call.arguments[0]);
  std::optional<TSNode> receiver = receiver_of(call);
  CommandRef parent = receiver ? command_ref_of(state, *receiver) : CommandRef::unnamed();
  std::string path;
  if (child && child->is_path() && parent.form == CommandRef::Form::Unnamed)
    path = child->path;
  else if (child && child->is_path() && parent.is_path())
    path = parent.path + " " + child->path;
  else {
    push_caveat(state, Family::Command, position,
                "command is added from a value or under a parent whose name is unknown");
    return;
  }
  // A command fact that already has the child's own path ends the work: nothing is moved and no
  // second fact is added.
  for (const Fact& fact : state.facts)
    if (fact.kind == kFactCommand && fact.name == child->path) return;
  // Calls on the child may have been read before it was attached, and their facts carry its own
  // path. When `add` is attached under `remote`, facts of the command "add" move to "remote add",
  // both in the owning command and in the names of command facts.
  for (Fact& fact : state.facts) {
    if (fact.command)
      if (std::optional<std::string> moved = rebase_command_path(*fact.command, child->path, path))
        fact.command = std::move(moved);
    if (fact.kind == kFactCommand)
      if (std::optional<std::string> moved = rebase_command_path(fact.name, child->path, path))
        fact.name = std::move(*moved);
  }
  // The variable holding the child is bound to the full path as well, so later calls such as
  // `add.option(...)` are recorded under "remote add". A child built inline has no name to bind.
  std::string_view name = expr_name(ts_unwrap_expression(call.arguments[0]), state.source);
  if (!name.empty()) state.command_bindings[std::string(name)] = CommandRef::of_path(path);
  push_fact(state, Family::Command, path, position, std::nullopt, std::nullopt);
  state.detectors.insert({Family::Command, "commander"});
}

void read_commander_alias(CliEvidenceVisitor& state, const TsCall& call) {
  if (call.arguments.empty()) return;
  std::uint32_t position = report_position(call);
  std::optional<std::vector<std::string>> aliases;
  if (!is_spread(state, call.arguments[0]))
    aliases = string_or_string_list(state, call.arguments[0]);
  if (!aliases) {
    push_caveat(state, Family::Command, position, "command alias is not a string literal");
    return;
  }
  std::optional<TSNode> receiver = receiver_of(call);
  CommandRef ref = receiver ? command_ref_of(state, *receiver) : CommandRef::unnamed();
  // Aliases are kept in command_aliases with the command path and line, not written into a fact
  // here. An alias on the program itself has no command path to attach to and is left out without
  // a caveat.
  if (ref.is_unknown())
    push_caveat(state, Family::Command, position,
                "command alias belongs to a command whose name is not a string literal");
  else if (ref.is_path())
    state.command_aliases.emplace_back(ref.path, std::move(*aliases),
                                       state.line_of_position(position));
}

void read_commander_flags_methods(CliEvidenceVisitor& state, const TsCall& call,
                                  std::string_view method) {
  std::uint32_t position = report_position(call);
  // This branch comes before any command lookup because a variable is recorded without an owning
  // command, and because check_parser_object also calls in here for `new Option(...).env(...)`,
  // whose receiver is no command.
  if (method == "env") {
    std::optional<std::string> name = literal_argument(state, call, 0);
    if (name)
      push_fact(state, Family::Env, *name, position, std::nullopt, std::nullopt);
    else
      push_caveat(state, Family::Env, position,
                  "environment variable name is not a string literal");
    return;
  }
  // Without arguments, `addOption` and `addArgument` go on to their caveats, while the other
  // methods declare nothing. The return also guarantees that the first argument exists for
  // `helpOption` on the next line.
  if (call.arguments.empty() && method != "addOption" && method != "addArgument") return;
  // A boolean only switches the help flag on or off and gives no spelling that could be recorded.
  if (method == "helpOption" && is_boolean_literal(state, call.arguments[0])) return;
  std::optional<std::string> command;
  if (!flag_command_path(state, call, command)) return;
  if (method == "option" || method == "requiredOption" || method == "helpOption") {
    if (std::optional<std::string> text = literal_argument(state, call, 0))
      record_commander_flags(state, *text, position, command);
    else
      push_caveat(state, Family::Flag, position, kNotLiteralFlags);
  } else if (method == "version") {
    // With the version alone, commander adds its default `-V, --version`. A second argument
    // replaces those flags, as in `.version("1.0.0", "-v, --vers")`, so it must be a literal to be
    // recorded.
    if (call.arguments.size() == 1)
      record_commander_flags(state, "-V, --version", position, command);
    else if (std::optional<std::string> text = literal_argument(state, call, 1))
      record_commander_flags(state, *text, position, command);
    else
      push_caveat(state, Family::Flag, position, kNotLiteralFlags);
  } else if (method == "addOption") {
    // `new Option("...")`, a builder chain on it, or a variable bound once to one.
    std::optional<std::string> text;
    if (!call.arguments.empty() && !is_spread(state, call.arguments[0]))
      text = option_flags_of(state, call.arguments[0]);
    if (text)
      record_commander_flags(state, *text, position, command);
    else
      push_caveat(state, Family::Flag, position,
                  "option is not built inline with `new Option(\"...\")`");
  } else if (method == "argument" || method == "arguments") {
    std::optional<std::string> text = literal_argument(state, call, 0);
    std::vector<std::string> words = text ? split_words(*text) : std::vector<std::string>{};
    // An empty string is handled by method: `.arguments("")` declares no positionals and passes
    // silently, while `.argument("")` has no name to record and gets the caveat.
    if (!text || (method == "argument" && words.empty())) {
      push_caveat(state, Family::Flag, position, kNotLiteralPositional);
      return;
    }
    // `argument` declares one positional, so its words are joined again and recorded as one, with
    // runs of whitespace reduced to single spaces. `arguments("<a> [b]")` declares one for each
    // word.
    if (method == "argument")
      record_positional(state, join(words, " "), position, command, "commander");
    else
      for (const std::string& word : words)
        record_positional(state, word, position, command, "commander");
  } else if (method == "addArgument") {
    std::optional<std::string> text;
    if (!call.arguments.empty())
      if (std::optional<TsCall> made = ts_call(ts_unwrap_expression(call.arguments[0]));
          made && made->is_new &&
          expr_name(ts_unwrap_expression(made->callee), state.source) == "Argument")
        text = literal_argument(state, *made, 0);
    std::vector<std::string> words = text ? split_words(*text) : std::vector<std::string>{};
    if (words.empty())
      push_caveat(state, Family::Flag, position, kNotLiteralPositional);
    else
      record_positional(state, join(words, " "), position, command, "commander");
  }
}

void read_yargs_option(CliEvidenceVisitor& state, const TsCall& call, std::string_view method) {
  if (call.arguments.empty()) return;
  std::optional<std::string> command;
  if (!flag_command_path(state, call, command)) return;
  std::uint32_t position = report_position(call);
  if (method == "positional") {
    // yargs gives a bare name here, so brackets are added to match the form used in command
    // strings. If the command string already declared "[file]", record_positional finds it without
    // brackets and keeps that form, so an optional positional does not turn into a required one.
    if (std::optional<std::string> name = literal_argument(state, call, 0))
      record_positional(state, "<" + *name + ">", position, command, "yargs");
    else
      push_caveat(state, Family::Flag, position, kNotLiteralPositional);
    return;
  }
  if (is_spread(state, call.arguments[0])) {
    push_caveat(state, Family::Flag, position, kNotLiteralOptionName);
    return;
  }
  // `.options({ a: {...}, b: {...} })` declares several flags in one object, which is the same
  // shape as an object builder and is read by the same function.
  if (is_object_literal(state, call.arguments[0])) {
    read_options_object(state, call.arguments[0], command, true);
    return;
  }
  std::optional<std::string> key = literal_argument(state, call, 0);
  if (!key) {
    push_caveat(state, Family::Flag, position, kNotLiteralOptionName);
    return;
  }
  // A second argument that is no object literal does not hide the flag: its name is recorded and
  // only the aliases and type are missing.
  std::optional<TSNode> options;
  if (call.arguments.size() >= 2 && is_object_literal(state, call.arguments[1]))
    options = ts_unwrap_expression(call.arguments[1]);
  record_object_option(state, *key, options, command, position, true);
}

// `.usage("$0 [options] <source>")`: the default command's line as the program shows it. Its
// bracketed words are the positionals it takes (read from `argv._` by hand), except the usual
// placeholders for options and commands.
void read_yargs_usage(CliEvidenceVisitor& state, const TsCall& call) {
  std::optional<std::string> text = literal_argument(state, call, 0);
  if (!text) return;
  const std::vector<std::string> words = split_words(*text);
  // Only text that begins with the program marker is read as a command line. A usage string that
  // starts with other words, such as a heading, is ignored.
  if (words.empty() || words.front() != "$0") return;
  std::optional<std::string> command;
  if (!flag_command_path(state, call, command)) return;
  constexpr std::array<std::string_view, 9> kPlaceholders = {
      "options", "option", "flags", "command", "commands", "cmd", "args", "arguments", "opts"};
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    // At least three characters are needed to have something between the brackets, and the pair
    // must match. "<files...>" becomes "files" for the placeholder test but is recorded in full;
    // "[OPTIONS]" becomes "options" and is skipped.
    if (word.size() < 3 || !((word.front() == '<' && word.back() == '>') ||
                             (word.front() == '[' && word.back() == ']')))
      continue;
    std::string inner = word.substr(1, word.size() - 2);
    if (inner.ends_with("...")) inner.resize(inner.size() - 3);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can have for bytes outside ASCII.
    std::ranges::transform(inner, inner.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::ranges::find(kPlaceholders, inner) != kPlaceholders.end()) continue;
    record_positional(state, word, report_position(call), command, "yargs");
  }
}

bool is_parse_args_callee(const CliEvidenceVisitor& state, const TsCall& call) {
  // `parseArgs` is a name anyone may give a function, so without an import of `util` no call
  // counts, whatever it is called.
  if (!state.util_imported) return false;
  TSNode callee = ts_unwrap_expression(call.callee);
  if (ts_member(callee)) return ts_member_static_name(callee, state.source) == "parseArgs";
  std::string_view name = expr_name(callee, state.source);
  if (name == "parseArgs") return true;
  // Covers a renamed import: after `import { parseArgs as pa } from "util"`, a call to `pa(...)`
  // matches through the imported name of the binding.
  const ImportBinding* binding = nullptr;
  const ImportRecord* record = import_binding(state, name, &binding);
  return record && record->package == "util" && binding->imported == "parseArgs";
}

void check_parse_args_call(CliEvidenceVisitor& state, const TsCall& call) {
  std::uint32_t position = ts_start(call.node);
  state.detectors.insert({Family::Flag, "parseArgs"});
  std::optional<TSNode> config;
  bool readable = false;
  if (!call.arguments.empty() && !is_spread(state, call.arguments[0]) &&
      is_object_literal(state, call.arguments[0])) {
    config = ts_unwrap_expression(call.arguments[0]);
    readable = true;
  }
  bool has_spread = false;
  if (config)
    for (const TsProperty& p : ts_object_properties(*config))
      if (p.form == TsProperty::Form::Spread) has_spread = true;
  auto property = [&](std::string_view name) {
    return config ? find_object_property(state, *config, name) : std::nullopt;
  };
  std::optional<TSNode> allow = property("allowPositionals");
  std::optional<TSNode> strict = property("strict");
  // By default parseArgs is strict and rejects positionals, and turning strict off allows them. An
  // explicit `allowPositionals` therefore decides first; without it a spread might set it, and
  // then `strict` decides. `{ strict: false }` gives true, `{ strict: false, allowPositionals:
  // false }` gives false, and a call without arguments gives false.
  bool by_hand = false;
  if (!call.arguments.empty()) {
    if (!readable)
      by_hand = true;
    else if (allow)
      by_hand = !is_boolean_literal(state, *allow, "false");
    else if (has_spread)
      by_hand = true;
    else if (strict)
      by_hand = !is_boolean_literal(state, *strict, "true");
  }
  // The command family counts as covered by parseArgs only if no positionals can reach the
  // program. Otherwise the code may take a word from them as a command name, which no declaration
  // would show.
  if (by_hand)
    push_caveat(state, Family::Command, position, "positionals of parseArgs are read by hand");
  else
    state.detectors.insert({Family::Command, "parseArgs"});
  if (call.arguments.empty()) return;
  if (!readable) {
    push_caveat(state, Family::Flag, position, "parseArgs configuration is not an object literal");
    return;
  }
  if (has_spread)
    push_caveat(state, Family::Flag, position, "parseArgs configuration contains a spread");
  // Outside strict mode undeclared flags are accepted too. A spread matters here only when
  // `strict` is not written out, since it could then carry the setting; a value that is no literal
  // counts as not strict.
  if ((strict && !is_boolean_literal(state, *strict, "true")) || (!strict && has_spread))
    push_caveat(state, Family::Flag, position, kAcceptsUndeclared);
  if (std::optional<TSNode> tokens = property("tokens");
      tokens && !is_boolean_literal(state, *tokens, "false"))
    push_caveat(state, Family::Flag, position, "parseArgs tokens are read by hand");
  if (std::optional<TSNode> options = property("options")) {
    if (is_object_literal(state, *options))
      read_options_object(state, *options, std::nullopt, false);
    else
      push_caveat(state, Family::Flag, position, "parseArgs options is not an object literal");
  }
}

// These are the methods for which an uncertain receiver earns a caveat in check_parser_object. The
// list mixes commander and yargs names, since the caveat is the same for both.
constexpr std::array<std::string_view, 17> kDeclarationMethods = {
    "command",   "addCommand",  "option",     "requiredOption", "addOption", "argument",
    "arguments", "addArgument", "positional", "options",        "boolean",   "string",
    "number",    "array",       "count",      "demandOption",   "commandDir"};

}  // namespace

std::optional<std::string> ts_member_property_name_of(const CliEvidenceVisitor& state,
                                                      const TsCall& call) {
  return ts_member_static_name(ts_unwrap_expression(call.callee), state.source);
}

bool is_function_expression(const CliEvidenceVisitor& state, TSNode node) {
  TsKind kind = kind_of(ts_unwrap_expression(node), state.source);
  return kind == TsKind::ArrowFunctionExpression || kind == TsKind::FunctionExpression;
}

std::optional<std::string> first_parameter_name(const CliEvidenceVisitor& state, TSNode node) {
  TSNode function = ts_unwrap_expression(node);
  // An arrow function written without parentheses, `y => ...`, has a single parameter field; one
  // with parentheses has a parameter list, which is searched below.
  if (std::optional<TSNode> single = ts_field(function, TsField::Parameter))
    return std::string(state.text(*single));
  std::optional<TSNode> parameters = ts_field(function, TsField::Parameters);
  if (!parameters) return std::nullopt;
  std::optional<std::string> name;
  // Only the first real parameter decides: comments and punctuation are skipped, and the loop
  // stops after one. A typed parameter wraps its name in a pattern, which is unwrapped first, and
  // a destructured one has no single name, so the result is nullopt.
  for (TSNode parameter : syntax::node_children(*parameters)) {
    if (!ts_node_is_named(parameter) || node_kind(parameter) == "comment") continue;
    TSNode pattern = parameter;
    if (std::optional<TSNode> inner = ts_field(parameter, TsField::Pattern)) pattern = *inner;
    if (!ts_name_text(pattern, state.source).empty()) name = std::string(state.text(pattern));
    break;
  }
  return name;
}

TSNode chain_root(TSNode expression) {
  TSNode node = ts_unwrap_expression(expression);
  // Walks inwards through calls and member accesses, so `yargs(args).option("a").argv` ends at
  // `yargs(args)`, whose callee has no object to go on to. A `new` expression is also a root. The
  // walk is a loop, so a long chain uses no stack depth, and at the step limit the node reached so
  // far is returned.
  for (int step = 0; step < 100000; ++step) {
    if (std::optional<TsCall> call = ts_call(node); call && !call->is_new) {
      std::optional<TsMember> member = ts_member(ts_unwrap_expression(call->callee));
      if (!member) return node;
      node = ts_unwrap_expression(member->object);
    } else if (std::optional<TsMember> member = ts_member(node)) {
      node = ts_unwrap_expression(member->object);
    } else {
      return node;
    }
  }
  return node;
}

ReceiverClass parser_object_class(const CliEvidenceVisitor& state, TSNode receiver) {
  TSNode root = chain_root(receiver);
  TsKind kind = kind_of(root, state.source);
  // `this` may be a parser in a subclass or something quite different, which the expression alone
  // cannot show, so the answer stays open.
  if (kind == TsKind::ThisExpression) return ReceiverClass::Maybe;
  std::string_view name = expr_name(root, state.source);
  if (!name.empty()) {
    std::string key(name);
    // Parsers known from a builder are tested before the ambiguity check, because a builder
    // parameter often repeats a name that is also used elsewhere. In the other order such a
    // parameter would be classed as No.
    if (std::find(state.builder_parsers.begin(), state.builder_parsers.end(), key) !=
        state.builder_parsers.end())
      return ReceiverClass::Yes;
    if (state.ambiguous(name)) return ReceiverClass::No;
    if (state.parser_names.contains(key) || state.command_bindings.contains(key))
      return ReceiverClass::Yes;
    const ImportBinding* binding = nullptr;
    if (const ImportRecord* record = import_binding(state, name, &binding)) {
      if (is_commander_package(record->package)) return ReceiverClass::Yes;
      // The yargs module object; a helper such as `hideBin` is no parser.
      if (record->package == "yargs")
        return !binding->imported || *binding->imported == "default" ? ReceiverClass::Yes
                                                                     : ReceiverClass::No;
      // A relative or `#` import leads to a module of the same project, which may well export a
      // parser, so the class is Maybe. A named package other than the two parser libraries is a
      // plain No.
      if (record->package.empty() || record->package.starts_with('.') ||
          record->package.starts_with('#'))
        return ReceiverClass::Maybe;
      return ReceiverClass::No;
    }
    if (state.declared.parameter_names.contains(key)) return ReceiverClass::Maybe;
    return ReceiverClass::No;
  }
  if (std::optional<TsCall> call = ts_call(root)) {
    TSNode callee = ts_unwrap_expression(call->callee);
    // Accepts both `new Command()` and `new commander.Command()` by looking at the last part of
    // the callee. The commander import is required because a class called `Command` is common in
    // other code.
    if (call->is_new) {
      std::optional<TsMember> member = ts_member(callee);
      std::string_view made =
          member ? ts_name_text(member->property, state.source) : expr_name(callee, state.source);
      return made == "Command" && state.commander_imported ? ReceiverClass::Yes : ReceiverClass::No;
    }
    std::string_view called = expr_name(callee, state.source);
    if (called == "createCommand" && state.commander_imported) return ReceiverClass::Yes;
    // `require("yargs").option(...)`: the package's main module is a parser too (unlike
    // `yargs/helpers` or the factory of `yargs/yargs`).
    if (called == "require" && call->arguments.size() == 1)
      if (std::optional<std::string> specifier = string_literal_value(state, call->arguments[0]))
        if (*specifier == "yargs") return ReceiverClass::Yes;
    // `yargs(args)` returns a parser when `yargs` is the module or its default export. Calling a
    // named export such as `hideBin(...)` returns something else, hence the test on the imported
    // name.
    const ImportBinding* binding = nullptr;
    if (const ImportRecord* record = import_binding(state, called, &binding);
        record && record->package == "yargs" && !state.ambiguous(called) &&
        (!binding->imported || *binding->imported == "default"))
      return ReceiverClass::Yes;
    // `require("yargs")(...)`
    if (std::optional<TsCall> inner = ts_call(callee);
        inner && !inner->is_new &&
        expr_name(ts_unwrap_expression(inner->callee), state.source) == "require" &&
        inner->arguments.size() == 1)
      if (std::optional<std::string> specifier = string_literal_value(state, inner->arguments[0]))
        if (package_of_specifier(*specifier) == "yargs") return ReceiverClass::Yes;
  }
  return ReceiverClass::No;
}

ReceiverClass command_receiver_class(const CliEvidenceVisitor& state, TSNode receiver) {
  if (is_rooted_in_parser_import(state, receiver)) return ReceiverClass::Yes;
  // From here on only the start of the chain counts. A root without a name, such as a literal or a
  // call to a plain function, is not a parser for this test.
  TSNode root = ts_unwrap_expression(chain_root(receiver));
  if (kind_of(root, state.source) == TsKind::ThisExpression) return ReceiverClass::Maybe;
  std::string_view name = expr_name(root, state.source);
  if (name.empty()) return ReceiverClass::No;
  std::string key(name);
  if (state.command_bindings.contains(key) || state.parser_names.contains(key))
    return ReceiverClass::Yes;
  const ImportRecord* record = import_binding(state, name);
  // A chain too long to follow that starts at a parser import still declares on a parser.
  if (record && !state.ambiguous(name) &&
      (is_commander_package(record->package) || record->package == "yargs"))
    return ReceiverClass::Yes;
  bool local_module =
      record && (record->package.empty() || record->package.starts_with('#') ||
                 record->package.starts_with('.') || record->package.starts_with('/'));
  // A parameter used while a command is being read is taken for that command's parser, as in a
  // yargs builder. With no command on the stack it could be any object, so the answer is only
  // Maybe.
  if (state.declared.parameter_names.contains(key))
    return state.command_stack.empty() ? ReceiverClass::Maybe : ReceiverClass::Yes;
  // If the route analysis knows where the object comes from, it is no parser. An unknown origin,
  // or a local import, leaves the question open.
  if (state.route_view)
    if (auto origin = state.route_view->object_origins.find(key);
        origin != state.route_view->object_origins.end())
      return std::holds_alternative<UnknownOrigin>(origin->second) || local_module
                 ? ReceiverClass::Maybe
                 : ReceiverClass::No;
  return local_module ? ReceiverClass::Maybe : ReceiverClass::No;
}

CommandRef command_ref_of(const CliEvidenceVisitor& state, TSNode expression, int depth) {
  // Hitting the limit here or in the loop below gives unknown, not unnamed. Callers answer unknown
  // with a caveat, whereas unnamed would attach the declaration to the program or the enclosing
  // command.
  if (depth > kFollowLimit) return CommandRef::unknown();
  TSNode node = ts_unwrap_expression(expression);
  for (int step = 0; step < kFollowLimit; ++step) {
    std::string_view name = expr_name(node, state.source);
    if (!name.empty()) {
      // A name that is ambiguous in a commander file could stand for different commands. In a file
      // with yargs alone the check is left out: names there normally have no binding, come back
      // unnamed, and get their command from the stack in flag_command_path.
      if (!yargs_only(state) && state.ambiguous(name)) return CommandRef::unknown();
      auto found = state.command_bindings.find(std::string(name));
      return found == state.command_bindings.end() ? CommandRef::unnamed() : found->second;
    }
    std::optional<TsCall> call = ts_call(node);
    if (!call) return CommandRef::unnamed();
    if (call->is_new) {
      // A command built with `new Command("name")` that is attached, or never used as a
      // program, has its name; the program itself has no path.
      if (call->arguments.empty() || callee_name(state, call->callee) != "Command")
        return CommandRef::unnamed();
      std::uint32_t start = ts_start(call->node);
      std::uint32_t end = ts_node_end_byte(call->node);
      // Being inside one of the added spans is enough, so a constructor with further methods
      // chained onto it within the span still counts as attached.
      bool added = std::any_of(
          state.program_calls.added_spans.begin(), state.program_calls.added_spans.end(),
          [&](const TsSpan& span) { return span.start <= start && end <= span.end; });
      if (!added && !program_calls_admit(state.program_calls, start, end))
        return CommandRef::unnamed();
      return first_word_ref(is_spread(state, call->arguments[0])
                                ? std::nullopt
                                : string_literal_value(state, call->arguments[0]));
    }
    TSNode callee = ts_unwrap_expression(call->callee);
    std::optional<TsMember> member = ts_member(callee);
    std::optional<std::string> method = ts_member_static_name(callee, state.source);
    if (!yargs_only(state) && method == "command") {
      // In commander `.command(name)` returns the new command, but with a description as second
      // argument it returns the parent. After `program.command("install", "Install it")` a chained
      // `.option("-v")` thus belongs to the program, and the walk goes on to the receiver.
      bool returns_new = call->arguments.size() <= 1;
      if (!returns_new) {
        TSNode second = call->arguments[1];
        returns_new = is_spread(state, second) || is_object_literal(state, second) ||
                      is_function_expression(state, second);
      }
      if (returns_new) {
        std::optional<std::string> spec;
        if (!call->arguments.empty() && !is_spread(state, call->arguments[0]))
          spec = string_literal_value(state, call->arguments[0]);
        std::vector<std::string> words = spec ? split_words(*spec) : std::vector<std::string>{};
        // The call does create a command, only its name cannot be read, so the answer is unknown
        // and later flags get a caveat instead of a wrong owner.
        if (words.empty()) return CommandRef::unknown();
        // Steps already taken are added to the depth, so a long chain of nested commands uses up
        // one shared limit.
        return command_path_of_command_call(state, *call, words.front(), depth + step);
      }
    }
    if (!member && expr_name(callee, state.source) == "createCommand") {
      if (call->arguments.empty()) return CommandRef::unnamed();
      return first_word_ref(is_spread(state, call->arguments[0])
                                ? std::nullopt
                                : string_literal_value(state, call->arguments[0]));
    }
    if (!member) return CommandRef::unnamed();
    // Methods that return the same command, such as `.description(...)`, say nothing about its
    // path, so the walk steps over them to their receiver.
    node = ts_unwrap_expression(member->object);
  }
  return CommandRef::unknown();
}

void bind_parser_name(CliEvidenceVisitor& state, std::string_view name, TSNode init) {
  std::string key(name);
  // With an ambiguous name nothing is stored, so a parser held by one variable cannot be mistaken
  // for the content of another with the same name.
  if (state.ambiguous(name)) return;
  if (is_rooted_in_parser_import(state, init)) state.parser_rooted_names.insert(key);
  if (std::optional<std::string> flags = option_flags_of(state, init))
    state.option_bindings[key] = std::move(*flags);
  if (parser_object_class(state, init) == ReceiverClass::Yes) {
    TSNode stripped = ts_unwrap_expression(init);
    // `yargs(...).argv` and `.parse()` hold the parsed arguments, not the parser.
    std::optional<std::string> last;
    if (std::optional<TsCall> call = ts_call(stripped))
      last = ts_member_property_name_of(state, *call);
    else
      last = ts_member_static_name(stripped, state.source);
    // When the initialiser has no such last member, for instance a bare `yargs`, `last` is empty,
    // differs from all of these names, and the variable is kept as a parser.
    if (last != "argv" && last != "parse" && last != "parseSync" && last != "parseAsync" &&
        last != "opts")
      state.parser_names.insert(key);
  }
  // Command paths are bound to variables for commander only. In yargs files the path comes from
  // the command stack.
  if (!state.commander_imported) return;
  CommandRef ref = command_ref_of(state, init);
  // `new Command("name")` held by a variable: a subcommand when it is attached with
  // `addCommand`, the program itself when it is only parsed.
  if (std::optional<TsCall> made = ts_call(chain_root(init));
      made && made->is_new && callee_name(state, made->callee) == "Command") {
    // This may replace the answer of command_ref_of, which sees only the constructor and not the
    // variable's name. `const add = new Command("add")` gets the path "add" if `add` is attached,
    // or if no chain is rooted at it in chain_roots; otherwise the earlier answer stands.
    std::optional<std::string> spec = literal_argument(state, *made, 0);
    if (state.program_calls.added_names.contains(key) ||
        !state.program_calls.chain_roots.contains(key))
      if (spec && !split_words(*spec).empty())
        ref = CommandRef::of_path(split_words(*spec).front());
  }
  // A missing entry and an unnamed one mean the same to command_ref_of, so the entry is erased.
  // That also clears a path left by an earlier binding of the name.
  if (ref.form == CommandRef::Form::Unnamed)
    state.command_bindings.erase(key);
  else
    state.command_bindings[key] = ref;
}

// The yargs branch of check_parser_object has no case for `command`, so callers use this test to
// route such calls to record_yargs_command. It is false whenever commander is imported, where
// read_commander_command does the work.
bool is_yargs_command_call(const CliEvidenceVisitor& state, const TsCall& call) {
  return yargs_only(state) && !call.is_new && ts_member_property_name_of(state, call) == "command";
}

// On success the result carries the path under which the builder's flags belong and the object
// form, if one was used. Each unreadable name returns the default context instead. The parent is
// taken from the command stack, so the enclosing command must still be on it.
YargsCommandContext record_yargs_command(CliEvidenceVisitor& state, const TsCall& call) {
  YargsCommandContext none;
  std::uint32_t position = report_position(call);
  if (call.arguments.empty() || is_spread(state, call.arguments[0])) return none;
  std::optional<TSNode> object_form;
  TSNode name_expression = call.arguments[0];
  if (is_object_literal(state, call.arguments[0])) {
    object_form = ts_unwrap_expression(call.arguments[0]);
    std::optional<TSNode> named = find_object_property(state, *object_form, "command");
    if (!named) {
      push_caveat(state, Family::Command, position, kNotLiteralCommand);
      return none;
    }
    name_expression = *named;
  }
  std::optional<std::vector<std::string>> names = string_or_string_list(state, name_expression);
  if (!names || names->empty()) {
    // A single argument that is no string, such as `.command(require("./build"))`, is a command
    // module, so both its name and its flags are out of reach. A template, a concatenation or a
    // call with more arguments merely has an unreadable name and gets the narrower caveat.
    TsKind kind = kind_of(ts_unwrap_expression(name_expression), state.source);
    if (kind != TsKind::TemplateLiteral && kind != TsKind::BinaryExpression && !object_form &&
        call.arguments.size() < 2)
      push_flag_and_command_caveat(
          state, state.line_of_position(position),
          "command is defined by a module, so its name and flags are not visible here");
    else
      push_caveat(state, Family::Command, position, kNotLiteralCommand);
    return none;
  }
  std::optional<std::string> parent;
  if (!state.command_stack.empty()) parent = state.command_stack.back();
  std::vector<std::string> aliases;
  if (object_form)
    if (std::optional<TSNode> listed = find_object_property(state, *object_form, "aliases"))
      aliases = string_or_string_list(state, *listed).value_or(std::vector<std::string>{});
  auto is_marker = [](const std::string& text) {
    std::vector<std::string> words = split_words(text);
    return !words.empty() && (words.front() == "*" || words.front() == "$0");
  };
  bool default_mark = std::any_of(names->begin(), names->end(), is_marker) ||
                      std::any_of(aliases.begin(), aliases.end(), is_marker);
  std::erase_if(aliases, is_marker);
  // The first name that is no marker becomes the command's name, wherever it stands in the list;
  // `["$0", "build"]` is recorded as `build`.
  auto j = std::find_if(names->begin(), names->end(),
                        [&](const std::string& n) { return !is_marker(n); });
  auto positional_words = [](const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < words.size(); ++i)
      if (words[i].starts_with('<') || words[i].starts_with('[')) out.push_back(words[i]);
    return out;
  };
  if (j == names->end()) {
    std::vector<std::string> words = split_words(names->front());
    if (words.empty()) {
      push_caveat(state, Family::Command, position, kEmptyCommand);
      return none;
    }
    state.detectors.insert({Family::Command, "yargs"});
    for (const std::string& word : positional_words(words))
      record_positional(state, word, position, parent, "yargs");
    read_command_builder(state, call, object_form, parent);
    return {true, parent, object_form};
  }
  std::vector<std::string> words = split_words(*j);
  if (words.empty()) {
    push_caveat(state, Family::Command, position, kEmptyCommand);
    return none;
  }
  std::string full = parent ? *parent + " " + words.front() : words.front();
  std::vector<std::string> alias_list;
  // Every further name counts as an alias by its first word, since the positionals belong to the
  // main name. Markers are skipped because they are reported as "default command" instead.
  for (auto other = names->begin(); other != names->end(); ++other) {
    if (other == j || is_marker(*other)) continue;
    std::vector<std::string> other_words = split_words(*other);
    if (!other_words.empty()) alias_list.push_back(other_words.front());
  }
  alias_list.insert(alias_list.end(), aliases.begin(), aliases.end());
  std::vector<std::string> rest(words.begin() + 1, words.end());
  // For `["build <src>", "b", "$0"]` the detail becomes "default command; <src>; alias b". A part
  // that does not apply is empty or missing and leaves no stray separator.
  std::vector<std::string> detail;
  if (default_mark) detail.push_back("default command");
  detail.push_back(join(rest, " "));
  if (!alias_list.empty()) {
    std::string text = "alias ";
    for (std::size_t i = 0; i < alias_list.size(); ++i)
      text += (i == 0 ? "" : ", ") + alias_list[i];
    detail.push_back(text);
  }
  push_fact(state, Family::Command, full, position, std::nullopt, non_empty(join(detail, "; ")));
  state.detectors.insert({Family::Command, "yargs"});
  // Positionals are recorded before the builder is read. If the builder object describes `src`
  // again, record_flag then recognises it as a positional and adds no flag.
  for (const std::string& word : positional_words(words))
    record_positional(state, word, position, full, "yargs");
  read_command_builder(state, call, object_form, full);
  return {true, full, object_form};
}

void check_parser_object(CliEvidenceVisitor& state, const TsCall& call) {
  std::optional<std::string> method = ts_member_property_name_of(state, call);
  // A call without a readable method name can only matter as a plain `parseArgs(...)`, possibly
  // under a renamed import.
  if (!method) {
    if (is_parse_args_callee(state, call)) check_parse_args_call(state, call);
    return;
  }
  std::optional<TSNode> receiver = receiver_of(call);
  ReceiverClass receiver_class =
      receiver ? command_receiver_class(state, *receiver) : ReceiverClass::No;
  bool commander = state.commander_imported;
  bool yargs = yargs_only(state);
  bool declaration = std::find(kDeclarationMethods.begin(), kDeclarationMethods.end(), *method) !=
                     kDeclarationMethods.end();
  std::uint32_t position = report_position(call);
  if (receiver_class == ReceiverClass::Maybe && (commander || yargs) && declaration) {
    std::uint32_t line = state.line_of_position(position);
    // The insertion result limits the caveat to one for each line, since a chain on one line would
    // otherwise repeat it for each method. A Maybe receiver is still read further down; only No
    // ends the work early.
    if (state.reported_lines.insert(line).second)
      push_flag_and_command_caveat(state, line,
                                   "the parser object comes from a parameter or another module, "
                                   "so the command its declarations belong to is decided "
                                   "elsewhere");
  }
  // `util.parseArgs(...)` arrives here, because `util` is no parser object.
  if (receiver_class == ReceiverClass::No) {
    if (*method == "parseArgs" && state.util_imported) check_parse_args_call(state, call);
    // `new Option("-p, --port <n>").env("PORT")`: the option reads that variable.
    if (*method == "env" && commander && receiver)
      if (std::optional<TsCall> made = ts_call(chain_root(*receiver)); made && made->is_new) {
        TSNode callee = ts_unwrap_expression(made->callee);
        std::optional<TsMember> member = ts_member(callee);
        std::string_view name =
            member ? ts_name_text(member->property, state.source) : expr_name(callee, state.source);
        if (name == "Option") read_commander_flags_methods(state, call, "env");
      }
    return;
  }
  const std::string& m = *method;
  if (commander) {
    if (m == "command") {
      read_commander_command(state, call);
    } else if (m == "addCommand") {
      read_commander_add_command(state, call);
    } else if (m == "alias" || m == "aliases") {
      read_commander_alias(state, call);
    } else if (m == "on") {
      if (literal_argument(state, call, 0) == "command:*")
        push_caveat(state, Family::Command, position,
                    "commands the parser does not declare are handled by a listener, so they "
                    "are read by hand");
    } else if (m == "allowUnknownOption" || m == "passThroughOptions" ||
               m == "allowExcessArguments") {
      // Called without arguments, these methods turn the behaviour on, so only a literal `false`
      // avoids the caveat. `strictOptions` below works the other way round: without arguments it
      // makes the parser strict, and only a literal `false` is reported.
      if (call.arguments.empty() || !is_boolean_literal(state, call.arguments[0], "false"))
        push_caveat(state, Family::Flag, position, kAcceptsUndeclared);
    } else if (m == "parseOptions") {
      push_flag_and_command_caveat(state, state.line_of_position(position),
                                   "arguments are split by parseOptions and read by hand");
    } else if (m == "option" || m == "requiredOption" || m == "version" || m == "helpOption" ||
               m == "addOption" || m == "argument" || m == "arguments" || m == "addArgument" ||
               m == "env") {
      read_commander_flags_methods(state, call, m);
    }
  } else if (yargs) {
    if (m == "option" || m == "options" || m == "positional") {
      read_yargs_option(state, call, m);
    } else if (is_key_method(m)) {
      read_yargs_key_method(state, call, m);
    } else if (m == "usage") {
      read_yargs_usage(state, call);
    } else if (m == "env") {
      push_caveat(state, Family::Env, position,
                  "options are read from environment variables with a prefix, so their names "
                  "cannot be listed");
    } else if (m == "parserConfiguration") {
      push_caveat(state, Family::Flag, position,
                  "the parser configuration changes how arguments are read, so the declared "
                  "flags may not be all");
    } else if (m == "strictOptions") {
      if (!call.arguments.empty() && is_boolean_literal(state, call.arguments[0], "false"))
        push_caveat(state, Family::Flag, position, kAcceptsUndeclared);
    } else if (m == "strictCommands") {
      if (!call.arguments.empty() && is_boolean_literal(state, call.arguments[0], "false"))
        push_caveat(state, Family::Command, position,
                    "the parser accepts commands it does not declare, so they are read by hand");
    } else if (m == "commandDir") {
      push_flag_and_command_caveat(
          state, state.line_of_position(position),
          "commands are loaded from a directory, so their names and flags cannot be listed");
    }
  }
  // Covers a `parseArgs` call on a receiver classed as Yes or Maybe. The No case has returned by
  // now, so no call is checked twice.
  if (m == "parseArgs" && state.util_imported) check_parse_args_call(state, call);
}

}  // namespace zelvane::obligations::ts::cli
