/*
 * Pins down how Regex behaves through its public interface, mostly with tables of pattern, text
 * and expected result run in a loop. Offsets are bytes, so a two-byte character such as U+00E9
 * yields spans like {2, 2}. Iteration is compared as offset pairs through a small helper,
 * replacement and splitting as text. The last tests cover what a single search can't show: the
 * per-thread limit counter, read before and after, and one pattern shared by several threads.
 */
#include "base/regex.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "base/error.h"

namespace zelvane {
namespace {

using Spans = std::vector<std::pair<size_t, size_t>>;

// RegexMatch declares no equality, so matches are reduced to offset pairs that EXPECT_EQ can
// compare.
Spans spans(const std::vector<RegexMatch>& matches) {
  Spans out;
  for (const RegexMatch& m : matches)
    out.emplace_back(m.start, m.end);
  return out;
}

// The message is compared whole, which fixes the quoting, the reason and the offset. Offset 4 is
// the end of the four-byte pattern, where the missing parenthesis is noticed.
TEST(Regex, InvalidPatternNamesThePatternAndTheReason) {
  try {
    Regex("ab(c");
    FAIL() << "compiled";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(),
              "invalid regular expression \"ab(c\": missing closing parenthesis at offset 4");
  }
  EXPECT_THROW(Regex("a{2,1}"), Error);
  EXPECT_THROW(Regex("\\C"), Error);  // a lone byte could split a character
}

TEST(Regex, UnicodeClassesAndAnchors) {
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  // Two flags are tested against the same text without them: `^b` and `a.b` fail on "a\nb" but
  // match under `(?m)` and `(?s)`. The literal in the last row is broken in two because a hex
  // escape takes in each hex digit that follows, so `\xFFb` would be read as one escape.
  const Case cases[] = {
      {R"(^\w+$)", "caf\u00E9", true},
      {R"(^\d$)", "\u0663", true},  // an Arabic-Indic digit
      {"\\bcaf\u00E9\\b", "un caf\u00E9!", true},
      {R"(\bcaf\b)", "caf\u00E9", false},
      {R"(^\s$)", "\u00A0", true},
      {R"(^.$)", "\U0001F600", true},  // a dot is one character, not one byte
      {"a$", "a\n", false},            // `$` is the end of the text only
      {"(?m)a$", "a\nb", true},
      {"(?m)^b", "a\nb", true},
      {"^b", "a\nb", false},
      {"a.b", "a\nb", false},
      {"(?s)a.b", "a\nb", true},
      {"(?i)stra\u00DFe", "STRA\u00DFE", true},
      {"(?i)\u00E9", "\u00C9", true},
      {"\u00E9", "\u00C9", false},
      {R"(\x{e9})", "\u00E9", true},
      {"b",
       "a\xFF"
       "b",
       true},  // ill-formed bytes in the text never match but do not fail
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Regex(c.pattern).is_match(c.text), c.matches) << c.pattern << " on " << c.text;
  }
}

TEST(Regex, FindFromAnOffsetSeesTheTextBefore) {
  const Regex re(R"(\bfoo)");
  // The "foo" at byte 3 follows an "o", so `\b` fails there and the first match is at 7.
  const std::optional<RegexMatch> m = re.find("foofoo foo", 1);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start, 7u);
  EXPECT_EQ(m->end, 10u);
  EXPECT_EQ(m->text, "foo");
  EXPECT_FALSE(re.find("foo", 4));
  EXPECT_FALSE(re.find("bar"));
}

TEST(Regex, Captures) {
  const Regex re(R"((?<key>\w+)=(\d+)?(?P<tail>;)?)");
  EXPECT_EQ(re.captures_len(), 4u);
  EXPECT_EQ(re.capture_names(), (std::vector<std::string>{"", "key", "", "tail"}));

  // Nothing follows the `=`, so both optional groups stay out of the match.
  const std::optional<Captures> caps = re.captures("  size=");
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->size(), 4u);
  EXPECT_EQ(caps->get(0)->start, 2u);
  EXPECT_EQ(caps->text(0), "size=");
  EXPECT_EQ(caps->name("key")->text, "size");
  EXPECT_FALSE(caps->get(2));  // took no part
  EXPECT_FALSE(caps->name("tail"));
  EXPECT_FALSE(caps->name("missing"));
  EXPECT_FALSE(caps->get(9));
  EXPECT_EQ(caps->text("missing"), "");

  const std::vector<Captures> all = re.captures_all("a=1; b=2");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].text(2), "1");
  EXPECT_EQ(all[0].text("tail"), ";");
  EXPECT_EQ(all[1].text("key"), "b");
}

TEST(Regex, IterationSkipsAnEmptyMatchWhereTheLastOneEnded) {
  struct Case {
    std::string pattern;
    std::string text;
    Spans want;
  };
  // On "baaac", `a*` matches empty at 0 and then 1 to 4. The empty match at 4 touches the end of
  // the previous one and is dropped, while the one at 5 is kept.
  const Case cases[] = {
      {"a*", "aaa", {{0, 3}}},
      {"a*", "baaa", {{0, 0}, {1, 4}}},
      {"a*", "baaac", {{0, 0}, {1, 4}, {5, 5}}},
      {"x*", "ab", {{0, 0}, {1, 1}, {2, 2}}},
      {"", "\u00E9", {{0, 0}, {2, 2}}},  // empty matches fall between characters only
      {"", "", {{0, 0}}},
      {R"(\d+)", "a1b22c333", {{1, 2}, {3, 5}, {6, 9}}},
      {"a|ab", "abab", {{0, 1}, {2, 3}}},  // leftmost-first, not longest
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spans(Regex(c.pattern).find_all(c.text)), c.want) << c.pattern << " on " << c.text;
  }
}

TEST(Regex, ReplaceAllExpandsGroupReferences) {
  struct Case {
    std::string pattern;
    std::string text;
    std::string replacement;
    std::string want;
  };
  // An unclosed `${1` and a `$` before a character that can't start a name are copied as they
  // stand. `${}` and unknown groups become empty, so "$9 $x ${} $-" leaves three spaces and "$-".
  const Case cases[] = {
      {R"((\w+)@(\w+))", "a@b c@d", "$2@$1", "b@a d@c"},
      {R"((\w+)@(\w+))", "a@b", "${1}x", "ax"},
      {R"((\w+)@(\w+))", "a@b", "$1x", ""},  // names the group "1x", which does not exist
      {R"((?<user>\w+)@(?<host>\w+))", "a@b", "$host/${user}", "b/a"},
      {R"((\w+)@(\w+))", "a@b", "$$1 costs $", "$1 costs $"},
      {R"((\w+)@(\w+))", "a@b", "${1", "${1"},
      {R"((\w+)@(\w+))", "a@b", "$9 $x ${} $-", "   $-"},
      {R"((\w+)@(\w+))", "a@b", "plain", "plain"},
      {"(a)|(b)", "ab", "[$1$2]", "[a][b]"},
      {"", "ab", "-", "-a-b-"},
      {"a*", "baaac", "-", "-b-c-"},
      {"x", "none here", "y", "none here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Regex(c.pattern).replace_all(c.text, c.replacement), c.want)
        << c.pattern << " with " << c.replacement;
  }
}

TEST(Regex, Split) {
  using Pieces = std::vector<std::string_view>;
  // Four commas give five pieces, the last one empty.
  EXPECT_EQ(Regex(",").split("a,b,,c,"), (Pieces{"a", "b", "", "c", ""}));
  EXPECT_EQ(Regex(",").split(""), (Pieces{""}));
  EXPECT_EQ(Regex(R"(\s+)").split(" a  b"), (Pieces{"", "a", "b"}));
  EXPECT_EQ(Regex("x").split("abc"), (Pieces{"abc"}));
}

TEST(Regex, EscapeMatchesTheTextLiterally) {
  EXPECT_EQ(Regex::escape("a.b*c"), R"(a\.b\*c)");
  EXPECT_EQ(Regex::escape(R"(\.+*?()|[]{}^$#&-~)"), R"(\\\.\+\*\?\(\)\|\[\]\{\}\^\$\#\&\-\~)");
  const std::string text = R"(1+1=2 (ok?) [x] {y} ^$ #&-~ \d caf)"
                           "\u00E9";
  // The text is wrapped in `<` and `>`, so a match from 1 to 1 + size shows that the escaped
  // pattern covers the text and nothing around it.
  const Regex re(Regex::escape(text));
  const std::optional<RegexMatch> m = re.find("<" + text + ">");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start, 1u);
  EXPECT_EQ(m->end, 1 + text.size());
}

TEST(Regex, APathologicalMatchStopsAtTheLimitAsNoMatch) {
  // The nested repetition can divide the run of a's in exponentially many ways, and the final b
  // makes each of them fail, so backtracking reaches a limit.
  const Regex re("(a+)+$");
  const std::string line = std::string(5000, 'a') + "b";
  // Earlier tests on this thread may have raised the counter, so the difference is checked.
  // find_all adds just one, since a limit hit counts as no match and ends the iteration.
  const uint64_t before = Regex::limit_hits();
  EXPECT_FALSE(re.is_match(line));
  EXPECT_FALSE(re.find(line));
  EXPECT_TRUE(re.find_all(line).empty());
  EXPECT_EQ(Regex::limit_hits(), before + 3);
  // An ordinary search of the same line is unaffected.
  EXPECT_TRUE(Regex("a+b$").is_match(line));
  EXPECT_EQ(Regex::limit_hits(), before + 3);
}

TEST(Regex, OnePatternServesManyThreads) {
  const Regex re(R"((\w+)=(\d+))");
  std::string text;
  for (int i = 0; i < 500; ++i)
    text += "key" + std::to_string(i) + "=" + std::to_string(i) + " ";
  const size_t want = re.find_all(text).size();
  ASSERT_EQ(want, 500u);
  // Sized before the threads start. Each thread writes its own element, so no lock is needed, but
  // the vector must not grow while they run.
  std::vector<size_t> counts(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < counts.size(); ++t) {
    // `t` is captured by value because the loop goes on changing it; the objects captured by
    // reference outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        counts[t] = re.captures_all(text).size();
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (const size_t count : counts)
    EXPECT_EQ(count, want);
}

}  // namespace
}  // namespace zelvane
