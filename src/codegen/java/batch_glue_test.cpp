/*
 * Checks the Java and JNI text generated for a batch, using one static method whose parameter and
 * result types vary by case. `unit` builds the manifest and scans the given Rust port; the tests
 * then compare refusal messages or search the generated text. Names are checked on both sides,
 * because the JVM looks up native methods by their mangled symbols.
 */
#include "codegen/java/batch_glue.h"

#include <gtest/gtest.h>

#include "codegen/common/port_scan.h"

namespace zelvane::codegen {
namespace {

struct Unit {
  model::Manifest manifest;
  model::PortScan scan;
};

// com.acme.Text_Util.score(<item> text, <other> weight) returning <result>, batched over text.
Unit unit(std::string_view item, std::string_view other, std::string_view result,
          std::string_view port) {
  Unit u;
  u.manifest.root = "/nonexistent-java-unit";
  u.manifest.unit = "src/main/java/com/acme/Text_Util.java";
  u.manifest.language = Language::Java;
  u.manifest.kind = model::BindingKind::Ffi;
  u.manifest.crate_name = "text-rs";
  model::ExportedFn fn{.name = "score", .file = "Text_Util.java", .line = 3};
  fn.params.push_back({.name = "text", .native_type = std::string(item)});
  fn.params.push_back({.name = "weight", .native_type = std::string(other)});
  fn.native_return = std::string(result);
  fn.prototype = "com.acme.Text_Util.score(" + std::string(item) + " text)";
  u.manifest.exports.push_back(fn);
  u.manifest.batches.push_back({.function = "score", .param = "text"});
  u.scan = scan_port_source(port);
  match_port_names(u.manifest, u.scan.functions);
  return u;
}

TEST(JavaBatchGlue, RefusesTypesJniCannotCarryAsABatch) {
  const std::string_view port = "pub fn score(text: String, weight: f64) -> f64 { 0.0 }";
  // The same port serves each case, so the Java types alone decide the outcome. The message names
  // the parameter when that is at fault, and the method when its result is.
  const std::pair<Unit, std::string> cases[] = {
      {unit("String", "double", "double", port), ""},
      {unit("String", "char", "double", port),
       "Java batches take and return int, long, double, boolean or String; `weight` is `char`"},
      {unit("String", "double", "void", port),
       "Java batches take and return int, long, double, boolean or String; `score`'s result is "
       "`void`"},
  };
  for (const auto& [u, message] : cases) {
    auto glue = jni_batch_glue(u.manifest, u.scan);
    // `refused` points into `glue`, so the variant has to stay a named local until the message has
    // been compared.
    const auto* refused = std::get_if<BatchRefusal>(&glue);
    EXPECT_EQ(refused != nullptr ? refused->message : "", message);
  }
}

TEST(JavaBatchGlue, ClassGoesUnderItsPackageAndSymbolsAreMangled) {
  const Unit u =
      unit("String", "double", "double", "pub fn score(text: String, weight: f64) -> f64 { 0.0 }");
  const auto files = std::get<paths::CrateFileList>(java_batch_glue(u.manifest, u.scan));
  // Asserts instead of expecting, because the lines below index `files[0]`.
  ASSERT_EQ(files.size(), 1u);
  // The batch class is named after the method, `score`, so the underscore of `Text_Util` does not
  // reach the path.
  EXPECT_EQ(files[0].path, "java/com/acme/ScoreBatch.java");
  EXPECT_NE(files[0].text.find("    public double[] run(double weight) {"), std::string::npos);
  EXPECT_NE(files[0].text.find("    public int[] rank(double weight, double min) {"),
            std::string::npos);
  // JNI uses `_` between the parts of a symbol, so an underscore inside a name is written `_1`:
  // `Score_Batch` becomes `Score_1Batch`, while the dot of `com.acme` becomes a plain `_`.
  EXPECT_EQ(jni_batch_symbol("com.acme", "Score_Batch", "nRun"), "Java_com_acme_Score_1Batch_nRun");
  // An empty package adds no part, so there are no two underscores in a row after `Java`.
  EXPECT_EQ(jni_batch_symbol("", "ScoreBatch", "nNew"), "Java_ScoreBatch_nNew");
  const std::string lib = std::get<std::string>(jni_batch_glue(u.manifest, u.scan));
  EXPECT_NE(lib.find("pub extern \"system\" fn Java_com_acme_ScoreBatch_nRank<'local>("),
            std::string::npos);
}

}  // namespace
}  // namespace zelvane::codegen
