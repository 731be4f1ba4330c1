/*
 * Checks the three generated layers of a batched Go function as text: the Go type, the C
 * declarations and the exported Rust functions. Each case builds a manifest in memory, scans a
 * one-line Rust port and hands the same pair to the generators, so a name or signature can be
 * followed across the language boundary. Nothing generated is compiled or run here. The
 * expectations are exact substrings or whole texts, so a change in spacing, argument order or tabs
 * of the output fails them.
 */
#include "languages/go/glue/batch_glue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "codegen/common/port_scan.h"

namespace zelvane::codegen {
namespace {

struct Unit {
  model::Manifest manifest;
  model::PortScan scan;
};

// Score(p0 <item>, p1 <other>) <results>, batched over p0, with the port `port`; p1 is called
// `other_name` on both sides.
Unit unit(std::string_view item, std::string_view other, std::string_view results,
          std::string_view port, std::string_view other_name = "weight") {
  Unit u;
  u.manifest.root = "/nonexistent-go-unit";
  u.manifest.unit = "calc";
  u.manifest.language = Language::Go;
  u.manifest.kind = model::BindingKind::Ffi;
  u.manifest.crate_name = "calc-rs";
  model::ExportedFn fn{.name = "Score", .file = "calc.go", .line = 3};
  fn.params.push_back({.name = "text", .native_type = std::string(item)});
  fn.params.push_back({.name = std::string(other_name), .native_type = std::string(other)});
  fn.native_return = std::string(results);
  u.manifest.exports.push_back(fn);
  u.manifest.batches.push_back({.function = "Score", .param = "text"});
  u.scan = scan_port_source(port);
  // Needs the export to be in the manifest already. It works on the vector inside `u.scan`, so the
  // generators see the matched names, with the port's `score` found as the export `Score`.
  match_port_names(u.manifest, u.scan.functions);
  return u;
}

// An empty string stands for success, so a table row with an empty message asserts that the batch
// is accepted.
std::string refusal(const Unit& u) {
  auto glue = go_batch_glue(u.manifest, u.scan);
  const auto* refused = std::get_if<BatchRefusal>(&glue);
  return refused != nullptr ? refused->message : "";
}

TEST(GoBatchGlue, RefusesWhatCannotCrossAsABatch) {
  // The port returns a plain `f64`, yet the first row's Go signature has an `error`: a Go error
  // result does not require a fallible port.
  const std::string_view port = "pub fn score(text: String, weight: f64) -> f64 { 0.0 }";
  // Rows two to four each change one Go type and keep the port. The last keeps the Go types and
  // changes the port's name, so there the lookup fails, not a type check.
  const std::pair<Unit, std::string> cases[] = {
      {unit("string", "float64", "(float64, error)", port), ""},
      {unit("string", "uint64", "float64", port),
       "Go batches take numbers, booleans and strings; `weight` is `uint64`"},
      {unit("string", "float64", "(int, string)", port), "`Score` must return one value to batch"},
      {unit("string", "float64", "[]int", port),
       "Go batches return numbers, booleans or strings; `Score` returns `[]int`"},
      {unit("string", "float64", "float64", "pub fn other(text: String) -> f64 { 0.0 }"),
       "`Score` is not a function of src/port.rs (functions: other)"},
  };
  for (const auto& [u, message] : cases) {
    EXPECT_EQ(refusal(u), message);
    // A refused batch leaves the C declarations out and stops the Rust side's build.
    if (!message.empty()) {
      EXPECT_EQ(c_batch_header(u.manifest, u.scan), "");
      EXPECT_TRUE(std::holds_alternative<BatchRefusal>(cgo_batch_glue(u.manifest, u.scan)));
    }
  }
}

TEST(GoBatchGlue, AnErrorResultComesBackFromRunAndRank) {
  const Unit u = unit("string", "float64", "(float64, error)",
                      "pub fn score(text: String, weight: f64) -> Result<f64, String> { Ok(0.0) }");
  // `std::get` throws when the variant holds a refusal, so a batch refused by mistake fails the
  // test here instead of being searched as text.
  const std::string go = std::get<std::string>(go_batch_glue(u.manifest, u.scan));
  EXPECT_NE(go.find("func (zv *ScoreBatch) Run(weight float64) ([]float64, error) {"),
            std::string::npos)
      << go;
  EXPECT_NE(go.find("func (zv *ScoreBatch) Rank(weight float64, min float64) ([]int, error) {"),
            std::string::npos);
  // The tabs and the newline pin the whole statement: on failure the caller gets a nil slice
  // beside the error, not partly filled results.
  EXPECT_NE(go.find("\t\treturn nil, zelvaneToErr(zelvaneErr(errp))\n"), std::string::npos);
  // Compared whole, so the order of the declarations counts too. The string items cross as one
  // byte buffer with a list of lengths, and `zelvane_b_take_strings` is declared even though this
  // batch returns doubles.
  EXPECT_EQ(c_batch_header(u.manifest, u.scan),
            "void zelvane_b_take_strings(void *res, uint8_t *buf, size_t len, size_t *lens, "
            "size_t cap);\n"
            "void *zelvane_b_Score_new(const uint8_t *bytes, size_t bytes_len, const size_t *lens, "
            "size_t count);\n"
            "void zelvane_b_Score_free(void *h);\n"
            "int zelvane_b_Score_run(const void *h, double weight, double *out, size_t cap, char "
            "**err);\n"
            "int zelvane_b_Score_rank(const void *h, double weight, double min, uint32_t *order, "
            "size_t cap, size_t *n, char **err);\n");
  // String results have no ranking and cross as one list taken afterwards.
  const Unit text = unit("int", "string", "string",
                         "pub fn score(text: i64, weight: String) -> String { String::new() }");
  const std::string header = c_batch_header(text.manifest, text.scan);
  EXPECT_NE(header.find("int zelvane_b_Score_run(const void *h, const uint8_t *weight_ptr, size_t "
                        "weight_len, void **res, size_t *total, char **err);\n"),
            std::string::npos)
      << header;
  EXPECT_EQ(header.find("_rank"), std::string::npos);
}

// The names a generated Go method declares: its receiver, `var` and `:=` names, `range` names.
std::set<std::string> go_declared(const std::string& method) {
  std::set<std::string> out;
  // Three alternatives: the receiver, anchored because the method text starts at its `func`; a
  // `var` after a tab; and one or two names before `:=`, with an optional `for`. A line such as
  // `for i, v := range` yields both `i` and `v`.
  static const std::regex decl(
      R"((?:^func \((\w+) |\tvar (\w+) |\t(?:for )?(\w+)(?:, (\w+))? :=))");
  // A match fills only the groups of its own alternative, so the unmatched ones are skipped.
  for (std::sregex_iterator it(method.begin(), method.end(), decl), end; it != end; ++it)
    for (size_t g = 1; g <= 4; ++g)
      if ((*it)[g].matched) out.insert((*it)[g].str());
  return out;
}

// The Go method of `go` whose line holds `head`, up to the next function.
std::string go_method(const std::string& go, std::string_view head) {
  size_t at = go.find(head);
  if (at == std::string::npos) return "";
  // The `+ 1` steps over the newline, so the text starts at `func`. It also keeps the next search
  // from finding this same function again, which would give an empty string. For the last function
  // that search returns npos, and `substr` then runs to the end.
  at = go.rfind("\nfunc ", at) + 1;
  return go.substr(at, go.find("\nfunc ", at) - at);
}

// A parameter named like a value the glue declares keeps its name, and the glue's own names move
// aside; a builtin the methods call, a blank name and the names the Rust side uses are renamed
// where they cross, so the boundary's own values stay distinct.
TEST(GoBatchGlue, NoParameterNameHidesAGeneratedName) {
  // Each row gives one parameter name as it must appear on the two sides, which are renamed
  // independently. `n` stays in Go but becomes `n_2` in Rust; `len` becomes `lenArg` in Go but
  // stays in Rust; `int` changes on both.
  const struct {
    const char* name;
    const char* go_name;    // in the Go signature
    const char* rust_name;  // in the exported Rust function
  } cases[] = {
      {"n", "n", "n_2"},
      {"out", "out", "out_2"},
      {"err", "err", "err_2"},
      {"i", "i", "i_2"},
      {"min", "min", "min_2"},
      {"errp", "errp", "errp"},
      {"status", "status", "status"},
      {"zv", "zv", "zv"},
      {"values", "values", "values_2"},
      {"h", "h", "h_2"},
      {"index", "index", "index_2"},
      {"run", "run", "run_2"},
      {"len", "lenArg", "len"},
      {"int", "intArg", "int_2"},
      {"C", "CArg", "C"},
      {"unsafe", "unsafeArg", "unsafe"},
  };
  for (const auto& c : cases) {
    // Each name is tried as a number and as a string, because a string crosses as two C arguments,
    // such as `n_2_ptr` and `n_2_len`, and a number as one.
    for (const auto& [other, rust] : {std::pair{"float64", "f64"}, {"string", "String"}}) {
      const std::string port = fmt::format(
          "pub fn score(text: String, {}: {}) -> Result<f64, String> {{ Ok(0.0) }}", c.name, rust);
      const Unit u = unit("string", other, "(float64, error)", port, c.name);
      const std::string go = std::get<std::string>(go_batch_glue(u.manifest, u.scan));
      for (std::string_view method : {"Run(", "Rank("}) {
        // The closing parenthesis of the receiver is part of the search text, so a call to the
        // method elsewhere does not match.
        const std::string text = go_method(go, fmt::format(") {}", method));
        ASSERT_FALSE(text.empty()) << c.name << "\n" << go;
        EXPECT_NE(text.find(fmt::format("{}{} {}", method, c.go_name, other)), std::string::npos)
            << text;
        // The receiver and the locals must avoid the parameter's name: a clash would either not
        // compile or hide the caller's argument.
        EXPECT_FALSE(go_declared(text).contains(c.go_name)) << c.name << "\n" << text;
      }
      const std::string header = c_batch_header(u.manifest, u.scan);
      const std::string crossing =
          std::string(other) == "string"
              ? fmt::format("const uint8_t *{0}_ptr, size_t {0}_len", c.rust_name)
              : fmt::format("double {}", c.rust_name);
      EXPECT_NE(header.find("int zelvane_b_Score_run(const void *h, " + crossing + ", double *out"),
                std::string::npos)
          << header;
      const std::string rust = std::get<std::string>(cgo_batch_glue(u.manifest, u.scan));
      // The port call takes the bare name even for a string, so the Rust function has to rebuild
      // the value from its pointer and length under that name first.
      EXPECT_NE(rust.find(fmt::format("index.run({})", c.rust_name)), std::string::npos) << rust;
    }
  }
}

}  // namespace
}  // namespace zelvane::codegen
