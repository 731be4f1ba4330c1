/*
 * Fixes splitting and quoting through tables of input and expected result. `word` and `op` build
 * the expected tokens, which are compared by text and by kind, so an operator cannot pass for a
 * word with the same text. An unterminated quote is checked at both levels: as no result from
 * `shell_split` and as an error text from `split_command_words`.
 */
#include "process/shell_words.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace zelvane::process {
namespace {

ShellToken word(std::string text) {
  return {std::move(text), false};
}
ShellToken op(std::string text) {
  return {std::move(text), true};
}

TEST(ShellSplit, SplitsLikeAShellWithoutRunningOne) {
  struct Case {
    std::string input;
    std::vector<ShellToken> want;
  };
  // Some near pairs matter here: `\$(date)` loses its backslash while `\$HOME` keeps it, and `a
  // #b` drops a comment while `a#b` is one word. Blank and empty texts succeed with no tokens,
  // which is not the same as a refusal.
  const Case cases[] = {
      {"a b", {word("a"), word("b")}},
      {"a \"\" b", {word("a"), word(""), word("b")}},
      {"\"a b\"c", {word("a bc")}},
      {"'it''s'", {word("its")}},
      {"a\\ b", {word("a b")}},
      {"C:\\Users\\me", {word("C:\\Users\\me")}},
      {"\\\\server\\share", {word("\\\\server\\share")}},
      {"a|b", {word("a"), op("|"), word("b")}},
      {"2>&1", {word("2"), op(">&"), word("1")}},
      {"x ;; y", {word("x"), op(";"), op(";"), word("y")}},
      {"a #b", {word("a")}},
      {"a#b", {word("a#b")}},
      {"a |#b", {word("a"), op("|")}},
      {"echo \"$HOME\"", {word("echo"), word("$HOME")}},
      {"\\$(date)", {word("$(date)")}},
      {"\\$HOME", {word("\\$HOME")}},
      {"'a\\b' \"q\\\"x\\y\"", {word("a\\b"), word("q\"x\\y")}},
      {"tab\tsep\nline", {word("tab"), word("sep\nline")}},
      {"end\\", {word("end\\")}},
      {"  ", {}},
      {"", {}},
      {"naïve 'ünï cödé'", {word("naïve"), word("ünï cödé")}},
  };
  for (const auto& c : cases) {
    const auto tokens = shell_split(c.input);
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(tokens.has_value()) << c.input;
    EXPECT_EQ(*tokens, c.want) << c.input;
  }
}

TEST(ShellSplit, RefusesWhatOnlyAShellCouldDo) {
  // Double quotes do not shield `$(` or a backtick. In the last input the backslash is the final
  // character, so the quote is still open when the text ends.
  for (const std::string input :
       {"echo $(date)", "echo `date`", "\"abc", "'abc", "\"x $(y)\"", "\"a`b\"", "\"end\\"}) {
    EXPECT_FALSE(shell_split(input).has_value()) << input;
  }
}

TEST(SplitCommandWords, ReturnsWordsOrSaysWhatToDoInstead) {
  EXPECT_EQ(split_command_words("node  gen.js --n 3"),
            (std::vector<std::string>{"node", "gen.js", "--n", "3"}));
  EXPECT_TRUE(split_command_words("   ").empty());
  const auto failure = [](std::string_view text) {
    try {
      split_command_words(text);
    } catch (const Error& e) {
      return e.render();
    }
    // Reached when nothing was thrown; the marker then makes the comparison fail visibly.
    return std::string("(no error)");
  };
  EXPECT_EQ(failure("cat a | sort"),
            "`cat a | sort` uses the shell operator `|`: put the pipeline in a script and give its "
            "path");
  // `>` and `>&` both occur, and the first one is reported.
  EXPECT_EQ(failure("run > out 2>&1"),
            "`run > out 2>&1` uses the shell operator `>`: put the pipeline in a script and give "
            "its path");
  EXPECT_EQ(failure("say \"hi"), "cannot split `say \"hi`");
}

TEST(ShellQuote, QuotesForAPosixShell) {
  struct Case {
    std::string input;
    std::string want;
  };
  // `$HOME` is quoted so that the user's shell does not expand it, while `dé/ü` stays plain
  // because letters outside ASCII count as letters too.
  const Case cases[] = {
      {"my-file_1.txt", "my-file_1.txt"},
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"a b", "'a b'"},
      {"/tmp/x=1,2:3+4%5@6", "/tmp/x=1,2:3+4%5@6"},
      {"dé/ü", "dé/ü"},
      {"$HOME", "'$HOME'"},
      {"a\"b", "'a\"b'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posix_single_quote(c.input), c.want) << c.input;
    EXPECT_EQ(quote_word_for_shell(c.input), c.want) << c.input;
  }
  EXPECT_EQ(quote_path_for_shell("/home/me/my crate"), "'/home/me/my crate'");
  EXPECT_EQ(quote_program_for_shell("/usr/bin/node"), "/usr/bin/node");
  EXPECT_EQ(quote_for_user_shell("rust/app-cases"), "rust/app-cases");
}

}  // namespace
}  // namespace zelvane::process
