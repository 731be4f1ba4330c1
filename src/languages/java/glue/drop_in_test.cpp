/*
 * Builds small manifests and port signatures by hand, runs the drop-in, shadow and JNI generators
 * on them, and looks for fragments of the source text that comes back. Exports and port functions
 * meet by name, so one test can leave an export without a counterpart to reach another call path.
 * The Java and Rust texts are compared as strings and not compiled here, so a change of spacing,
 * casts or generated names in a generator has to be mirrored in the expected text.
 */
#include "languages/java/glue/drop_in.h"

#include <gtest/gtest.h>

#include "languages/java/glue/jni_glue.h"
#include "languages/java/glue/shadow.h"

namespace zelvane::codegen {
namespace {

// A type of `std::nullopt` means the export's Java type is unknown, which differs from "void": the
// parameter is then declared as `Object` and the typed JNI path is refused. File and line are
// fixed because no assertion depends on them.
model::ExportedFn export_fn(std::string name, std::string prototype,
                            std::vector<std::pair<std::string, std::optional<std::string>>> params,
                            std::optional<std::string> returns) {
  model::ExportedFn fn;
  fn.name = std::move(name);
  fn.prototype = std::move(prototype);
  fn.file = "Src.java";
  fn.line = 3;
  for (auto& [param_name, type] : params) {
    model::Param param;
    param.name = param_name;
    param.native_type = type;
    fn.params.push_back(param);
  }
  fn.native_return = std::move(returns);
  return fn;
}

// The defaults describe a fallible function returning unit. `fallible` matters to the JNI tests,
// since an infallible call has to be wrapped in `Ok` before it reaches `run`.
model::PortFn port_fn(std::string name, std::vector<model::PortParam> params,
                      std::string returns = "()", bool fallible = true) {
  model::PortFn fn;
  // Assignment runs right to left: `rust_name` takes the moved string, then `name` copies it, so
  // both hold the same text.
  fn.name = fn.rust_name = std::move(name);
  fn.params = std::move(params);
  fn.returns = std::move(returns);
  fn.fallible = fallible;
  return fn;
}

// The three exports take three different bodies: `sortAll` has a `&mut` port parameter and goes
// through `effects`, `log` has no port function and goes through `invoke`, and `top` matches the
// typed signature and gets a direct `call_top`.
TEST(JavaDropIn, OneFilePerClassWithEachPathsBody) {
  model::Manifest manifest;
  manifest.crate_name = "demo";
  manifest.exports = {
      export_fn("sortAll", "a.b.Util.sortAll(int[] xs)", {{"xs", "int[]"}}, "void"),
      export_fn("log", "a.b.Util.log(Object x)", {{"x", std::nullopt}}, "void"),
      export_fn("top", "Top.top(int n)", {{"n", "int"}}, "int"),
  };
  // The port takes one more `&mut` parameter than the export has: it is left without a
  // write-back instead of failing the generator.
  const std::vector<model::PortFn> port = {
      port_fn("sortAll", {{"xs", "&mut Vec<i64>"}, {"extra", "&mut Vec<i64>"}}),
      port_fn("top", {{"n", "i64"}}, "i64"),
  };
  const paths::CrateFileList files = java_wrapper_source(manifest, port);
  // Three exports give two files, because `sortAll` and `log` share the class `a.b.Util`.
  ASSERT_EQ(files.size(), 2U);
  EXPECT_EQ(files[0].path, "java/a/b/Util.java");
  EXPECT_TRUE(files[0].text.starts_with("package a.b;\n\n/** The Rust port of `Util`"))
      << files[0].text;
  // `after.get(0)` belongs to parameter position 0. The converted value is written back into the
  // caller's own array, which is how a Java caller sees the sort despite the `void` result.
  EXPECT_NE(
      files[0].text.find(
          "java.util.Map<String, Object> fx = zelvane.DemoNative.effects(\"sortAll\", "
          "(Object) xs);\n"
          "        java.util.List<Object> after = (java.util.List<Object>) "
          "fx.get(\"after\");\n"
          "        zelvane.ZelvaneJson.writeBack(xs, zelvane.ZelvaneJson.convert(after.get(0), "
          "new zelvane.ZelvaneJson.TypeRef<int[]>() {}.type()));\n"
          "        System.out.print((String) fx.get(\"stdout\"));\n"),
      std::string::npos)
      << files[0].text;
  // `extra` sits at position 1, where the export has no argument to write into, so that index must
  // not appear at all.
  EXPECT_EQ(files[0].text.find("after.get(1)"), std::string::npos);
  // With no native type the parameter is declared `Object`, and with no port function the call
  // goes by name with the result class as an argument.
  EXPECT_NE(files[0].text.find("public static void log(Object x) {\n        "
                               "zelvane.DemoNative.invoke(\"log\", void.class, (Object) x);\n"),
            std::string::npos)
      << files[0].text;
  // A class of the default package has no package directories, so its file lies directly under the
  // root.
  EXPECT_EQ(files[1].path, "java/Top.java");
  // `int` pairs with `i64` under the JNI mapping, so `n` is handed over as it is, without a cast
  // to `Object`.
  EXPECT_NE(files[1].text.find("return zelvane.DemoNative.call_top(n);"), std::string::npos)
      << files[1].text;

  // The shadow classes take the same exports without failing either.
  const paths::CrateFileList shadows = java_shadow_source(manifest, port);
  ASSERT_EQ(shadows.size(), 2U);
  EXPECT_EQ(shadows[0].path, "shadow/a/b/UtilShadow.java");
  EXPECT_EQ(shadows[1].path, "shadow/TopShadow.java");
  // With no package line in the default package, the import is the very first text.
  EXPECT_TRUE(shadows[1].text.starts_with("import java.util.concurrent.atomic.AtomicLong;\n\n"))
      << shadows[1].text;
}

// The three functions cover the ways a call reaches `run`: infallible with a string, fallible
// without arguments, and infallible with a widened integer.
TEST(JavaJniGlue, CallsThePortAsItsSignatureAsks) {
  model::Manifest manifest;
  manifest.crate_name = "x";
  manifest.exports = {export_fn("say", "X.say(String s)", {{"s", "String"}}, "void"),
                      export_fn("now", "X.now()", {}, "String"),
                      export_fn("add", "X.add(int a)", {{"a", "int"}}, "int")};
  const std::vector<model::PortFn> port = {
      port_fn("say", {{"s", "String"}}, "()", false),
      port_fn("now", {}, "String"),
      port_fn("add", {{"a", "i64"}}, "i64", false),
  };
  const std::string glue = jni_glue_source(manifest, port);
  // A void function has an empty error value, which leaves the space in `return ;`. That is still
  // valid Rust for a unit result.
  EXPECT_NE(glue.find("    let Some(s) = string_arg(&mut env, &s) else {\n        return ;\n"),
            std::string::npos);
  EXPECT_NE(glue.find("match run(|| Ok(port::say(s))) {"), std::string::npos);
  // The Java method is `n_now`; its underscore becomes `_1` in the symbol. A String result leaves
  // as a raw `jstring`, and `slot` comes last even when the port takes no parameters.
  EXPECT_NE(glue.find("pub extern \"system\" fn Java_zelvane_XNative_n_1now<'local>(mut env: "
                      "jni::JNIEnv<'local>, _class: jni::objects::JClass<'local>, slot: "
                      "jni::objects::JObjectArray<'local>) -> jni::sys::jstring {"),
            std::string::npos)
      << glue;
  // A fallible function without arguments is passed by path, with neither a closure nor an `Ok`
  // around it.
  EXPECT_NE(glue.find("match run(port::now) {"), std::string::npos);
  EXPECT_NE(glue.find("match run(|| Ok(port::add(i64::from(a)))) {\n        Ok(out) => out as "
                      "jni::sys::jint,"),
            std::string::npos);
}

// Parameters named like the function's own parameters, locals or helpers are renamed on the
// Rust side, which no caller sees.
TEST(JavaJniGlue, NoParameterNameHidesAGeneratedName) {
  model::Manifest manifest;
  manifest.crate_name = "x";
  manifest.exports = {
      export_fn("pick", "X.pick(String env, int slot, int run, int out)",
                {{"env", "String"}, {"slot", "int"}, {"run", "int"}, {"out", "int"}}, "int")};
  const std::vector<model::PortFn> port = {port_fn(
      "pick", {{"env", "String"}, {"slot", "i64"}, {"run", "i64"}, {"out", "i64"}}, "i64", false)};
  const std::string glue = jni_glue_source(manifest, port);
  // The colliding Java parameters get the suffix `_2`, while the generated `env` and the trailing
  // `slot` keep their names. The `let` then rebinds `env_2` from a `JString` to the converted
  // string.
  EXPECT_NE(glue.find("(mut env: jni::JNIEnv<'local>, _class: jni::objects::JClass<'local>, "
                      "env_2: jni::objects::JString<'local>, slot_2: jni::sys::jint, run_2: "
                      "jni::sys::jint, out_2: jni::sys::jint, slot: "
                      "jni::objects::JObjectArray<'local>) -> jni::sys::jint {\n"
                      "    let Some(env_2) = string_arg(&mut env, &env_2) else {"),
            std::string::npos)
      << glue;
  // The renamed `run_2` matters most here: an integer parameter called `run` would hide the helper
  // that this very expression calls.
  EXPECT_NE(glue.find("match run(|| Ok(port::pick(env_2, i64::from(slot_2), i64::from(run_2), "
                      "i64::from(out_2)))) {"),
            std::string::npos)
      << glue;
}

}  // namespace
}  // namespace zelvane::codegen
