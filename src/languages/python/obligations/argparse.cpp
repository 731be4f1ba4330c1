/*
 * Works out which commands and options a program's argparse calls declare. Each call's receiver is
 * resolved first; commands and caveats go out at once, while flags of a known parser wait in
 * context.argparse_parsers under the parser's node. They wait because a parents= link or a parse
 * call further down the file can change how they are reported. emit_argparse_flags therefore has
 * to run after the last read_argparse_parser call, and it leaves the table empty.
 */
#include "languages/python/obligations/argparse.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "base/text.h"
#include "languages/python/obligations/ast.h"
#include "languages/python/obligations/click.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

constexpr std::string_view kDetector = "argparse";

// An absent first part brings no separator: none and --no-color give --no-color, while -c and
// --no-color give "-c, --no-color".
std::optional<std::string> join_comma(std::optional<std::string> first, std::string second) {
  if (!first) return second;
  return *first + ", " + second;
}

std::optional<std::string> join_semicolon(std::optional<std::string> first, std::string second) {
  if (!first) return second;
  return *first + "; " + second;
}

// Only the call that makes the entry sets its command; for an existing entry the two command
// arguments are ignored, so flags and marks gathered earlier survive.
ArgparseParserEntry& parser_entry(PyFileContext& context, NodeId node,
                                  const std::optional<std::string>& command, bool command_known) {
  auto [entry, made] = context.argparse_parsers.try_emplace(node);
  if (made) {
    entry->second.command = command;
    entry->second.command_known = command_known;
  }
  return entry->second;
}

// How many values an argument takes: optional means it may be absent, repeated that it may take
// several, and takes_rest that it swallows what follows. All three false is the plain case of one
// required value.
struct NargsShape {
  bool optional = false;
  bool repeated = false;
  bool takes_rest = false;
};

NargsShape shape_of_text(std::string_view text) {
  if (text == "?") return {true, false, false};
  if (text == "*") return {true, true, false};
  if (text == "+") return {false, true, false};
  if (text == "...") return {true, true, true};
  if (text == "A...") return {false, true, true};
  return {};
}

// The value of an integer literal (optional "+" sign); none when it does not fit or is no integer.
std::optional<std::int64_t> integer_of(std::string_view text) {
  bool negative = false;
  // from_chars does not accept a leading plus, so the sign is taken off by hand before the digits
  // are read.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses a partial read: 3.5 stops at the dot after reading 3 and gives none
  // instead of 3.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

// Tries the forms of nargs from the most to the least specific: a named constant, a string
// literal, None, then an integer. A missing nargs and None both give the plain shape. A value that
// fits none of the forms is taken to swallow the rest of the line, since its extent cannot be
// read.
NargsShape argparse_nargs_shape(PyFileContext& context, const CallArguments& arguments) {
  auto value = py_keyword_argument(arguments, "nargs");
  if (!value) return {};
  if (auto origin = py_object_origin(context, *value)) {
    // Comparing the last segment lets argparse.REMAINDER match without regard to the path before
    // it.
    std::string_view last = py_last_segment(*origin);
    if (last == "OPTIONAL") return {true, false, false};
    if (last == "ZERO_OR_MORE") return {true, true, false};
    if (last == "ONE_OR_MORE") return {false, true, false};
    if (last == "REMAINDER") return {true, true, true};
    if (last == "PARSER") return {false, true, true};
    return {false, false, true};
  }
  if (auto text = py_string_value(*value, context.source)) return shape_of_text(*text);
  std::string_view text = trim_line_blanks(text_of(context, *value));
  if (text == "None") return {};
  if (auto number = integer_of(text)) {
    // A count of 2 or more shows as repeated, so nargs=3 on a positional called point gives
    // <point...>; 1 or less keeps the plain shape.
    if (*number >= 2) return {false, true, false};
    return {};
  }
  return {false, false, true};
}

// Methods that need no caveat when called on a resolved object. The three that make subparsers or
// groups are excused on a parser only; called on a subparsers object they are reported like an
// unfamiliar method.
bool never_adds_options(std::string_view method, bool on_subparsers) {
  if (one_of(method, {"exit", "error", "register", "print_help", "get_default", "print_usage",
                      "format_help", "set_defaults", "format_usage", "convert_arg_line_to_args"}))
    return true;
  return !on_subparsers &&
         one_of(method, {"add_subparsers", "add_argument_group", "add_mutually_exclusive_group"});
}

void read_construction(PyFileContext& context, TSNode call, const PyValue& value) {
  std::uint32_t line = syntax::node_line(call);
  add_detector(context, Family::Command, kDetector);
  add_detector(context, Family::Flag, kDetector);
  // A non-zero constructed_at later tells emit_argparse_flags that the construction was seen,
  // which it requires before it adds a help option.
  parser_entry(context, value.node, value.command, value.command_known).constructed_at = line;
  CallArguments arguments = py_call_arguments(context, call);
  // Only the literal False turns the help option off; a computed value leaves it on.
  if (auto add_help = py_keyword_argument(arguments, "add_help");
      add_help && node_kind(*add_help) == "false")
    context.argparse_parsers[value.node].add_help = false;
  if (arguments.unpacked)
    push_caveat(context,
                "parser options are unpacked from a value; its parents and prefixes are "
                "not known",
                line, Family::Flag);
  if (arguments.keywords.empty()) return;
  // Only a list or tuple written in place can be searched for parents; a variable or call in that
  // position counts as unknown. Items that do resolve are still linked when others do not, and one
  // caveat covers the whole call.
  if (auto parents = py_keyword_argument(arguments, "parents")) {
    std::vector<NodeId> linked;
    bool unknown_parent = false;
    if (one_of(node_kind(*parents), {"list", "tuple"})) {
      for (TSNode item : syntax::node_children(*parents)) {
        if (node_kind(item) == "comment") continue;
        PyValue parent = py_resolve_value_nested(context, item);
        if (parent.kind == PyValue::Kind::ArgparseParser)
          linked.push_back(parent.node);
        else
          unknown_parent = true;
      }
    } else {
      unknown_parent = true;
    }
    if (unknown_parent)
      push_caveat(context,
                  "parent parsers are not all created in this file; the flags they give "
                  "are not enumerated",
                  line, Family::Flag);
    // The child's call site is stored with each link because a parent hands over just the options
    // it has when the child is created. emit_argparse_flags compares this position with that of
    // each flag.
    CallSite position = py_call_site(context, call);
    for (NodeId parent : linked) {
      parser_entry(context, parent, std::nullopt, true).used_as_parent = true;
      context.argparse_parsers[value.node].parents.push_back({parent, position});
    }
  }
  ArgparseParserEntry& entry = context.argparse_parsers[value.node];
  if (auto prefix = py_keyword_argument(arguments, "prefix_chars")) {
    auto text = py_string_value(*prefix, context.source);
    if (text && !text->empty()) {
      // The prefix is stored even when it draws a caveat, since read_add_argument needs it to tell
      // options from positionals and the help option is spelled with it.
      entry.prefix_chars = *text;
      if (*text != "-")
        push_caveat(context,
                    "options may be written with other prefix characters than `-`; what "
                    "an argument means on the command line is not known",
                    line, Family::Flag);
    } else {
      push_caveat(context,
                  "prefix_chars is not a string literal; options are not told from "
                  "positionals",
                  line, Family::Flag);
    }
  }
  if (auto fromfile = py_keyword_argument(arguments, "fromfile_prefix_chars")) {
    auto text = py_string_value(*fromfile, context.source);
    if (text && !text->empty()) {
      // The first character (a whole UTF-8 sequence) names the flag; the rest are alternatives.
      std::size_t width = 1;
      while (width < text->size() && (static_cast<unsigned char>((*text)[width]) & 0xC0) == 0x80)
        ++width;
      std::string first = text->substr(0, width);
      std::string rest = text->substr(width);
      entry.extra_flags.push_back(FlagSpec{
          first + "<file>",
          rest.empty() ? "arguments read from a file" : "arguments read from a file; also " + rest,
          line});
    } else if (!text && text_of(context, *fromfile) != "None") {
      push_caveat(context, "fromfile_prefix_chars is not a string literal", line, Family::Flag);
    }
  }
}

// Reads one add_argument call into a flag. The first name decides between option and positional by
// its first character. A flag on a resolved parser is stored in that parser's entry; one on
// another receiver is reported at once without a command.
void read_add_argument(PyFileContext& context, TSNode call, TSNode receiver) {
  std::uint32_t line = syntax::node_line(call);
  PyValue value = py_resolve_value_nested(context, receiver);
  // A receiver bound to a value known to be plain is no parser, so the call is dropped before it
  // can raise a caveat.
  if (value.kind == PyValue::Kind::Unknown) {
    auto key = py_binding_key_of(context, receiver);
    if (key && context.plain_value_keys.contains(*key)) return;
  }
  bool may_be = argparse_may_be_parser(context, receiver, value);
  bool known = value.kind == PyValue::Kind::ArgparseParser;
  std::string prefix_chars = "-";
  if (known) {
    auto entry = context.argparse_parsers.find(value.node);
    if (entry != context.argparse_parsers.end()) prefix_chars = entry->second.prefix_chars;
  }
  CallArguments arguments = py_call_arguments(context, call);
  std::optional<std::string> first;
  if (!arguments.positional.empty())
    first = py_string_value(arguments.positional.front(), context.source);
  if (!first) {
    if (may_be) push_caveat(context, "option names are not string literals", line, Family::Flag);
    return;
  }
  // This return also protects the front() call below, which needs a non-empty string.
  if (first->empty()) return;
  bool is_option = prefix_chars.find(first->front()) != std::string::npos;
  // A name with an option prefix is evidence enough to go on even when the receiver does not look
  // like a parser. A bare word is not, as other libraries may have a method of this name.
  if (!is_option && !may_be) return;
  if (arguments.unpacked)
    push_caveat(context,
                "option arguments are unpacked from a value; their names or actions are "
                "not known",
                line, Family::Flag);
  FlagSpec flag;
  flag.line = line;
  if (is_option) {
    std::vector<std::string> names;
    bool noted = false;
    for (TSNode argument : arguments.positional) {
      // Literal names are kept even if others cannot be read, and noted limits the caveat to one
      // for the call.
      if (auto text = py_string_value(argument, context.source)) {
        names.push_back(std::move(*text));
      } else if (!noted) {
        push_caveat(context, "option names are not string literals", line, Family::Flag);
        noted = true;
      }
    }
    auto primary = primary_flag_name(names);
    if (!primary) return;
    flag.name = std::move(primary->first);
    flag.detail = std::move(primary->second);
    if (auto action = py_keyword_argument(arguments, "action")) {
      auto origin = py_object_origin(context, *action);
      if (origin && *origin == "argparse.BooleanOptionalAction") {
        // BooleanOptionalAction also defines a negative form. For --color the dashes are stripped
        // to leave color, and --no-color joins the detail.
        std::string_view bare = flag.name;
        while (!bare.empty() && bare.front() == '-')
          bare.remove_prefix(1);
        flag.detail = join_comma(std::move(flag.detail), "--no-" + std::string(bare));
      }
    }
    if (argparse_nargs_shape(context, arguments).takes_rest)
      flag.detail = join_semicolon(std::move(flag.detail), "takes the rest of the line");
  } else {
    // Brackets mark an argument that may be left out and angle brackets a required one: files with
    // "*" becomes [files...], with "+" <files...>, and with no nargs <files>.
    NargsShape shape = argparse_nargs_shape(context, arguments);
    std::string inner = *first + (shape.repeated ? "..." : "");
    flag.name = shape.optional ? "[" + inner + "]" : "<" + inner + ">";
    flag.detail = shape.takes_rest ? "positional remainder" : "positional";
  }
  add_detector(context, Family::Flag, kDetector);
  if (known) {
    ArgparseParserEntry& entry =
        parser_entry(context, value.node, value.command, value.command_known);
    entry.flags.push_back({std::move(flag), py_call_site(context, call)});
    // has_flags is set just after this test, so the caveat appears for the first flag of the
    // parser and not for later ones.
    if (!value.command_known && !entry.has_flags)
      push_caveat(context, "flag is added to a parser whose command is not known in this file",
                  line, Family::Flag);
    entry.has_flags = true;
    return;
  }
  // An unresolved receiver has no entry to wait in, so its flag goes out now with no command.
  push_found(context, std::move(flag.name), std::nullopt, std::move(flag.detail), line,
             Family::Flag);
  if (py_first_note_in_scope(context, call))
    push_caveat(context,
                value.kind == PyValue::Kind::Parameter
                    ? "flag is added to a parser passed as a parameter; its command is not known"
                    : "flag is added to a parser that is not created in this file; its command is "
                      "not known",
                line, Family::Flag);
}

// Reports a subcommand under the full path of its parent. A name that is not a literal ends the
// reading with a caveat, while unreadable aliases cost only the detail.
void read_add_parser(PyFileContext& context, TSNode call, TSNode receiver) {
  std::uint32_t line = syntax::node_line(call);
  PyValue value = py_resolve_value_nested(context, receiver);
  if (!argparse_may_be_parser(context, receiver, value)) return;
  std::optional<std::string> parent;
  bool parent_known = false;
  if (value.kind == PyValue::Kind::ArgparseSubparsers ||
      value.kind == PyValue::Kind::ArgparseParser) {
    parent = value.command;
    parent_known = value.command_known;
  }
  add_detector(context, Family::Command, kDetector);
  CallArguments arguments = py_call_arguments(context, call);
  std::optional<std::string> name;
  if (auto argument = py_call_argument(arguments, 0, "name"))
    name = py_string_value(*argument, context.source);
  if (!name) {
    push_caveat(context, "command name is not a string literal", line, Family::Command);
    return;
  }
  std::optional<std::string> detail;
  if (auto aliases = py_keyword_argument(arguments, "aliases")) {
    auto items = py_string_list_items(*aliases, context.source);
    if (!items) {
      push_caveat(context, "command aliases are not string literals", line, Family::Command);
    } else if (!items->empty()) {
      std::string joined;
      for (const std::string& alias : *items)
        joined += (joined.empty() ? "" : ", ") + alias;
      detail = "aliases: " + joined;
    }
  }
  // A parent command of remote and a name of add give "remote add"; without a parent command the
  // name stands alone.
  push_found(context, parent ? *parent + " " + *name : *name, std::nullopt, std::move(detail), line,
             Family::Command);
  if (!parent_known)
    push_caveat(context,
                "command is added to subparsers that are not created in this file; its "
                "parent command is not known",
                line, Family::Command);
}

}  // namespace

bool is_argparse_parse_method(std::string_view name) {
  return one_of(name, {"parse_args", "parse_known_args", "parse_intermixed_args",
                       "parse_known_intermixed_args"});
}

// Leans towards yes. Resolved argparse objects and parameters pass outright, and a key bound to a
// plain value is refused. The remaining cases, other frameworks' objects among them, pass if the
// file imports argparse or the receiver is a foreign value.
bool argparse_may_be_parser(PyFileContext& context, TSNode receiver, const PyValue& value) {
  switch (value.kind) {
    case PyValue::Kind::ArgparseParser:
    case PyValue::Kind::ArgparseSubparsers:
    case PyValue::Kind::Parameter:
      return true;
    case PyValue::Kind::Unknown: {
      auto key = py_binding_key_of(context, receiver);
      if (key && context.plain_value_keys.contains(*key)) return false;
      break;
    }
    case PyValue::Kind::ClickCommandRow:
    case PyValue::Kind::TyperAppKey:
    case PyValue::Kind::WebApp:
      break;
  }
  return imports_module(context, "argparse") || py_is_foreign_value(context, receiver);
}

void read_argparse_parser(PyFileContext& context, TSNode call) {
  PyValue value = py_call_value(context, call);
  // The node comparison keeps construction to the call that made the parser, not one that merely
  // yields an existing parser. There is no return afterwards, because the same call may also be a
  // method call such as add_parser, whose command is reported below.
  if (value.kind == PyValue::Kind::ArgparseParser && value.node == node_id(call))
    read_construction(context, call, value);
  auto parts = py_method_call_parts(context, call);
  if (!parts) return;
  const auto& [receiver, method] = *parts;
  std::uint32_t line = syntax::node_line(call);
  if (method == "add_parser") {
    read_add_parser(context, call, receiver);
  } else if (method == "add_argument") {
    read_add_argument(context, call, receiver);
  } else if (is_argparse_parse_method(method)) {
    PyValue target = py_resolve_value_nested(context, receiver);
    // The mark matters for a parser that also serves as a parent: once parsed, it counts as a
    // command line of its own and its flags are reported directly.
    if (target.kind == PyValue::Kind::ArgparseParser)
      parser_entry(context, target.node, target.command, target.command_known).parsed = true;
    if (method.starts_with("parse_known") && argparse_may_be_parser(context, receiver, target))
      push_caveat(context,
                  std::string(method) + " leaves arguments it does not declare to the program",
                  line, Family::Flag);
  } else {
    // Unfamiliar methods draw a caveat only on a receiver that resolved to an argparse object; a
    // mere possibility would flag calls on unrelated values.
    PyValue target = py_resolve_value_nested(context, receiver);
    bool subparsers = target.kind == PyValue::Kind::ArgparseSubparsers;
    if (target.kind != PyValue::Kind::ArgparseParser && !subparsers) return;
    if (never_adds_options(method, subparsers)) return;
    std::string text = "argparse method " + std::string(method) +
                       "() is not followed; it may add options that are not enumerated";
    push_caveat(context, text, line, Family::Flag);
    // On subparsers an unfamiliar method could add commands as well as options, so both families
    // get the caveat. On a parser that holds only for names that start with _add.
    if (subparsers || (method.size() > 3 && method.starts_with("_add")))
      push_caveat(context, text, line, Family::Command);
  }
}

// Goes through the parsers in source order and gathers for each its help option, its own flags and
// those inherited from parents. The result is reported under the parser's command, without
// repeats.
void emit_argparse_flags(PyFileContext& context) {
  std::map<NodeId, ArgparseParserEntry> parsers = std::move(context.argparse_parsers);
  // A moved-from map is valid but its contents are unspecified, so the clear is what guarantees an
  // empty table.
  context.argparse_parsers.clear();
  std::set<std::pair<std::optional<std::string>, std::string>> emitted;
  // In the order of the source, not of the nodes' addresses, so the reading is the same each
  // time: by the line the parser is made on (or its first flag's), then its node.
  std::vector<std::pair<std::uint32_t, NodeId>> order;
  for (const auto& [id, entry] : parsers) {
    std::uint32_t line = entry.constructed_at;
    if (line == 0 && !entry.flags.empty()) line = entry.flags.front().flag.line;
    order.emplace_back(line, id);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [line, id] : order) {
    const ArgparseParserEntry& entry = parsers.at(id);
    std::vector<FlagSpec> collected;
    // A parser with no command that is used as a parent and never parsed is only a store of shared
    // options. Its flags appear through its children and not on their own.
    bool pure_parent = !entry.command && entry.used_as_parent && !entry.parsed;
    // argparse gives every parser it constructs with `add_help` left on a help option, written
    // with the first prefix character.
    if (!pure_parent && entry.add_help && entry.constructed_at != 0 &&
        !entry.prefix_chars.empty()) {
      // With the prefix - this gives --help with the detail -h; with + it gives ++help and +h.
      const char prefix = entry.prefix_chars.front();
      collected.push_back(
          {std::string(2, prefix) + "help", std::string(1, prefix) + "h", entry.constructed_at});
    }
    if (!pure_parent) {
      for (const PositionedFlag& flag : entry.flags)
        collected.push_back(flag.flag);
      for (const FlagSpec& flag : entry.extra_flags)
        collected.push_back(flag);
    }
    std::vector<ParentLink> work(entry.parents.begin(), entry.parents.end());
    std::set<NodeId> visited;
    std::optional<std::uint32_t> unproven_line;
    while (!work.empty()) {
      ParentLink link = work.back();
      work.pop_back();
      // The visited set ends cycles and reads a parent reached by two routes once; at 64 parents
      // the remaining links are skipped.
      if (visited.size() >= 64 || !visited.insert(link.parent).second) continue;
      auto parent = parsers.find(link.parent);
      if (parent == parsers.end()) continue;
      const CallSite& child = link.position;
      for (const PositionedFlag& flag : parent->second.flags) {
        const CallSite& at = flag.position;
        bool take = true;
        bool proven = true;
        // A flag added under a condition is still listed, but whether the child inherits it
        // depends on the run, so it counts as unproven.
        if (at.conditional) {
          proven = false;
        } else if (child.conditional && at.scope == child.scope) {
          proven = false;
        } else if (at.scope == child.scope) {
          // In one scope, source order settles the matter: for a child that starts at 200, a flag
          // added at 120 is inherited and one added at 250 is not.
          take = at.start < child.start;
        } else {
          auto scope = context.scopes.find(child.scope);
          // Across scopes the order is proven only for a module-level flag and a child made in a
          // known scope that is not a class body. The flag must also come before the first call
          // into local code, since until then no function body can have run. A class body is
          // excluded because it runs in place, along with the statements around it.
          proven = !context.scopes.empty() && scope != context.scopes.end() &&
                   !scope->second.is_class && at.scope == context.module_scope &&
                   (!context.first_local_code_call || at.start < *context.first_local_code_call);
        }
        if (!take) continue;
        // Only the first doubtful link's line is kept, so a parser gets one caveat however many
        // flags are in doubt.
        if (!proven && !unproven_line) unproven_line = child.line;
        collected.push_back(flag.flag);
      }
      // Each grandparent link keeps its own position, so its flags are judged against the creation
      // of the parser that took them in, not of the final child.
      for (const ParentLink& grand : parent->second.parents)
        work.push_back(grand);
    }
    if (unproven_line)
      push_caveat(context,
                  "parent parser flags may be added after this parser is created; which "
                  "ones it inherits is not proven",
                  *unproven_line, Family::Flag);
    for (FlagSpec& flag : collected) {
      // The first flag with a given command and name wins, so a parser's own flag beats an
      // inherited one. The set holds its own copy of the name, which lets the next statement move
      // it.
      if (!emitted.insert({entry.command, flag.name}).second) continue;
      push_found(context, std::move(flag.name), entry.command, std::move(flag.detail), flag.line,
                 Family::Flag);
    }
  }
}

}  // namespace zelvane::obligations::python
