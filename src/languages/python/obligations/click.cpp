/*
 * Collects the commands, options and arguments that click and Typer code declares and turns them
 * into found items and caveats. The reading functions take one decorator, definition or call at a
 * time and store rows, apps, mounts and run marks in the shared PyFileContext.
 * finish_python_surface must come after all reading, because a group may be run, mounted or
 * extended further down the source; it joins the stored parts into paths such as `db init`, emits
 * them and empties the click and Typer stores. The same step reports direct sys.argv reads, route
 * prefix notes and starlette Config objects that are passed on.
 */
#include "languages/python/obligations/click.h"

#include <charconv>
#include <map>

#include "base/text.h"
#include "languages/python/obligations/argparse.h"
#include "languages/python/obligations/ast.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

// This text is also a key: click_command_row finds the caveat by comparing against it and turns it
// into a mark on the row. A caveat pushed with other wording would slip past that comparison.
constexpr std::string_view kExtraArgumentsText =
    "context_settings may accept arguments the command does not declare";

bool is_click_module(std::string_view first) {
  return one_of(first, {"click", "rich_click", "asyncclick"});
}

bool imports_click(const PyFileContext& context) {
  return imports_module(context, "click") || imports_module(context, "rich_click") ||
         imports_module(context, "asyncclick");
}

// The names of an option literal: its pieces split at "/" that begin with "-".
void append_option_names(std::string_view literal, std::vector<std::string>& names) {
  // "--shout/--no-shout" gives two names and "-v" gives one. A piece without a dash, such as the
  // parameter name "verbose", is dropped, so an empty literal adds nothing.
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = literal.find('/', start);
    std::string_view piece = literal.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!piece.empty() && piece.front() == '-') names.emplace_back(piece);
    if (slash == std::string_view::npos) return;
    start = slash + 1;
  }
}

// A signed integer as click reads `nargs`: an optional sign, then digits.
std::optional<std::int64_t> signed_integer(std::string_view text) {
  // The text is a source expression, so only plain literals pass: "+3" gives 3 and "-1" gives -1,
  // while "N", "1_000", an empty text and a number too large for 64 bits all give no value.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  bool negative = false;
  // The sign is taken off by hand because std::from_chars does not accept a leading plus.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must use up the whole text; otherwise "2 if wide else 1" would be read as 2.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

// Builds a default command name from a function name: "Sync_Data" becomes "sync-data".
std::string lower_dashed(std::string_view name) {
  std::string lower = to_lower(name);
  for (char& c : lower)
    if (c == '_') c = '-';
  return lower;
}

enum class DecoratorKind { Command, Option, Argument, Ignored, Unknown };

struct CommandDecorator {
  // Empty when the decorator is written without parentheses, in which case there are no arguments
  // to read and the name comes from the function.
  std::optional<TSNode> call;
  bool is_group = false;
  // Function name of the owning group, or the dotted text of an object that could not be resolved.
  // No value means the decorator came from the click module itself and names no group.
  std::optional<std::string> parent;
};

// Spells a positional in usage style: an optional, variadic "files" becomes "[files...]", a
// required single one "<files>".
FlagSpec argument_flag(const std::string& name, bool optional, bool variadic, std::uint32_t line) {
  std::string inner = name + (variadic ? "..." : "");
  return FlagSpec{optional ? "[" + inner + "]" : "<" + inner + ">", "positional", line};
}

// What an option declaration says of the words that follow the option on the command line:
// "takes no value" (a switch, a counter, an on/off pair), "takes a value" or "takes N values";
// none where click decides at run time or the declaration is not literal (`**settings`,
// `is_flag=False`, whose option may then stand alone, a prompt that is not required).
std::optional<std::string> option_value_text(PyFileContext& context, const CallArguments& arguments,
                                             std::string_view last, bool on_off_pair) {
  // Unpacked keywords could hold any of the settings tested below, so no statement about values
  // would hold.
  if (arguments.unpacked) return std::nullopt;
  if (one_of(last, {"help_option", "version_option", "confirmation_option"}))
    return "takes no value";
  // The tests below compare source text, so only the literal spellings True and False are
  // understood; a variable or an expression counts as undecided.
  const auto keyword_text = [&](std::string_view name) -> std::optional<std::string_view> {
    if (auto node = py_keyword_argument(arguments, name)) return text_of(context, *node);
    return std::nullopt;
  };
  if (auto prompt_required = keyword_text("prompt_required");
      prompt_required && *prompt_required != "True")
    return std::nullopt;
  // An explicit is_flag settles the matter before count, flag_value and nargs are looked at.
  if (auto is_flag = keyword_text("is_flag")) {
    if (*is_flag != "True") return std::nullopt;
    return "takes no value";
  }
  if (auto count = keyword_text("count")) {
    if (*count == "True") return "takes no value";
    if (*count != "False") return std::nullopt;
  }
  // Two names in one literal, as in "--on/--off", make a switch even without is_flag.
  if (on_off_pair || keyword_text("flag_value")) return "takes no value";
  // nargs=2 gives "takes 2 values" and nargs=1 falls through to the single value below. Zero, a
  // negative number or a non-literal gives no statement.
  if (auto nargs = keyword_text("nargs")) {
    std::optional<std::int64_t> count = signed_integer(*nargs);
    if (!count || *count < 1) return std::nullopt;
    if (*count > 1) return "takes " + std::to_string(*count) + " values";
  }
  return "takes a value";
}

// Turns one option decorator into at most one flag. For names "-n" and "--count" with nargs=2 the
// flag is "--count" with the detail "-n; takes 2 values". Environment variables are recorded
// first, so they are kept even when no option name can be read.
void read_option_decorator(PyFileContext& context, TSNode expression, std::string_view last,
                           std::uint32_t line, std::vector<FlagSpec>& flags) {
  CallArguments arguments;
  if (node_kind(expression) == "call") arguments = py_call_arguments(context, expression);
  py_env_var_name(context, arguments.keywords, line);
  // The first positional argument of version_option is the version, not an option name, so it must
  // not be read as one.
  std::size_t skip = last == "version_option" ? 1 : 0;
  bool not_literal = arguments.unpacked;
  std::vector<std::string> names;
  std::size_t considered = 0;
  bool on_off_pair = false;
  for (std::size_t i = skip; i < arguments.positional.size(); ++i) {
    // Names that are not literals are counted too; otherwise `help_option(NAME)` would wrongly
    // fall back to the default "--help" below.
    ++considered;
    if (auto text = py_string_value(arguments.positional[i], context.source)) {
      const std::size_t before = names.size();
      append_option_names(*text, names);
      // Only a single literal that yields two or more names makes a pair; "-v" and "--verbose" as
      // separate arguments are aliases.
      on_off_pair = on_off_pair || names.size() > before + 1;
    } else {
      not_literal = true;
    }
  }
  if (not_literal) push_caveat(context, "option names are not string literals", line, Family::Flag);
  // These decorators bring their own option name when none is given. `version_option("1.0")` lands
  // here as well, because its only argument was skipped.
  if (considered == 0 && !arguments.unpacked) {
    if (last == "help_option") names = {"--help"};
    if (last == "version_option") names = {"--version"};
    if (last == "password_option") names = {"--password"};
    if (last == "confirmation_option") names = {"--yes"};
  }
  if (auto primary = primary_flag_name(names)) {
    std::optional<std::string> detail = std::move(primary->second);
    // With an unread name the option might still be an on/off pair, so nothing is said about its
    // value.
    if (!not_literal)
      if (auto value = option_value_text(context, arguments, last, on_off_pair))
        detail = detail ? *detail + "; " + *value : *value;
    flags.push_back(FlagSpec{std::move(primary->first), std::move(detail), line});
  }
}

// Turns an argument decorator into one positional. The name must be a literal and the keywords
// must all be visible, otherwise a caveat replaces the flag; an envvar is recorded in both cases.
void read_argument_decorator(PyFileContext& context, TSNode expression, std::uint32_t line,
                             std::vector<FlagSpec>& flags) {
  CallArguments arguments;
  if (node_kind(expression) == "call") arguments = py_call_arguments(context, expression);
  py_env_var_name(context, arguments.keywords, line);
  std::optional<std::string> name;
  if (auto node = py_call_argument(arguments, 0, "name"))
    name = py_string_value(*node, context.source);
  if (!name || arguments.unpacked) {
    push_caveat(context, "argument name is not a string literal", line, Family::Flag);
    return;
  }
  bool optional = false;
  if (auto required = py_keyword_argument(arguments, "required");
      required && text_of(context, *required) == "False")
    optional = true;
  else if (py_keyword_argument(arguments, "default"))
    optional = true;
  bool variadic = false;
  // nargs=-1 takes any number of words and nargs=3 takes three, so both are marked variadic. A
  // value that is not an integer literal leaves the argument single.
  if (auto nargs = py_keyword_argument(arguments, "nargs"))
    if (auto count = signed_integer(text_of(context, *nargs))) variadic = *count >= 2 || *count < 0;
  flags.push_back(argument_flag(*name, optional, variadic, line));
}

// The value of a context settings `NAME` given by name: the last module-level assignment.
std::optional<TSNode> module_assignment_value(const PyFileContext& context, std::string_view name) {
  // Only direct children of the module are looked at, so an assignment inside an if, a try or a
  // function is not seen. A later assignment replaces an earlier one, and a bare annotation
  // without a value is passed over.
  std::optional<TSNode> value;
  for (TSNode statement : syntax::node_children(context.root)) {
    if (node_kind(statement) != "expression_statement") continue;
    auto assignment = syntax::first_child_node(statement);
    if (!assignment || node_kind(*assignment) != "assignment") continue;
    auto left = py_child(*assignment, PyField::Left);
    auto right = py_child(*assignment, PyField::Right);
    if (left && right && node_kind(*left) == "identifier" && text_of(context, *left) == name)
      value = right;
  }
  return value;
}

// Callers use the result as a yes or no. `out` is written only on a hit and must not be read after
// a miss, where it still holds the caller's null node.
std::optional<std::string> keyword_key(const std::vector<std::pair<std::string, TSNode>>& keywords,
                                       std::string_view name, TSNode* out) {
  for (const auto& [key, value] : keywords) {
    if (key == name) {
      *out = value;
      return key;
    }
  }
  return std::nullopt;
}

}  // namespace

// Picks the name an option is listed under: the first one starting with "--", or the very first
// name if there is none. The others become the detail in their given order, so {"-v", "--verbose",
// "--loud"} gives "--verbose" with "-v, --loud". An empty list gives no value, which callers take
// as no option to list.
std::optional<std::pair<std::string, std::optional<std::string>>> primary_flag_name(
    const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  std::string primary = names.front();
  for (const std::string& name : names) {
    if (name.size() >= 2 && name.starts_with("--")) {
      primary = name;
      break;
    }
  }
  std::string aliases;
  for (const std::string& name : names) {
    if (name == primary) continue;
    if (!aliases.empty()) aliases += ", ";
    aliases += name;
  }
  std::optional<std::string> detail;
  if (!aliases.empty()) detail = std::move(aliases);
  return std::make_pair(std::move(primary), std::move(detail));
}

// Keeps a suffix in the name and only notes that newer click versions drop it, since the installed
// version is not known from the source: "init_db_cmd" gives "init-db-cmd" with the note. The
// suffix is tested on the lowercase form, so "Init_CMD" gets the note too.
std::pair<std::string, std::optional<std::string>> click_default_command_name(
    std::string_view function_name) {
  std::string lower = to_lower(function_name);
  std::optional<std::string> note;
  for (std::string_view suffix : {"_command", "_cmd", "_group", "_grp"}) {
    if (lower.ends_with(suffix)) {
      note = "click 8.2 and later drop this name's suffix";
      break;
    }
  }
  return {lower_dashed(function_name), std::move(note)};
}

// Records the variables an `envvar=` keyword names, one found item for each name. They carry no
// scope, because an environment variable is not tied to a place on the command line. Without the
// keyword nothing happens.
void py_env_var_name(PyFileContext& context,
                     const std::vector<std::pair<std::string, TSNode>>& keywords,
                     std::uint32_t line) {
  TSNode value{};
  if (!keyword_key(keywords, "envvar", &value)) return;
  auto names = py_string_list_items(value, context.source);
  if (!names) {
    push_caveat(context, "environment variable name is not a string literal", line, Family::Env);
    return;
  }
  for (std::string& name : *names)
    push_found(context, std::move(name), std::nullopt, "option envvar", line, Family::Env);
}

// Reads `context_settings=` and `cls=` from the keywords of a command, group or app. Only help
// options are returned as flags; everything else that may change the command line becomes a
// caveat. The caller decides whether the help flags belong to one command or must be described in
// a caveat of their own.
std::vector<FlagSpec> read_click_context_settings(
    PyFileContext& context, const std::vector<std::pair<std::string, TSNode>>& keywords,
    std::uint32_t line) {
  std::vector<FlagSpec> help;
  const std::string kExtra(kExtraArgumentsText);
  TSNode settings{};
  if (keyword_key(keywords, "context_settings", &settings)) {
    if (node_kind(settings) == "identifier") {
      auto value = module_assignment_value(context, text_of(context, settings));
      // A name is replaced only if its last module-level value is a call or a dictionary.
      // Otherwise it stays an identifier and ends in the general caveat below, because its
      // contents are unknown.
      if (value && one_of(node_kind(*value), {"call", "dictionary"})) settings = *value;
    }
    std::vector<std::pair<std::string, TSNode>> pairs;
    std::string_view kind = node_kind(settings);
    if (kind == "call" && syntax::field_text(settings, "function", context.source) == "dict") {
      CallArguments arguments = py_call_arguments(context, settings);
      // `dict(base, x=1)` and `dict(**base)` bring in unseen keys, hence the caveat; the keywords
      // written out are still read.
      if (!arguments.positional.empty() || arguments.unpacked)
        push_caveat(context, kExtra, line, Family::Flag);
      pairs = std::move(arguments.keywords);
    } else if (kind == "dictionary") {
      // Covers entries such as `**base` and keys that are not string literals. They are gathered
      // in one mark so that a dictionary gives this caveat once, however many such entries it has.
      bool odd = false;
      for (TSNode entry : syntax::node_children(settings)) {
        std::string_view entry_kind = node_kind(entry);
        if (entry_kind == "comment") continue;
        auto key = entry_kind == "pair" ? py_child(entry, PyField::Key) : std::nullopt;
        auto value = entry_kind == "pair" ? py_child(entry, PyField::Value) : std::nullopt;
        std::optional<std::string> text;
        if (key) text = py_string_value(*key, context.source);
        if (text && value)
          pairs.emplace_back(std::move(*text), *value);
        else
          odd = true;
      }
      if (odd) push_caveat(context, kExtra, line, Family::Flag);
    } else {
      push_caveat(context, kExtra, line, Family::Flag);
    }
    for (const auto& [key, value] : pairs) {
      std::string_view text = text_of(context, value);
      // These keys change neither which options exist nor whether undeclared ones are accepted, so
      // they are passed over.
      if (one_of(key, {"obj", "color", "default_map", "show_default", "terminal_width",
                       "max_content_width", "resilient_parsing", "allow_interspersed_args"})) {
        continue;
      } else if (key == "allow_extra_args" || key == "ignore_unknown_options") {
        // Anything but a literal False counts as possibly on, including a variable.
        if (text != "False") push_caveat(context, kExtra, line, Family::Flag);
      } else if (key == "help_option_names") {
        auto items = py_string_list_items(value, context.source);
        if (!items) {
          push_caveat(context, "help_option_names is not a list of string literals", line,
                      Family::Flag);
          continue;
        }
        // Entries without a leading dash are dropped. ["-h", "--help"] gives the flag "--help"
        // with the detail "-h", while ["--help"] alone gets the detail "help option". An empty
        // list adds no flag.
        std::vector<std::string> names;
        for (std::string& item : *items)
          if (!item.empty() && item.front() == '-') names.push_back(std::move(item));
        if (auto primary = primary_flag_name(names))
          help.push_back(FlagSpec{std::move(primary->first),
                                  primary->second ? std::move(primary->second)
                                                  : std::optional<std::string>("help option"),
                                  line});
      } else if (key == "auto_envvar_prefix") {
        if (text != "None")
          push_caveat(context,
                      "options are read from environment variables under "
                      "auto_envvar_prefix; their names are not enumerated",
                      line, Family::Env);
      } else if (key == "token_normalize_func") {
        if (text != "None" && text != "False")
          push_caveat(context,
                      "token_normalize_func changes how options are matched; the "
                      "spellings accepted are not enumerated",
                      line, Family::Flag);
      } else {
        // An unfamiliar key is reported by name rather than ignored, so a new setting cannot
        // silently make the list of options incomplete.
        push_caveat(context,
                    "context_settings key " + key +
                        " is not followed; it may change "
                        "the options the command accepts",
                    line, Family::Flag);
      }
    }
  }
  TSNode cls{};
  if (keyword_key(keywords, "cls", &cls)) {
    // Classes that come from click, its variants or typer are accepted without a caveat. Another
    // class, or one whose origin cannot be resolved, may add both commands and options, so both
    // families are told.
    auto origin = py_object_origin(context, cls);
    if (!origin ||
        !(is_click_module(py_first_segment(*origin)) || py_first_segment(*origin) == "typer")) {
      std::string text = "command class " + std::string(text_of(context, cls)) +
                         " may add or rename commands and options";
      push_caveat(context, text, line, Family::Command);
      push_caveat(context, text, line, Family::Flag);
    }
  }
  return help;
}

namespace {

// What a function's decorators say: its options and arguments, the click decorator that makes
// it a command, a command decorator of another module's object, and decorators not followed.
struct ClickDecorators {
  std::vector<FlagSpec> flags;
  // Holds one decorator: if several on the same function declare a command, the last one read is
  // kept.
  std::optional<CommandDecorator> command;
  std::optional<std::pair<std::string, std::uint32_t>> foreign;
  // Decorator text and line. They are reported only once the function turns out to be a command,
  // so ordinary decorated functions stay silent.
  std::vector<std::pair<std::string, std::uint32_t>> unknown;
};

// A decorator whose callee click's module names: a command, an option or argument, one that only
// passes objects, or one not followed.
void read_click_module_decorator(PyFileContext& context, TSNode expression, TSNode callee,
                                 bool is_call, std::string_view last, std::uint32_t line,
                                 ClickDecorators& found) {
  // A decorator taken straight from the module has no parent. The command remains without one
  // unless an add_command call attaches it.
  if (last == "group" || last == "command") {
    found.command = CommandDecorator{is_call ? std::optional(expression) : std::nullopt,
                                     last == "group", std::nullopt};
  } else if (one_of(last, {"option", "help_option", "version_option", "password_option",
                           "confirmation_option"})) {
    read_option_decorator(context, expression, last, line, found.flags);
  } else if (last == "argument") {
    read_argument_decorator(context, expression, line, found.flags);
  } else if ((last.size() >= 5 && last.starts_with("pass_")) || last == "rich_config" ||
             last == "make_pass_decorator") {
    // Passes objects to the function; adds nothing to the command line.
  } else {
    found.unknown.emplace_back(std::string(text_of(context, callee)), line);
  }
}

// A `.group`, `.command` or `.callback` decorator on an object: a subcommand of a group read
// before, or of a click object this file only holds, or a command on another module's object.
// Returns whether the decorator is settled.
bool read_attribute_command_decorator(PyFileContext& context, TSNode expression, TSNode object,
                                      bool is_call, std::string_view attribute, std::uint32_t line,
                                      ClickDecorators& found) {
  // A callback is never taken as a click subcommand here. It may still be recorded as foreign, and
  // in either case it is reported as settled so that it does not land among the unknown
  // decorators.
  if (attribute != "callback") {
    PyValue value = py_resolve_value_nested(context, object);
    if (value.kind == PyValue::Kind::ClickCommandRow && value.row < context.click_commands.size()) {
      // The parent is stored as the group's function name, not its command name, because
      // finish_click looks parents up by function and the command name may still change through
      // add_command.
      found.command =
          CommandDecorator{is_call ? std::optional(expression) : std::nullopt, attribute == "group",
                           context.click_commands[value.row].function};
      return true;
    }
    // An object such as a parameter cannot be traced to a row, but with click imported and Typer
    // not, it is taken for a click group. When both are imported the choice would be a guess, so
    // the object is left alone here, and typer_app_key_of applies the mirrored condition.
    if ((value.kind == PyValue::Kind::Parameter || value.kind == PyValue::Kind::Unknown) &&
        imports_click(context) && !imports_module(context, "typer")) {
      found.command =
          CommandDecorator{is_call ? std::optional(expression) : std::nullopt, attribute == "group",
                           py_dotted_text(object, context.source).value_or("")};
      return true;
    }
  }
  // Applies only to files that import neither library: the command is then declared on an object
  // owned by some other module.
  if (!imports_click(context) && !imports_module(context, "typer") &&
      py_is_foreign_value(context, object)) {
    found.foreign = {std::string(text_of(context, object)), line};
    return true;
  }
  return attribute == "callback";
}

void read_click_decorator(PyFileContext& context, TSNode decorator, ClickDecorators& found) {
  std::optional<TSNode> expression;
  // Comments can be children of the decorator node, so the first other child is the decorator's
  // expression.
  for (TSNode child : syntax::node_children(decorator)) {
    if (node_kind(child) != "comment") {
      expression = child;
      break;
    }
  }
  if (!expression) return;
  bool is_call = node_kind(*expression) == "call";
  TSNode callee = *expression;
  if (is_call)
    if (auto function = py_child(*expression, PyField::Function)) callee = *function;
  std::uint32_t line = syntax::node_line(*expression);
  auto origin = py_object_origin(context, callee);
  // Origin comes first: a callee that leads back to a click module is settled by its last segment,
  // whatever the local name looks like. Attribute access on an object is considered only after
  // that.
  if (origin && is_click_module(py_first_segment(*origin))) {
    read_click_module_decorator(context, *expression, callee, is_call, py_last_segment(*origin),
                                line, found);
    return;
  }
  std::string_view attribute = node_kind(callee) == "attribute"
                                   ? syntax::field_text(callee, "attribute", context.source)
                                   : std::string_view();
  auto object = node_kind(callee) == "attribute" ? py_child(callee, PyField::Object)
                                                 : std::optional<TSNode>();
  if (object && one_of(attribute, {"group", "command", "callback"}) &&
      read_attribute_command_decorator(context, *expression, *object, is_call, attribute, line,
                                       found))
    return;
  std::string_view callee_text = text_of(context, callee);
  // Skips decorators such as `pass_state` by their prefix, in whatever module they are defined.
  if (py_last_segment(callee_text).starts_with("pass_")) return;
  // With no known origin, a plain name is reported as unknown, while an attribute such as
  // `app.command` is dropped silently. Typer commands take this way out, since read_typer_command
  // handles them.
  if (!origin) {
    if (node_kind(callee) == "identifier")
      found.unknown.emplace_back(std::string(callee_text), line);
    return;
  }
  // Decorators from these packages are not expected to add click options, so they cause no caveat.
  if (one_of(py_first_segment(*origin), {"flask", "asyncio", "functools"})) return;
  found.unknown.emplace_back(std::string(callee_text), line);
}

// The row of a command `command` declares on `definition`, with the options its decorators and
// its context settings give and the name it is called by.
ClickCommand click_command_row(PyFileContext& context, TSNode definition,
                               const CommandDecorator& command, std::vector<FlagSpec> flags) {
  ClickCommand row;
  auto name_node = py_child(definition, PyField::Name);
  row.function = name_node ? std::string(text_of(context, *name_node)) : std::string();
  row.line = syntax::node_line(definition);
  row.is_group = command.is_group;
  row.parent = command.parent;
  // A decorated function sits inside a wrapping node, so the module is the grandparent of the
  // definition. The result decides in finish_click whether a group can be imported and run by
  // another module.
  if (TSNode decorated = ts_node_parent(definition); !ts_node_is_null(decorated)) {
    TSNode above = ts_node_parent(decorated);
    row.module_level = !ts_node_is_null(above) && node_kind(above) == "module";
  }
  CallArguments arguments;
  if (command.call) arguments = py_call_arguments(context, *command.call);
  // Marks where this command's own notes will start. The search below must not touch equal caveats
  // pushed earlier for other commands or apps.
  const std::size_t notes_before = context.found.notes.size();
  std::vector<FlagSpec> help = read_click_context_settings(context, arguments.keywords, row.line);
  // Extra arguments a command (not a group) accepts come after its name: they change how its
  // own arguments are read, no other command's nor the group's options before it.
  if (!row.is_group) {
    std::vector<FamilyNote>& notes = context.found.notes;
    // std::remove_if keeps the other notes in order and moves the matching ones out; the erase
    // then cuts the tail. The information survives as accepts_extra, and finish_click pushes it
    // again with the command's full path, which is not known yet.
    const auto extra =
        std::remove_if(notes.begin() + static_cast<std::ptrdiff_t>(notes_before), notes.end(),
                       [](const FamilyNote& note) {
                         return note.family == Family::Flag && note.text == kExtraArgumentsText;
                       });
    row.accepts_extra = extra != notes.end();
    notes.erase(extra, notes.end());
  }
  if (row.is_group && !help.empty())
    push_caveat(context,
                "help_option_names of a group also name the help options of its "
                "subcommands; they are not listed there",
                row.line, Family::Flag);
  for (FlagSpec& flag : help)
    flags.push_back(std::move(flag));
  std::optional<std::string> literal;
  // A literal name is used exactly as written, without lowercasing or dashes. A name that is
  // present but not literal gives a caveat, and the row still falls back to the name made from the
  // function.
  if (auto name = py_call_argument(arguments, 0, "name")) {
    literal = py_string_value(*name, context.source);
    if (!literal)
      push_caveat(context, "command name is not a string literal", row.line, Family::Command);
  }
  if (literal) {
    row.name = std::move(*literal);
  } else {
    auto [name, note] = click_default_command_name(row.function);
    row.name = std::move(name);
    row.note = std::move(note);
  }
  row.flags = std::move(flags);
  return row;
}

}  // namespace

// Handles one function definition with its decorators. Without a command decorator the collected
// flags are dropped, and at most a caveat about a foreign object remains. With one, a row is
// stored and the function's name is bound to it, which lets later uses such as `@cli.command()`,
// `cli()` or `add_command` find the row.
void read_click_command(PyFileContext& context, TSNode definition,
                        const std::vector<TSNode>& decorators) {
  // Decorated classes are not read as commands.
  if (node_kind(definition) != "function_definition") return;
  ClickDecorators found;
  for (TSNode decorator : decorators)
    read_click_decorator(context, decorator, found);
  if (!found.command) {
    if (found.foreign) {
      std::string text = "a command is declared on " + found.foreign->first +
                         ", which comes from another module; it is not followed";
      push_caveat(context, text, found.foreign->second, Family::Command);
      push_caveat(context, text, found.foreign->second, Family::Flag);
    }
    return;
  }
  ClickCommand row = click_command_row(context, definition, *found.command, std::move(found.flags));
  add_detector(context, Family::Command, "click");
  add_detector(context, Family::Flag, "click");
  bool is_group = row.is_group;
  // The row must be pushed before its name is recorded, because the recorded index is the size
  // minus one. Rows are only appended while reading, so these indices stay valid until
  // finish_click.
  context.click_commands.push_back(std::move(row));
  if (auto name_node = py_child(definition, PyField::Name))
    if (auto key = py_resolve_object_name(context, *name_node))
      py_record_assignment(context, *key,
                           PyValue{.kind = PyValue::Kind::ClickCommandRow,
                                   .row = context.click_commands.size() - 1});
  for (const auto& [text, line] : found.unknown) {
    push_caveat(context, "decorator " + text + " may add options that are not enumerated", line,
                Family::Flag);
    // On a group, an unknown decorator could register subcommands as well as options.
    if (is_group)
      push_caveat(context, "decorator " + text + " may add commands that are not enumerated", line,
                  Family::Command);
  }
}

// Registers an app created by a Typer call under its resolved key. Help options from the settings
// are not stored as flags, because they apply to every command of the app; a single caveat speaks
// for them.
void read_typer_app(PyFileContext& context, const std::string& key, TSNode call) {
  CallArguments arguments = py_call_arguments(context, call);
  std::optional<std::string> name;
  if (auto node = py_keyword_argument(arguments, "name"))
    name = py_string_value(*node, context.source);
  add_detector(context, Family::Command, "typer");
  add_detector(context, Family::Flag, "typer");
  std::uint32_t line = syntax::node_line(call);
  if (!read_click_context_settings(context, arguments.keywords, line).empty())
    push_caveat(context,
                "help_option_names of a Typer app name the help options of every "
                "command; they are not listed there",
                line, Family::Flag);
  // An entry may already exist if the app was used before its creation was read. Only name and
  // line are replaced, so the commands collected so far stay.
  TyperApp& app = context.typer_apps[key];
  app.name = std::move(name);
  app.line = line;
}

std::optional<std::string> typer_app_key_of(PyFileContext& context, TSNode expression) {
  PyValue value = py_resolve_value_nested(context, expression);
  if (value.kind == PyValue::Kind::TyperAppKey) {
    // The value may carry the key itself, for instance when a name stands for an app known under
    // another key. Otherwise the key is made from the expression.
    if (!value.text.empty()) return value.text;
    return py_resolve_object_name(context, expression);
  }
  // An untraced object counts as an app only when typer is the sole command library imported. Such
  // an app later gets known_from_use when a command is declared on it.
  if ((value.kind == PyValue::Kind::Parameter || value.kind == PyValue::Kind::Unknown) &&
      imports_module(context, "typer") && !imports_click(context))
    return py_resolve_object_name(context, expression);
  return std::nullopt;
}

namespace {

bool typer_param_has_default(const CallArguments& arguments) {
  auto value = py_call_argument(arguments, 0, "default");
  // `Argument(...)` with a literal ellipsis is Typer's way of saying required, so it does not
  // count as a default; `Argument(None)` does.
  if (value && node_kind(*value) != "ellipsis") return true;
  return py_keyword_argument(arguments, "default_factory").has_value();
}

// Finds `bool` inside annotations such as `Optional[bool]`. Calls and strings are not entered, so
// a `bool` handed to a Typer call as an argument does not make the parameter a switch. The depth
// limit keeps the recursion bounded on deeply nested annotations.
bool py_mentions_bool(const PyFileContext& context, TSNode node, int depth) {
  std::string_view kind = node_kind(node);
  if (kind == "identifier") return text_of(context, node) == "bool";
  if (kind == "call" || kind == "string") return false;
  if (depth > 63) return false;
  for (TSNode child : syntax::node_children(node))
    if (py_mentions_bool(context, child, depth + 1)) return true;
  return false;
}

// Every node of `kind` inside `root`, in document order.
std::vector<TSNode> nodes_of_kind(TSNode root, std::string_view kind) {
  std::vector<TSNode> found;
  syntax::walk_named(root, [&](TSNode node) {
    if (node_kind(node) == kind) found.push_back(node);
    // The walk continues into a match, so calls nested in other calls are returned too.
    return syntax::Walk::Into;
  });
  return found;
}

bool annotation_is_context(const PyFileContext& context, TSNode annotation) {
  bool found = false;
  syntax::walk_named(annotation, [&](TSNode node) {
    // Both forms are covered: an attribute such as `typer.Context` is resolved as a whole, and an
    // imported `Context` as a plain identifier.
    if (!one_of(node_kind(node), {"identifier", "attribute"})) return syntax::Walk::Into;
    auto origin = py_object_origin(context, node);
    if (origin && one_of(py_first_segment(*origin), {"typer", "click"}) &&
        py_last_segment(*origin) == "Context") {
      found = true;
      return syntax::Walk::Stop;
    }
    return syntax::Walk::Into;
  });
  return found;
}

// Judges by the name alone, anywhere in the annotation: `Optional[List[str]]` and
// `typing.List[str]` both count as taking many values.
bool annotation_is_many(const PyFileContext& context, TSNode annotation) {
  bool found = false;
  syntax::walk_named(annotation, [&](TSNode node) {
    if (node_kind(node) == "identifier" &&
        one_of(text_of(context, node),
               {"List", "list", "Tuple", "tuple", "Set", "set", "Sequence", "Iterable"})) {
      found = true;
      return syntax::Walk::Stop;
    }
    return syntax::Walk::Into;
  });
  return found;
}

}  // namespace

std::vector<FlagSpec> typer_parameters(PyFileContext& context, TSNode definition) {
  std::vector<FlagSpec> flags;
  auto parameters = py_child(definition, PyField::Parameters);
  if (!parameters) return flags;
  for (TSNode parameter : syntax::node_children(*parameters)) {
    std::string_view kind = node_kind(parameter);
    std::optional<TSNode> name;
    std::optional<TSNode> annotation;
    std::optional<TSNode> default_value;
    if (kind == "identifier") {
      name = parameter;
    } else if (kind == "typed_parameter") {
      name = syntax::first_child_of_kind(parameter, "identifier");
      annotation = py_child(parameter, PyField::Type);
    } else if (kind == "default_parameter" || kind == "typed_default_parameter") {
      name = py_child(parameter, PyField::Name);
      default_value = py_child(parameter, PyField::Value);
      if (kind == "typed_default_parameter") annotation = py_child(parameter, PyField::Type);
    }
    // Nodes of other kinds, such as comments between parameters, have no name and are skipped.
    if (!name) continue;
    std::string python_name(text_of(context, *name));
    if (python_name == "self" || python_name == "cls") continue;
    std::uint32_t line = syntax::node_line(parameter);
    // The default comes first, then calls inside the annotation, so both `x: str = typer.Option()`
    // and `x: Annotated[str, typer.Option()]` are found. The first match wins.
    std::vector<TSNode> candidates;
    if (default_value) candidates.push_back(*default_value);
    if (annotation)
      for (TSNode call : nodes_of_kind(*annotation, "call"))
        candidates.push_back(call);
    std::optional<TSNode> typer_call;
    bool is_argument = false;
    for (TSNode candidate : candidates) {
      if (node_kind(candidate) != "call") continue;
      auto function = py_child(candidate, PyField::Function);
      if (!function) continue;
      auto origin = py_object_origin(context, *function);
      if (!origin || py_first_segment(*origin) != "typer") continue;
      std::string_view last = py_last_segment(*origin);
      if (last != "Argument" && last != "Option") continue;
      typer_call = candidate;
      is_argument = last == "Argument";
      break;
    }
    if (!typer_call) is_argument = !default_value;
    CallArguments arguments;
    if (typer_call) arguments = py_call_arguments(context, *typer_call);
    if (is_argument) {
      // A context parameter is filled in by the library and never typed by the user, so it is not
      // listed.
      if (annotation && annotation_is_context(context, *annotation)) continue;
      if (typer_call) py_env_var_name(context, arguments.keywords, line);
      bool optional = false;
      if (typer_call) {
        // If the Typer call is itself the default, or there is no default, its own arguments tell
        // whether a value may be left out. With `Annotated[str, typer.Argument()] = "x"` the real
        // default sits outside the call and decides instead, an ellipsis again meaning required.
        bool is_default = default_value && ts_node_eq(*typer_call, *default_value);
        if (is_default || !default_value)
          optional = typer_param_has_default(arguments);
        else
          optional = node_kind(*default_value) != "ellipsis";
      }
      bool variadic = annotation && annotation_is_many(context, *annotation);
      flags.push_back(argument_flag(python_name, optional, variadic, line));
      continue;
    }
    std::vector<std::string> names;
    if (typer_call) {
      py_env_var_name(context, arguments.keywords, line);
      // All positional strings are tried, because the first may be the default value. In
      // `Option("x", "--name", "-n")` the "x" has no dash and drops out, leaving "--name" with the
      // detail "-n".
      for (TSNode argument : arguments.positional)
        if (auto text = py_string_value(argument, context.source))
          append_option_names(*text, names);
    }
    if (auto primary = primary_flag_name(names)) {
      flags.push_back(FlagSpec{std::move(primary->first), std::move(primary->second), line});
      continue;
    }
    std::string dashed = python_name;
    for (char& c : dashed)
      if (c == '_') c = '-';
    // Any of three signs makes a switch: a True or False default, such a literal as the first
    // argument of the Typer call, or `bool` in the annotation. `dry_run: bool = False` gives
    // "--dry-run" with the detail "--no-dry-run". Options with explicit names were settled above
    // and get no such negative form.
    bool is_flag = (default_value && one_of(node_kind(*default_value), {"true", "false"})) ||
                   (!arguments.positional.empty() &&
                    one_of(node_kind(arguments.positional.front()), {"true", "false"})) ||
                   (annotation && py_mentions_bool(context, *annotation, 0));
    flags.push_back(FlagSpec{"--" + dashed,
                             is_flag ? std::optional<std::string>("--no-" + dashed) : std::nullopt,
                             line});
  }
  return flags;
}

// Reads one `@app.command()` or `@app.callback()` decorator. A command's parameters become its own
// flags, while a callback's parameters become options of the app itself, placed before any command
// name.
void read_typer_command(PyFileContext& context, TSNode decorator_call, TSNode definition) {
  auto parts = py_method_call_parts(context, decorator_call);
  if (!parts) return;
  const auto& [object, method] = *parts;
  if (method != "command" && method != "callback") return;
  auto key = typer_app_key_of(context, object);
  if (!key) return;
  std::uint32_t line = syntax::node_line(decorator_call);
  CallArguments arguments = py_call_arguments(context, decorator_call);
  std::string name;
  if (method == "command") {
    if (auto node = py_call_argument(arguments, 0, "name")) {
      auto literal = py_string_value(*node, context.source);
      // Without a readable name the flags would have no place to be listed under, so the whole
      // command is replaced by the caveat.
      if (!literal) {
        push_caveat(context, "command name is not a string literal", line, Family::Command);
        return;
      }
      name = std::move(*literal);
    } else {
      auto function = py_child(definition, PyField::Name);
      if (!function) return;
      name = lower_dashed(text_of(context, *function));
    }
  }
  std::vector<FlagSpec> help = read_click_context_settings(context, arguments.keywords, line);
  std::vector<FlagSpec> flags = typer_parameters(context, definition);
  for (FlagSpec& flag : help)
    flags.push_back(std::move(flag));
  // An app with no entry yet gets one marked known_from_use. finish_typer words its caveats by
  // that mark and does not treat such an app as having a single command, since more may be
  // declared elsewhere.
  auto [entry, made] = context.typer_apps.try_emplace(*key);
  if (made) {
    entry->second.line = line;
    entry->second.known_from_use = true;
  }
  if (method == "callback") {
    entry->second.has_callback = true;
    for (FlagSpec& flag : flags)
      entry->second.options.push_back(std::move(flag));
  } else {
    entry->second.commands.push_back(TyperCommandEntry{std::move(name), std::move(flags), line});
  }
}

// Handles the calls that run, attach or mount commands. Every call is also offered to the argparse
// reader first. What is found here are marks and links; finish_click and finish_typer interpret
// them later.
void read_cli_call(PyFileContext& context, TSNode call) {
  read_argparse_parser(context, call);
  auto function = py_child(call, PyField::Function);
  if (!function) return;
  std::uint32_t line = syntax::node_line(call);
  // A click command run by the module: `cmd()` or `cmd.main(...)`.
  std::optional<TSNode> run_target;
  // `cmd.main()` gives `cmd` as the target and a plain `cmd()` gives the callee itself. Other
  // method calls have no run target.
  auto parts = py_method_call_parts(context, call);
  if (parts && parts->second == "main")
    run_target = parts->first;
  else if (!parts)
    run_target = *function;
  // A call that does not run at import is no proof that the module starts the command, so it
  // leaves no run mark.
  if (run_target && py_call_runs_at_import(context, node_id(call))) {
    PyValue value = py_resolve_value_nested(context, *run_target);
    if (value.kind == PyValue::Kind::ClickCommandRow) context.click_run_rows.insert(value.row);
    // An object imported by name from another module of the application (`from .cli import
    // cli`), run as it was imported: which object it is is settled once the files are joined.
    if (value.kind != PyValue::Kind::ClickCommandRow && value.kind != PyValue::Kind::TyperAppKey &&
        node_kind(*run_target) == "identifier") {
      const std::string local(text_of(context, *run_target));
      const auto alias = context.import_aliases.find(local);
      const std::optional<std::string> origin = py_object_origin(context, *run_target);
      // The name must still mean what the import bound: its origin equals the alias and no other
      // binding in the file has replaced it.
      if (alias != context.import_aliases.end() && origin && *origin == alias->second &&
          !context.bindings.contains(local)) {
        const std::size_t dot = origin->rfind('.');
        // `from .cli import cli` splits ".cli.cli" into module ".cli" and name "cli". A module
        // part made only of dots, as from `from . import cli`, names no module and is rejected.
        if (dot != std::string::npos && dot > 0 &&
            origin->substr(0, dot).find_first_not_of('.') != std::string::npos &&
            context.from_imported_names.contains(local))
          context.found.imported_runs.push_back(
              ImportedRun{origin->substr(0, dot), origin->substr(dot + 1), line});
      }
    }
    // Only a direct `app()` marks a Typer app as run; `app.main()` does not.
    if (value.kind == PyValue::Kind::TyperAppKey && !parts) {
      std::string key = value.text;
      if (key.empty()) key = py_resolve_object_name(context, *run_target).value_or("");
      if (!key.empty()) context.typer_run_keys.insert(key);
    }
  }
  if (!parts) return;
  const auto& [receiver, method] = *parts;
  if (method == "add_command") {
    CallArguments arguments = py_call_arguments(context, call);
    if (arguments.positional.empty()) return;
    // An explicit name replaces the one the decorator gave. Without a literal the row keeps its
    // own name.
    std::optional<std::string> literal;
    if (auto name = py_call_argument(arguments, 1, "name"))
      literal = py_string_value(*name, context.source);
    PyValue group = py_resolve_value_nested(context, receiver);
    std::string group_key;
    if (group.kind == PyValue::Kind::ClickCommandRow && group.row < context.click_commands.size())
      group_key = context.click_commands[group.row].function;
    else
      group_key = py_dotted_text(receiver, context.source).value_or("");
    PyValue command = py_resolve_value_nested(context, arguments.positional.front());
    if (command.kind == PyValue::Kind::ClickCommandRow &&
        command.row < context.click_commands.size()) {
      // A row has a single parent, so a later add_command replaces an earlier one. The note about
      // a dropped suffix applies only to names made from the function, so it goes when a literal
      // name is set.
      ClickCommand& row = context.click_commands[command.row];
      row.parent = group_key;
      if (literal) {
        row.name = std::move(*literal);
        row.note.reset();
      }
    } else if (TSNode named = arguments.positional.front();
               node_kind(named) == "identifier" &&
               context.functions.contains(std::string(text_of(context, named)))) {
      context.pending_click_commands.push_back(
          {group_key, std::string(text_of(context, named)), std::move(literal), line});
    } else if (literal) {
      context.click_attachments.push_back({group_key, std::move(*literal), line});
    } else {
      push_caveat(context, "command added with add_command is not defined in this file", line,
                  Family::Command);
    }
  } else if (method == "add_typer") {
    CallArguments arguments = py_call_arguments(context, call);
    auto parent = typer_app_key_of(context, receiver);
    if (!parent) return;
    TyperMount mount;
    mount.parent = std::move(*parent);
    // The child stays empty if the argument is not recognised as an app. finish_typer can still
    // list the mount when a literal name was given.
    if (!arguments.positional.empty())
      mount.child = typer_app_key_of(context, arguments.positional.front());
    if (auto name = py_keyword_argument(arguments, "name"))
      mount.name = py_string_value(*name, context.source);
    mount.line = line;
    context.typer_mounts.push_back(std::move(mount));
  }
}

namespace {

// Follows parents upwards and joins the names from the top down. With a root group `cli`, a group
// `db` in it and a command `init` in that, the path is "db init"; the root's own name is left out
// because the user types the program name there. An unknown parent ends the climb, so the path is
// then relative to that parent.
std::string click_command_path(const std::vector<ClickCommand>& rows,
                               const std::map<std::string, std::size_t>& functions,
                               std::size_t index) {
  std::vector<std::string_view> names;
  std::size_t current = index;
  for (;;) {
    const ClickCommand& row = rows[current];
    // The limit of 32 names ends the loop when groups have been added to each other in a circle.
    if ((!row.parent && row.is_group) || names.size() >= 32) break;
    names.push_back(row.name);
    if (!row.parent) break;
    auto parent = functions.find(*row.parent);
    if (parent == functions.end()) break;
    current = parent->second;
  }
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!path.empty()) path += ' ';
    path += *name;
  }
  return path;
}

// Cuts a key at its first "@" for display; a key without one is returned whole.
std::string before_at(std::string_view key) {
  return std::string(key.substr(0, key.find('@')));
}

// Builds the words that lead to an app by climbing from child to parent. The first mount found for
// a child is used, so an app mounted twice is listed in one place. An app that is not mounted
// gives an empty path, and 32 names end a circle of mounts.
std::vector<std::string> typer_mount_path(const PyFileContext& context, const std::string& key) {
  std::vector<std::string> names;
  std::string current = key;
  while (names.size() < 32) {
    const TyperMount* mount = nullptr;
    for (const TyperMount& candidate : context.typer_mounts) {
      if (candidate.child && *candidate.child == current) {
        mount = &candidate;
        break;
      }
    }
    if (mount == nullptr) break;
    auto app = context.typer_apps.find(current);
    // The name given at the mount wins over the app's own name; the key is the last resort, so the
    // path never silently loses a level.
    if (mount->name)
      names.push_back(*mount->name);
    else if (app != context.typer_apps.end() && app->second.name)
      names.push_back(*app->second.name);
    else
      names.push_back(current);
    current = mount->parent;
  }
  std::reverse(names.begin(), names.end());
  return names;
}

std::string join_words(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

// Works on the complete set of rows. Rows keep the order they were read in, because click_run_rows
// holds their indices. Pending links must be resolved before the main loop, which relies on final
// parents and names.
void finish_click(PyFileContext& context) {
  std::vector<ClickCommand> rows = std::move(context.click_commands);
  context.click_commands.clear();
  std::map<std::string, std::size_t> functions;
  // If two commands share a function name, the later row takes the entry and becomes the one that
  // parents refer to.
  for (std::size_t i = 0; i < rows.size(); ++i)
    functions[rows[i].function] = i;
  // Commands added before their decorators were read: the function has become a row by now.
  for (PendingClickCommand& pending : context.pending_click_commands) {
    auto row = functions.find(pending.function);
    if (row != functions.end()) {
      rows[row->second].parent = pending.group;
      if (pending.name) {
        rows[row->second].name = std::move(*pending.name);
        rows[row->second].note.reset();
      }
    } else if (pending.name) {
      context.click_attachments.push_back({pending.group, std::move(*pending.name), pending.line});
    } else {
      push_caveat(context, "command added with add_command is not defined in this file",
                  pending.line, Family::Command);
    }
  }
  context.pending_click_commands.clear();
  std::vector<std::pair<std::string, std::uint32_t>> unknown_groups;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ClickCommand& row = rows[i];
    bool run = context.click_run_rows.contains(i);
    // Nothing here shows how such a command is reached, so commands and flags alike are only known
    // relative to it.
    if (!row.parent && !run) {
      std::string text = row.is_group ? "click group " + row.name +
                                            " is declared here but run or mounted elsewhere; its "
                                            "commands are named from it"
                                      : "click command " + row.name +
                                            " is declared here but attached or run elsewhere";
      push_caveat(context, text, row.line, Family::Command);
      push_caveat(context, text, row.line, Family::Flag);
      // A group lists the same commands and flags whoever runs it: another module of the
      // application that imports and runs it settles the caveat.
      if (row.is_group && row.module_level)
        context.found.run_elsewhere_notes.push_back(
            RunElsewhereNote{row.function, text, row.line, {Family::Command, Family::Flag}});
    }
    // Each unknown group is noted once, at the line of the first command that names it, however
    // many commands hang on it.
    if (row.parent && !functions.contains(*row.parent)) {
      bool seen = false;
      for (const auto& [key, line] : unknown_groups)
        seen = seen || key == *row.parent;
      if (!seen) unknown_groups.emplace_back(*row.parent, row.line);
    }
    std::string path = click_command_path(rows, functions, i);
    // The caveat names the command whenever its position is known. For a command the module runs
    // itself there is no name to type, so the plain text is used.
    if (row.accepts_extra)
      push_caveat(
          context,
          path.empty() || (!row.parent && run)
              ? std::string(kExtraArgumentsText)
              : std::string(kCommandCaveatStart) + path + "`: " + std::string(kExtraArgumentsText),
          row.line, Family::Flag);
    std::optional<std::string> scope;
    // A lone command run by the module is the program itself, so its flags stay without scope. A
    // root group has an empty path and its flags are likewise global; all others are scoped to
    // their path.
    if (!(!row.parent && !row.is_group && run) && !path.empty()) scope = path;
    // Only rows with a parent are words the user types, so a root group or a standalone command is
    // not listed as a command.
    if (row.parent) push_found(context, path, std::nullopt, row.note, row.line, Family::Command);
    for (FlagSpec& flag : row.flags)
      push_found(context, std::move(flag.name), scope, std::move(flag.detail), flag.line,
                 Family::Flag);
  }
  for (const auto& [key, line] : unknown_groups) {
    std::string text = "click group " + key +
                       " is not created in this file; the place of the commands added to it is "
                       "not known here";
    push_caveat(context, text, line, Family::Command);
    push_caveat(context, text, line, Family::Flag);
  }
  // These commands have no row, so only the name is known. Under a nested group `db`, an
  // attachment "init" is listed as "db init".
  for (ClickAttachment& attachment : context.click_attachments) {
    std::string name = attachment.name;
    auto group = functions.find(attachment.group);
    if (group != functions.end()) {
      std::string path = click_command_path(rows, functions, group->second);
      if (!path.empty()) name = path + " " + attachment.name;
    }
    push_found(context, std::move(name), std::nullopt, std::nullopt, attachment.line,
               Family::Command);
  }
  context.click_attachments.clear();
  context.click_run_rows.clear();
}

// Lists mounts first, then the commands and options of each app. Both parts need the full list of
// mounts, since an app's path depends on every app above it.
void finish_typer(PyFileContext& context) {
  for (const TyperMount& mount : context.typer_mounts) {
    std::optional<std::string> name = mount.name;
    auto child = mount.child ? context.typer_apps.find(*mount.child) : context.typer_apps.end();
    if (!name && child != context.typer_apps.end()) name = child->second.name;
    if (!name) {
      push_caveat(context, "sub-application is added without a name that is a string literal",
                  mount.line, Family::Command);
      continue;
    }
    std::vector<std::string> words = typer_mount_path(context, mount.parent);
    words.push_back(*name);
    push_found(context, join_words(words), std::nullopt, std::nullopt, mount.line, Family::Command);
    // The child's commands may be incomplete or missing when it was not created here, so the
    // reader is told that what is listed below it is relative.
    if (child == context.typer_apps.end() || child->second.known_from_use)
      push_caveat(context,
                  "sub-application \"" + *name +
                      "\" commands are nested; listed commands under it are relative",
                  mount.line, Family::Command);
  }
  for (auto& [key, app] : context.typer_apps) {
    bool mounted = false;
    bool parent_of_mount = false;
    for (const TyperMount& mount : context.typer_mounts) {
      mounted = mounted || (mount.child && *mount.child == key);
      parent_of_mount = parent_of_mount || mount.parent == key;
    }
    bool run = context.typer_run_keys.contains(key);
    if (!mounted && !run) {
      std::string text =
          app.known_from_use
              ? "typer app " + before_at(key) +
                    " is not created in this file; the place of its commands is "
                    "not known here"
              : "typer app " + before_at(key) + " is declared here but run or mounted elsewhere";
      push_caveat(context, text, app.line, Family::Command);
      push_caveat(context, text, app.line, Family::Flag);
    }
    std::vector<std::string> path = typer_mount_path(context, key);
    std::optional<std::string> prefix;
    if (!path.empty()) prefix = join_words(path);
    // Typer runs an app with exactly one command and no callback without asking for the command's
    // name. Mounts in either direction, or an app created elsewhere, rule this out, because the
    // command then does need a name or others may exist.
    bool single = path.empty() && !parent_of_mount && !app.known_from_use &&
                  app.commands.size() == 1 && !app.has_callback;
    // When such an app is also run here, its flags belong to the program and have no scope. If it
    // is not run here, the flags keep the command's name as scope, but the command is still not
    // listed as one.
    bool program = single && run;
    // Callback options go before the command name, so their scope is the app's path alone, or none
    // for a root app.
    for (FlagSpec& flag : app.options)
      push_found(context, std::move(flag.name), prefix, std::move(flag.detail), flag.line,
                 Family::Flag);
    for (TyperCommandEntry& command : app.commands) {
      std::vector<std::string> words = path;
      words.push_back(command.name);
      std::string full = join_words(words);
      std::optional<std::string> scope;
      if (!program) {
        scope = full;
        if (!single)
          push_found(context, full, std::nullopt, std::nullopt, command.line, Family::Command);
      }
      for (FlagSpec& flag : command.flags)
        push_found(context, std::move(flag.name), scope, std::move(flag.detail), flag.line,
                   Family::Flag);
    }
  }
  context.typer_apps.clear();
  context.typer_mounts.clear();
  context.typer_run_keys.clear();
}

// Whether an identifier that names a starlette Config object is used in a way that is listed
// elsewhere (called, read with `.get`, assigned to, named); pushes a note the first time an
// object is passed on in any other way.
void read_config_use(PyFileContext& context, TSNode node) {
  auto key = py_resolve_object_name(context, node);
  if (!key || !context.starlette_configs.contains(*key)) return;
  TSNode parent = ts_node_parent(node);
  if (ts_node_is_null(parent)) return;
  std::string_view kind = node_kind(parent);
  auto is_field = [&](std::string_view field) {
    auto child = child_by_field(parent, field);
    return child && ts_node_eq(*child, node);
  };
  bool fine = false;
  if (kind == "call") {
    fine = is_field("function");
  } else if (kind == "attribute") {
    // In `self.config` the identifier is only the attribute's name on another object, not the
    // Config itself.
    if (!is_field("object")) {
      fine = true;
    } else if (syntax::field_text(parent, "attribute", context.source) == "get") {
      // `config.get("X")` is a listed read, but `reader = config.get` hands the method on, so the
      // attribute must itself be the function of a call.
      TSNode above = ts_node_parent(parent);
      auto function = ts_node_is_null(above) || node_kind(above) != "call"
                          ? std::optional<TSNode>()
                          : py_child(above, PyField::Function);
      fine = function && ts_node_eq(*function, parent);
    }
  } else if (kind == "assignment") {
    fine = is_field("left");
  } else if (one_of(kind, {"keyword_argument", "class_definition", "function_definition"})) {
    // In `f(config=value)` the word is only a keyword's name. As the value, in
    // `f(settings=config)`, the object is passed on and gets the note.
    fine = is_field("name");
  } else if (one_of(kind, {"dotted_name", "aliased_import", "import_from_statement"})) {
    fine = true;
  }
  // The insert comes last, so harmless uses do not use up the one report each object gets.
  if (fine || !context.reported_configs.insert(*key).second) return;
  push_caveat(context,
              "starlette Config " + before_at(*key) +
                  " is passed on; the variables read through it are not enumerated",
              syntax::node_line(node), Family::Env);
}

void finish_starlette_configs(PyFileContext& context) {
  // Avoids walking the whole tree for files without a Config object.
  if (context.starlette_configs.empty()) return;
  syntax::walk_named(context.root, [&](TSNode node) {
    if (node_kind(node) == "identifier") read_config_use(context, node);
    return syntax::Walk::Into;
  });
}

}  // namespace

// Must be called once for a file, after all definitions and calls have been read. It empties the
// collected lists as it emits them, so later readers would find nothing to attach to.
void finish_python_surface(PyFileContext& context) {
  if (context.dynamic_names_line) {
    const std::string text =
        "names are bound at run time (exec, globals()); which object a name holds is not known";
    std::uint32_t line = *context.dynamic_names_line;
    // Run-time binding matters only where conclusions were drawn from names, so a file without
    // recorded bindings or values gets no caveat for flags and commands. Environment aliases are
    // judged on their own.
    if (!context.bindings.empty() || !context.plain_value_keys.empty()) {
      push_caveat(context, text, line, Family::Flag);
      push_caveat(context, text, line, Family::Command);
    }
    if (!context.environ_alias_keys.empty()) push_caveat(context, text, line, Family::Env);
  }
  emit_argparse_flags(context);
  finish_click(context);
  finish_typer(context);
  // One report is made at the earliest line among direct reads and names that hold sys.argv. A
  // name handed to a parser is left out: `def main(argv=sys.argv)` with `p.parse_args(argv[1:])`
  // gives nothing, while `print(argv)` does.
  std::optional<std::uint32_t> argv_line;
  for (std::uint32_t line : context.argv_direct_reads)
    if (!argv_line || line < *argv_line) argv_line = line;
  for (const auto& [name, line] : context.argv_names)
    if (!context.argv_parsed_names.contains(name) && (!argv_line || line < *argv_line))
      argv_line = line;
  if (argv_line) {
    push_caveat(context, "sys.argv is read directly", *argv_line, Family::Flag);
    push_caveat(context, "sys.argv is read directly", *argv_line, Family::Command);
  }
  context.argv_direct_reads.clear();
  context.argv_names.clear();
  context.argv_parsed_names.clear();
  // What the mount resolution could not know, for the objects routes were declared on.
  MountTable& mounts = context.mount_table;
  for (const MountNote& note : mounts.notes)
    context.route_prefix_records.emplace_back(note.line, note.text);
  for (const std::string& key : mounts.mount_note_keys) {
    // Starts empty for every key, so that resolving one object does not affect the next.
    std::vector<std::string> visiting;
    for (MountNote& note : resolve_mount_prefixes(mounts, key, visiting).notes)
      context.route_prefix_records.emplace_back(note.line, std::move(note.text));
  }
  // std::unique only removes equal neighbours, so the records must be sorted first. Pairs compare
  // by line and then text, which also puts the caveats in source order.
  std::sort(context.route_prefix_records.begin(), context.route_prefix_records.end());
  context.route_prefix_records.erase(
      std::unique(context.route_prefix_records.begin(), context.route_prefix_records.end()),
      context.route_prefix_records.end());
  for (auto& [line, text] : context.route_prefix_records)
    push_caveat(context, std::move(text), line, Family::Route);
  context.route_prefix_records.clear();
  finish_starlette_configs(context);
}

}  // namespace zelvane::obligations::python
