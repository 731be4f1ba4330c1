/*
 * Checks the readers of Go and Swift type texts and of Go result lists against tables of inputs.
 * An empty optional in a table marks a text that must yield nothing, so the tables fix the
 * refusals as firmly as the accepted forms. The tests loop over their rows and print the input
 * text with a failed check, so a new case is one more row.
 */
#include "surface/native_types.h"

#include <gtest/gtest.h>

namespace zelvane::surface {
namespace {

// One row for the Go and the Swift mapping alike; `want` is empty where the text must not map.
struct TypeCase {
  std::string_view text;
  std::optional<std::string> want;
};

TEST(NativeTypes, GoFixedArrayLengths) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> length;
  };
  // The last value of the fourth row is 2 to the power of 64, one more than a 64-bit length can
  // hold, so it must be refused and not wrap to 0.
  const Case cases[] = {
      {"[4]int", 4},    {"[0x10]int", 16},  {"[0o17]T", 15}, {"[017]T", 15},
      {"[0b101]T", 5},  {"[1_000]T", 1000}, {"[+3]T", 3},    {"[-3]T", {}},
      {"[_1]T", {}},    {"[1_]T", {}},      {"[1__0]T", {}}, {"[...]T", {}},
      {"[]T", {}},      {"[N]T", {}},       {"int", {}},     {"[18446744073709551616]T", {}},
      {"[0X_1F]T", 31}, {"[0x]T", {}}};
  for (const Case& c : cases) {
    auto got = go_fixed_array_parts(c.text);
    // Only the length is compared here, as an optional, so that a refusal and a wrong number both
    // show up as a mismatch.
    EXPECT_EQ(got ? std::optional(got->first) : std::nullopt, c.length) << c.text;
  }
  // Blanks around the text and after the bracket do not belong to the element, which may itself be
  // a list.
  EXPECT_EQ(go_fixed_array_parts(" [2] []uint ")->second, "[]uint");
}

TEST(NativeTypes, RustTypeOfGoType) {
  const TypeCase cases[] = {
      {"uint", "u64"},
      {" uint64 ", "u64"},
      {"uintptr", "usize"},
      {"[]uint", "Vec<u64>"},
      {"[] []uint64", "Vec<Vec<u64>>"},
      {"[4]uint", "Vec<u64>"},
      {"[0x2][]uintptr", "Vec<Vec<usize>>"},
      {"int", std::nullopt},
      {"int64", std::nullopt},
      {"string", std::nullopt},
      {"[]int", std::nullopt},
      {"[N]uint", std::nullopt},
      {"[...]uint", std::nullopt},
      {"*uint", std::nullopt},
      {"map[string]uint", std::nullopt},
      {"", std::nullopt},
  };
  for (const TypeCase& c : cases)
    EXPECT_EQ(rust_type_of_go_type(c.text), c.want) << c.text;
}

TEST(NativeTypes, RustTypeOfSwiftType) {
  const TypeCase cases[] = {
      {"UInt64", "u64"},
      {" UInt ", "u64"},
      {"Swift.UInt64", "u64"},
      {"UInt64?", "Option<u64>"},
      {"[Swift.UInt]", "Vec<u64>"},
      {"[[UInt]]?", "Option<Vec<Vec<u64>>>"},
      {"[UInt?]", "Vec<Option<u64>>"},
      {"[ UInt ]", "Vec<u64>"},
      {"Int", std::nullopt},
      {"[Int]", std::nullopt},
      {"[String: UInt]", std::nullopt},
      {"Swift.", std::nullopt},
      {"UInt32", std::nullopt},
      {"?", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
  };
  for (const TypeCase& c : cases)
    EXPECT_EQ(rust_type_of_swift_type(c.text), c.want) << c.text;
}

TEST(NativeTypes, GoResultTypes) {
  struct Case {
    std::optional<std::string> native_return;
    std::vector<std::string> types;
    bool returns_error;
  };
  // Only a last piece that is exactly `error` is taken off: `err error` stays among the types and
  // leaves the flag false. Commas inside `map[...]`, `func(...)` and `struct{...}` do not split.
  const Case cases[] = {
      {"(int, error)", {"int"}, true},
      {"error", {}, true},
      {"(n int, err error)", {"n int", "err error"}, false},
      {"(map[string]int, [2]float64)", {"map[string]int", "[2]float64"}, false},
      {std::nullopt, {}, false},
      {"()", {}, false},
      {" string ", {"string"}, false},
      {"((uint64, error))", {"uint64"}, true},
      {"(func(a, b int) bool, struct{ x, y int })",
       {"func(a, b int) bool", "struct{ x, y int }"},
       false},
      {"(int, , error)", {"int"}, true},
  };
  for (const Case& c : cases) {
    model::ExportedFn exported;
    exported.native_return = c.native_return;
    const GoResults got = go_result_types(exported);
    EXPECT_EQ(got.types, c.types) << c.native_return.value_or("(none)");
    EXPECT_EQ(got.returns_error, c.returns_error) << c.native_return.value_or("(none)");
  }
}

}  // namespace
}  // namespace zelvane::surface
