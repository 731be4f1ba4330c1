/*
 * Pins the outward forms of the ledger byte for byte: the spellings and their parsers, the text
 * rendering, the compact and pretty JSON, and the file put under rust/. Each ledger starts from
 * six_reports, and a test then overwrites just the parts it is about, so the expected strings can
 * be worked out from a known base. The rendering and JSON tests stay in memory; the file test
 * works on a scratch tree of its own.
 */
#include "obligations/ledger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "base/error.h"
#include "base/scratch.h"
#include "json/write.h"
#include "support/file_tree.h"

namespace zelvane::obligations {
namespace {

namespace fs = std::filesystem;

// Reports are pushed in kFamilies order, so a family's enum value is also its index in `families`;
// the tests below rely on this when they assign to entries 0, 1 and 5. Obligations and unresolved
// places start empty.
Ledger six_reports(Language language = Language::Python) {
  Ledger ledger;
  ledger.language = language;
  ledger.shape = "cli";
  for (Family f : kFamilies)
    ledger.families.push_back({f, Completeness::Unknown, 0, "why", {}});
  return ledger;
}

TEST(ObligationSpellings, ParseAcceptsExactSpellingsOnly) {
  for (Family f : kFamilies)
    EXPECT_EQ(std::get<Family>(parse_family(family_spelling(f))), f);
  // Near misses: wrong case, the word of the id prefix instead of `error-path`, a leading space,
  // and nothing at all. The parser must neither trim nor fold case, and must quote the text back
  // unchanged.
  struct Case {
    std::string_view text;
  } refused[] = {{"Export"}, {"error"}, {" export"}, {""}};
  for (const Case& c : refused) {
    auto got = parse_family(c.text);
    // The check has to stop the test here, because std::get on the other alternative would throw
    // instead of giving a readable failure.
    ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.text;
    EXPECT_EQ(std::get<std::string>(got),
              fmt::format("unknown family `{}` (one of export, command, flag, route, env, "
                          "error-path)",
                          c.text));
  }
  EXPECT_EQ(std::get<Completeness>(parse_completeness("none-found")), Completeness::NoneFound);
  EXPECT_EQ(std::get<std::string>(parse_completeness("Complete")),
            "unknown state `Complete` (one of complete, enumerated, partial, unknown, none-found)");
  // The id prefix is not always the spelling plus a colon: this family is spelled `error-path` but
  // its ids begin with `error:`.
  EXPECT_EQ(family_id_prefix(Family::ErrorPath), "error:");
}

TEST(LedgerText, ReportsUnresolvedGroupsAndSummary) {
  Ledger ledger = six_reports();
  // Without a reason the row must end right after the count, with no trailing spaces.
  ledger.families[0] = {
      Family::Export, Completeness::Complete, 1, std::nullopt, {"tree-sitter-exports"}};
  // Two detectors print joined by a comma and a space; the empty list given to the error-path
  // report below prints as `none`.
  ledger.families[1] = {Family::Command, Completeness::Enumerated, 0, "listed", {"a", "b"}};
  ledger.families[5] = {Family::ErrorPath, Completeness::Partial, 0, "some", {}};
  ledger.obligations.push_back({"export:a.py#f", Family::Export, "f", "a.py:1", {}, {}});
  // The same site and reason for all six families must collapse into one line labelled `all`.
  for (Family f : kFamilies)
    ledger.unresolved.push_back({f, "x.py:1", "all six"});
  // Only two families share this site and reason, so their line names both, as `flag,env`.
  ledger.unresolved.push_back({Family::Flag, "y.py:2", "two"});
  ledger.unresolved.push_back({Family::Env, "y.py:2", "two"});
  // The summary counts partial and unknown families: flag, route and env are unknown and
  // error-path is partial, which makes 4. Command is enumerated, so it is left out of that count
  // and named in the closing sentence instead; export is complete and appears in neither.
  EXPECT_EQ(render_ledger_text(ledger),
            "Obligations of the original (Python, shape cli)\n"
            "\n"
            "export      complete            1\n"
            "            detectors: tree-sitter-exports\n"
            "command     enumerated          0  listed\n"
            "            detectors: a, b\n"
            "flag        unknown             0  why\n"
            "            detectors: none\n"
            "route       unknown             0  why\n"
            "            detectors: none\n"
            "env         unknown             0  why\n"
            "            detectors: none\n"
            "error-path  partial             0  some\n"
            "            detectors: none\n"
            "\n"
            "Not enumerated:\n"
            "  all  x.py:1  all six\n"
            "  flag,env  y.py:2  two\n"
            "\n"
            "1 obligation; 4 families are not fully enumerated\n"
            "command rest on what the detectors recognise, which proves nothing about the rest: a "
            "person attests them\n");
}

TEST(LedgerText, CutsLongUnresolvedListsAndEndsAtTheSummary) {
  Ledger ledger = six_reports();
  // Each entry has a site of its own, so nothing is grouped and 51 lines would be due. The list
  // stops after 50, f0 to f49, and the last one is only counted as `1 more`.
  for (int i = 0; i < 51; ++i)
    ledger.unresolved.push_back({Family::Export, fmt::format("f{}.py:1", i), "r"});
  std::string text = render_ledger_text(ledger);
  EXPECT_NE(text.find("  export  f49.py:1  r\n  ... and 1 more (see --json)\n"), std::string::npos);
  EXPECT_EQ(text.find("f50.py"), std::string::npos);
  // No family here is enumerated or none-found, so the sentence about detectors is absent and the
  // summary is the last line.
  EXPECT_TRUE(text.ends_with("\n0 obligations; 6 families are not fully enumerated\n")) << text;

  Ledger empty = six_reports();
  for (FamilyReport& r : empty.families)
    r.completeness = Completeness::Complete;
  EXPECT_EQ(render_ledger_text(empty).find("Not enumerated"), std::string::npos);
  EXPECT_TRUE(render_ledger_text(empty).ends_with(
      "0 obligations; no family has a site that could not be enumerated\n"));
}

TEST(LedgerJson, WritesEveryFieldInOrderWithNulls) {
  Ledger ledger = six_reports();
  // One report is enough to show the record's shape, and shows that the writer takes the list as
  // it stands rather than filling it up to six.
  ledger.families.resize(1);
  ledger.families[0].reason.reset();
  ledger.obligations.push_back({"export:a.py#f", Family::Export, "f", "a.py:3", {}, {}});
  ledger.unresolved.push_back({Family::ErrorPath, "b.py:1", "r"});
  EXPECT_EQ(json::to_string(ledger_to_json(ledger)),
            R"({"schema":"zelvane/obligations@1","language":"python","shape":"cli",)"
            R"("families":[{"family":"export","completeness":"unknown","count":0,"reason":null,)"
            R"("detectors":[]}],"obligations":[{"id":"export:a.py#f","family":"export",)"
            R"("name":"f","site":"a.py:3","unit":null,"detail":null}],)"
            R"("unresolved":[{"family":"error-path","site":"b.py:1","reason":"r"}]})");
}

TEST(LedgerJson, TextIsThePrettyTextOfTheTreeForEmptyAndLongLists) {
  // Texts that need escapes, that are not UTF-8, and that are absent.
  const std::string texts[] = {
      "plain", "a \"quoted\" \\ path", "tab\tand\nline\x01", "bad \xff byte", "é ünïcode", ""};
  // Cycles through the six texts and appends the index, so different indexes give different
  // strings: text(0) is `plain0`, and text(5) is just `5`.
  auto text = [&](std::size_t i) { return texts[i % std::size(texts)] + std::to_string(i); };
  Ledger empty = six_reports();
  empty.families.clear();
  Ledger one = six_reports();
  one.obligations.push_back({"export:a.py#f", Family::Export, "f", "a.py:3", {}, {}});
  // Long enough for the lists to be written in several pieces.
  Ledger long_lists = six_reports();
  // Gives 2600 obligations and 1300 unresolved places. The two remainders mix the optional fields:
  // index 0 has only a unit, 1 only a detail, 2 neither and 9 both.
  for (std::size_t i = 0; i < 2600; ++i) {
    std::optional<std::string> unit, detail;
    if (i % 3 == 0) unit = text(i + 1);
    if (i % 4 == 1) detail = text(i + 2);
    long_lists.obligations.push_back(
        {text(i), kFamilies[i % kFamilies.size()], text(i + 3), text(i + 4), unit, detail});
    if (i % 2 == 0)
      long_lists.unresolved.push_back({kFamilies[i % kFamilies.size()], text(i + 5), text(i)});
  }
  // The tree is the yardstick: however the text is put together, it must equal the pretty
  // printer's output exactly, including the escapes, the nulls and the empty lists of the first
  // ledger.
  for (const Ledger* ledger : {&empty, &one, &long_lists})
    EXPECT_EQ(ledger_json_text(*ledger), json::to_pretty_string(ledger_to_json(*ledger)))
        << ledger->obligations.size() << " obligations";
}

TEST(LedgerFile, WritesUnderRustAndRefusesALinkLeavingTheRepository) {
  ScratchDir scratch("ledger-file");
  fs::path repo = scratch.path() / "repo";
  // Only the repository folder is made here, so the first write also has to create rust/ itself.
  fs::create_directories(repo);
  fs::path written = write_obligations_json(repo, six_reports());
  // The comparison uses the canonical root because the scratch path may itself run through a link.
  EXPECT_EQ(written, fs::canonical(repo) / "rust/OBLIGATIONS.json");
  std::string text = testing::read_file(written);
  EXPECT_TRUE(text.starts_with("{\n  \"schema\": \"zelvane/obligations@1\",\n")) << text;
  EXPECT_TRUE(text.ends_with("}\n"));

  fs::path outside = scratch.path() / "outside.json";
  testing::write_file(outside, "keep");
  // The regular file must go first, since a link cannot be created under a name that is already
  // taken.
  fs::remove(repo / "rust/OBLIGATIONS.json");
  fs::create_symlink(outside, repo / "rust/OBLIGATIONS.json");
  try {
    write_obligations_json(repo, six_reports());
    FAIL() << "wrote through a link";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(),
              "rust/OBLIGATIONS.json is a link that leaves the repository or not a regular file: "
              "nothing is written");
  }
  // The refusal must come before any byte reaches the link's target.
  EXPECT_EQ(testing::read_file(outside), "keep");

  try {
    write_obligations_json(scratch.path() / "missing", six_reports());
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(e.render().starts_with("finding ")) << e.render();
  }
}

}  // namespace
}  // namespace zelvane::obligations
