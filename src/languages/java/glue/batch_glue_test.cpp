/*
 * Checks the source text that the batch generator produces, without compiling or running it. Each
 * test describes one Java method and its Rust port through `unit`, passes the resulting manifest
 * and scan on, and searches the Java or Rust text that comes back. The last test repeats this over
 * parameter names likely to clash, collecting declared names with `java_declared` on the Java side
 * and `rust_fn_shape` on the Rust side.
 */
#include "languages/java/glue/batch_glue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "codegen/common/port_scan.h"
#include "codegen/common/rust_fn_shape.h"

namespace zelvane::codegen {
namespace {

// Kept as a pair because the glue functions under test take both, and the scan has to describe the
// port of the manifest's export.
struct Unit {
  model::Manifest manifest;
  model::PortScan scan;
};

// com.acme.Text_Util.score(<item> text, <other> <other_name>) returning <result>, batched over
// text.
Unit unit(std::string_view item, std::string_view other, std::string_view result,
          std::string_view port, std::string_view other_name = "weight") {
  Unit u;
  u.manifest.root = "/nonexistent-java-unit";
  u.manifest.unit = "src/main/java/com/acme/Text_Util.java";
  u.manifest.language = Language::Java;
  u.manifest.kind = model::BindingKind::Ffi;
  u.manifest.crate_name = "text-rs";
  model::ExportedFn fn{.name = "score", .file = "Text_Util.java", .line = 3};
  fn.params.push_back({.name = "text", .native_type = std::string(item)});
  fn.params.push_back({.name = std::string(other_name), .native_type = std::string(other)});
  fn.native_return = std::string(result);
  fn.prototype = "com.acme.Text_Util.score(" + std::string(item) + " text)";
  u.manifest.exports.push_back(fn);
  // The batch refers to its function and item parameter by name, so both strings have to equal
  // those given to the export above.
  u.manifest.batches.push_back({.function = "score", .param = "text"});
  u.scan = scan_port_source(port);
  // Comes last because it needs the export and the scanned port functions both in place.
  match_port_names(u.manifest, u.scan.functions);
  return u;
}

TEST(JavaBatchGlue, RefusesTypesJniCannotCarryAsABatch) {
  // One port serves all three cases, so a differing outcome comes from the Java types alone.
  const std::string_view port = "pub fn score(text: String, weight: f64) -> f64 { 0.0 }";
  const std::pair<Unit, std::string> cases[] = {
      {unit("String", "double", "double", port), ""},
      {unit("String", "char", "double", port),
       "Java batches take and return int, long, double, boolean or String; `weight` is `char`"},
      {unit("String", "double", "void", port),
       "Java batches take and return int, long, double, boolean or String; `score`'s result is "
       "`void`"},
  };
  // An empty message stands for acceptance: `get_if` gives null when the variant holds the
  // generated text, and that is compared as an empty string.
  for (const auto& [u, message] : cases) {
    auto glue = jni_batch_glue(u.manifest, u.scan);
    const auto* refused = std::get_if<BatchRefusal>(&glue);
    EXPECT_EQ(refused != nullptr ? refused->message : "", message);
  }
}

TEST(JavaBatchGlue, ClassGoesUnderItsPackageAndSymbolsAreMangled) {
  const Unit u =
      unit("String", "double", "double", "pub fn score(text: String, weight: f64) -> f64 { 0.0 }");
  // `std::get` throws when the variant holds a refusal, which fails the test at this point.
  const auto files = std::get<paths::CrateFileList>(java_batch_glue(u.manifest, u.scan));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "java/com/acme/ScoreBatch.java");
  EXPECT_NE(files[0].text.find("    public double[] run(double weight) {"), std::string::npos);
  // `rank` takes the same other parameters as `run`, followed by the threshold `min`.
  EXPECT_NE(files[0].text.find("    public int[] rank(double weight, double min) {"),
            std::string::npos);
  // JNI separates the parts of a symbol with underscores, so one inside a name is written `_1`:
  // `Score_Batch` becomes `Score_1Batch`. With an empty package, as below, no separator is left
  // for it.
  EXPECT_EQ(jni_batch_symbol("com.acme", "Score_Batch", "nRun"), "Java_com_acme_Score_1Batch_nRun");
  EXPECT_EQ(jni_batch_symbol("", "ScoreBatch", "nNew"), "Java_ScoreBatch_nNew");
  const std::string lib = std::get<std::string>(jni_batch_glue(u.manifest, u.scan));
  EXPECT_NE(lib.find("pub extern \"system\" fn Java_com_acme_ScoreBatch_nRank<'local>("),
            std::string::npos);
}

// The names a Java method or native declaration of `java` whose line holds `head` declares: its
// parameters and locals.
std::vector<std::string> java_declared(const std::string& java, std::string_view head) {
  const size_t at = java.find(head);
  if (at == std::string::npos) return {};
  // A native declaration has no body and ends at its semicolon; a method runs to the closing brace
  // indented by four spaces, so deeper braces do not end it.
  const size_t end =
      head.starts_with("private static native") ? java.find(';', at) : java.find("\n    }\n", at);
  const std::string text = java.substr(at, end - at);
  std::vector<std::string> out;
  // Matches a type word or `]`, one space, then a name followed by a comma, a closing parenthesis
  // or ` =`. From `rank(double weight, double min) {` it takes `weight` and `min`.
  static const std::regex decl(R"((?:\w|\])+ (\w+)(?:,|\)| =))");
  for (std::sregex_iterator it(text.begin(), text.end(), decl), stop; it != stop; ++it)
    out.push_back((*it)[1].str());
  return out;
}

// A parameter named like a local, a field, the threshold or a helper of the glue keeps its Java
// name: the Java locals move aside and the fields go through `this`; only a name that would hide
// a package or class the body names is renamed. On the Rust side, where names are not seen, a
// parameter named like a value or helper of the JNI functions is renamed.
TEST(JavaBatchGlue, NoParameterNameHidesAGeneratedName) {
  const struct {
    const char* name;
    const char* java_name;
    const char* rust_name;
  } cases[] = {
      {"slot", "slot", "slot_2"},
      {"lens", "lens", "lens_2"},
      {"out", "out", "out_2"},
      {"min", "min", "min_2"},
      {"i", "i", "i_2"},
      {"state", "state", "state"},
      {"count", "count", "count"},
      {"handle", "handle", "handle_2"},
      {"index", "index", "index_2"},
      {"env", "env", "env_2"},
      {"run", "run", "run_2"},
      {"report", "report", "report_2"},
      {"java", "javaArg", "java"},
      {"ZelvaneError", "ZelvaneErrorArg", "ZelvaneError"},
  };
  for (const auto& c : cases) {
    for (const char* result : {"double", "String"}) {
      const std::string port =
          fmt::format("pub fn score(text: String, {}: String) -> {} {{ todo!() }}", c.name,
                      std::string_view(result) == "double" ? "f64" : "String");
      const Unit u = unit("String", "String", result, port, c.name);
      const auto files = std::get<paths::CrateFileList>(java_batch_glue(u.manifest, u.scan));
      const std::string& java = files.at(0).text;
      const std::string param = fmt::format("String {}", c.java_name);
      // A String result is looked up as `char[]` in the native declaration, while a double stays
      // `double[]`.
      for (const std::string& head :
           {fmt::format("run({}", param), fmt::format("rank({}", param),
            std::string("private static native int[] nRank("),
            fmt::format("private static native {}[] nRun(",
                        result == std::string("String") ? "char" : result)}) {
        const std::vector<std::string> names = java_declared(java, head);
        // `java_declared` returns nothing for a head the source lacks, so that form is skipped.
        if (names.empty()) continue;
        const std::set<std::string> distinct(names.begin(), names.end());
        // A name declared twice shrinks the set: `slot`, `i`, `slot` gives three names but two
        // distinct ones.
        EXPECT_EQ(distinct.size(), names.size()) << c.name << "\n" << java;
        EXPECT_TRUE(distinct.contains(c.java_name)) << c.name << " " << head << "\n" << java;
      }
      // `this.state.` has a dot before the name, so a space there reveals a bare use, which a
      // parameter called `state` would capture. `[count]` is the same check for an index.
      EXPECT_EQ(java.find(" state."), std::string::npos) << java;
      EXPECT_EQ(java.find("[count]"), std::string::npos) << java;

      const std::string lib = std::get<std::string>(jni_batch_glue(u.manifest, u.scan));
      for (const char* head : {"_nRun<'local>(", "_nRank<'local>("}) {
        const RustFnShape fn = rust_fn_shape(lib, head);
        if (fn.params.empty()) continue;
        const std::set<std::string> distinct(fn.params.begin(), fn.params.end());
        EXPECT_EQ(distinct.size(), fn.params.size()) << c.name << "\n" << lib;
        EXPECT_TRUE(distinct.contains(c.rust_name)) << c.name << "\n" << lib;
        // A Rust parameter shadows a function of the same name, so the body must not call anything
        // by the name the parameter ends up with.
        EXPECT_FALSE(bare_calls(fn.body).contains(c.rust_name)) << c.name << "\n" << fn.body;
        EXPECT_EQ(hidden_params(fn), std::vector<std::string>{}) << c.name << "\n" << fn.body;
        // The renamed parameter must also be the one passed on, as the sole argument of
        // `index.run` in both functions.
        EXPECT_NE(fn.body.find(fmt::format("index.run({})", c.rust_name)), std::string::npos)
            << fn.body;
      }
    }
  }
}

}  // namespace
}  // namespace zelvane::codegen
