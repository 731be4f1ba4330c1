/*
 * Checks the kind grammar, the C and Rust type texts derived from it, and the refusal of offsets
 * that have no valid target. Most tests run a table of inputs against exact expected text and
 * print the input on failure. They build parameters through one small helper and feed them
 * straight to the functions, so no C source is parsed. Malformed kinds are expected to degrade to
 * Plain or "()", and only c_param_kinds is expected to throw.
 */
#include "languages/c/glue/param_kinds.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace zelvane::codegen {
namespace {

using Tag = CParamKind::Tag;

// Leaving out `type` keeps native_type empty, which the code under test reads as "int".
model::Param param(std::string name, std::string kind, std::optional<std::string> type = {}) {
  model::Param p;
  p.name = std::move(name);
  p.ts_type = std::move(kind);
  p.native_type = std::move(type);
  return p;
}

// The two long numbers sit on either side of the u64 limit: 18446744073709551615 is still an
// index, and one more turns the whole text into Plain. "struct:len:3" shows that only the leading
// prefix decides, and "struct:" that the descriptor is not examined at this stage.
TEST(CParamKinds, ParsesTheKindGrammar) {
  struct Case {
    std::string_view text;
    CParamKind want;
  } cases[] = {
      {"string", {Tag::String}},
      {"bytes", {Tag::Bytes}},
      {"buffer", {Tag::Buffer}},
      {"out", {Tag::Out}},
      {"len:0", {Tag::Len, 0}},
      {"len:007", {Tag::Len, 7}},
      {"len:+2", {Tag::Len, 2}},
      {"len:18446744073709551615", {Tag::Len, 18446744073709551615u}},
      {"outptr:1", {Tag::OutPtr, 1}},
      {"struct:Point:int x,int y", {Tag::Struct}},
      {"struct:len:3", {Tag::Struct}},
      {"struct:", {Tag::Struct}},
      {"len:-1", {Tag::Plain}},
      {"len:", {Tag::Plain}},
      {"len:+", {Tag::Plain}},
      {"len: 2", {Tag::Plain}},
      {"len:2x", {Tag::Plain}},
      {"len:18446744073709551616", {Tag::Plain}},
      {"outptr:", {Tag::Plain}},
      {"outptr:x", {Tag::Plain}},
      {"String", {Tag::Plain}},
      {"int", {Tag::Plain}},
      {"", {Tag::Plain}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_c_param_kind(param("p", std::string(c.text))), c.want) << c.text;
}

// The field list is split at commas and each field into type and name. Outer spaces are trimmed,
// but of the two spaces before "y" one stays on the type, hence the expected "unsigned int " with
// its trailing space.
TEST(CParamKinds, ReadsStructDescriptors) {
  std::optional<StructSpec> spec =
      parse_struct_type_spec("struct:struct point:int x,  unsigned int  y ");
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->name, "struct point");
  EXPECT_EQ(struct_rust_name(*spec), "point");
  EXPECT_EQ(spec->fields, (std::vector<StructField>{{"int", "x"}, {"unsigned int ", "y"}}));

  // These lack, among other things, the field list, a field's type or the "struct:" prefix. A
  // trailing comma counts as an empty field and spoils the whole descriptor.
  for (std::string_view malformed : {"struct:", "struct:point", "struct:point:x",
                                     "struct:point:", "struct:point:int x,", "point:int x"}) {
    EXPECT_FALSE(parse_struct_type_spec(malformed)) << malformed;
  }
  // The kind is still Struct although the descriptor cannot be read, so both type functions must
  // fall back to the unit type instead of dereferencing an empty spec.
  model::Param bad = param("p", "struct:point:x");
  EXPECT_EQ(c_abi_param_type(bad, parse_c_param_kind(bad)), "()");
  EXPECT_EQ(port_stub_param_type(bad, parse_c_param_kind(bad)), "()");
}

// `g` describes Point with one double, yet the two int fields from `f` must survive.
// "struct:broken" has no fields and adds nothing, which leaves Point and Span.
TEST(CParamKinds, TakesEachStructOnceFirstOccurrenceWins) {
  model::Manifest manifest;
  model::ExportedFn f{.name = "f"};
  f.params = {param("a", "struct:Point:int x,int y"), param("b", "struct:broken")};
  f.returns = "struct:Span:long a,long b";
  model::ExportedFn g{.name = "g"};
  g.params = {param("a", "struct:Point:double x")};
  g.returns = "struct:Point:double x";
  manifest.exports = {f, g};
  std::vector<StructSpec> specs = c_struct_specs(manifest);
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0].name, "Point");
  EXPECT_EQ(specs[0].fields.size(), 2u);
  EXPECT_EQ(specs[1].name, "Span");
}

// Parameter 0 has two lengths and the first, `n`, is used. At first `type` measures index 4, which
// is itself, so neither `data` at 3 nor `raw` at 5 has a partner and both get "0".
TEST(CParamKinds, PairsLengthsWithTheirPointers) {
  model::ExportedFn f{.name = "f"};
  f.params = {param("buf", "buffer"), param("n", "len:0"),    param("m", "len:0"),
              param("data", "bytes"), param("type", "len:4"), param("raw", "bytes")};
  EXPECT_EQ(c_len_arg(f, 0), "crate::__zelvane_c_abi::len(n)");
  EXPECT_EQ(c_len_arg(f, 3), "0");
  EXPECT_EQ(c_len_arg(f, 5), "0");
  // Now the length belongs to `data`. Its name is a Rust keyword, so the expression must contain
  // the raw identifier.
  f.params[4].ts_type = "len:3";
  EXPECT_EQ(c_len_arg(f, 3), "crate::__zelvane_c_abi::len(r#type)");
}

// The spacing of the input must not show in the output: "const char*" and "const char *" lead to
// the same declaration.
TEST(CParamKinds, WritesCDeclarations) {
  struct Case {
    std::string_view type, declarator, want;
  } cases[] = {
      {"const char *", "s", "const char *s"},
      {"char **", "end", "char **end"},
      {"char * *", "p", "char **p"},
      {"int", "x", "int x"},
      {"unsigned long ", "n", "unsigned long n"},
      {"const char*", "s", "const char *s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c_declaration(c.type, c.declarator), c.want) << c.type;
  EXPECT_EQ(c_base_type("const unsigned char *"), "unsigned char");
  EXPECT_EQ(c_base_type("char const*"), "char");

  // With neither a return type nor parameters, both places read "void".
  model::ExportedFn none{.name = "f"};
  EXPECT_EQ(c_prototype(none, "f"), "void f(void)");
  model::ExportedFn find{.name = "find", .native_return = "char*"};
  find.params = {param("s", "string", "const char*"), param("c", "int")};
  EXPECT_EQ(c_prototype(find, "zelvane_find"), "char *zelvane_find(const char *s, int c)");
}

TEST(CParamKinds, MapsTypesToRust) {
  // `returns` is empty unless a case sets it, so the result then depends on the C return type
  // alone.
  auto returning = [](std::optional<std::string> type, std::string returns = "") {
    model::ExportedFn fn{.name = "f", .returns = std::move(returns), .native_return = type};
    return rust_return_type(fn);
  };
  EXPECT_EQ(returning("const char *"), "*mut std::ffi::c_char");
  EXPECT_EQ(returning("void *"), "*mut std::ffi::c_void");
  EXPECT_EQ(returning("size_t"), "usize");
  EXPECT_EQ(returning("unsigned char*"), "*mut std::ffi::c_uchar");
  EXPECT_EQ(returning("void"), std::nullopt);
  EXPECT_EQ(returning(std::nullopt), std::nullopt);
  EXPECT_EQ(returning("Point", "struct:Point:int x"), "crate::Point");
  EXPECT_EQ(returning("struct point", "struct:struct point:int x"), "crate::point");
  // rust_scalar_type does not look through pointers. A caller has to reduce the type to its base
  // first, or it gets "()".
  EXPECT_EQ(rust_scalar_type("char *"), "()");
  EXPECT_EQ(rust_scalar_type("long unsigned"), "std::ffi::c_ulong");

  // Each row gives the type at the C boundary and the type in the stub for the same parameter.
  // "number" is no known kind and has no C type, so it is handled as a plain int. The length row
  // expects no stub type at all.
  struct Case {
    model::Param param;
    std::string_view abi;
    std::optional<std::string_view> stub;
  } cases[] = {
      {param("a", "int", "int"), "std::ffi::c_int", "std::ffi::c_int"},
      {param("a", "number"), "std::ffi::c_int", "std::ffi::c_int"},
      {param("s", "string", "const char*"), "*const c_char", "Option<&[u8]>"},
      {param("d", "bytes", "const uint8_t*"), "*const u8", "&[u8]"},
      {param("d", "bytes", "const void*"), "*const std::ffi::c_void", "&[u8]"},
      {param("b", "buffer", "char*"), "*mut std::ffi::c_char", "&mut [u8]"},
      {param("n", "len:0", "size_t"), "usize", std::nullopt},
      {param("o", "out", "double*"), "*mut f64", "Option<&mut f64>"},
      {param("p", "struct:Point:int x", "Point"), "Point", "crate::Point"},
      {param("e", "outptr:0", "char**"), "*mut *const std::ffi::c_char",
       "Option<&mut Option<usize>>"},
      {param("e", "outptr:0", "const char **"), "*mut *const std::ffi::c_char",
       "Option<&mut Option<usize>>"},
  };
  for (const Case& c : cases) {
    CParamKind kind = parse_c_param_kind(c.param);
    EXPECT_EQ(c_abi_param_type(c.param, kind), c.abi) << c.param.ts_type;
    EXPECT_EQ(port_stub_param_type(c.param, kind), c.stub) << c.param.ts_type;
  }
}

// The unchanged function must pass first, which shows that each later refusal comes from the
// fields a case replaces.
TEST(CParamKinds, RefusesOffsetsIntoParametersTheFunctionLacks) {
  model::ExportedFn fn{.name = "parse", .native_return = "char*"};
  fn.params = {param("s", "string", "const char*"), param("end", "outptr:0", "char**")};
  fn.returns = "ptr:0";
  EXPECT_EQ(c_param_kinds(fn).size(), 2u);

  // The function has two parameters, so index 2 is just past the end, while index 1 is the
  // out-pointer itself. The last case has a valid target and fails only because `long` is no
  // pointer.
  struct Case {
    std::string_view end_kind, returns, native_return, message;
  } cases[] = {
      {"outptr:2", "int", "int",
       "`parse`: the parameter `end` points into parameter 2, which is no string, bytes or "
       "buffer parameter of the function"},
      {"outptr:1", "int", "int",
       "`parse`: the parameter `end` points into parameter 1, which is no string, bytes or "
       "buffer parameter of the function"},
      {"outptr:0", "ptr:5", "char*",
       "`parse` returns a pointer into parameter 5, which is no string, bytes or buffer "
       "parameter of the function"},
      {"outptr:0", "ptr:0", "long",
       "`parse` returns a pointer into parameter 0, but its C return type is `long`"},
  };
  // The same `fn` is altered on every pass, so each case sets all three fields and nothing carries
  // over from the one before.
  for (const Case& c : cases) {
    fn.params[1].ts_type = c.end_kind;
    fn.returns = c.returns;
    fn.native_return = std::string(c.native_return);
    try {
      c_param_kinds(fn);
      // Reached only when nothing was thrown. It records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << "accepted " << c.end_kind << " " << c.returns;
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), c.message);
    }
  }
}

// "\r\t" becomes two spaces because characters are replaced one by one and not merged. The bytes
// of "ü" lie above the control range and must come through unchanged.
TEST(CParamKinds, CommentTextKeepsToOneLine) {
  EXPECT_EQ(comment_text("a\nb\r\tc"), "a b  c");
  EXPECT_EQ(comment_text("plain ü"), "plain ü");
}

}  // namespace
}  // namespace zelvane::codegen
