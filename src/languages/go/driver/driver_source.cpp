/*
 * Generates the main.go of a Go driver as text. For each exported function it makes two switch
 * arms: call_arm decodes the arguments, calls the function under capture and returns its outcome,
 * and prepare_arm returns a closure that just makes the call. Both get their decoding lines from
 * decode_params, so the names a0, a1 and so on mean the same in each. go_driver_source joins the
 * arms, adds the sentinel lookup and the codec, and fills the driver template.
 */
#include "languages/go/driver/driver_source.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/embedded.h"
#include "base/text.h"
#include "json/write.h"
#include "languages/go/glue/go_types.h"
#include "surface/native_types.h"

namespace zelvane::harness {
namespace {

// The decoding lines of every parameter, each failure answered by `on_invalid`, and the call's
// argument list.
std::pair<std::string, std::string> decode_params(const model::ExportedFn& fn,
                                                  std::string_view on_invalid) {
  std::string lines;
  std::string args;
  for (size_t i = 0; i < fn.params.size(); ++i) {
    const model::Param& param = fn.params[i];
    // Types of the unit's own package need its prefix in the driver: "Point" becomes "pkg.Point".
    // A parameter without a native type is decoded as any.
    std::string type = param.native_type ? codegen::go_qualify_type(*param.native_type) : "any";
    if (codegen::go_is_variadic(param)) type = "[]" + type;
    // Doubled braces are literal ones for fmt. Parameter 0 of type int gives "var a0 int", then a
    // decode from position 0 that returns on_invalid if it fails.
    lines += fmt::format(
        "\t\tvar a{0} {1}\n\t\tif zelvaneDecode(argAt(args, {0}), &a{0}) != nil {{\n"
        "\t\t\treturn {2}\n\t\t}}\n",
        i, type, on_invalid);
    if (i != 0) args += ", ";
    args += fmt::format("a{}", i);
    if (codegen::go_is_variadic(param)) args += "...";
  }
  return {lines, args};
}

// True when a parameter is passed as a Go value the call cannot change: a scalar or a string,
// not a variadic list.
bool passed_by_value(const model::Param& param) {
  // Only built-in names are listed. A type the unit declares itself is not matched, even over an
  // int, so its state is taken around the call; that costs time but loses no change.
  static constexpr std::string_view kValueTypes[] = {
      "bool", "string",  "int",     "int8",      "int16",     "int32",   "int64",
      "uint", "uint8",   "uint16",  "uint32",    "uint64",    "uintptr", "byte",
      "rune", "float32", "float64", "complex64", "complex128"};
  if (codegen::go_is_variadic(param) || !param.native_type) return false;
  const std::string_view type = trim(*param.native_type);
  return std::find(std::begin(kValueTypes), std::end(kValueTypes), type) != std::end(kValueTypes);
}

std::string call_arm(const model::ExportedFn& fn) {
  const auto [lines, args] = decode_params(fn, "invalid");
  std::string state;
  for (size_t i = 0; i < fn.params.size(); ++i)
    state += fmt::format("{}a{}", i == 0 ? "" : ", ", i);
  // Arguments the call cannot change need no state taken before and after it.
  const bool by_value = std::all_of(fn.params.begin(), fn.params.end(), passed_by_value);
  const surface::GoResults results = surface::go_result_types(fn);
  std::vector<std::string> vars;
  for (size_t i = 0; i < results.types.size(); ++i)
    vars.push_back(fmt::format("r{}", i));
  // The error comes last, after r0, r1 and so on, matching the place Go functions give it.
  if (results.returns_error) vars.emplace_back("err");
  std::string out = fmt::format("\tcase {}:\n{}", json::quote(fn.name), lines);
  // The state is taken before capture starts, so that nothing but the call stands between the two
  // steps.
  if (!by_value) out += fmt::format("\t\tbefore := driverState([]any{{{}}})\n", state);
  out += "\t\tstartCapture()\n";
  // A function without results needs a plain call statement, since := must have a name on its
  // left.
  if (vars.empty())
    out += fmt::format("\t\tpkg.{}({})\n", fn.name, args);
  else
    out += fmt::format("\t\t{} := pkg.{}({})\n", fmt::join(vars, ", "), fn.name, args);
  if (by_value)
    out += fmt::format("\t\tfx, now := driverOutput([]any{{{}}}, endCapture())\n", state);
  else
    out += fmt::format("\t\tfx, now := driverEffects(before, []any{{{}}}, endCapture())\n", state);
  // The "ok" value is nil without results, the encoded value itself for one, and a list for more:
  // two results give "[]any{driverEncode(r0), driverEncode(r1)}".
  std::string ok = "nil";
  if (results.types.size() == 1) {
    ok = "driverEncode(r0)";
  } else if (results.types.size() > 1) {
    ok = "[]any{";
    for (size_t i = 0; i < results.types.size(); ++i)
      ok += fmt::format("{}driverEncode(r{})", i == 0 ? "" : ", ", i);
    ok += "}";
  }
  // The values returned beside an error are part of the outcome: callers may read them.
  if (results.returns_error)
    out += fmt::format(
        "\t\tif err != nil {{\n"
        "\t\t\tres := map[string]any{{\"error\": err.Error(), \"fx\": fx, \"now\": now}}\n"
        "{}"
        "\t\t\tif s := zelvaneSentinelName(err); s != \"\" {{\n\t\t\t\tres[\"sentinel\"] = s\n"
        "\t\t\t}}\n\t\t\treturn res\n\t\t}}\n",
        results.types.empty() ? "" : fmt::format("\t\t\tres[\"returned\"] = {}\n", ok));
  out += fmt::format("\t\treturn map[string]any{{\"ok\": {}, \"fx\": fx, \"now\": now}}\n", ok);
  return out;
}

std::string prepare_arm(const model::ExportedFn& fn) {
  // A failed decode returns nil here because this arm yields a func, whereas call_arm yields an
  // outcome and answers with the generated name invalid.
  const auto [lines, args] = decode_params(fn, "nil");
  // The arguments are decoded once, outside the closure, so calling it costs only the function
  // itself. Results are discarded.
  return fmt::format("\tcase {}:\n{}\t\treturn func() {{ pkg.{}({}) }}\n", json::quote(fn.name),
                     lines, fn.name, args);
}

}  // namespace

std::string go_driver_source(const model::Manifest& manifest, std::string_view import_path,
                             const std::vector<std::string>& sentinels) {
  std::string cases;
  std::string prepares;
  for (const model::ExportedFn& fn : manifest.exports) {
    cases += call_arm(fn);
    prepares += prepare_arm(fn);
  }
  // The checks keep the order of the list, so the first sentinel that errors.Is accepts gives the
  // name, wrapped errors included. Without a match the name is empty, and call_arm's code then
  // leaves "sentinel" out.
  std::string names = "func zelvaneSentinelName(err error) string {\n";
  for (const std::string& name : sentinels)
    names += fmt::format("\tif errors.Is(err, pkg.{}) {{\n\t\treturn {}\n\t}}\n", name,
                         json::quote(name));
  names += "\treturn \"\"\n}\n";
  // The codec goes in behind the lookup, under the same placeholder.
  names += template_text(Template::kLanguagesGoGlueCodecGo);
  return fill_template(Template::kLanguagesGoDriverDriverGo, {{"import_path", import_path},
                                                              {"cases", cases},
                                                              {"prepares", prepares},
                                                              {"sentinels", names}});
}

}  // namespace zelvane::harness
