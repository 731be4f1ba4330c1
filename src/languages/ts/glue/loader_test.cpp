/*
 * Builds loader text from hand-made port scans and manifests and checks it in two ways. Some tests
 * compare the text itself with a golden file or with literals. The others write it as `index.cjs`
 * into a scratch directory, run it under Node and compare the exact output; they are skipped when
 * `node` is not on the PATH. `port_fn`, `sample_scan` and `manifest_of` supply the shared inputs,
 * so a change to them moves several expectations at once.
 */
#include "languages/ts/glue/loader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/scratch.h"
#include "languages/ts/glue/needs_json.h"
#include "process/process.h"
#include "process/toolchain.h"
#include "support/golden.h"

namespace zelvane::codegen {
namespace {

// Builds a fallible port function whose JS and Rust names are the same.
model::PortFn port_fn(std::string name, std::vector<model::PortParam> params, std::string returns,
                      bool is_async = false) {
  model::PortFn f;
  // The copy has to come before the move in the next statement; the other way round `f.name` would
  // be taken from a moved-from string.
  f.name = name;
  f.rust_name = std::move(name);
  f.params = std::move(params);
  f.returns = std::move(returns);
  f.fallible = true;
  f.is_async = is_async;
  return f;
}

// One function per loader path: JSON in and out, effects, a guard with a string argument,
// code units, and a class that needs JSON.
model::PortScan sample_scan() {
  model::PortScan scan;
  scan.functions = {
      port_fn("echo", {{"v", "serde_json::Value"}}, "serde_json::Value"),
      port_fn("push", {{"xs", "&mut Vec<serde_json::Value>"}}, "()"),
      port_fn("replaceDate", {{"d", "&mut serde_json::Value"}}, "f64"),
      port_fn("failEffect", {{"xs", "&mut Vec<f64>"}, {"stdout", "&mut String"}}, "()"),
      port_fn("fail", {{"msg", "String"}}, "f64"),
      port_fn("units", {}, "Vec<u16>"),
      port_fn("later", {{"names", "Vec<String>"}, {"n", "Option<String>"}}, "f64", true),
  };
  // `Box` takes and returns `serde_json::Value`, so it needs JSON through its constructor and
  // through `get`. `Plain` below has numbers only and stands for a class that crosses as it is.
  model::PortClass box;
  box.name = "Box";
  box.rust_name = "Box";
  box.constructor = port_fn("Box", {{"v", "serde_json::Value"}}, "Self");
  box.methods = {{port_fn("get", {}, "serde_json::Value"), false}};
  model::PortClass plain;
  plain.name = "Plain";
  plain.rust_name = "Plain";
  plain.constructor = port_fn("Plain", {{"x", "f64"}}, "Self");
  plain.methods = {{port_fn("twice", {}, "f64"), false}};
  scan.classes = {box, plain};
  return scan;
}

// The dash in `lib-port` turns into an underscore in the loader's paths, `./lib_port.node` and
// `./pkg/lib_port.js`, so a test that creates the module file has to use the underscore form.
model::Manifest manifest_of(model::BindingKind kind) {
  model::Manifest manifest;
  manifest.unit = "src/lib.ts";
  manifest.crate_name = "lib-port";
  manifest.kind = kind;
  return manifest;
}

TEST(JsLoader, Golden) {
  model::PortScan scan = sample_scan();
  // Passing `units` as a wire name makes the golden text cover a guards table with one function
  // left out.
  testing::expect_golden("src/languages/ts/glue/testdata/loader_napi.golden",
                         js_loader_source(manifest_of(model::BindingKind::Napi), scan) +
                             js_error_mapping_source(scan, std::vector<std::string>{"units"}));
}

TEST(JsLoader, PlainUnitsExportTheModuleItself) {
  model::PortScan scan;
  // Neither the arguments nor the `Vec<String>` result needs JSON and nothing is taken by `&mut`,
  // so the loader is the header alone, without codec or wrappers.
  scan.functions = {port_fn("add", {{"a", "f64"}, {"b", "Option<String>"}}, "Vec<String>")};
  EXPECT_EQ(js_loader_source(manifest_of(model::BindingKind::Napi), scan),
            "// Loads the native module built by `zelvane build`.\n"
            "const native = require('./lib_port.node')\n"
            "module.exports = native\n");
  EXPECT_EQ(js_loader_source(manifest_of(model::BindingKind::Wasm), scan),
            "// Loads the wasm-bindgen (nodejs target) output built by `zelvane build`.\n"
            "const native = require('./pkg/lib_port.js')\n"
            "module.exports = native\n");
  // A port without functions has no guards at all.
  EXPECT_EQ(js_error_mapping_source(model::PortScan{}, {}), "");
  // The list in an entry holds zero-based argument positions: `b`, an `Option<String>`, is at 1,
  // while the `f64` at 0 is not listed. The text opens with a newline, which is why the search
  // below expects the empty table at offset 1.
  std::string guards = js_error_mapping_source(scan, {});
  EXPECT_TRUE(guards.starts_with("\nconst guards = {\n  add: [false, [1]],\n}\n")) << guards;
  // A wire function is guarded by the wire glue, not here.
  EXPECT_EQ(
      js_error_mapping_source(scan, std::vector<std::string>{"add"}).find("const guards = {\n}\n"),
      1u);
}

TEST(JsLoader, NeedsJson) {
  // `a` and `b` separate plain parameters from one of wire class 1. `c` and `d` use the same type,
  // `Vec<u16>`, which needs JSON as a result but not as a parameter, because its class is neither
  // 0 nor 1. `e` would need JSON for its result, yet its `&mut` parameter rules that out.
  struct Case {
    model::PortFn function;
    bool want;
  } cases[] = {
      {port_fn("a", {{"x", "f64"}, {"y", "Vec<String>"}}, "Option<i64>"), false},
      {port_fn("b", {{"x", "Vec<f32>"}}, "f64"), true},
      {port_fn("c", {}, "Vec<u16>"), true},
      {port_fn("d", {{"x", "Vec<u16>"}}, "()"), false},
      {port_fn("e", {{"x", "&mut Vec<f32>"}}, "serde_json::Value"), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fn_needs_json(c.function), c.want) << c.function.name;

  model::PortScan scan = sample_scan();
  EXPECT_TRUE(class_needs_json(scan.classes[0]));
  // The constructor's own `Self` crosses as the native object, not as JSON.
  EXPECT_FALSE(class_needs_json(scan.classes[1]));
  // Only the result of `twice` changes here, from `f64` to `Vec<u16>`, which shows that a single
  // method is enough to make the whole class need JSON.
  scan.classes[1].methods[0].function.returns = "Vec<u16>";
  EXPECT_TRUE(class_needs_json(scan.classes[1]));
}

// Runs the generated loader against `loader_check.js`, so mistakes that a text comparison would
// accept, such as a wrapper that throws when called, show up.
TEST(JsLoader, RunsUnderNode) {
  if (!process::find_executable_on_path("node")) GTEST_SKIP() << "node is not on the PATH";
  ScratchDir dir("js-loader");
  model::PortScan scan = sample_scan();
  {
    // The stream lives in its own block so that it is flushed and closed before Node reads the
    // file.
    std::ofstream out(dir.path() / "index.cjs");
    // With no wire names given, no function is left out of the guards table as a wire function.
    out << js_loader_source(manifest_of(model::BindingKind::Napi), scan)
        << js_error_mapping_source(scan, std::vector<std::string>{});
    // The fake module stands in for it; the file only has to exist to be found.
    std::ofstream(dir.path() / "lib_port.node");
  }
  process::Command node("node");
  // The script gets the scratch directory as its argument and finds `index.cjs` there.
  node.args_from({testing::source_path("src/languages/ts/glue/testdata/loader_check.js").string(),
                  dir.path().string()});
  process::CapturedOutput out = process::run_with_capture(node, process::kShortRunTimeout);
  EXPECT_TRUE(out.status.success()) << out.stderr;
  // The whole output has to match, so a script that stops early or prints anything extra fails
  // even with exit status 0.
  EXPECT_EQ(out.stdout, "pushed\nchecked\n");
}

// The arguments from a rest parameter on reach the port as one list; the other functions and the
// module's own object are left as they are.
TEST(JsLoader, RestArgumentsAreGatheredIntoOneList) {
  // `dedent` has its rest parameter at position 1, which becomes the `1` in `restAt`; `pad` has
  // none and must not appear in the table.
  model::Manifest manifest = manifest_of(model::BindingKind::Napi);
  model::ExportedFn dedent{.name = "dedent"};
  dedent.params = {{.name = "strings", .ts_type = "string[]"},
                   {.name = "values", .ts_type = "unknown[]", .optional = true, .rest = true}};
  model::ExportedFn pad{.name = "pad"};
  pad.params = {{.name = "s", .ts_type = "string"}};
  manifest.exports = {dedent, pad};
  model::PortScan scan;
  scan.functions = {
      port_fn("dedent", {{"strings", "Vec<String>"}, {"values", "Option<Vec<serde_json::Value>>"}},
              "String"),
      port_fn("pad", {{"s", "String"}}, "String")};
  const std::string rest = js_rest_gathering_source(manifest, scan);
  EXPECT_NE(rest.find("const restAt = {\"dedent\":1}\n"), std::string::npos) << rest;
  // The scan still lists `dedent`, but the manifest no longer does. The empty result shows that
  // the rest position is taken from the manifest's exports.
  manifest.exports = {pad};
  EXPECT_EQ(js_rest_gathering_source(manifest, scan), "");

  if (!process::find_executable_on_path("node")) GTEST_SKIP() << "node is not on the PATH";
  ScratchDir dir("js-rest");
  std::ofstream(dir.path() / "index.cjs")
      << "const native = { dedent: (s, v) => JSON.stringify([s, v]), pad: (...a) => a.length }\n"
         "module.exports = native\n"
      << rest;
  process::Command node("node");
  // With `-e`, the first extra argument is `process.argv[1]`, here the loader's path. The calls
  // cover two gathered values (`['x', 'y']`), none at all (an empty list, not `undefined`), a
  // function without a rest parameter that still sees both arguments, and the wrapper keeping the
  // name `dedent`.
  node.args_from({"-e",
                  "const m = require(process.argv[1]); console.log(m.dedent(['a', 'b', 'c'], "
                  "'x', 'y'), m.dedent(['a']), m.pad(1, 2), m.dedent.name)",
                  (dir.path() / "index.cjs").string()});
  process::CapturedOutput out = process::run_with_capture(node, process::kShortRunTimeout);
  EXPECT_TRUE(out.status.success()) << out.stderr;
  EXPECT_EQ(out.stdout, "[[\"a\",\"b\",\"c\"],[\"x\",\"y\"]] [[\"a\"],[]] 2 dedent\n");
}

// A port's JSON result with a marker object in it (a Uint8Array as {"$bytes": [...]}) reaches
// the caller as the same value whether it crossed as JSON text or over the binary wire.
TEST(JsLoader, WireAndJsonResultsReviveTheSameMarkers) {
  if (!process::find_executable_on_path("node")) GTEST_SKIP() << "node is not on the PATH";
  model::Manifest manifest = manifest_of(model::BindingKind::Napi);
  model::ExportedFn pick{.name = "pick"};
  pick.params = {{.name = "v"}};
  manifest.exports = {pick};
  model::PortScan scan;
  scan.functions = {port_fn("pick", {{"v", "serde_json::Value"}}, "serde_json::Value")};
  ScratchDir dir("js-wire-markers");
  {
    std::ofstream out(dir.path() / "index.cjs");
    // The full package loader is needed here, since both the JSON wrapper and the wire wrapper
    // around it take part.
    out << js_package_loader(manifest, scan);
    std::ofstream(dir.path() / "lib_port.node");
  }
  // The fake module answers {"$bytes": [1, 2]} both ways: as JSON text, and written in the
  // wire's form (an object of one key, "$bytes", holding an array of two numbers).
  const std::string script = R"(
let out
require.extensions['.node'] = (module) => { module.exports = {
  zelvaneWireInit: (i, o, l) => { out = o; l[1] = 1 },
  zelvaneWireFlush: () => 0,
  pick: () => '{"$bytes":[1,2]}',
  pickWire: () => {
    const v = new DataView(out.buffer)
    let p = 0
    const u8 = (x) => { v.setUint8(p, x); p += 1 }
    const u32 = (x) => { v.setUint32(p, x, true); p += 4 }
    u8(7); u32(1); u32(6)
    for (const c of '$bytes') { v.setUint16(p, c.charCodeAt(0), true); p += 2 }
    u8(6); u32(2)
    for (const x of [1, 2]) { u8(4); v.setFloat64(p, x, true); p += 8 }
    return p
  },
} }
const m = require(process.argv[1])
const wire = m.pick('x')
const json = m.pick('x', 'more')
console.log(wire instanceof Uint8Array, [...wire].join(), json instanceof Uint8Array, [...json].join())
)";
  // The number of arguments picks the route. `pick` has one parameter, so `m.pick('x')` may use
  // the wire, while `m.pick('x', 'more')` has one argument too many and falls back to JSON. The
  // fake wire answer is 44 bytes: 9 for the object's tag, key count and key length, 12 for six
  // UTF-16 units, 5 for the array's tag and length, and 9 for each of the two numbers.
  process::Command node("node");
  node.args_from({"-e", script, (dir.path() / "index.cjs").string()});
  process::CapturedOutput out = process::run_with_capture(node, process::kShortRunTimeout);
  EXPECT_TRUE(out.status.success()) << out.stderr;
  EXPECT_EQ(out.stdout, "true 1,2 true 1,2\n");
}

}  // namespace
}  // namespace zelvane::codegen
