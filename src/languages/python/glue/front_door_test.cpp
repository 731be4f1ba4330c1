/*
 * Checks the text generated to bind a Rust port to Python, from single conversion lines up to a
 * whole `lib.rs` and `__init__.py`. Small builders assemble a port scan, which holds the Rust
 * names and types, and a manifest, which holds the original's defaults, keyword-only marks and
 * file locations; the generators read both and pair parameters by name. Results are compared with
 * exact fragments or with golden files, so a change of spacing in the output can fail a test.
 * Package lookup reads the disk, so tests that depend on it write files into a scratch directory
 * and set the manifest's root first. One test goes further and runs the generated package under
 * `python3`.
 */
#include "languages/python/glue/front_door.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "codegen/common/module_decls.h"
#include "process/process.h"
#include "process/toolchain.h"
#include "support/golden.h"

namespace zelvane::codegen {
namespace {

model::PortParam param(std::string name, std::string ty) {
  return model::PortParam{std::move(name), std::move(ty)};
}

// Gives the function the same Python and Rust name, so a caller that needs a raw identifier has to
// change `rust_name` afterwards. Functions are fallible unless told otherwise.
model::PortFn port_fn(std::string name, std::vector<model::PortParam> params,
                      std::string returns = "()", bool fallible = true) {
  model::PortFn function;
  // Copied here because the next line moves `name` away; swapping the two would leave the Python
  // name unspecified.
  function.name = name;
  function.rust_name = std::move(name);
  function.params = std::move(params);
  function.returns = std::move(returns);
  function.fallible = fallible;
  return function;
}

// `default_value` is the default as Python source text, such as `'x'`, `None` or `+3`, and
// `nullopt` means that none is declared.
model::Param manifest_param(std::string name, bool optional = false,
                            std::optional<std::string> default_value = std::nullopt,
                            bool keyword_only = false) {
  model::Param param;
  param.name = std::move(name);
  param.optional = optional;
  param.default_value = std::move(default_value);
  param.keyword_only = keyword_only;
  return param;
}

// Leaves the root, exports and classes unset. Generated from this alone, parameters have no
// declared defaults and the list of original packages is empty.
model::Manifest python_manifest() {
  model::Manifest manifest;
  manifest.unit = "src/tool/parse.py";
  manifest.language = Language::Python;
  manifest.kind = model::BindingKind::Pyo3;
  manifest.crate_name = "tool-parse";
  return manifest;
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a generator or Python reads it.
  std::ofstream(path) << text;
}

// The search resumes one character after the last match, so overlapping matches count too: `aa`
// occurs twice in `aaa`.
size_t count_of(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// `Vec<u8>` passes as a unit although `u8` alone does not, and spaces inside it make no
// difference. In `Vecé<i64>` the non-ASCII letter belongs to the word, so the text must not be
// read as `Vec` followed by something else.
TEST(PyconvHandlesType, WordsOfTheConversionsOnly) {
  struct Case {
    const char* type;
    bool want;
  } cases[] = {
      {"f64", true},
      {"Option<Vec<String>>", true},
      {"std::collections::HashMap<String, serde_json::Value>", true},
      {"Vec<u8>", true},
      {"Option< Vec< u8 > >", true},
      {"std::path::PathBuf", true},
      {"(i64, String)", true},
      {"crate::pynum::Num", true},
      {"()", true},
      {"Vec<u16>", false},
      {"u8", false},
      {"Vec<Point>", false},
      {"BTreeMap<String, i64>", false},
      {"&str", false},
      {"Vecé<i64>", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pyconv_handles_type(c.type), c.want) << c.type;
}

TEST(Pyo3Conversions, ParamTypesLinesAndResults) {
  EXPECT_EQ(pyo3_param_type("Vec<String>"), "Vec<String>");
  // `Vec<u16>` is unknown to `pyconv`, yet it stays as written because PyO3 can extract it by
  // itself. Only types that neither side takes directly become a Python object.
  EXPECT_EQ(pyo3_param_type("Vec<u16>"), "Vec<u16>");
  EXPECT_EQ(pyo3_param_type("Option<serde_json::Value>"), "Option<Bound<'_, PyAny>>");
  EXPECT_EQ(pyo3_param_type("Point"), "Bound<'_, PyAny>");

  // A type PyO3 has already extracted needs at most a mutable rebinding. For an `Option` the
  // generated code matches on `None` first, so the conversion sees only a present value. Where an
  // error names its argument, the `r#` prefix is dropped, since the Python caller knows the
  // parameter as `type`.
  struct Case {
    const char* name;
    const char* type;
    bool by_mut;
    const char* want;
  } cases[] = {
      {"n", "i64", false, ""},
      {"xs", "Vec<i64>", true, "    let mut xs = xs;\n"},
      {"path", "std::path::PathBuf", false,
       "    let path: std::path::PathBuf = crate::pyconv::FromPy::from_py(&path)?;\n"},
      {"r#type", "std::collections::HashMap<String, i64>", true,
       "    let mut r#type: std::collections::HashMap<String, i64> = "
       "crate::pyconv::FromPy::from_py(&r#type).map_err(|e| crate::pyconv::argument(\"type\", "
       "e))?;\n"},
      {"p", "Point", false,
       "    let p = crate::pyconv::arg(&p).map_err(|e| crate::pyconv::argument(\"p\", e))?;\n"},
      {"o", "Option<Vec<u8>>", false,
       "    let o: Option<Vec<u8>> = match &o {\n        None => None,\n"
       "        Some(v) => Some(crate::pyconv::FromPy::from_py(v)?),\n    };\n"},
      {"o", "Option<Point>", false,
       "    let o = match &o {\n        None => None,\n        Some(v) => "
       "Some(crate::pyconv::arg(v).map_err(|e| crate::pyconv::argument(\"o\", e))?),\n    };\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pyo3_arg_conversion(c.name, c.type, c.by_mut), c.want) << c.name << " " << c.type;
  }

  // A type that `pyconv` knows converts directly, while `Point` is first serialised to a JSON
  // value. Both forms end with the error as a `String`, so a wrapper can treat them alike.
  EXPECT_EQ(pyo3_return_conversion("Vec<String>", "out"),
            "crate::pyconv::ToPy::into_py(out, py).map_err(|e| e.to_string())");
  EXPECT_EQ(pyo3_return_conversion("Point", "out"),
            "serde_json::to_value(&out).map_err(|e| e.to_string()).and_then(|v| "
            "crate::pyconv::into_py(py, v).map_err(|e| e.to_string()))");
}

TEST(Pyo3SignatureText, DefaultsAndKeywordOnlyFromTheManifest) {
  std::vector<PlainParam> params = {{"a", "i64"},
                                    {"count", "f64"},
                                    {"limit", "Option<f64>"},
                                    {"label", "Option<String>"},
                                    {"opts", "Option<serde_json::Value>"},
                                    {"r#type", "String"},
                                    {"extra", "i64"}};
  // Matched to the port's parameters by name without the `r#` prefix, so `type` supplies the
  // default of `r#type`. `extra` is left out on purpose and gets no default.
  std::vector<model::Param> declared = {
      manifest_param("a"),
      manifest_param("count", true, "3"),
      manifest_param("limit", true, "-2"),
      manifest_param("label", true, "None"),
      manifest_param("opts", true, "5"),
      manifest_param("type", true, "'x'", true),
  };
  // An integer default for an `f64` gains a suffix, because Rust would not accept a bare `3`
  // there. The default `5` of the JSON parameter `opts` is written as `None`. The `*` goes before
  // the first keyword-only parameter, which makes `extra` keyword-only as well, by its position.
  EXPECT_EQ(pyo3_signature_text(params, declared),
            "a, count=3_f64, limit=-2_f64, label=None, opts=None, *, "
            "r#type=String::from(\"x\"), extra");
  // Rust has no unary plus, so the sign of `+3` has to go before the suffix is added.
  std::vector<PlainParam> plus = {{"count", "f64"}};
  EXPECT_EQ(pyo3_signature_text(plus, std::vector{manifest_param("count", true, "+3")}),
            "count=3_f64");
  // `2.5` is already a floating-point literal and needs no suffix.
  EXPECT_EQ(pyo3_signature_text(plus, std::vector{manifest_param("count", true, "2.5")}),
            "count=2.5");
  EXPECT_EQ(pyo3_signature_text(plus, {}), "count");
}

// A unit with every form the module generator writes: a plain function, a JSON argument and
// result, a function that changes its argument and prints, a string shared by two functions, a
// raw identifier, and a class with a constructor and two methods.
model::PortScan full_scan() {
  model::PortScan scan;
  scan.functions.push_back(port_fn("mean", {param("xs", "Vec<f64>")}, "f64"));
  scan.functions.push_back(
      port_fn("shift", {param("p", "Point"), param("by", "Option<i64>")}, "Point"));
  scan.functions.push_back(
      port_fn("sort_in_place", {param("items", "&mut Vec<i64>"), param("stdout", "&mut String")},
              "()", false));
  scan.functions.push_back(port_fn("count_words", {param("text", "String")}, "i64", false));
  model::PortFn typed = port_fn("type", {param("r#type", "String"), param("text", "String")});
  // `type` is a Rust keyword, so the port must spell it raw while Python keeps the plain name that
  // `port_fn` set.
  typed.rust_name = "r#type";
  scan.functions.push_back(typed);
  scan.functions.push_back(
      port_fn("tally", {param("counts", "&mut std::collections::HashMap<String, i64>")}, "i64"));

  model::PortClass parser;
  parser.name = "Parser";
  parser.rust_name = "Parser";
  parser.constructor = port_fn("new", {param("strict", "bool")}, "Self", false);
  model::PortMethod feed;
  feed.function = port_fn("feed", {param("line", "String")}, "()");
  feed.mut_self = true;
  model::PortMethod tree;
  tree.function = port_fn("tree", {}, "serde_json::Value", false);
  parser.methods = {feed, tree};
  scan.classes.push_back(parser);
  return scan;
}

// Declares only `shift` and `Parser`. The other functions of `full_scan` have no entry here, which
// covers generation from the scan alone.
model::Manifest full_manifest() {
  model::Manifest manifest = python_manifest();
  model::ExportedFn shift;
  shift.name = "shift";
  shift.file = "tool/parse.py";
  shift.params = {manifest_param("p"), manifest_param("by", true, "1", true)};
  manifest.exports.push_back(shift);
  model::ExportedClass parser;
  parser.name = "Parser";
  parser.file = "tool/parse.py";
  parser.constructor = {manifest_param("strict", true, "False")};
  manifest.classes.push_back(parser);
  return manifest;
}

TEST(Pyo3FrontDoorLib, FullUnit) {
  ScratchDir root("pyo3-full");
  // Must exist before generation: with this file the package of `tool/parse.py` is the folder
  // `tool`; without it the stem `parse` would be taken.
  write_file(root.path() / "tool/__init__.py", "");
  model::Manifest manifest = full_manifest();
  manifest.root = root.path();
  std::string lib = pyo3_front_door_lib(manifest, full_scan(), {.utf16 = true, .js = true});
  testing::expect_golden("src/languages/python/glue/testdata/full_unit_lib.rs.golden", lib);
}

TEST(Pyo3FrontDoorLib, ShapesThatDecideTheText) {
  model::PortScan plain;
  plain.functions.push_back(port_fn("add", {param("a", "i64"), param("b", "i64")}, "i64"));
  std::string lib = pyo3_front_door_lib(python_manifest(), plain, {});
  // Integers cross without help, so a unit that uses nothing else must not declare the support
  // modules.
  EXPECT_EQ(lib.find("pyconv"), std::string::npos) << lib;
  EXPECT_EQ(lib.find("mod py_str"), std::string::npos);
  EXPECT_EQ(lib.find("pub mod js;"), std::string::npos);
  EXPECT_NE(lib.find("const ORIGINAL_PACKAGES: &[&str] = &[];"), std::string::npos);
  EXPECT_NE(lib.find("#[pyo3(name = \"add\", signature = (a, b))]\nfn add(a: i64, b: i64) -> "
                     "PyResult<i64> {\n    add_inner(a, b).map_err(error)\n}\n"),
            std::string::npos)
      << lib;

  // Two functions with a `String` parameter `text` share one reader.
  std::string full = pyo3_front_door_lib(full_manifest(), full_scan(), {});
  EXPECT_EQ(count_of(full, "pub fn one_text("), 1U);
  // `count_words` and `type` each take a `String` named `text`, so two attributes refer to the
  // single reader counted above.
  EXPECT_EQ(count_of(full, "from_py_with = crate::py_str::one_text"), 2U);
  EXPECT_NE(full.find("one(obj, \"type\")"), std::string::npos);

  // A stdout sink is no Python parameter.
  EXPECT_NE(full.find("fn sort_in_place(py: Python<'_>, items: Vec<i64>) -> PyResult<Py<PyAny>>"),
            std::string::npos);

  // A keyword-only parameter with a plain default.
  EXPECT_NE(full.find("signature = (p, *, by=1)"), std::string::npos);
}

// A parameter named like the interpreter token, the error helper, the inner function or the port
// object keeps its name (it is Python's keyword): the glue's names move aside or go by path.
TEST(Pyo3FrontDoorLib, NoParameterNameHidesAGeneratedName) {
  const struct {
    const char* name;
    const char* type;
    const char* wanted;
  } cases[] = {
      {"py", "serde_json::Value",
       "fn pick(py2: Python<'_>, py: Bound<'_, PyAny>) -> PyResult<Py<PyAny>> {\n    pick_inner(py)"
       ".map_err(error).and_then(|v| crate::pyconv::ToPy::into_py(v, py2))\n}"},
      {"error", "f64",
       "fn pick(py: Python<'_>, error: f64) -> PyResult<Py<PyAny>> {\n    pick_inner(error)"
       ".map_err(crate::error)"},
      {"pick_inner", "f64", "    crate::pick_inner(pick_inner).map_err(error)"},
      {"inner", "f64",
       "fn Counter_bump_inner(inner2: &mut port::Counter, inner: f64) -> Result<f64, String> "
       "{\n    let out = inner2.bump(inner)?;"},
      {"error", "f64", "        Counter_bump_inner(&mut self.inner, error).map_err(crate::error)"},
      {"error", "f64",
       "        Counter_new_inner(error).map(|inner| Self { inner })"
       ".map_err(crate::error)"},
  };
  // The row's parameter goes into a free function, a constructor and a method at once, and
  // `wanted` may come from any of the three. That is why `error` has three rows: one for each kind
  // of wrapper.
  for (const auto& c : cases) {
    model::PortScan scan;
    // The JSON result makes the wrapper take the interpreter token, without which a parameter
    // named `py` would have nothing to collide with.
    scan.functions.push_back(port_fn("pick", {param(c.name, c.type)}, "serde_json::Value"));
    model::PortClass counter;
    counter.name = "Counter";
    counter.rust_name = "Counter";
    counter.constructor = port_fn("new", {param(c.name, c.type)}, "Self");
    counter.methods.push_back({port_fn("bump", {param(c.name, c.type)}, "f64"), true});
    scan.classes.push_back(counter);
    const std::string lib = pyo3_front_door_lib(python_manifest(), scan, {});
    EXPECT_NE(lib.find(c.wanted), std::string::npos) << c.name << "\n" << lib;
  }

  // A function that changes its arguments: the inner function renames what would hide its own
  // values, the wrapper keeps the keywords.
  model::PortScan effects;
  effects.functions.push_back(
      port_fn("bump", {param("ret", "&mut Vec<i64>"), param("py", "i64")}, "i64"));
  const std::string lib = pyo3_front_door_lib(python_manifest(), effects, {});
  // The inner function has its own `ret` and `py`, so the parameters become `ret_2` and `py_2`
  // there. The changed list is then returned under its new name, `ret_2`. In the wrapper the
  // parameters keep their names, as they are Python's keywords, and the token moves to `py2`
  // instead.
  EXPECT_NE(lib.find("port::bump(&mut ret_2, py_2)"), std::string::npos) << lib;
  EXPECT_NE(lib.find("vec![crate::pyconv::ToPy::into_py(ret_2, py)"), std::string::npos) << lib;
  EXPECT_NE(lib.find("fn bump(py2: Python<'_>, ret: Vec<i64>, py: i64) -> PyResult<Py<PyAny>> {\n"
                     "    bump_inner(py2, ret, py).map_err(error)\n"),
            std::string::npos)
      << lib;
}

TEST(Pyo3FrontDoorLib, GivenDefaultsOnlyForPythonUnits) {
  model::PortScan scan;
  scan.functions.push_back(port_fn("f", {param("opts", "Option<serde_json::Value>")}));
  model::Manifest manifest = python_manifest();
  model::ExportedFn f;
  f.name = "f";
  f.params = {manifest_param("opts", true, "{}")};
  manifest.exports.push_back(f);
  const std::string given = "#[pyo3(from_py_with = crate::pyconv::given)] opts";
  EXPECT_NE(pyo3_front_door_lib(manifest, scan, {}).find(given), std::string::npos);
  // Each of the two later checks changes one condition. A default of `None` needs no special
  // reader; then `{}` is put back so that only the language differs in the last check.
  manifest.exports[0].params[0].default_value = "None";
  EXPECT_EQ(pyo3_front_door_lib(manifest, scan, {}).find(given), std::string::npos);
  manifest.exports[0].params[0].default_value = "{}";
  manifest.language = Language::Ts;
  EXPECT_EQ(pyo3_front_door_lib(manifest, scan, {}).find(given), std::string::npos);
}

TEST(Pyo3FrontDoorLib, BatchesAndUnsafeUnitNames) {
  model::Manifest manifest = python_manifest();
  // A line break inside a `//!` comment would end it and turn the rest of the name into Rust code,
  // so the generator must put the name on one line.
  manifest.unit = "evil\nfn main() {}";
  manifest.batches.push_back({"score", "items"});
  model::PortScan scan;
  scan.functions.push_back(port_fn("score", {param("items", "Vec<f64>")}, "f64"));
  std::string lib = pyo3_front_door_lib(manifest, scan, {});
  EXPECT_TRUE(lib.starts_with("//! Python bindings for `evil fn main() {}`: generated"));
  // A refused batch entry still generates; building the crate fails with the refusal.
  EXPECT_NE(lib.find("\ncompile_error!(\"batch items must be strings, numbers or booleans; "
                     "`items` is `Vec<f64>`\");"),
            std::string::npos);
}

TEST(Pyo3FrontDoorLib, RefreshKeepsHandWrittenModules) {
  model::PortScan plain;
  plain.functions.push_back(port_fn("add", {param("a", "i64")}, "i64"));
  std::string lib = pyo3_front_door_lib(python_manifest(), plain, {});
  // An earlier `lib.rs` from when the unit still needed `pyconv` and `pynum`. The generator's name
  // list includes those modules, so they go once the new text no longer declares them, whereas
  // `helpers` is not on the list and stays.
  std::string old = "pub mod port;\npub mod pyconv;\npub mod pynum;\nmod helpers;\n";
  std::string merged = merge_module_declarations(lib, old, pyo3_lib_module_names());
  EXPECT_NE(merged.find("pub mod port;\nmod helpers;\n"), std::string::npos) << merged;
  EXPECT_EQ(merged.find("pyconv"), std::string::npos);
}

TEST(OriginalPackages, OutermostPackageOfEachFile) {
  ScratchDir root("pyo3-packages");
  write_file(root.path() / "pkg/__init__.py", "");
  write_file(root.path() / "pkg/errors/__init__.py", "");
  write_file(root.path() / "pkg/errors/parse.py", "");
  write_file(root.path() / "tool.py", "");
  write_file(root.path() / "scripts/run.py", "");
  model::Manifest manifest = python_manifest();
  manifest.root = root.path();
  // Two of these files lead to `pkg`, which may appear only once. `pkg/errors` is a package too,
  // but the outermost one wins. `scripts` has no `__init__.py`, so `run.py` counts by its stem.
  for (const char* file : {"pkg/errors/parse.py", "tool.py", "scripts/run.py", "pkg/__init__.py"}) {
    model::ExportedFn f;
    f.file = file;
    manifest.exports.push_back(f);
  }
  model::ExportedClass top;
  // An `__init__.py` directly in the root has no folder to name it, so it adds nothing to the
  // expected list.
  top.file = "__init__.py";
  manifest.classes.push_back(top);
  EXPECT_EQ(original_packages(manifest), (std::vector<std::string>{"pkg", "run", "tool"}));
}

// `load` neither changes an argument nor prints, so it can be re-exported as it is, while the
// other functions need a wrapper. `merge` puts the output sink between two changed arguments:
// `extra` is fourth in the port but third in Python, and second in the list of changed values.
model::PortScan init_scan() {
  model::PortScan scan;
  scan.functions.push_back(port_fn("load", {param("path", "String")}, "String"));
  scan.functions.push_back(port_fn("sort_in_place", {param("items", "&mut Vec<i64>")}));
  scan.functions.push_back(port_fn("report", {param("stdout", "&mut String")}, "i64"));
  model::PortFn raw =
      port_fn("merge", {param("into", "i64"), param("r#ref", "&mut Vec<i64>"),
                        param("stdout", "&mut String"),
                        param("extra", "&mut std::collections::HashMap<String, i64>")});
  scan.functions.push_back(raw);
  model::PortClass parser;
  parser.name = "Parser";
  parser.rust_name = "Parser";
  scan.classes.push_back(parser);
  return scan;
}

TEST(PythonFrontDoorInit, ReExportsAndEffectWrappers) {
  model::Manifest manifest = python_manifest();
  manifest.batches.push_back({"score", "items"});
  std::string init = python_front_door_init(manifest, init_scan());
  testing::expect_golden("src/languages/python/glue/testdata/package_init.py.golden", init);

  // Inside the docstring three plain quotes would end it early and a backslash would start an
  // escape, so the generator must escape both.
  manifest.unit = R"(a"""b\)";
  manifest.batches.clear();
  init = python_front_door_init(manifest, {});
  EXPECT_TRUE(init.starts_with(R"("""Rust port of `a\"\"\"b\\`, generated by zelvane.)")) << init;
  EXPECT_NE(init.find("\n__all__ = []\n"), std::string::npos);
}

// The package's wrappers run in Python over a stand-in `_native` that answers as the
// extension module does: (result, changed arguments, printed text, exception).
TEST(PythonFrontDoorInit, EffectsReachTheCallersObjects) {
  if (!process::find_executable_on_path("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir dir("pyo3-init");
  write_file(dir.path() / "unit/__init__.py",
             python_front_door_init(python_manifest(), init_scan()));
  // The second item of each tuple lists the new values of the changed arguments in parameter
  // order, so `sort_in_place` wraps its one new list in another list. `merge` reports changes,
  // output and an exception together, which shows whether the effects are applied before the
  // raise.
  write_file(dir.path() / "unit/_native.py", R"(
def load(path):
    return path.upper()

def sort_in_place(items):
    return (None, [[[1], [2, 2], 0, [9]]], '', None)

def report():
    return (7, [], 'printed\n', None)

def merge(into, ref, extra):
    return (None, [[5, 6], {'k': [1], 'new': 2}], 'half\n', ValueError('late'))

class Parser:
    pass
)");
  // Checks identity as well as equality: `[0]` inside `items` must become `[1]` in the same list
  // object, because the caller may hold a reference to it. The same goes for the list under `k` in
  // `extra`. Passing `items=kw` makes sure that the wrapper also finds a changed argument given by
  // keyword.
  write_file(dir.path() / "check.py", R"(import sys
sys.path.insert(0, sys.argv[1])
import unit

assert unit.load('x') == 'X'
items = [[0], 'keep']
inner = items[0]
unit.sort_in_place(items)
assert items == [[1], [2, 2], 0, [9]], items
assert items[0] is inner

kw = [3, 1]
unit.sort_in_place(items=kw)
assert kw == [[1], [2, 2], 0, [9]], kw

assert unit.report() == 7

ref, extra = [1], {'k': [0]}
kept = extra['k']
try:
    unit.merge(1, ref, extra=extra)
    raise AssertionError('no exception')
except ValueError as e:
    assert str(e) == 'late'
assert ref == [5, 6] and extra == {'k': [1], 'new': 2} and extra['k'] is kept
assert unit.merge.__name__ == 'merge'
assert unit.__all__ == ['load', 'sort_in_place', 'report', 'merge', 'Parser']
)");
  process::Command command("python3");
  command.arg((dir.path() / "check.py").string()).arg(dir.path().string());
  process::CapturedOutput out = process::run_with_capture(command, process::kShortRunTimeout);
  // A failed `assert` in the script ends Python with a non-zero status, and its traceback becomes
  // the message of this check.
  EXPECT_TRUE(out.status.success()) << out.stderr;
  // `half` must appear although `merge` raises, so the wrapper has to print before it raises the
  // exception.
  EXPECT_EQ(out.stdout, "printed\nhalf\n");
}

}  // namespace
}  // namespace zelvane::codegen
