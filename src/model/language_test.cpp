#include "model/language.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

TEST(Language, NamesRoundTripAndRefuseAliases) {
  for (Language language : kLanguages) {
    EXPECT_EQ(parse_language_name(language_name(language)), language);
  }
  EXPECT_EQ(parse_language_name("csharp"), Language::CSharp);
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
  EXPECT_EQ(file_extension("a.tar.gz"), "gz");
  EXPECT_FALSE(file_extension(".apk"));
  EXPECT_FALSE(file_extension("Makefile"));
  EXPECT_TRUE(has_extension_of(Language::Java, "Main.java"));
  EXPECT_FALSE(has_extension_of(Language::Java, "Main.JAVA"));
  EXPECT_FALSE(has_extension_of(Language::Java, ".java"));
  EXPECT_TRUE(has_extension_of(Language::Ts, "app.test.tsx"));
}

}  // namespace
}  // namespace zelvane
