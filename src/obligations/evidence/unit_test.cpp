/*
 * Checks how obligations are matched to the recorded cases of bridged units, and which exports the
 * gate still reports as lacking a case. The helpers build obligations, a small crate and a ledger
 * in memory; `unit_evidence` turns crate and ledger into the evidence that the export and
 * error-path rules are then asked about. Most expectations compare a whole note, candidate or id,
 * so rewording a rule's output means changing it here too. Case ids such as `unit:rust/a:2` join
 * the crate's folder with the number `lines_of` gave the line.
 */
#include "obligations/evidence/unit.h"

#include <gtest/gtest.h>

#include "json/read.h"

namespace zelvane::obligations::evidence {
namespace {

// The id joins the family's prefix, the file and the name; an error path also appends its
// statement, so two differently written raises in one function get different ids.
Obligation obligation(Family family, std::string name, std::string file = "src/lib/a.py",
                      std::optional<std::string> detail = std::nullopt) {
  // Has to be built before the return, which moves `name` and `detail` away.
  std::string id = std::string(family_id_prefix(family)) + file + "#" + name;
  if (family == Family::ErrorPath) id += ":" + detail.value_or("");
  return {std::move(id), family, std::move(name), file + ":3", std::nullopt, std::move(detail)};
}

std::vector<NumberedCase> lines_of(std::initializer_list<std::string_view> lines) {
  std::vector<NumberedCase> cases;
  std::size_t number = 0;
  // Incremented before use, so numbering starts at 1: the second string becomes `unit:rust/a:2`.
  for (std::string_view line : lines)
    cases.push_back({++number, json::parse(line)});
  return cases;
}

// The manifest is the same for every test: function `f` with parameters `a` and `b`, class
// `Widget` with the method `render`, and `Kept`, which is not bridged. Callers vary only the unit
// path and the recorded lines.
BridgeCrate crate(std::string unit, std::vector<NumberedCase> lines) {
  BridgeCrate c;
  c.folder = "rust/a";
  c.manifest.unit = std::move(unit);
  model::ExportedFn f;
  f.name = "f";
  // Backslashes here, forward slashes in the obligations: `f` is found only if both spellings
  // count as the same path.
  f.file = "src\\lib\\a.py";
  f.params = {{.name = "a"}, {.name = "b"}};
  c.manifest.exports.push_back(f);
  model::ExportedClass widget;
  widget.name = "Widget";
  widget.file = "src/lib/a.py";
  model::ExportedFn render;
  // The manifest qualifies the method with its class, while a recorded call says just `render`. No
  // file is set on the method, yet its id is expected under the class's file.
  render.name = "Widget.render";
  widget.methods.push_back(render);
  c.manifest.classes.push_back(widget);
  c.manifest.js_only.push_back({"Kept", "src/lib/a.py", 1, "uses eval"});
  c.cases = std::move(lines);
  return c;
}

// The obligations go in through the ledger because a message shared with another error path of the
// same function can be seen only when both are listed there.
UnitEvidence evidence_of(std::vector<BridgeCrate> units, std::vector<Obligation> obligations = {}) {
  Ledger ledger;
  ledger.language = Language::Python;
  ledger.obligations = std::move(obligations);
  return unit_evidence(std::move(units), ledger);
}

TEST(ErrorStatements, ReadOnlyAPlainMessageLiteral) {
  struct Case {
    std::string_view text;
    std::string want;  // "type|message" or the reason
  };
  // A raw literal ends at the first `)"`, which shortens two inputs: the one expecting "more than
  // a single message literal" without a `from` is `raise E("x"` with its call left open, and the
  // last is `raise E("x` with its string left open. In the escape row, `\n` is a backslash and a
  // letter, not a line break.
  const Case cases[] = {
      {R"(raise ValueError("bad input"))", "ValueError|bad input"},
      {"throw new Error('boom');", "Error|boom"},
      {"raise", "not a throw or raise statement"},
      {"raised Foo()", "not a throw or raise statement"},
      {"throw err", "not an error built with a message literal"},
      {"raise E('')", "an empty message"},
      {R"(raise E("a\nb"))", "a string with an escape"},
      {"raise E('''x''')", "a triple-quoted string"},
      {"throw new E(`x`)", "a template literal"},
      {R"(raise E("x")", "more than a single message literal in the call"},
      {R"(raise ValueError(f"x"))", "a message that is not a plain string literal"},
      {R"(raise errors.NotFound("gone") from exc)",
       "more than a single message literal in the call"},
      {R"(raise E("x)", "an unterminated string"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_error_statement(c.text);
    // Flattens both alternatives of the variant into one string, so a single column of the table
    // can hold either a parsed statement or a refusal.
    const std::string got = std::holds_alternative<ErrorStatement>(parsed)
                                ? std::get<ErrorStatement>(parsed).error_type + "|" +
                                      std::get<ErrorStatement>(parsed).message
                                : std::get<std::string>(parsed);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(ExportRule, FunctionsClassesAndMethods) {
  const UnitEvidence none = evidence_of({});
  EXPECT_EQ(export_rule(none, obligation(Family::Export, "f")).note,
            "no unit crate under rust/ lists it: bridge the unit and record its cases");

  // This line names `f` but records neither `ok` nor `error`, so it does not count as a call. The
  // unit path is also written with a backslash.
  const UnitEvidence empty = evidence_of({crate("src\\lib", lines_of({R"({"fn":"f"})"}))});
  const RuleOutcome uncalled = export_rule(empty, obligation(Family::Export, "f"));
  EXPECT_EQ(uncalled.note, "bridged in rust/a, but no recorded case calls `f`");
  EXPECT_EQ(uncalled.candidate, R"({"fn":"f","args":["<a>","<b>"]})");
  EXPECT_EQ(export_rule(empty, obligation(Family::Export, "g")).note,
            "not an export of any bridged unit: bridge it, or bind a case");
  EXPECT_EQ(export_rule(empty, obligation(Family::Export, "Kept.go")).note,
            "kept in the original, not bridged: uses eval");
  EXPECT_EQ(export_rule(empty, obligation(Family::Export, "Widget.constructor")).note,
            "a constructor is not linked automatically: bind a case");
  EXPECT_EQ(export_rule(empty, obligation(Family::Export, "Widget.size")).note,
            "not a method the bridge lists (a getter, a setter, a field or an accessor): bind a "
            "case");
  // A unit path covers the files below it, not a file that merely begins with its text.
  EXPECT_EQ(export_rule(empty, obligation(Family::Export, "f", "src/library.py")).note,
            "not an export of any bridged unit: bridge it, or bind a case");

  const UnitEvidence recorded = evidence_of({crate(
      "src/lib",
      lines_of(
          {R"({"fn":"f","ok":1})",
           R"({"class":"Widget","ctor":[],"calls":[{"method":"render","args":[]},{"method":"render","args":[]}],"results":[{"ok":null},{"ok":1}]})",
           R"({"class":"Widget","ctor":[],"calls":[{"method":"render","args":[]}],"results":[{"ok":null},{"ok":2}]})"}))});
  const RuleOutcome fn = export_rule(recorded, obligation(Family::Export, "f"));
  EXPECT_EQ(fn.rule, "unit-fn");
  EXPECT_EQ(fn.cases, (std::set<std::string>{"unit:rust/a:1"}));
  const RuleOutcome cls = export_rule(recorded, obligation(Family::Export, "Widget"));
  EXPECT_EQ(cls.rule, "unit-class");
  EXPECT_EQ(cls.cases, (std::set<std::string>{"unit:rust/a:2", "unit:rust/a:3"}));
  const RuleOutcome method = export_rule(recorded, obligation(Family::Export, "Widget.render"));
  EXPECT_EQ(method.rule, "unit-method");
  EXPECT_EQ(method.cases, (std::set<std::string>{"unit:rust/a:3"}));

  // Two calls against two results, the first an error: no result can be assigned to a call, and
  // the note names the case instead of saying that none exists.
  const UnitEvidence misaligned = evidence_of({crate(
      "src/lib",
      lines_of(
          {R"({"class":"Widget","calls":[{"method":"render"},{"method":"render"}],"results":[{"error":"x"},{"ok":1}]})"}))});
  EXPECT_EQ(export_rule(misaligned, obligation(Family::Export, "Widget.render")).note,
            "unit:rust/a:1 call it, but their recorded results do not line up with the calls (the "
            "constructor failed?)");
}

TEST(ErrorPathRule, MatchesTheExactMessageAndType) {
  const Obligation bad =
      obligation(Family::ErrorPath, "f", "src/lib/a.py", R"(raise ValueError("bad input"))");
  const auto rule = [&](std::initializer_list<std::string_view> lines,
                        std::vector<Obligation> others = {}) {
    // The obligation under test joins the others in the ledger, as it would in a real scan;
    // `others` is a copy, so calls do not affect each other.
    others.push_back(bad);
    return error_path_rule(evidence_of({crate("src/lib", lines_of(lines))}, others), bad);
  };
  const RuleOutcome matched = rule({R"({"fn":"f","error":"ValueError: bad input"})"});
  EXPECT_EQ(matched.rule, "error-message");
  EXPECT_EQ(matched.cases, (std::set<std::string>{"unit:rust/a:1"}));
  EXPECT_TRUE(
      rule({R"({"fn":"f","error":{"message":"bad input","name":"ValueError"}})"}).matched());

  // The message is equal and only the type differs, which is enough to refuse the match.
  EXPECT_EQ(rule({R"({"fn":"f","error":"KeyError: bad input"})"}).note,
            "no recorded failure of `f` has exactly this message (`bad input`) and this type "
            "(`ValueError`)");
  // The first line has a message without a type and the second a panic; both are failures of `f`,
  // but neither can be compared.
  EXPECT_EQ(rule({R"({"fn":"f","error":"bad input"})", R"({"fn":"f","panic":"x"})"}).note,
            "the failures recorded for `f` have a text the rule cannot read (unit:rust/a:1, "
            "unit:rust/a:2): bind a case");
  EXPECT_EQ(rule({R"({"fn":"f","ok":1})"}).note, "no recorded case of `f` fails");
  // The other path differs only in its quotes, so it has its own id but the same type and message,
  // and the case cannot tell which of the two was reached.
  const RuleOutcome shared =
      rule({R"({"fn":"f","error":"ValueError: bad input"})"},
           {obligation(Family::ErrorPath, "f", "src/lib/a.py", "raise ValueError('bad input')")});
  EXPECT_EQ(shared.note,
            "unit:rust/a:1 fail with the same message as another error path of `f` (same type, or "
            "a type the case does not record): bind a case");
  EXPECT_EQ(shared.candidate,
            R"({"fn":"f","args":["<input that reaches: raise ValueError(\"bad input\")>"]})");

  const UnitEvidence none = evidence_of({});
  EXPECT_EQ(
      error_path_rule(none, obligation(Family::ErrorPath, "(module)", "a.py", "raise E('x')")).note,
      "raised at module level, outside any function: bind a case");
  EXPECT_EQ(error_path_rule(none, obligation(Family::ErrorPath, "g", "a.py", "raise E")).note,
            "the message is not an error built with a message literal: bind a case");
}

TEST(GateUnitEvidence, ListsExportsWithoutACase) {
  // Only the manifest is used from this crate; the recorded lines are passed separately.
  const BridgeCrate c = crate("src/lib", {});
  const auto names = [&](std::initializer_list<std::string_view> lines) {
    std::vector<std::string> ids;
    for (const UnexercisedExport& e : unit_evidence_for_gate(c.manifest, lines_of(lines))) {
      ids.push_back(e.id);
    }
    return ids;
  };
  EXPECT_EQ(names({}),
            (std::vector<std::string>{"export:src/lib/a.py#f", "export:src/lib/a.py#Widget",
                                      "export:src/lib/a.py#Widget.render"}));
  // An empty `results` list shows no successful construction, so `Widget` stays listed along with
  // its method.
  EXPECT_EQ(names({R"({"fn":"f","ok":1})", R"({"class":"Widget","results":[]})"}),
            (std::vector<std::string>{"export:src/lib/a.py#Widget",
                                      "export:src/lib/a.py#Widget.render"}));
  EXPECT_EQ(
      names({R"({"fn":"f"})",
             R"({"class":"Widget","calls":[{"method":"render"}],"results":[{"ok":0},{"ok":1}]})"}),
      (std::vector<std::string>{"export:src/lib/a.py#f"}));
}

}  // namespace
}  // namespace zelvane::obligations::evidence
