/*
 * Checks which line numbers scan_time_env_reads notes for small sources in several languages, by
 * comparing the whole map of risk kinds. An extra line, a missing one or an unexpected kind
 * therefore fails the test.
 */
#include "effects/time_env.h"

#include <gtest/gtest.h>

namespace zelvane::effects {
namespace {

using model::RiskKind;
using Lines = std::vector<std::uint32_t>;

// Starts from empty risks on each call. A kind without a hit has no key in the map, which is why
// the tests can ask for empty().
std::map<RiskKind, Lines> scan(Language language, std::string_view text) {
  model::FileRisks risks;
  scan_time_env_reads(language, text, risks);
  return risks.risk_lines;
}

TEST(TimeEnv, LinesByGroup) {
  std::map<RiskKind, Lines> go = scan(Language::Go,
                                      "package p\n"
                                      "// os.Getenv(\"X\")\n"
                                      "var s = \"time.Now()\"\n"
                                      "func f() { a := os.Getenv(\"A\"); b := time.Now() }\n"
                                      "func g() { myos.Getenv(\"A\"); x.os.Getenv(\"B\") }\r\n"
                                      "func h() { rand.Intn(3) }");
  EXPECT_EQ(go, (std::map<RiskKind, Lines>{{RiskKind::SharedState, {4}},
                                           {RiskKind::ClockAndRandom, {4, 6}}}));

  EXPECT_EQ(scan(Language::Php, "<?php\nglobal $x; $y = $_ENV['A'];\n"),
            (std::map<RiskKind, Lines>{{RiskKind::SharedState, {2, 2}}}));
  // ".now(" counts both at the start of a line and straight after a class name.
  EXPECT_EQ(scan(Language::Java, "class A {\n  LocalDate d =\n.now();\n  x = LocalDate.now();\n}"),
            (std::map<RiskKind, Lines>{{RiskKind::ClockAndRandom, {3, 4}}}));
  // Get-Date and $ENV: match although the patterns are in lower case.
  EXPECT_EQ(
      scan(Language::PowerShell, "$d = Get-Date\n$e = $ENV:Path\n"),
      (std::map<RiskKind, Lines>{{RiskKind::SharedState, {2}}, {RiskKind::ClockAndRandom, {1}}}));
  EXPECT_EQ(scan(Language::Ruby, "@x = ENV['A']\n"),
            (std::map<RiskKind, Lines>{{RiskKind::SharedState, {1}}}));
}

TEST(TimeEnv, MatchesThatOnlyBlankingMakes) {
  // A text holding no pattern notes nothing, nor does one holding them only in comments and
  // strings; a pattern with a space can match only once a comment is blanked.
  EXPECT_TRUE(scan(Language::C, "int add(int a, int b) { return a + b; }\n").empty());
  // Here the raw text holds both patterns, so the early test lets it through and blanking has to
  // remove them.
  EXPECT_TRUE(scan(Language::C, "/* getenv(\"A\") */ const char *s = \"time(0)\";\n").empty());
  EXPECT_EQ(scan(Language::C, "int f(void) {\n  return rand();\n}\n"),
            (std::map<RiskKind, Lines>{{RiskKind::ClockAndRandom, {2}}}));
  // "global " is not in the raw text; the blanked comment supplies the space.
  EXPECT_EQ(scan(Language::Php, "<?php\nfunction f() { global/* all */$x; }\n"),
            (std::map<RiskKind, Lines>{{RiskKind::SharedState, {2}}}));
}

TEST(TimeEnv, TypeScriptAndPythonAreLeftAlone) {
  EXPECT_TRUE(scan(Language::Ts, "const a = process.env.A; Date.now();").empty());
  EXPECT_TRUE(scan(Language::Python, "import os\nos.getenv('A')\n").empty());
}

}  // namespace
}  // namespace zelvane::effects
