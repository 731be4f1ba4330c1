/*
 * Checks the generated driver text by looking for exact fragments, tabs and newlines included, and
 * compiles nothing. One manifest with four functions covers the shapes that change the output:
 * variadic, error only, no parameters or results, and a value beside an error. A change to the
 * generator's layout therefore has to be followed here.
 */
#include "languages/go/driver/driver_source.h"

#include <gtest/gtest.h>

#include "base/embedded.h"

namespace zelvane::harness {
namespace {

// Sets only the members these tests rely on; the others keep their defaults.
model::ExportedFn go_fn(std::string name, std::vector<model::Param> params,
                        std::string native_return) {
  model::ExportedFn fn;
  fn.name = std::move(name);
  fn.params = std::move(params);
  fn.native_return = std::move(native_return);
  return fn;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(GoDriverSource, CallArms) {
  model::Manifest manifest;
  // Sum and Split take values the call may change, a variadic list and a slice. Check takes a
  // string and Reset takes nothing, so those two need no state before the call.
  manifest.exports = {
      go_fn("Sum", {{.name = "xs", .rest = true, .native_type = "Point"}}, "(int)"),
      go_fn("Check", {{.name = "s", .native_type = "string"}}, "(error)"), go_fn("Reset", {}, "()"),
      go_fn("Split", {{.name = "s", .native_type = "[]Point"}}, "(n int, err error)")};
  const std::string text = go_driver_source(manifest, "example.com/geo", {"ErrBad"});
  EXPECT_TRUE(contains(text, "\tpkg \"example.com/geo\"\n"));
  // A variadic parameter decodes into a slice and is passed on with `...`.
  EXPECT_TRUE(contains(text, "\t\tvar a0 []pkg.Point\n"));
  // The a0... form passes the decoded slice on as the variadic tail; without the dots the Go code
  // would not compile.
  EXPECT_TRUE(contains(text, "\t\tr0 := pkg.Sum(a0...)\n"));
  EXPECT_TRUE(contains(text, "\t\treturn func() { pkg.Sum(a0...) }\n"));
  EXPECT_TRUE(contains(text, "\t\terr := pkg.Check(a0)\n"));
  // The "ok" value is nil when a function returns nothing or only an error.
  EXPECT_TRUE(contains(text, "\t\treturn map[string]any{\"ok\": nil, \"fx\": fx, \"now\": now}\n"));
  // Arguments the call may change are taken before and after it; values it cannot change are
  // not.
  EXPECT_TRUE(contains(text,
                       "\t\tbefore := driverState([]any{a0})\n\t\tstartCapture()\n"
                       "\t\tr0, r1 := pkg.Split(a0)\n"
                       "\t\tfx, now := driverEffects(before, []any{a0}, endCapture())\n"));
  // A string cannot be changed by the call, so driverOutput is used, which takes no earlier state.
  EXPECT_TRUE(contains(text,
                       "\t\tstartCapture()\n\t\terr := pkg.Check(a0)\n"
                       "\t\tfx, now := driverOutput([]any{a0}, endCapture())\n"));
  // No parameters still means an explicit empty list, and the call stands without an assignment.
  EXPECT_TRUE(contains(text,
                       "\t\tstartCapture()\n\t\tpkg.Reset()\n"
                       "\t\tfx, now := driverOutput([]any{}, endCapture())\n"));
  // Points arrive as a slice, so the state is taken even though the parameter is declared by its
  // element type.
  EXPECT_TRUE(contains(text,
                       "\t\tbefore := driverState([]any{a0})\n\t\tstartCapture()\n"
                       "\t\tr0 := pkg.Sum(a0...)\n"));
  // Named results are plain results: the error travels inside `ok`.
  EXPECT_TRUE(contains(text, "\t\tr0, r1 := pkg.Split(a0)\n"));
  // The lookup gives back the bare name, without the pkg prefix used to reach the variable.
  EXPECT_TRUE(contains(text, "\tif errors.Is(err, pkg.ErrBad) {\n\t\treturn \"ErrBad\"\n\t}\n"));
  // Any opening mark left in the text would mean that a placeholder of the template was not
  // filled.
  EXPECT_FALSE(contains(text, kPlaceholderOpen));
}

}  // namespace
}  // namespace zelvane::harness
