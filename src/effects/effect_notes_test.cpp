/*
 * Pins the exact wording and the precedence of the notes, and the body scans behind them. The
 * cases call the public functions on short snippets, mostly in pairs where a small change of text,
 * language or flag flips the result. Full strings are compared, so rewording a note means changing
 * it here as well. The mutation scans are tested both directly on text that needs no blanking and
 * through the entry point that blanks a raw body itself.
 */
#include "effects/effect_notes.h"

#include <gtest/gtest.h>

#include "effects/mutations.h"

namespace zelvane::effects {
namespace {

TEST(EffectNotes, FirstEffectWins) {
  // The pattern occurs once in a string and once in a comment, and neither counts.
  EXPECT_FALSE(effect_blocker_note(Language::Go, {"a"}, "x := \"os.Getenv(\" // os.Getenv(", true));
  // The same clock read gives no note with a parameter and a note without one.
  EXPECT_FALSE(effect_blocker_note(Language::Go, {"a"}, "t := time.Now()", true));
  EXPECT_EQ(effect_blocker_note(Language::Go, {}, "t := time.Now()", true),
            "takes nothing and reads the clock or randomness (`time.Now`): one recorded case is "
            "one moment");
  // The body also prints, but the environment is tested before output, so it decides the note.
  EXPECT_EQ(effect_blocker_note(Language::Go, {"a"}, "v := os.Getenv(\"X\"); fmt.Println(v)", true),
            "reads the environment (`os.Getenv`): the recording would hold this machine's value");
  // A word character or a dot before the pattern means another name, so both calls are ignored.
  EXPECT_FALSE(effect_blocker_note(Language::Go, {"a"}, "myos.Getenv(x); a.os.Getenv(y)", true));
  EXPECT_FALSE(effect_blocker_note(Language::Go, {"a"}, "fmt.Println(a)", true));
  // Recorded effects do not excuse this call, since `log.Print` is not among Go's standard output
  // patterns. The note shows the pattern that matched, not the longer name `log.Printf` in the
  // body.
  EXPECT_EQ(effect_blocker_note(Language::Go, {"a"}, "log.Printf(a)", true),
            "prints (`log.Print`): the recording only compares return values, not output");
  EXPECT_FALSE(effect_blocker_note(Language::Python, {"a"}, "print(a)", true));
  // The `file=` argument is the only difference from the case above, and it brings the note back
  // although effects are recorded.
  EXPECT_EQ(effect_blocker_note(Language::Python, {"a"}, "print(a, file=sys.stderr)", true),
            "prints (`print`): the recording only compares return values, not output");
  EXPECT_EQ(effect_blocker_note(Language::Python, {"a"}, "def f(a):\n    global counter\n", true),
            "uses state outside its arguments (`global`): a port would own a second copy");
  // The body is lowered before the search, so `$ENV:` is found and the note shows the table's
  // spelling. The `Write-Host` call comes first in the text but later in the order of checks.
  EXPECT_EQ(effect_blocker_note(Language::PowerShell, {"$a"}, "Write-Host $ENV:PATH", false),
            "reads the environment (`$env:`): the recording would hold this machine's value");
  EXPECT_EQ(effect_blocker_note(Language::Python, {"items"}, "def f(items):\n    items.append(1)\n",
                                false),
            "mutates its argument `items` in place (.append()): the recording only compares return "
            "values, not "
            "the arguments after the call");
  // The mutation check does not run for C, even with effects not recorded.
  EXPECT_FALSE(effect_blocker_note(Language::C, {"items"}, "items[0] = 1;", false));
  EXPECT_FALSE(effect_blocker_note(Language::Python, {}, "", false));
  // A pattern with a space matches once a comment before it is blanked.
  EXPECT_EQ(effect_blocker_note(Language::Php, {"a"}, "function f($a) { global/* c */$x; }", true),
            "uses state outside its arguments (`global`): a port would own a second copy");
  EXPECT_FALSE(effect_blocker_note(Language::C, {}, "/* time(0) */ return \"rand()\";", false));
}

TEST(EffectNotes, Mutations) {
  // The bodies go straight to `param_mutation_note`, which expects blanked text; that works
  // because they hold no strings or comments. The `settle` pair shows the setter rule: TypeScript
  // needs a capital after `set`, while Java accepts whatever follows it.
  struct Case {
    Language language;
    const char* body;
    const char* want;  // empty: no mutation
  } cases[] = {
      {Language::Ts, "items.push(1)", ".push()"},
      {Language::Ts, "items.size = 2", "assigns `size`"},
      {Language::Ts, "items.a.b = 2", "assigns a field"},
      {Language::Ts, "items[0] = 2", "assigns an element"},
      {Language::Ts, "delete items.x", "deletes from it"},
      {Language::Python, "del items[0]", "deletes from it"},
      {Language::Ts, "itemsX.push(1)", ""},
      {Language::Ts, "items.x == 2", ""},
      {Language::Ts, "items.x += 2", "assigns `x`"},
      {Language::Ruby, "items.sort", ""},
      {Language::Ruby, "items.sort!", ".sort()"},
      {Language::Ruby, "items << 1", "`<<`"},
      {Language::Ts, "items.setName(1)", ".setName()"},
      {Language::Ts, "items.settle(1)", ""},
      {Language::Java, "items.settle(1)", ".settle()"},
      {Language::Go, "sort.Ints(&items)", "sort.Ints"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> got = param_mutation_note(c.language, {"items"}, c.body);
    if (std::string_view(c.want).empty()) {
      EXPECT_FALSE(got) << c.body;
    } else {
      EXPECT_EQ(got, "mutates its argument `items` in place (" + std::string(c.want) + ")")
          << c.body;
    }
  }
  // PHP parameters are not scanned for mutation, so `array_push` on `$a` adds no name, while
  // printing is still detected.
  EXPECT_TRUE(
      scan_param_mutations(Language::Php, {"$a"}, "array_push($a, 1); echo 1;").names.empty());
  EXPECT_TRUE(scan_param_mutations(Language::Php, {"$a"}, "echo 1;").prints);
  // Swift is left out of the scan altogether, so even a plain print goes unreported.
  EXPECT_FALSE(scan_param_mutations(Language::Swift, {"a"}, "a.append(1); print(a)").prints);
}

// Names and calls found in code count; the same words only in comments or strings, or not at
// all, give nothing, whether or not the text needed blanking.
TEST(EffectNotes, MutationScanSeesOnlyCode) {
  struct Case {
    Language language;
    std::vector<std::string> params;
    const char* body;
    std::vector<std::string> names;
    bool prints;
  };
  // With two parameters, just the changed one is listed. The Python print with `file=` does not
  // count as standard output, and PHP gives no names.
  const Case cases[] = {
      {Language::Ts, {"items"}, "items.push(1)", {"items"}, false},
      {Language::Ts, {"items", "other"}, "other.sort(); console.log(1)", {"other"}, true},
      {Language::Ts, {"items"}, "// items.push(1)\nreturn 'console.log(1)'", {}, false},
      {Language::Ts, {"items"}, "return 1", {}, false},
      {Language::Ts, {}, "console.log(1)", {}, true},
      {Language::Java, {"xs"}, "Collections.sort(xs);", {"xs"}, false},
      {Language::Java, {"xs"}, "/* Collections.sort(xs); */ return 1;", {}, false},
      {Language::Python, {"xs"}, "print(1, file=sys.stderr)", {}, false},
      {Language::Php, {"$a"}, "return 1;", {}, false},
  };
  for (const Case& c : cases) {
    const Mutations found = scan_param_mutations(c.language, c.params, c.body);
    EXPECT_EQ(found.names, c.names) << c.body;
    EXPECT_EQ(found.prints, c.prints) << c.body;
  }
}

TEST(EffectNotes, BodyTests) {
  EXPECT_TRUE(has_valued_return(Language::Python, "return x"));
  EXPECT_FALSE(has_valued_return(Language::Python, "return\n"));
  EXPECT_FALSE(has_valued_return(Language::Ts, "return;"));
  // Both uses vanish in blanking, one in a comment and one in a string.
  EXPECT_FALSE(has_valued_return(Language::Python, "# return x\n'return x'"));
  EXPECT_FALSE(has_valued_return(Language::Python, "returns = 1"));
  EXPECT_EQ(callback_param_note(Language::Ts, {"f"}, "xs.map(f)"),
            "hands its parameter `f` to a method that calls it: a function value cannot cross the "
            "bridge");
  // Only the first argument of the method is compared, so `f` in second place gives no note.
  EXPECT_FALSE(callback_param_note(Language::Ts, {"f"}, "xs.map(g, f)"));
  EXPECT_EQ(callback_param_note(Language::Ts, {"f"}, "return f (1)"),
            "calls its parameter `f`: a function value cannot cross the bridge");
  // This declares a function named `f`, so the parenthesis after the name is not a call.
  EXPECT_FALSE(callback_param_note(Language::Ts, {"f"}, "function f(x) {}"));
  for (const char* t : {"Promise<void>", " void ", "Promise< undefined >", "null"})
    EXPECT_TRUE(is_void_type(t)) << t;
  // `Promise<` has no closing `>`, so it is compared as it stands and matches none of the void
  // names.
  for (const char* t : {"Promise<", "Promise<string>", "any", "unknown"})
    EXPECT_FALSE(is_void_type(t)) << t;
}

}  // namespace
}  // namespace zelvane::effects
