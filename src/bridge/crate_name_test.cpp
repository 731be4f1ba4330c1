/*
 * Pins the exact refusal texts of the name check and the names built from unit stems. The first
 * test runs a table through the check, and the second compares built names directly.
 */
#include "bridge/crate_name.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace zelvane::bridge {
namespace {

TEST(CrateName, ChecksOfAGivenName) {
  struct Case {
    std::string_view name;
    std::string_view error;  // empty: accepted
  };
  // The accepted rows sit next to a refusal: "self-" becomes "self_", which is no keyword, and
  // "com0" lies below the device digits 1 to 9.
  const Case cases[] = {
      {"my-type", ""},
      {"self-", ""},
      {"com0", ""},
      {"_private", ""},
      {"2d-rs",
       "invalid crate name `2d-rs`: must be non-empty, start with an ASCII letter or `_`, and use "
       "only ASCII letters, digits, `-` and `_`"},
      {"",
       "invalid crate name ``: must be non-empty, start with an ASCII letter or `_`, and use "
       "only ASCII letters, digits, `-` and `_`"},
      {"a/b",
       "invalid crate name `a/b`: must be non-empty, start with an ASCII letter or `_`, "
       "and use only ASCII letters, digits, `-` and `_`"},
      {"type", "invalid crate name `type`: `type` is a reserved Rust keyword"},
      {"_", "invalid crate name `_`: `_` is a reserved Rust keyword"},
      {"Self", "invalid crate name `Self`: `Self` is a reserved Rust keyword"},
      {"Con", "invalid crate name `Con`: `Con` is a reserved filename on Windows"},
      {"LPT1", "invalid crate name `LPT1`: `LPT1` is a reserved filename on Windows"},
  };
  for (const Case& c : cases) {
    if (c.error.empty()) {
      EXPECT_NO_THROW(check_crate_name(c.name)) << c.name;
      continue;
    }
    try {
      check_crate_name(c.name);
      // This failure is not fatal, so the loop still tries the remaining names.
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), c.error);
    }
  }
}

// The two-byte characters show that one character gives one dash: "a b\xc3\xa9z" becomes
// "a-b-z-rs", not "a-b--z-rs". A leading one is trimmed away.
TEST(CrateName, MadeFromTheUnitStem) {
  EXPECT_EQ(crate_name_for_unit("slug"), "slug-rs");
  EXPECT_EQ(crate_name_for_unit("2fa"), "unit-2fa-rs");
  EXPECT_EQ(crate_name_for_unit("__init__"), "init-rs");
  EXPECT_EQ(crate_name_for_unit("___"), "unit-rs");
  EXPECT_EQ(crate_name_for_unit("\xc3\x9cnicode"), "nicode-rs");
  EXPECT_EQ(crate_name_for_unit("MyLib"), "mylib-rs");
  EXPECT_EQ(crate_name_for_unit("a b\xc3\xa9z"), "a-b-z-rs");
}

}  // namespace
}  // namespace zelvane::bridge
