/*
 * Pins the Java text that the wire generators emit for a type, and the choice of which functions
 * go over the wire. The first two tests parse a type text with `parse_java_wire_type`, hand the
 * shape to the read or write generator and compare the whole generated string, so a change in
 * spacing or local names fails here too. The last test builds a one-function manifest with a
 * matching port function and looks only at how many wire calls come back.
 */
#include "languages/java/glue/wire_calls.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zelvane::codegen {
namespace {

struct ReadCase {
  std::string_view type;
  std::string_view want;  // empty: refused
};

TEST(JavaWireTypes, ReadsResultsAndRefusesWhatTheWireCannotCarry) {
  // A boxed type reads a tag first, with 0 standing for null, while a primitive is read at once:
  // compare `Integer` with `float`. Java cannot create an array of a generic type, so
  // `List<String>[]` needs a lambda that casts a raw `new List[n]`, where `int[][]` gets by with a
  // constructor reference.
  const ReadCase cases[] = {
      {"int[]", "r.ints()"},
      {"int[][]", "r.array(() -> r.ints(), int[][]::new)"},
      {"List<String>[]",
       "r.array(() -> r.list(() -> r.str()), _zvLen0 -> (List<String>[]) new List[_zvLen0])"},
      {"Optional<String>",
       "(r.tag() == 0 ? java.util.Optional.<String>empty() : java.util.Optional.of(r.str()))"},
      {"Integer", "(r.tag() == 0 ? null : (Integer) ((int) r.i64()))"},
      {"float", "((float) r.f64())"},
      {"SortedSet<String>", "r.treeSet(() -> r.str())"},
      {"LinkedHashSet<Long>", "r.linkedHashSet(() -> (r.tag() == 0 ? null : (Long) r.i64()))"},
      {"java.util.Map<String, List<Double>>",
       "r.map(() -> r.list(() -> (r.tag() == 0 ? null : (Double) r.f64())))"},
      {"short[]", ""},
      {"float[]", ""},
      {"byte[]", ""},
      {"Set<String>", ""},
      {"HashSet<String>", ""},
      {"char", ""},
      {"Map<Integer, String>", ""},
      {"CharSequence", ""},
      {"? extends String", ""},
  };
  for (const ReadCase& c : cases) {
    // Parsed strictly, as for a result, so `CharSequence` and `? extends String` are refused here.
    const std::optional<JavaWireType> type = parse_java_wire_type(c.type, false);
    if (c.want.empty()) {
      EXPECT_FALSE(type) << c.type;
      continue;
    }
    ASSERT_TRUE(type) << c.type;
    // A fresh set for each case, because the call adds the lambda names it picks. With a shared
    // set the expected texts would depend on the order of the rows.
    std::set<std::string> used = {"w", "slot", "out", "r", "e"};
    EXPECT_EQ(java_wire_read_expr(*type, used).value_or("<none>"), c.want) << c.type;
  }
}

TEST(JavaWireTypes, WritesParametersWithLocalsClearOfTheirNames) {
  const JavaWireType ints = *parse_java_wire_type("int[]", true);
  // The depth is the suffix of the locals, here `a0` and `v0`. A null array writes tag 0 and
  // nothing more; a present one writes tag 1, its length and then its elements.
  EXPECT_EQ(java_wire_write_stmt("a", ints, 0),
            "{ var a0 = a; if (a0 == null) { w.tag(0); } else { w.tag(1); w.len(a0.length); for "
            "(var v0 : a0) { w.i64(v0); } } }");
  // A parameter called a0 moves the local aside instead of shadowing it.
  EXPECT_EQ(java_wire_write_stmt("a0", ints, 0, "w", {"a0"}),
            "{ var a0_zv = a0; if (a0_zv == null) { w.tag(0); } else { w.tag(1); "
            "w.len(a0_zv.length); for (var v0 : a0_zv) { w.i64(v0); } } }");
  // Wildcard and `CharSequence` both come down to the string shape, which is written in a single
  // call without a local.
  EXPECT_EQ(java_wire_write_stmt("s", *parse_java_wire_type("? extends CharSequence", true), 0),
            "w.str(s);");
  // A parameter named _zvLen0 moves the generator's own name on.
  std::set<std::string> used = {"_zvLen0"};
  EXPECT_EQ(java_wire_read_expr(*parse_java_wire_type("List<String>[]", false), used),
            "r.array(() -> r.list(() -> r.str()), _zvLen1 -> (List<String>[]) new List[_zvLen1])");
}

// The test below gives its port function the same names, `f` and `p`, so that manifest and port
// describe one function.
model::Manifest one_export(std::string params_type, std::string returns) {
  model::Manifest manifest;
  manifest.crate_name = "x";
  model::ExportedFn fn;
  fn.name = "f";
  fn.params.push_back({});
  fn.params[0].name = "p";
  fn.params[0].native_type = std::move(params_type);
  fn.native_return = std::move(returns);
  manifest.exports.push_back(fn);
  return manifest;
}

TEST(JavaWireTypes, ChoosesTheWireOnlyWhereJavaCanWriteAndTakeTheValues) {
  struct Case {
    std::string_view param;
    std::string_view ret;
    std::string_view port_param;
    std::string_view port_ret;
    bool wire;
  };
  const Case cases[] = {
      {"List<String>", "List<String>", "Vec<String>", "Vec<String>", true},
      // No size() to write first: the JSON path carries it.
      {"Iterable<String>", "int", "Vec<String>", "i64", false},
      // The reader builds an ArrayList and a LinkedHashMap, which these cannot take.
      {"String", "LinkedList<String>", "String", "Vec<String>", false},
      {"String", "TreeMap<String, String>", "String", "std::collections::BTreeMap<String, String>",
       false},
      // A void method whose port returns a value stays off the wire.
      {"List<String>", "void", "Vec<String>", "i64", false},
      // Typed functions are not wire functions.
      {"int", "int", "i64", "i64", false},
  };
  for (const Case& c : cases) {
    const model::Manifest manifest = one_export(std::string(c.param), std::string(c.ret));
    model::PortFn port;
    port.name = port.rust_name = "f";
    port.params.push_back({"p", std::string(c.port_param)});
    port.returns = c.port_ret;
    const std::vector<model::PortFn> functions = {port};
    // With one function in play, the size tells whether the wire was chosen.
    EXPECT_EQ(java_wire_call(manifest, functions).size(), c.wire ? 1U : 0U)
        << c.param << " " << c.ret;
  }
}

}  // namespace
}  // namespace zelvane::codegen
