// Small questions the commander, yargs and argument-vector readers ask about the context of a
// declaration or a read: which parser object a chain of builder calls starts from, where a
// parsed-arguments value comes from, whether a call parses, turns strict mode on or installs a
// handler, what flags a commander `Option` object carries. Also the check of `new` expressions.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "languages/ts/obligations/cli/evidence_state.h"
#include "languages/ts/obligations/syntax.h"

namespace zelvane::obligations::ts::cli {

/// What a chain of parser builder calls starts from.
struct ReceiverRoot {
  enum class Kind : std::uint8_t {
    RootCall,      // a call whose callee is no member (`yargs(...)`), by the call's start
    ParserImport,  // an identifier imported from "yargs"
    Name,          // another identifier, by its name
    CommandCall,   // the command a `.command(...)` call declares, by the call's end
    Unknown,
  };
  Kind kind = Kind::Unknown;
  std::uint32_t position = 0;
  std::string name;

  static ReceiverRoot root_call(std::uint32_t at) { return {Kind::RootCall, at, {}}; }
  static ReceiverRoot parser_import() { return {Kind::ParserImport, 0, {}}; }
  static ReceiverRoot named(std::string n) { return {Kind::Name, 0, std::move(n)}; }
  static ReceiverRoot command_call(std::uint32_t at) { return {Kind::CommandCall, at, {}}; }
  static ReceiverRoot unknown() { return {}; }
  bool is_unknown() const { return kind == Kind::Unknown; }
  auto operator<=>(const ReceiverRoot&) const = default;
};

/// The roots that together identify one parser object.
using RootList = std::vector<ReceiverRoot>;
/// Variables holding a parser, with the root each was bound to.
using RootMap = std::unordered_map<std::string, ReceiverRoot>;
/// Names holding parsed arguments, with one root list per place each was bound.
using ParsedArgsMap = std::unordered_map<std::string, std::vector<RootList>>;

/// An identifier's name or a member's static property name, through wrappers.
std::optional<std::string> callee_name(const CliEvidenceVisitor& state, TSNode callee);
/// Whether a `new Command(...)` spanning [start, end) is neither attached with `addCommand`,
/// nor parsed or declared on directly or through the variable it is bound to.
bool program_calls_admit(const CommanderProgramUses& uses, std::uint32_t start, std::uint32_t end);

/// Whether `expression` starts from a binding imported or required from commander or yargs.
bool is_rooted_in_parser_import(const CliEvidenceVisitor& state, TSNode expression);

/// The root of the parser object `expression` works on; `Unknown` past the follow limit.
ReceiverRoot receiver_root(const CliEvidenceVisitor& state, const RootMap& roots,
                           TSNode expression);
/// The roots of the object a call works on: one list, led by the command it declares for a
/// `.command(...)` call.
std::vector<RootList> receiver_roots_of_call(const CliEvidenceVisitor& state, const RootMap& roots,
                                             const TsCall& call);
/// Where the parsed-arguments value `expression` comes from; none when it is none.
std::optional<std::vector<RootList>> parsed_args_source(const CliEvidenceVisitor& state,
                                                        const RootMap& roots,
                                                        const ParsedArgsMap& parsed,
                                                        TSNode expression);
/// Whether a root of the list other than `Unknown` is in `tracked`.
bool roots_contain_tracked(const std::set<ReceiverRoot>& tracked, const RootList& roots);

/// `.parse()`, `.parseSync()` or `.parseAsync()` on a parser imported in this file.
bool is_parse_call(const CliEvidenceVisitor& state, const TsCall& call);
/// Whether `.strict(...)` or `.strictOptions(...)` turns strict mode on; false for any other call.
bool strict_call_setting(const CliEvidenceVisitor& state, const TsCall& call);
/// The function a yargs `.check`, `.middleware` or `.command` call installs, written inline.
std::optional<TSNode> handler_of_call(const CliEvidenceVisitor& state, const TsCall& call);
/// The flags text of the commander `Option` object `expression` is, or holds.
std::optional<std::string> option_flags_of(const CliEvidenceVisitor& state, TSNode expression);

/// A `new` expression: the options of a router built with `new ...Router(...)`, and a commander
/// command built with `new Command("name")` that is never attached where this file can see it.
void check_new_expression(CliEvidenceVisitor& state, const TsCall& call);

}  // namespace zelvane::obligations::ts::cli
