/*
 * Compares generated stubs with the exact Rust text expected, character for character. Each test
 * function is wrapped in a manifest of its own with a fixed unit name. The module header is
 * checked once and cut off for the table of stubs, so a change to its wording above the attribute
 * line affects only one test. The list functions are also called directly, without a manifest.
 */
#include "languages/c/glue/port_stubs.h"

#include <gtest/gtest.h>

namespace zelvane::codegen {
namespace {

// Without `type` the parameter has no C type and is generated as an int.
model::Param param(std::string name, std::string kind, std::optional<std::string> type = {}) {
  model::Param p;
  p.name = std::move(name);
  p.ts_type = std::move(kind);
  p.native_type = std::move(type);
  return p;
}

// The unit is "lib.c" whatever file the function names, so the header shows the unit while the doc
// line and the message show the function's own file.
std::string stubs_of(model::ExportedFn fn) {
  model::Manifest manifest;
  manifest.unit = "lib.c";
  manifest.exports = {std::move(fn)};
  return c_abi_doc_comment(manifest);
}

// The text after the module header: the stub of the one function.
std::string stub_of(model::ExportedFn fn) {
  std::string text = stubs_of(std::move(fn));
  // 24 is the length of the attribute line with its line break. The result therefore starts with
  // the blank line before the first doc comment, which is why each expected text begins with a
  // line break.
  return text.substr(text.find("#![forbid(unsafe_code)]\n") + 24);
}

// The cases cover each form of the touch statement: a tuple for `add`, a single borrow for `sum`
// and no line for `reset`. In `skip` the braces of the file name are doubled only inside the
// `unimplemented!` literal, while the doc line keeps them single. The parameter `type` is escaped
// in code but not in the docs. In `draw` the length comes last, after the struct, and still
// disappears from signature and borrows, and the struct adds no doc line.
TEST(CPortStubs, WritesOneStubPerFunction) {
  struct Case {
    const char* what;
    model::ExportedFn fn;
    std::string_view want;
  } cases[] = {
      {"two scalars, no prototype",
       {.name = "add",
        .file = "m.c",
        .line = 3,
        .params = {param("a", "int", "int"), param("b", "int", "int")},
        .returns = "int",
        .native_return = "int"},
       "\n/// Port of `add` (`m.c:3`).\n"
       "pub fn add(a: std::ffi::c_int, b: std::ffi::c_int) -> std::ffi::c_int {\n"
       "    let _ = (&a, &b);\n"
       "    unimplemented!(\"port `add` from m.c\")\n}\n"},
      {"bytes with their length",
       {.name = "sum",
        .file = "m.c",
        .line = 9,
        .params = {param("data", "bytes", "const uint8_t*"), param("len", "len:0", "size_t")},
        .native_return = "uint32_t",
        .prototype = "uint32_t sum(const uint8_t *data, size_t len)"},
       "\n/// Port of `uint32_t sum(const uint8_t *data, size_t len)` (`m.c:9`).\n"
       "///\n/// `data`: the bytes the C code reads, as long as its length parameter says.\n"
       "pub fn sum(data: &[u8]) -> u32 {\n"
       "    let _ = &data;\n"
       "    unimplemented!(\"port `sum` from m.c\")\n}\n"},
      {"nothing in, nothing out",
       {.name = "reset", .file = "m.c", .line = 1, .returns = "void", .native_return = "void"},
       "\n/// Port of `reset` (`m.c:1`).\n"
       "pub fn reset() {\n"
       "    unimplemented!(\"port `reset` from m.c\")\n}\n"},
      {"a keyword parameter and a returned offset",
       {.name = "skip",
        .file = "dir/{x}.c",
        .line = 2,
        .params = {param("type", "string", "const char*"), param("end", "outptr:0", "char**"),
                   param("n", "out", "int*")},
        .returns = "ptr:0",
        .native_return = "char*"},
       "\n/// Port of `skip` (`dir/{x}.c:2`).\n"
       "///\n/// `type`: the bytes of the C string, without its NUL; `None` for `NULL`.\n"
       "///\n/// `end`: the pointer behind it, as the offset into `type` it points to (`None` for "
       "`NULL`); the outer `None` is a `NULL` `char**`.\n"
       "///\n/// `n`: the value behind the pointer; `None` for `NULL`.\n"
       "///\n/// Returns the offset into `type` that the C function's pointer points to; `None` "
       "for `NULL`.\n"
       "pub fn skip(r#type: Option<&[u8]>, end: Option<&mut Option<usize>>, n: Option<&mut "
       "std::ffi::c_int>) -> Option<usize> {\n"
       "    let _ = (&r#type, &end, &n);\n"
       "    unimplemented!(\"port `skip` from dir/{{x}}.c\")\n}\n"},
      {"a buffer and a struct",
       {.name = "draw",
        .file = "m.c",
        .line = 4,
        .params = {param("out", "buffer", "char*"), param("p", "struct:Point:int x,int y", "Point"),
                   param("cap", "len:0", "int")},
        .returns = "struct:Point:int x,int y",
        .native_return = "Point"},
       "\n/// Port of `draw` (`m.c:4`).\n"
       "///\n/// `out`: the buffer the C code writes, as long as its size parameter says (a "
       "negative size is empty).\n"
       "pub fn draw(out: &mut [u8], p: crate::Point) -> crate::Point {\n"
       "    let _ = (&out, &p);\n"
       "    unimplemented!(\"port `draw` from m.c\")\n}\n"},
  };
  for (Case& c : cases)
    EXPECT_EQ(stub_of(c.fn), c.want) << c.what;
}

// Only the start of the text is compared, up to the name in the first doc line, so the rest of the
// stub can change without breaking this test. The blank line after the attribute belongs to the
// stub and not to the header.
TEST(CPortStubs, OpensWithTheModuleHeader) {
  std::string text = stubs_of({.name = "f", .file = "a.c"});
  EXPECT_TRUE(text.starts_with(
      "//! The Rust port of `lib.c`: safe Rust; `lib.rs` exports each function under its C "
      "name.\n//!\n//! Replace each `unimplemented!` with the port of the C function. C has no "
      "error channel:\n//! return what the C code returns, and never panic (a panic aborts at "
      "the C boundary).\n\n#![forbid(unsafe_code)]\n\n/// Port of `f`"))
      << text;
}

// The length sits in the middle, so both lists must close the gap and keep the order of the other
// two. `match` is a Rust keyword and needs its r# prefix in both, or the signature and the borrow
// would not refer to the same variable.
TEST(CPortStubs, ListsAndTouchesOnlyTheParametersTheStubTakes) {
  std::vector<model::Param> params = {param("buf", "buffer", "char*"), param("n", "len:0"),
                                      param("match", "int")};
  EXPECT_EQ(port_stub_param_list(params),
            (std::vector<std::string>{"buf: &mut [u8]", "r#match: std::ffi::c_int"}));
  EXPECT_EQ(port_stub_touch_list(params), (std::vector<std::string>{"&buf", "&r#match"}));
}

}  // namespace
}  // namespace zelvane::codegen
