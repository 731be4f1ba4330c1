/*
 * Checks the generated text as strings, without compiling it. The tests describe functions by hand
 * through `param` and `unit_of`, run c_abi_module_source with some port text, and look for
 * fragments or compare the body that body_of cuts out. Since many expectations spell out whole
 * bodies, a change to spacing or line breaks in the generator shows up here as well. The last test
 * passes one manifest through the stub, header and harness generators too.
 */
#include "languages/c/glue/abi_module.h"

#include <gtest/gtest.h>

#include "languages/c/glue/header.h"
#include "languages/c/glue/port_stubs.h"
#include "languages/c/glue/shadow_harness.h"

namespace zelvane::codegen {
namespace {

// The kind goes into `ts_type` and the C type into `native_type`. A number in a kind is a
// zero-based parameter position: "len:1" is the length of the second parameter, "outptr:0" points
// into the first.
model::Param param(std::string name, std::string kind, std::optional<std::string> type = {}) {
  model::Param p;
  p.name = std::move(name);
  p.ts_type = std::move(kind);
  p.native_type = std::move(type);
  return p;
}

// The unit name ends up in the first line of the generated text, which ExportsUnderBothNames
// compares in full.
model::Manifest unit_of(std::vector<model::ExportedFn> exports) {
  model::Manifest manifest;
  manifest.unit = "lib.c";
  manifest.crate_name = "lib-rs";
  manifest.exports = std::move(exports);
  return manifest;
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The body of the export `name` in `text`, between its opening line and its closing brace.
std::string body_of(std::string_view text, std::string_view name) {
  // The text before the name keeps `add` from matching `zelvane_add`, and the parenthesis after it
  // keeps `f` from matching `find`.
  std::string head = "pub extern \"C\" fn " + std::string(name) + "(";
  std::size_t at = text.find(head);
  EXPECT_NE(at, std::string_view::npos) << name;
  // EXPECT_NE records the failure but doesn't stop the test, so the function has to return before
  // searching from an invalid position.
  if (at == std::string_view::npos) return {};
  // Skips the brace and the newline but not the indentation, which is why expected bodies start
  // with four spaces.
  at = text.find("{\n", at) + 2;
  // The body ends at the first closing brace in column zero; the brace that closes a `match` is
  // indented and doesn't count.
  return std::string(text.substr(at, text.find("\n}\n", at) - at));
}

// Neither kind sets a flag in `Needs`, so both the `c_char` import and the support module must be
// missing. The struct is passed on by value like the integer.
TEST(CAbiModule, ScalarsAndStructsNeedNoSupportCode) {
  model::ExportedFn add{
      .name = "add",
      .file = "m.c",
      .line = 1,
      .params = {param("a", "int", "int"), param("p", "struct:Point:int x", "Point")},
      .returns = "int",
      .native_return = "int"};
  std::string text = c_abi_module_source(unit_of({add}), "");
  EXPECT_FALSE(has(text, "use std::ffi::c_char;")) << text;
  EXPECT_FALSE(has(text, "__zelvane_c_abi")) << text;
  EXPECT_EQ(body_of(text, "add"), "    port::add(a, p)");
  EXPECT_EQ(body_of(text, "zelvane_add"), "    port::add(a, p)");
  EXPECT_TRUE(
      has(text, "pub extern \"C\" fn add(a: std::ffi::c_int, p: Point) -> std::ffi::c_int {"));
}

TEST(CAbiModule, ReadsAStringAsCCharsWhenThePortAsksForThem) {
  model::ExportedFn cmp{
      .name = "cmp",
      .file = "m.c",
      .line = 1,
      .params = {param("a", "string", "const char*"), param("type", "string", "const char*")},
      .returns = "int",
      .native_return = "int"};
  // The second parameter has a Rust keyword as its name, so this also checks that names are
  // compared in escaped form.
  std::string both =
      "pub fn cmp(a: Option<crate::CChars<'_>>, r#type: Option<crate::CChars<'_>>) "
      "-> std::ffi::c_int {\n    0\n}\n";
  std::string text = c_abi_module_source(unit_of({cmp}), both);
  EXPECT_TRUE(has(text, "pub struct CChars<'a>"));
  EXPECT_TRUE(has(text, "fn c_chars<'a>"));
  EXPECT_FALSE(has(text, "fn c_str<'a>"));
  EXPECT_EQ(body_of(text, "cmp"),
            "    port::cmp(crate::__zelvane_c_abi::c_chars(a), "
            "crate::__zelvane_c_abi::c_chars(r#type))");

  // With one parameter of each sort, the choice is made per parameter, and both readers have to
  // appear in the support module.
  std::string one = "pub fn cmp(a: Option<&[u8]>, r#type: Option<crate::CChars<'_>>) -> i32 {}\n";
  text = c_abi_module_source(unit_of({cmp}), one);
  EXPECT_TRUE(has(text, "fn c_chars<'a>"));
  EXPECT_TRUE(has(text, "fn c_str<'a>"));
  EXPECT_EQ(body_of(text, "cmp"),
            "    port::cmp(crate::__zelvane_c_abi::c_str(a), "
            "crate::__zelvane_c_abi::c_chars(r#type))");

  // Three ways to find no `CChars` parameter: an empty port, a port with only another function,
  // and the right function without parameters of these names. Each falls back to bytes, yet the
  // `c_char` import remains because the exported signatures use it.
  for (std::string_view port : {"", "pub fn other(a: Option<crate::CChars<'_>>) {}\n",
                                "pub fn cmp(b: Option<crate::CChars<'_>>) {}\n"}) {
    text = c_abi_module_source(unit_of({cmp}), port);
    EXPECT_FALSE(has(text, "CChars")) << port;
    EXPECT_TRUE(has(text, "use std::ffi::c_char;")) << port;
  }
}

TEST(CAbiModule, PassesPointersAsTheirSafeForms) {
  // `raw` has no length parameter and gets the literal length 0, while `cap` supplies the length
  // of `buf`. So the port call has three arguments although the exported signature keeps four.
  model::ExportedFn f{
      .name = "f",
      .file = "m.c",
      .line = 1,
      .params = {param("raw", "bytes", "const void*"), param("buf", "buffer", "unsigned char*"),
                 param("cap", "len:1", "int"), param("out", "out", "long*")},
      .returns = "void",
      .native_return = "void"};
  std::string text = c_abi_module_source(unit_of({f}), "");
  EXPECT_EQ(
      body_of(text, "f"),
      "    port::f(crate::__zelvane_c_abi::bytes(raw.cast::<u8>(), 0), "
      "crate::__zelvane_c_abi::bytes_mut(buf.cast::<u8>(), crate::__zelvane_c_abi::len(cap)), "
      "crate::__zelvane_c_abi::out(out))");
  EXPECT_TRUE(has(text,
                  "pub extern \"C\" fn f(raw: *const std::ffi::c_void, buf: *mut "
                  "std::ffi::c_uchar, cap: std::ffi::c_int, out: *mut std::ffi::c_long) {"));
  // `len` is expected because `cap` is converted for `buf`; each of the other three serves one
  // pointer parameter.
  for (std::string_view member : {"fn bytes<'a>", "fn bytes_mut<'a>", "fn out<'a, T>", "fn len<T"})
    EXPECT_TRUE(has(text, member)) << member;
  // No string and no pointer into a parameter occurs here, so their helpers and the `c_char`
  // import must stay out.
  for (std::string_view member : {"fn c_str", "fn offset_in", "fn checked_offset", "c_char;"})
    EXPECT_FALSE(has(text, member)) << member;
}

TEST(CAbiModule, HandsOutPointersOverAsOffsets) {
  // A `void` function with an out-pointer into a string: the offset is read before the call and
  // written back after it, and no `result` local appears.
  model::ExportedFn skip{
      .name = "skip",
      .file = "m.c",
      .line = 1,
      .params = {param("s", "string", "const char*"), param("end", "outptr:0", "char**")},
      .returns = "void",
      .native_return = "void"};
  std::string text = c_abi_module_source(unit_of({skip}), "");
  EXPECT_EQ(body_of(text, "skip"),
            "    let mut end_offset = crate::__zelvane_c_abi::offset_in(end, s.cast::<u8>());\n"
            "    port::skip(crate::__zelvane_c_abi::c_str(s), end_offset.as_mut());\n"
            "    crate::__zelvane_c_abi::set_offset(end, s.cast::<u8>(), end_offset, |zv_at| "
            "crate::__zelvane_c_abi::str_reaches(s, zv_at));");
  EXPECT_TRUE(has(text, "skip(s: *const c_char, end: *mut *const std::ffi::c_char) {"));
  // The only target is a string, so the range check for bytes must not be emitted.
  EXPECT_FALSE(has(text, "fn bytes_reach"));

  // The counterpart with a buffer and a return value. The base pointer gains `cast_const`, the
  // range check receives the converted length, and the port's answer waits in `result` until the
  // out-pointer is written.
  model::ExportedFn cut{.name = "cut",
                        .file = "m.c",
                        .line = 1,
                        .params = {param("buf", "buffer", "char*"), param("n", "len:0", "size_t"),
                                   param("at", "outptr:0", "char**")},
                        .returns = "int",
                        .native_return = "int"};
  text = c_abi_module_source(unit_of({cut}), "");
  EXPECT_EQ(body_of(text, "cut"),
            "    let mut at_offset = crate::__zelvane_c_abi::offset_in(at, "
            "buf.cast::<u8>().cast_const());\n"
            "    let result = port::cut(crate::__zelvane_c_abi::bytes_mut(buf.cast::<u8>(), "
            "crate::__zelvane_c_abi::len(n)), at_offset.as_mut());\n"
            "    crate::__zelvane_c_abi::set_offset(at, buf.cast::<u8>().cast_const(), at_offset, "
            "|zv_at| crate::__zelvane_c_abi::bytes_reach(buf.cast::<u8>(), "
            "crate::__zelvane_c_abi::len(n), zv_at));\n"
            "    result");
  EXPECT_TRUE(has(text, "fn bytes_reach"));
  EXPECT_FALSE(has(text, "fn str_reaches"));
}

TEST(CAbiModule, ReturnsPointersIntoAParameter) {
  // The parameter is `const char*` but the return type is `char*`, so the body needs `cast_mut`
  // before the offset is added. "ptr:0" makes the port return an offset into `s`.
  model::ExportedFn find{.name = "find",
                         .file = "m.c",
                         .line = 1,
                         .params = {param("s", "string", "const char*"), param("c", "int", "int")},
                         .returns = "ptr:0",
                         .native_return = "char*"};
  std::string text = c_abi_module_source(unit_of({find}), "");
  EXPECT_TRUE(
      has(text, "fn find(s: *const c_char, c: std::ffi::c_int) -> *mut std::ffi::c_char {"));
  EXPECT_EQ(body_of(text, "find"),
            "    match port::find(crate::__zelvane_c_abi::c_str(s), c) {\n"
            "        Some(offset) => s.cast_mut().cast::<u8>().wrapping_add("
            "crate::__zelvane_c_abi::checked_offset(offset, |zv_at| "
            "crate::__zelvane_c_abi::str_reaches(s, zv_at))).cast(),\n"
            "        None => std::ptr::null_mut::<std::ffi::c_char>(),\n"
            "    }");

  // A buffer is already mutable, so no `cast_mut` is expected. The range check uses the length
  // from `n`, and the null pointer takes its type from the return type, here `c_uchar`.
  model::ExportedFn tail{
      .name = "tail",
      .file = "m.c",
      .line = 1,
      .params = {param("buf", "buffer", "unsigned char*"), param("n", "len:0", "int")},
      .returns = "ptr:0",
      .native_return = "unsigned char*"};
  text = c_abi_module_source(unit_of({tail}), "");
  EXPECT_TRUE(has(body_of(text, "tail"),
                  "Some(offset) => buf.cast::<u8>().wrapping_add("
                  "crate::__zelvane_c_abi::checked_offset(offset, |zv_at| "
                  "crate::__zelvane_c_abi::bytes_reach(buf.cast::<u8>(), "
                  "crate::__zelvane_c_abi::len(n), zv_at))).cast(),\n"
                  "        None => std::ptr::null_mut::<std::ffi::c_uchar>(),"))
      << text;
}

TEST(CAbiModule, CopiesStructsOnceWithTheLintsTheirNamesNeed) {
  struct Case {
    // A descriptor holds the word "struct", the C name and the comma-separated fields, with colons
    // between the parts; `want` is a fragment of the generated definition.
    std::string_view descriptor, want;
  } cases[] = {
      {"struct:Point:int x,int y",
       "#[derive(Clone, Copy, Debug, Default, PartialEq)]\npub struct Point {\n"
       "    pub x: std::ffi::c_int,\n    pub y: std::ffi::c_int,\n}\n"},
      {"struct:struct point:int x,  unsigned int  y ",
       "/// `struct point` as C lays it out: passed and returned by value.\n#[repr(C)]\n"
       "#[derive(Clone, Copy, Debug, Default, PartialEq)]\n#[allow(non_camel_case_types)]\n"
       "pub struct point {\n    pub x: std::ffi::c_int,\n    pub y: std::ffi::c_uint,\n}\n"},
      {"struct:Point:double xPos,float type",
       "#[allow(non_snake_case)]\npub struct Point {\n    pub xPos: f64,\n    pub r#type: "
       "f32,\n}\n"},
      {"struct:my_point:long X",
       "#[allow(non_camel_case_types, non_snake_case)]\npub struct my_point {\n"
       "    pub X: std::ffi::c_long,\n}\n"},
  };
  // The struct occurs three times in the unit, as parameter and result of `f` and as parameter of
  // `g`, yet one definition may appear, since Rust rejects a second one of the same name.
  for (const Case& c : cases) {
    model::ExportedFn f{.name = "f",
                        .params = {param("p", std::string(c.descriptor))},
                        .returns = std::string(c.descriptor)};
    model::ExportedFn g{.name = "g", .params = {param("q", std::string(c.descriptor))}};
    std::string text = c_abi_module_source(unit_of({f, g}), "");
    EXPECT_TRUE(has(text, c.want)) << text;
    // A second search from just past the first match must find nothing.
    std::size_t first = text.find("#[repr(C)]");
    EXPECT_EQ(text.find("#[repr(C)]", first + 1), std::string::npos) << c.descriptor;
  }
}

TEST(CAbiModule, ExportsUnderBothNames) {
  // With no parameters and no result, the unit needs no support code, so the whole file can be
  // compared, blank lines included. The prototype goes into the first doc line, and the file and
  // line become `src/m.c:12`.
  model::ExportedFn f{.name = "f",
                      .file = "src/m.c",
                      .line = 12,
                      .returns = "void",
                      .native_return = "void",
                      .prototype = "void f(void)"};
  std::string text = c_abi_module_source(unit_of({f}), "");
  EXPECT_EQ(text,
            "//! C ABI for `lib.c`: drop-in replacements with the original names and signatures, "
            "generated\n"
            "//! by zelvane from `zelvane.json`. All of the crate's `unsafe` code lives in this "
            "file.\n\npub mod port;\n\n"
            "/// `void f(void)` (`src/m.c:12`).\n"
            "#[cfg(not(feature = \"shadow\"))]\n"
            "// SAFETY: exported under the C name it replaces: link it instead of the original "
            "object.\n"
            "#[unsafe(no_mangle)]\n"
            "pub extern \"C\" fn f() {\n    port::f()\n}\n\n"
            "/// `f` as `zelvane_f`, for shadow builds beside the original.\n"
            "// SAFETY: a name no C code defines.\n"
            "#[unsafe(no_mangle)]\n"
            "pub extern \"C\" fn zelvane_f() {\n    port::f()\n}\n");
}

}  // namespace
}  // namespace zelvane::codegen

namespace zelvane::codegen {
namespace {

// A length that names no parameter, and a port with more `&mut` parameters than the export has,
// leave every C generator working: a length without a pointer is passed as a plain value, and
// the port's parameters are matched by name, never by position.
TEST(CGenerators, OutOfRangeLengthsAndExtraPortParametersAreHarmless) {
  // The function has three parameters, so "len:7" names none of them, and "len:1" names `n`, which
  // isn't a pointer. The port has three parameters that the export lacks.
  model::ExportedFn fn{.name = "count", .native_return = "int"};
  fn.params = {param("s", "string", "const char*"), param("n", "len:7", "size_t"),
               param("m", "len:1", "size_t")};
  const model::Manifest manifest = unit_of({fn});
  const std::string port =
      "pub fn count(s: &[u8], a: &mut Vec<u8>, b: &mut i32, c: &mut i32) -> i32 { 0 }\n";
  const std::string lib = c_abi_module_source(manifest, port);
  EXPECT_TRUE(has(lib, "pub extern \"C\" fn count(")) << lib;
  // The stub is built from the manifest alone, so `s` is an `Option` here although the port text
  // above declares a plain slice.
  EXPECT_TRUE(has(c_abi_doc_comment(manifest), "pub fn count(s: Option<&[u8]>"));
  // Both length parameters keep their place and C type in the header, even though neither belongs
  // to a pointer.
  EXPECT_TRUE(has(c_shadow_header(manifest), "int count(const char *s, size_t n, size_t m);"));
  EXPECT_TRUE(has(c_shadow_harness_source(manifest), "int count(const char *s, size_t n"));
}

}  // namespace
}  // namespace zelvane::codegen
