/*
 * Checks the wire schema from type text to running code. The early tests compare parsed schemas,
 * generated statements and Rust-side types with expected values, and need no Go tools. The last
 * one compiles the generated writer and reader together with the embedded Go helpers, sends values
 * through both and feeds the reader damaged bytes. Most tests share one small Go package source,
 * whose types cover both accepted and refused shapes.
 */
#include "languages/go/glue/wire_schema.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/embedded.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::codegen {
namespace {

namespace fs = std::filesystem;

// Point has two names in one declaration, a json tag with an option and an unexported field. Line
// nests it, Node contains itself, Ref holds a pointer and Celsius is a named type that is not a
// struct.
const std::vector<std::string> kSources = {
    "package geo\n\n"
    "type Point struct {\n\tX, Y float64\n\tLabel string `json:\"label,omitempty\"`\n\thidden "
    "int\n}\n\n"
    "type Line struct {\n\tFrom, To Point\n\tTags []string\n}\n\n"
    "type Node struct {\n\tKids []Node\n}\n\n"
    "type Ref struct {\n\tP *Point\n}\n\n"
    "type Celsius float64\n"};

// A compact picture of a schema: int64, []T, map[T], Name{key:T,...}.
std::string describe(const GoWireSchema& s) {
  // Fields print as name/key:type, so a mix-up between Go name and json key shows: Point's third
  // field must give Label/label:str.
  switch (s.kind) {
    case GoWireKind::Int:
    case GoWireKind::Float:
      return s.go_type;
    case GoWireKind::Bool:
      return "bool";
    case GoWireKind::Str:
      return "str";
    case GoWireKind::Slice:
      return "[]" + describe(s.items.at(0));
    case GoWireKind::Map:
      return "map[" + describe(s.items.at(0)) + "]";
    case GoWireKind::Struct: {
      std::string out = s.go_type + "{";
      for (size_t i = 0; i < s.fields.size(); ++i)
        out += (i == 0 ? "" : ",") + s.fields[i].name + "/" + s.fields[i].key + ":" +
               describe(s.fields[i].schema);
      return out + "}";
    }
    case GoWireKind::Tuple:
      return "tuple";
  }
  return "?";
}

TEST(GoWireSchema, ShapesOfGoTypes) {
  // The first case carries spaces to show that the stored type text is trimmed. The last has eight
  // slices, the deepest nesting of slices around a scalar that still has a schema.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" int32 ", "int32"},
      {"byte", "byte"},
      {"float32", "float32"},
      {"string", "str"},
      {"[]bool", "[]bool"},
      {"map[string][]Point", "map[[]Point{X/X:float64,Y/Y:float64,Label/label:str}]"},
      {"Line",
       "Line{From/From:Point{X/X:float64,Y/Y:float64,Label/label:str},To/To:Point{X/X:"
       "float64,Y/Y:float64,Label/label:str},Tags/Tags:[]str}"},
      {"[][][][][][][][]int", "[][][][][][][][]int"}};
  for (const auto& [type, want] : cases) {
    const std::optional<GoWireSchema> schema = go_wire_schema(type, kSources);
    // Stops the test before the dereference below if the type was refused.
    ASSERT_TRUE(schema) << type;
    EXPECT_EQ(describe(*schema), want) << type;
  }
  // Types without a wire shape: the function then takes another form.
  for (std::string_view type :
       {"map[int]string", "*Point", "uint64", "uint", "uintptr", "[3]int", "time.Time", "any",
        "Missing", "Celsius", "Ref", "Node", "[][][][][][][][][]int", "", "map[string]"})
    EXPECT_FALSE(go_wire_schema(type, kSources)) << type;
  // A source that does not parse declares no structs, and nothing is thrown.
  EXPECT_FALSE(go_wire_schema("Point", {"package geo\n\ntype Point struct {"}));
}

TEST(GoWireSchema, ParameterSchemasNeedEveryParameter) {
  model::ExportedFn fn;
  fn.params = {{.name = "ps", .native_type = "[]Point"}, {.name = "n", .native_type = "int"}};
  ASSERT_TRUE(go_param_schemas(fn, kSources));
  EXPECT_EQ(go_param_schemas(fn, kSources)->size(), 2U);
  // The three odd parameters fail for different reasons: no type at all, a type without a wire
  // shape, and a variadic int whose element type alone would be fine.
  for (model::Param odd :
       {model::Param{.name = "x"}, model::Param{.name = "x", .native_type = "uint64"},
        model::Param{.name = "x", .rest = true, .native_type = "int"}}) {
    // A fresh copy per case keeps the two good parameters and adds one bad one, so the refusal can
    // only come from the addition.
    model::ExportedFn with = fn;
    with.params.push_back(odd);
    EXPECT_FALSE(go_param_schemas(with, kSources)) << odd.name;
  }
}

TEST(GoWireSchema, StatementsNumberTheirLoopVariablesByDepth) {
  // No sources are needed, since no struct name has to be looked up.
  EXPECT_EQ(go_wire_writer("zvArg0", *go_wire_schema("[]int", {}), 0),
            "if zvArg0 == nil {\ncwb = append(cwb, 0)\n} else {\ncwb = append(cwb, 1)\n"
            "cwb = cwU32(cwb, len(zvArg0))\nfor _, v0 := range zvArg0 {\n"
            "cwb = cwI64(cwb, int64(v0))\n}\n}\n");
  // The outer map uses n0, j0, k0 and v0, the inner slice n1 and i1. The inner statements fill v0,
  // and the store into r0 comes after them, so an inner nil slice still gets its map entry.
  EXPECT_EQ(go_wire_reader("r0", *go_wire_schema("map[string][]string", {}), 0),
            "if cwr.u8() == 1 {\nn0 := cwr.u32()\nr0 = make(map[string][]string, n0)\n"
            "for j0 := 0; j0 < n0; j0++ {\nk0 := cwr.str()\nvar v0 []string\n"
            "if cwr.u8() == 1 {\nn1 := cwr.u32()\nv0 = make([]string, n1)\n"
            "for i1 := range v0 {\nv0[i1] = cwr.str()\n}\n}\nr0[k0] = v0\n}\n}\n");
  // A struct adds no loop variables. The unexported field does not appear, and Label is read by
  // its Go name although its json key is lower case.
  EXPECT_EQ(go_wire_reader("r0", *go_wire_schema("Point", kSources), 0),
            "if cwr.u8() == 1 {\nr0.X = float64(cwr.f64())\nr0.Y = float64(cwr.f64())\n"
            "r0.Label = cwr.str()\n}\n");
  // Parsing type text does not yield a Tuple, so this one is built by hand. It has an item, which
  // shows that the empty result comes from the kind and not from missing items.
  const GoWireSchema tuple{GoWireKind::Tuple, {}, {*go_wire_schema("int", {})}, {}};
  EXPECT_EQ(go_wire_writer("x", tuple, 0), "");
  EXPECT_EQ(go_wire_reader("x", tuple, 0), "");
}

TEST(GoWireSchema, RustSideTypes) {
  const WireType line = go_wire_type(*go_wire_schema("map[string]Line", kSources));
  ASSERT_EQ(line.kind, WireKind::Map);
  const WireType& record = line.items.at(0);
  ASSERT_EQ(record.kind, WireKind::Struct);
  // Field 0 of Line is From, a Point, whose fields are X, Y and Label; index 2 must therefore
  // carry the json key label. Index 2 of Line itself is Tags.
  EXPECT_EQ(record.fields.at(0).type.fields.at(2).key, "label");
  EXPECT_EQ(record.fields.at(2).type.kind, WireKind::List);
}

// The generated Go, run: nil and empty slices stay apart, a struct answer that starts with 0
// leaves the zero struct, and a short or lying answer panics instead of being read past its end.
TEST(GoWireSchema, GoStatementsRoundTripAndRefuseShortAnswers) {
  if (!testing::find_program("go")) GTEST_SKIP() << "go is not installed";
  testing::ScratchDir scratch;
  // Together the three schemas cover a slice, a struct and a map holding slices, with int, float
  // and string values at the leaves.
  const GoWireSchema ints = *go_wire_schema("[]int", {});
  const GoWireSchema point = *go_wire_schema("Point", kSources);
  const GoWireSchema index = *go_wire_schema("map[string][]float64", {});
  // Point is declared again here with the same fields as in the shared source, because the
  // generated statements select them by name.
  std::string program =
      "package main\n\n/*\n#include <stdint.h>\n*/\nimport \"C\"\n\nimport (\n"
      "\t\"encoding/binary\"\n\t\"fmt\"\n\t\"math\"\n\t\"unsafe\"\n)\n\n"
      "type Point struct {\n\tX, Y  float64\n\tLabel string\n\thidden int\n}\n";
  program += template_text(Template::kLanguagesGoGlueWireHelpersGo);
  // enc and dec handle the three values in the same order; nothing in the bytes marks where one
  // value ends, so a different order would misread them. In try, the deferred function puts the
  // recovered panic text into the named result, which would read <nil> if dec returned normally.
  // The three zero bytes passed to dec are one absent slice, struct and map. The damaged inputs
  // are a count with too few bytes after it, a huge count with nothing after it, and a good buffer
  // missing its last byte.
  program +=
      "\nfunc enc(zvArg0 []int, zvArg1 Point, zvArg2 map[string][]float64) []byte {\n"
      "cwb := make([]byte, 0, 128)\n" +
      go_wire_writer("zvArg0", ints, 0) + go_wire_writer("zvArg1", point, 0) +
      go_wire_writer("zvArg2", index, 0) +
      "return cwb\n}\n\nfunc dec(b []byte) (r0 []int, r1 Point, r2 map[string][]float64) {\n"
      "cwr := &cwReader{b: b}\n" +
      go_wire_reader("r0", ints, 0) + go_wire_reader("r1", point, 0) +
      go_wire_reader("r2", index, 0) +
      "return\n}\n\n"
      "func try(b []byte) (msg string) {\n"
      "defer func() { msg = fmt.Sprint(recover()) }()\n"
      "dec(b)\nreturn\n}\n\n"
      "func main() {\n"
      "p := Point{X: 1.5, Y: math.Inf(-1), Label: \"héllo\"}\n"
      "b := enc(nil, p, map[string][]float64{\"a\": {2, -0.5}})\n"
      "fmt.Println(b[0], len(b))\n"
      "a, q, m := dec(b)\n"
      "fmt.Println(a == nil, q == p, m[\"a\"][1])\n"
      "a, _, m = dec(enc([]int{}, Point{}, nil))\n"
      "fmt.Println(a != nil, len(a), m == nil)\n"
      "_, q, _ = dec([]byte{0, 0, 0})\n"
      "fmt.Println(q == Point{})\n"
      "fmt.Println(try([]byte{1, 2, 0, 0, 0, 7}))\n"
      "fmt.Println(try([]byte{1, 255, 255, 255, 127}))\n"
      "fmt.Println(try(b[:len(b)-1]))\n"
      "}\n";
  testing::write_file(scratch.path() / "wire/go.mod", "module example.com/wire\n\ngo 1.21\n");
  testing::write_file(scratch.path() / "wire/main.go", program);
  testing::BinaryOptions options;
  options.cwd = scratch.path() / "wire";
  // Keeps the go command from downloading modules; the program imports nothing outside the
  // standard library.
  options.env["GOPROXY"] = "off";
  options.env["GOFLAGS"] = "-mod=mod";
  testing::BinaryRun run =
      testing::run_program(testing::find_program("go")->string(), {"run", "."}, options);
  ASSERT_EQ(run.exit_code, 0) << run.err << program;
  // The leading 0 is the presence byte of the nil slice. The struct comparison can succeed because
  // negative infinity equals itself and the unsent hidden field is zero on both sides.
  EXPECT_EQ(run.out,
            "0 61\ntrue true -0.5\ntrue 0 true\ntrue\n"
            "zelvane: the wire answer ended early\nzelvane: the wire answer ended early\n"
            "zelvane: the wire answer ended early\n");
}

}  // namespace
}  // namespace zelvane::codegen
