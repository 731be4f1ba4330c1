/*
 * Checks landmarks in the embedded Rust support modules rather than their whole text: the opening
 * comments, the ban on unsafe code, and the order of the marker keys.
 */
#include "codegen/common/js_support.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvane::codegen {
namespace {

TEST(JsSupport, ModulesOpenWithTheirCommentAndForbidUnsafe) {
  EXPECT_TRUE(js_support_source().starts_with(
      "//! JS values that JSON cannot express, and the JSON transport of the bindings.\n"));
  EXPECT_TRUE(utf16_support_source().starts_with("//! JS string indexing in Rust.\n"));
  // The newlines on both sides require the attribute to stand alone on its line.
  for (std::string_view text : {js_support_source(), utf16_support_source()})
    EXPECT_NE(text.find("\n#![forbid(unsafe_code)]\n"), std::string_view::npos);
  // The marker keys in the order the loader and the recordings share.
  EXPECT_NE(js_support_source().find(R"("$undefined",
    "$utf16",
    "$num",
    "$bigint",
    "$date",
    "$bytes",
    "$buffer",
    "$map",
    "$set",
    "$object",)"),
            std::string_view::npos);
}

}  // namespace
}  // namespace zelvane::codegen
