/*
 * Builds the bindings of a single export `F` from a Go signature and a one-line Rust port, and
 * checks which form the call takes: typed C arguments, the wire encoding or the JSON entry. Both
 * the wrapper and src/lib.rs are searched, because a form chosen on one side only would leave the
 * other without its counterpart. The second test covers ports that cannot be paired with the
 * export, which still get a wrapper function, one that panics, and a note.
 */
#include "languages/go/glue/bindings.h"

#include <gtest/gtest.h>

#include "codegen/common/port_scan.h"

namespace zelvane::codegen {
namespace {

// One table row: the Go signature, the Rust port, and the text expected on each side. The views
// point at string literals, so they stay valid for the whole test.
struct FormCase {
  std::string_view name;
  std::vector<std::string> go_params;
  std::string_view go_results;
  std::string_view port;
  /// A text the wrapper holds, and one src/lib.rs holds ("" for none).
  std::string_view in_wrapper;
  std::string_view in_lib;
};

BindingEntries entries_for(const FormCase& c) {
  model::Manifest manifest;
  manifest.root = "/nonexistent-go-unit";
  manifest.unit = "calc";
  manifest.language = Language::Go;
  manifest.kind = model::BindingKind::Ffi;
  manifest.crate_name = "calc-rs";
  model::ExportedFn fn;
  fn.name = "F";
  fn.file = "calc.go";
  fn.line = 3;
  // These names do not show up in the expected wrapper texts, which say `zvArg0` and `zvArg1`: the
  // wrapper numbers its parameters.
  for (size_t i = 0; i < c.go_params.size(); ++i)
    fn.params.push_back({.name = "p" + std::to_string(i), .native_type = c.go_params[i]});
  fn.native_return = std::string(c.go_results);
  manifest.exports.push_back(fn);
  model::PortScan scan = scan_port_source(c.port);
  // Must follow the `push_back` above, since it matches the port's `f` against the exports in the
  // manifest.
  match_port_names(manifest, scan.functions);
  // `go_crate_binding_entries` would throw for this root, as it has no Go sources to read; this
  // one falls back to a default package name.
  return go_binding_entries(manifest, scan);
}

TEST(GoBindings, EachFunctionTakesTheFormItsTypesAllow) {
  // The port's types decide the form as much as the Go ones. `[]int` to `int` crosses by wire when
  // the port takes `Vec<i64>`, but through JSON when it takes `Vec<i32>`.
  const FormCase cases[] = {
      {"scalars",
       {"int", "int"},
       "int",
       "pub fn f(a: i64, b: i64) -> i64 { a }",
       "status := C.zelvane_t_F(C.int64_t(zvArg0), C.int64_t(zvArg1), &out, &errp)",
       ""},
      {"slice",
       {"[]int"},
       "int",
       "pub fn f(a: Vec<i64>) -> i64 { 0 }",
       "status := C.zelvane_w_F(cwPtr(cwb)",
       "let zv_arg0: Vec<i64> = r.list(|r| r.i64())?;"},
      {"borrowed slice",
       {"[]int"},
       "(int, error)",
       "pub fn f(a: &[i64]) -> Result<i64, String> { Ok(0) }",
       "return r0, zelvaneToErr(zelvaneErr(errp))",
       "let out = &port::f(&zv_arg0)?;"},
      {"several results",
       {"[]string"},
       "([]string, []string, error)",
       "pub fn f(s: Vec<String>) -> Result<serde_json::Value, String> { todo!() }",
       "return r0, r1, zelvaneToErr(zelvaneErr(errp))",
       "static S_F_OUT: wire::Schema = "
       "wire::Schema::Tuple(&[wire::Schema::List(&wire::Schema::Str), "
       "wire::Schema::List(&wire::Schema::Str)]);"},
      {"no Go result but a usize",
       {"[]int"},
       "",
       "pub fn f(a: Vec<i64>) -> usize { 0 }",
       "_, err := zelvaneCall(\"F\", zvArg0)",
       ""},
      {"map keyed by int",
       {"map[int]string"},
       "int",
       "pub fn f(m: serde_json::Value) -> i64 { 0 }",
       "raw, err := zelvaneCall(\"F\", zvArg0)",
       ""},
      {"element the wire cannot read",
       {"[]int"},
       "int",
       "pub fn f(a: Vec<i32>) -> i64 { 0 }",
       "raw, err := zelvaneCall(\"F\", zvArg0)",
       ""},
      {"printing",
       {"string"},
       "",
       "pub fn f(s: String, stdout: &mut String) {}",
       "os.Stdout.WriteString(fx.Stdout)",
       "\"stdout\": stdout"},
      {"changed slice",
       {"[]float64"},
       "error",
       "pub fn f(xs: &mut Vec<f64>) -> Result<(), String> { Ok(()) }",
       "zelvaneCopyBack(zvArg0, after0)\n\tif ZelvaneStdout != nil {",
       "\"after\": [Value::Array("},
  };
  for (const FormCase& c : cases) {
    const BindingEntries entries = entries_for(c);
    // In order: src/wire.rs, go/go.mod and the wrapper. The count guards the index used on the
    // next line.
    ASSERT_EQ(entries.files.size(), 3U) << c.name;
    const std::string& wrapper = entries.files[2].text;
    EXPECT_NE(wrapper.find(c.in_wrapper), std::string::npos) << c.name << "\n" << wrapper;
    EXPECT_NE(entries.lib_rs->find(c.in_lib), std::string::npos) << c.name << "\n"
                                                                 << *entries.lib_rs;
    EXPECT_TRUE(entries.notes.empty()) << c.name;
    // Only a function that calls the JSON entry has an arm in it, and only a wrapper with wire
    // functions carries the wire helpers.
    const bool json = wrapper.find("zelvaneCall(\"F\"") != std::string::npos;
    // Comparing two booleans checks both directions: the arm is there when the wrapper calls it
    // and absent when it does not.
    EXPECT_EQ(entries.lib_rs->find("\"F\" => {") != std::string::npos, json) << c.name;
    const bool wire = wrapper.find("zelvane_w_F(") != std::string::npos;
    EXPECT_EQ(wrapper.find("func cwU32(") != std::string::npos, wire) << c.name;
  }
}

TEST(GoBindings, PortsThatDoNotFitTheExportPanicWithANote) {
  // The first two ports have two parameters against the export's one; the third differs only in
  // name. The expected texts are empty because the loop below looks for the same panic in every
  // row.
  const FormCase cases[] = {
      {"more &mut than the export",
       {"[]float64"},
       "",
       "pub fn f(a: &mut Vec<f64>, b: &mut Vec<f64>) {}",
       "",
       ""},
      {"more parameters", {"[]int"}, "int", "pub fn f(a: Vec<i64>, b: i64) -> i64 { 0 }", "", ""},
      {"another name", {"[]int"}, "int", "pub fn g(a: Vec<i64>) -> i64 { 0 }", "", ""},
  };
  for (const FormCase& c : cases) {
    const BindingEntries entries = entries_for(c);
    EXPECT_NE(entries.files[2].text.find("panic(\"zelvane: F is not bridged"), std::string::npos)
        << c.name;
    // Comparing the whole vector also shows that no other note is added.
    EXPECT_EQ(entries.notes,
              std::vector<std::string>{"Go: `F` is not bridged: src/port.rs has no function of its "
                                       "name and number of arguments, so its wrapper function "
                                       "panics."})
        << c.name;
  }
}

}  // namespace
}  // namespace zelvane::codegen
