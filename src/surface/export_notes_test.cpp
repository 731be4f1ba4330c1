/*
 * Checks the reasons for staying on small hand-built functions, without reading any source files.
 * The cases pair a function that stays with a near twin that crosses, so each shows which field
 * tips the decision. The PHP test runs the real order of calls: pairs are built first, then their
 * class reasons are added.
 */
#include "surface/export_notes.h"

#include <gtest/gtest.h>

namespace zelvane::surface {
namespace {

// Returns `int` by default, so the note about returning nothing appears only where a test changes
// `returns`.
model::ExportedFn named(std::string name, std::vector<std::string> calls,
                        std::optional<std::string> blocker = {}) {
  model::ExportedFn f;
  f.name = std::move(name);
  f.file = "m.py";
  f.returns = "int";
  f.calls = std::move(calls);
  f.blocker = std::move(blocker);
  return f;
}

TEST(ExportNotes, StayReason) {
  model::ExportedFn f = named("f", {});
  f.returns = "void";
  EXPECT_EQ(export_stay_reason(f, {}),
            "returns nothing: the recording only compares return values, so a port that does "
            "nothing would pass");
  // Printing gives the recording something to compare, so the same void function now crosses.
  f.prints = true;
  EXPECT_FALSE(export_stay_reason(f, {}));
  model::ExportedFn c = named("c", {});
  c.returns = "void";
  c.prototype = "void c(char *out)";
  c.native_return = "void";
  // The type `out` is what lets this void function cross; the prototype text alone is not enough,
  // as the next case with a string shows.
  c.params = {model::Param{.name = "o", .ts_type = "out"}};
  EXPECT_FALSE(export_stay_reason(c, {}));
  c.params = {model::Param{.name = "s", .ts_type = "string"}};
  EXPECT_TRUE(export_stay_reason(c, {}));
  model::ExportedFn e = named("e", {});
  e.returns = "void";
  // The empty `returns` is outweighed by a native result that is an error.
  e.native_return = "(error)";
  EXPECT_FALSE(export_stay_reason(e, {}));
}

TEST(ExportNotes, BlockedCallsChainThroughRounds) {
  // `a` comes before `b`, which it depends on, so its note needs a second round. Each step wraps
  // the callee's whole note, which builds the chain in the expected text.
  std::vector<model::ExportedFn> fns = {named("a", {"b"}), named("b", {"c"}),
                                        named("c", {}, "reads the clock (`now`)")};
  auto notes = explain_blocked_calls(fns, {});
  EXPECT_EQ(notes[0], "calls `b`, which calls `c`, which reads the clock (`now`)");
  EXPECT_EQ(notes[1], "calls `c`, which reads the clock (`now`)");
  EXPECT_EQ(notes[2], "reads the clock (`now`)");
  // The blocker of `b` concerns its types, not an effect, so it does not spread to its caller.
  std::vector<model::ExportedFn> typed = {named("a", {"b"}), named("b", {}, "takes `*args`")};
  EXPECT_FALSE(explain_blocked_calls(typed, {})[0]);
  // Extras spread any blocker, even the plain `x` and `y`, but only to qualified calls:
  // `util.parse` matches the end of `pkg.util.parse`, while the bare `parse` finds nothing despite
  // an extra of that name.
  std::vector<model::ExportedFn> extras = {named("parse", {}, "x"),
                                           named("pkg.util.parse", {}, "y")};
  std::vector<model::ExportedFn> callers = {named("q", {"util.parse"}), named("r", {"parse"})};
  auto qualified = explain_blocked_calls(callers, extras);
  EXPECT_EQ(qualified[0], "calls `util.parse`, which y");
  EXPECT_FALSE(qualified[1]);
}

TEST(ExportNotes, KeepEntriesAndClassBlocker) {
  EXPECT_EQ(kept_reason(std::vector<std::string>{"f"}, "f"), "kept on request");
  // A colon with nothing after it counts as no reason given.
  EXPECT_EQ(kept_reason(std::vector<std::string>{"f:"}, "f"), "kept on request");
  // The double colon belongs to the name; only the single one splits.
  EXPECT_EQ(kept_reason(std::vector<std::string>{"a::b: too slow"}, "a::b"), "too slow");
  EXPECT_FALSE(kept_reason(std::vector<std::string>{"g: slow"}, "f"));
  EXPECT_EQ(split_keep_entry(":x").first, "");

  // Both the constructor and the method are blocked, so the flag decides which is reported: the
  // constructor is checked first when included and skipped otherwise.
  model::ExportedClass cls{.name = "Parser",
                           .file = "p.py",
                           .constructor = {model::Param{.name = "cb", .ts_type = "() => void"}}};
  model::ExportedFn method = named("run", {});
  method.is_generator = true;
  cls.methods = {method};
  EXPECT_EQ(class_blocker(cls, {}, true), "`Parser constructor`: takes or returns a function");
  EXPECT_EQ(class_blocker(cls, {}, false), "`run`: generator: returns a lazy iterator");
  // The class's own blocker is returned before any member is looked at.
  cls.blocker = "inherits from Base";
  EXPECT_EQ(class_blocker(cls, {}, true), "inherits from Base");
}

TEST(ExportNotes, MutatedParamsTakesOnlyMutableTypes) {
  std::vector<model::Param> params = {model::Param{.name = "xs", .ts_type = "int[]"},
                                      model::Param{.name = "s", .ts_type = "string"}};
  // The body appends to both names, but only `xs` has a type that can change, so `s` is never a
  // candidate.
  MutatedParams found = mutated_params(
      Language::Python, params, "def f(xs, s):\n    xs.append(1)\n    s.append(2)\n    print(1)\n");
  EXPECT_EQ(found.names, std::vector<std::string>{"xs"});
  EXPECT_TRUE(found.prints);
  // A Ruby string may change in place, unlike the Python string above.
  EXPECT_TRUE(param_may_mutate(Language::Ruby, model::Param{.name = "s", .ts_type = "string"}));
  // Java is judged by the native type, and the package-qualified `java.util.List` is not matched.
  EXPECT_FALSE(param_may_mutate(
      Language::Java,
      model::Param{.name = "s", .ts_type = "unknown", .native_type = "java.util.List<String>"}));
}

TEST(ExportNotes, PhpStaticMethodsStayWithTheirClass) {
  auto method = [](std::string name, std::string prototype) {
    model::ExportedFn f = named(std::move(name), {});
    f.returns = "int";
    f.prototype = std::move(prototype);
    return f;
  };
  std::vector<model::ExportedFn> functions = {method("a", "App\\Money\\Cls::a(int $x)"),
                                              method("b", "App\\Money\\Cls::b()"),
                                              method("c", "Other::c()"), method("free", "free()")};
  // Blocks only `a`; `b` shares its class and must inherit the reason, while `free` has no class
  // in its prototype and crosses.
  functions[0].blocker = "r";
  std::vector<std::string> keep = {"c: slow"};
  auto pairs = pair_with_stay_reason(functions, std::span<const std::string>(keep), {});
  php_static_methods_stay(pairs);
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].second, "r");
  EXPECT_EQ(pairs[1].second,
            "`Cls` has a method that stays in PHP (`a`: r), so its static methods stay");
  // The keep entry's reason is left as it was; the class pass fills in only absent ones.
  EXPECT_EQ(pairs[2].second, "slow");
  EXPECT_EQ(pairs[3].second, std::nullopt);

  // Without a keep list only the function's own reason counts.
  auto unkept = pair_with_stay_reason(functions, std::nullopt, {});
  EXPECT_EQ(unkept[2].second, std::nullopt);
}

}  // namespace
}  // namespace zelvane::surface
