/*
 * Checks the parsing of float-file options, the widths derived from saved formats, and which words
 * count as command words. Failures are tested by their exact message, so a change of wording
 * breaks these tests.
 */
#include "app_compare/float_files.h"

#include <gtest/gtest.h>

#include "app_compare/command_names.h"
#include "support/error_text.h"

namespace zelvane::app_record {
namespace {

using testing::error_of;

TEST(FloatFiles, OptionsSplitAtTheLastEquals) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The last value has nothing before its "=", and the empty path is accepted here.
  EXPECT_EQ(parse_float_file_options({"data/out.bin=f64le", "a=b=f32le", "=f32le"}),
            (Pairs{{"data/out.bin", "f64le"}, {"a=b", "f32le"}, {"", "f32le"}}));
  EXPECT_EQ(error_of([] {
              parse_float_file_options({"ok=f32le", "out.bin"});
            }),
            "--float-file `out.bin`: use PATH=f32le or PATH=f64le");
  EXPECT_EQ(error_of([] { parse_float_file_options({"out.bin=F32LE"}); }),
            "float file format `F32LE`: use f32le or f64le");

  using Widths = std::vector<std::pair<std::filesystem::path, std::uint8_t>>;
  // The entries are given as b then a to show that the result follows path order, not the order
  // written.
  EXPECT_EQ(float_file_widths({{"b.bin", "f32le"}, {"a.bin", "f64le"}}),
            (Widths{{"a.bin", 8}, {"b.bin", 4}}));
  EXPECT_EQ(error_of([] {
              float_file_widths({{"a.bin", "f16le"}});
            }),
            "float file format `f16le`: use f32le or f64le");
}

TEST(CommandWord, LetterThenLettersDigitsDashesOrUnderscores) {
  for (const char* word : {"a", "serve", "db-migrate", "x_1"})
    EXPECT_TRUE(is_command_word(word)) << word;
  // The last word is the two UTF-8 bytes of "é", a letter outside ASCII.
  for (const char* word : {"", "1st", "-x", "a b", "\xc3\xa9"})
    EXPECT_FALSE(is_command_word(word)) << word;
}

}  // namespace
}  // namespace zelvane::app_record
