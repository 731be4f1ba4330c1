/*
 * These tests pin the language table to its lookups: names parse back, file names yield an
 * extension that is matched by exact case, each row is filled in, and no two languages share a
 * name or extension. The lookups are called directly, with no fixture or shared state.
 */
#include "model/language.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvane {
namespace {

TEST(Language, NamesRoundTripAndRefuseAliases) {
  for (Language language : kLanguages) {
    // The parser's result is compared with a plain value, so an empty result fails here too.
    EXPECT_EQ(parse_language_name(language_name(language)), language);
  }
  EXPECT_EQ(parse_language_name("csharp"), Language::CSharp);
  // Matching is exact: another case, the long name, the display spelling and an empty text are
  // refused.
  for (const char* bad : {"TS", "typescript", "c#", ""})
    EXPECT_FALSE(parse_language_name(bad)) << bad;
  EXPECT_EQ(display_name(Language::Ts), "TypeScript/JavaScript");
  EXPECT_EQ(display_name(Language::CSharp), "C#");
}

TEST(Language, ExtensionsAreExactAndCaseSensitive) {
  EXPECT_EQ(language_of_extension("py"), Language::Python);
  EXPECT_EQ(language_of_extension("h"), Language::C);
  EXPECT_EQ(language_of_extension("psm1"), Language::PowerShell);
  EXPECT_FALSE(language_of_extension("PY"));
  EXPECT_FALSE(language_of_extension("JAVA"));
  EXPECT_FALSE(language_of_extension(""));
  // The text after the last dot counts, so "tar" is ignored.
  EXPECT_EQ(file_extension("a.tar.gz"), "gz");
  // A lone leading dot marks a hidden file, not an extension, which is also why ".java" is no Java
  // source below.
  EXPECT_FALSE(file_extension(".apk"));
  EXPECT_FALSE(file_extension("Makefile"));
  EXPECT_TRUE(has_extension_of(Language::Java, "Main.java"));
  EXPECT_FALSE(has_extension_of(Language::Java, "Main.JAVA"));
  EXPECT_FALSE(has_extension_of(Language::Java, ".java"));
  EXPECT_TRUE(has_extension_of(Language::Ts, "app.test.tsx"));
}

// Every language needs a full row: an empty text here would print as nothing in a report or a
// refusal, and a missing extension would leave its sources unseen.
TEST(Language, EveryLanguageHasACompleteRowOfFacts) {
  // A size mismatch ends the test before any row is read.
  ASSERT_EQ(kLanguageFacts.size(), std::size(kLanguages));
  for (Language language : kLanguages) {
    const LanguageFacts& row = facts_of(language);
    SCOPED_TRACE(std::string(row.name));
    // Catches a row placed at another language's position.
    EXPECT_EQ(row.language, language);
    EXPECT_FALSE(row.name.empty());
    EXPECT_FALSE(row.display_name.empty());
    EXPECT_FALSE(row.short_name.empty());
    EXPECT_FALSE(row.extensions.empty());
    for (std::string_view extension : row.extensions) {
      EXPECT_FALSE(extension.empty());
      // Extensions are stored without the dot, as file_extension returns them.
      EXPECT_FALSE(extension.starts_with('.'));
    }
    // Only Python's interpreter is looked up by its own rule.
    EXPECT_EQ(row.program.empty(), language == Language::Python);
    EXPECT_FALSE(row.ecosystem.empty());
    EXPECT_FALSE(row.bridge_name.empty());
    EXPECT_FALSE(row.entry_pattern.empty());
    EXPECT_FALSE(row.comment_starts.empty());
    EXPECT_TRUE(row.hash_comments || row.slash_comments);
    for (std::string_view start : row.comment_starts) {
      // Each comment opener must agree with the flag for its style; openers of other styles are
      // not checked.
      if (start.starts_with('#')) {
        EXPECT_TRUE(row.hash_comments);
      }
      if (start.starts_with("//")) {
        EXPECT_TRUE(row.slash_comments);
      }
    }
  }
}

TEST(Language, NamesAndExtensionsAreNotShared) {
  for (Language a : kLanguages) {
    for (Language b : kLanguages) {
      // Both orders of a pair are visited, so extensions are checked in each direction.
      if (a == b) continue;
      EXPECT_NE(language_name(a), language_name(b));
      EXPECT_NE(display_name(a), display_name(b));
      for (std::string_view extension : extensions(a))
        EXPECT_FALSE(has_extension_of(b, "f." + std::string(extension))) << extension;
    }
  }
}

}  // namespace
}  // namespace zelvane
