/*
 * Generates, for each Java class group, a `<Class>Shadow` class whose static methods run the
 * original method, the Rust port or both, depending on a mode string, and count the differences.
 * `java_shadow_source` sends functions with in-place effects to `effects_method` and the others to
 * `plain_method`; both emit calls to one `compare` helper, which judges values by their JSON text.
 * When both sides run, the caller gets the original's result, and a runtime exception from the
 * port is only recorded. `remove_java_shadows` repeats the generation to learn which files to
 * delete from a crate.
 */
#include "languages/java/glue/shadow.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>

#include "base/text.h"
#include "codegen/common/port_scan.h"
#include "languages/java/glue/drop_in.h"
#include "languages/java/glue/names.h"
#include "languages/java/glue/wire_calls.h"
#include "paths/guarded_read.h"

namespace zelvane::codegen {
namespace {

// The `{}` in the emitted Java makes an anonymous subclass, which keeps the type argument that
// erasure would otherwise drop. The argument must be boxed, as Java generics take no primitives.
std::string type_token(std::string_view boxed) {
  return fmt::format("new zelvane.ZelvaneJson.TypeRef<{}>() {{}}.type()", boxed);
}

// Returns `params.size()` when no parameter has the name; callers test for that before indexing.
size_t position_of(const model::ExportedFn& function, std::string_view name) {
  for (size_t i = 0; i < function.params.size(); ++i)
    if (function.params[i].name == name) return i;
  return function.params.size();
}

// Both sides are given the same argument objects here. The original runs outside the `try`, so its
// own exception reaches the caller and nothing is compared.
std::string plain_method(const model::Manifest& manifest, const model::ExportedFn& function,
                         const std::string& simple, const std::set<std::string>& direct) {
  const std::string ret = java_return_type(function);
  const std::string method = java_qualified_name(function).method;
  const std::string args = java_arg_names(function);
  const std::string call = java_port_call(manifest, function, direct);
  const std::string head =
      fmt::format("    @SuppressWarnings(\"unchecked\")\n    public static {} {}({}) {{\n", ret,
                  method, java_param_decls(function));
  // With no result to compare, success passes null for both sides, which counts a call but no
  // mismatch; a port exception is passed as the actual value and counts as one.
  if (trim(ret) == "void")
    return head + fmt::format(
                      "        if (MODE.equals(\"new\")) {{\n            {call};\n            "
                      "return;\n        }}\n"
                      "        {simple}.{method}({args});\n"
                      "        if (!MODE.equals(\"old\")) {{\n"
                      "            try {{\n"
                      "                {call};\n"
                      "                compare(\"{method}\", null, null);\n"
                      "            }} catch (RuntimeException e) {{\n"
                      "                compare(\"{method}\", null, e);\n"
                      "            }}\n"
                      "        }}\n"
                      "    }}\n",
                      fmt::arg("call", call), fmt::arg("simple", simple),
                      fmt::arg("method", method), fmt::arg("args", args));
  // The port's value is held as `Object` so that a caught exception can take its place on the way
  // to `compare`.
  return head + fmt::format(
                    "        if (MODE.equals(\"new\")) {{\n"
                    "            return {cast}{call};\n"
                    "        }}\n"
                    "        {ret} expected = {simple}.{method}({args});\n"
                    "        if (!MODE.equals(\"old\")) {{\n"
                    "            Object actual;\n"
                    "            try {{\n"
                    "                actual = {call};\n"
                    "            }} catch (RuntimeException e) {{\n"
                    "                actual = e;\n"
                    "            }}\n"
                    "            compare(\"{method}\", expected, actual);\n"
                    "        }}\n"
                    "        return expected;\n"
                    "    }}\n",
                    fmt::arg("cast", direct.contains(function.name)
                                         ? std::string()
                                         : fmt::format("({}) ", java_boxed_type(ret))),
                    fmt::arg("call", call), fmt::arg("ret", ret), fmt::arg("simple", simple),
                    fmt::arg("method", method), fmt::arg("args", args));
}

// The order of the emitted Java matters: copy the arguments that change, run the original on the
// caller's objects, run the port on the copies, write its changes back into them, then compare the
// result and the changed arguments together.
std::string effects_method(const model::Manifest& manifest, const model::ExportedFn& function,
                           std::span<const model::PortFn> functions, const std::string& simple) {
  const std::string ret = java_return_type(function);
  const bool is_void = trim(ret) == "void";
  const std::string method = java_qualified_name(function).method;
  const std::string args = java_arg_names(function);
  const std::string cls = java_native_class(manifest);
  // A void body gets an explicit `return;`, since the `new` mode would otherwise carry on into the
  // original call.
  std::string out = fmt::format(
      "    @SuppressWarnings(\"unchecked\")\n    public static {} {}({}) {{\n"
      "        if (MODE.equals(\"new\")) {{\n{}        }}\n",
      ret, method, java_param_decls(function),
      java_effects_body(manifest, function, functions, "            ") +
          (is_void ? "            return;\n" : ""));

  const auto changed = in_place_params(function, functions);
  std::vector<std::string> copies(function.params.size());
  std::vector<std::string> mutated_names;
  std::vector<std::string> copy_names;
  // `k` indexes the port's `after` list, while `p` is the position in the Java signature and names
  // the copy: `rows` at position 1 becomes `copy1`. The copy goes through JSON text and must be
  // emitted before the original call, which changes `rows` itself.
  for (const auto& [k, param] : changed) {
    const size_t p = position_of(function, param.name);
    if (p >= function.params.size()) continue;
    copies[p] = fmt::format("copy{}", p);
    const std::string boxed = java_boxed_type(param.native_type.value_or("Object"));
    out += fmt::format(
        "        {0} copy{1} = ({0}) zelvane.ZelvaneJson.convert(zelvane.ZelvaneJson.parse("
        "zelvane.ZelvaneJson.write({2})), {3});\n",
        boxed, p, param.name, type_token(boxed));
    mutated_names.push_back(param.name);
    copy_names.push_back(copies[p]);
  }
  if (is_void)
    out +=
        fmt::format("        Object expected = null;\n        {}.{}({});\n", simple, method, args);
  else
    out += fmt::format("        {} expected = {}.{}({});\n", ret, simple, method, args);

  std::vector<std::string> copy_args;
  for (size_t i = 0; i < function.params.size(); ++i)
    copy_args.push_back(copies[i].empty() ? function.params[i].name : copies[i]);
  std::string comma_copies = copy_args.empty() ? "" : ", " + join(copy_args, ", ");
  // A lone array argument, such as a `String[]`, would be spread over a variable-arity parameter;
  // the cast keeps it one argument.
  if (copy_args.size() == 1) comma_copies = ", (Object) " + copy_args[0];
  out += fmt::format(
      "        if (!MODE.equals(\"old\")) {{\n"
      "            Object actual;\n"
      "            try {{\n"
      "                java.util.Map<String, Object> fx = zelvane.{}.effects(\"{}\"{});\n"
      "                java.util.List<Object> after = (java.util.List<Object>) "
      "fx.get(\"after\");\n",
      cls, function.name, comma_copies);
  for (const auto& [k, param] : changed) {
    const size_t p = position_of(function, param.name);
    if (p >= function.params.size()) continue;
    out += fmt::format(
        "                zelvane.ZelvaneJson.writeBack(copy{}, zelvane.ZelvaneJson.convert("
        "after.get({}), {}));\n",
        p, k, type_token(java_boxed_type(param.native_type.value_or("Object"))));
  }
  const std::string port_value =
      is_void ? std::string("null")
              : fmt::format("zelvane.ZelvaneJson.convert(fx.get(\"ret\"), {})",
                            type_token(java_boxed_type(ret)));
  // Lined up with `shadow_compare_list`: with `rows` changed at position 1, the two lists are
  // `expected, rows` and `actual, copy1`. The changed arguments must come in the same order on
  // both sides.
  std::vector<std::string> actual_list = {"actual"};
  actual_list.insert(actual_list.end(), copy_names.begin(), copy_names.end());
  // An error text in `fx` becomes a `RuntimeException` and takes the path of a thrown one. A
  // throwable is passed to `compare` bare, because its `instanceof` test would not see one inside
  // a list.
  out += fmt::format(
      "                actual = fx.get(\"error\") != null ? new "
      "RuntimeException(String.valueOf(fx.get(\"error\"))) : {};\n"
      "            }} catch (RuntimeException e) {{\n"
      "                actual = e;\n"
      "            }}\n"
      "            if (actual instanceof Throwable) {{\n"
      "                compare(\"{method}\", expected, actual);\n"
      "            }} else {{\n"
      "                compare(\"{method}\", java.util.Arrays.<Object>asList({expected}), "
      "java.util.Arrays.<Object>asList({actual}));\n"
      "            }}\n"
      "        }}\n"
      "        return{ret};\n"
      "    }}\n",
      port_value, fmt::arg("method", method),
      fmt::arg("expected", shadow_compare_list(mutated_names)),
      fmt::arg("actual", join(actual_list, ", ")), fmt::arg("ret", is_void ? "" : " expected"));
  return out;
}

// Any mode other than `new` or `old` runs both sides, and the system property wins over the
// environment variable. Every mismatch is counted, but only the first ten are printed. The text
// reaches the formatter as an argument, so its braces are not doubled.
constexpr std::string_view kMembers =
    R"(    private static final String MODE = System.getProperty("zelvane.mode", System.getenv().getOrDefault("ZELVANE_MODE", "shadow"));
    public static final AtomicLong CALLS = new AtomicLong();
    public static final AtomicLong MISMATCHES = new AtomicLong();

    private static void compare(String name, Object expected, Object actual) {
        CALLS.incrementAndGet();
        if (actual instanceof Throwable
                || !zelvane.ZelvaneJson.write(expected).equals(zelvane.ZelvaneJson.write(actual))) {
            if (MISMATCHES.incrementAndGet() <= 10) {
                System.err.println("[zelvane] mismatch in " + name + ": expected " + expected + ", got " + actual);
            }
        }
    }
)";

}  // namespace

std::string shadow_compare_list(std::span<const std::string> mutated) {
  std::vector<std::string> items = {"expected"};
  items.insert(items.end(), mutated.begin(), mutated.end());
  return join(items, ", ");
}

paths::CrateFileList java_shadow_source(const model::Manifest& manifest,
                                        std::span<const model::PortFn> functions) {
  const std::set<std::string> direct = java_direct_names(manifest, functions);
  std::string imports = java_util_imports(manifest.exports);
  // The class text below opens with a newline of its own, so one of two trailing newlines is
  // dropped to leave a single blank line.
  if (imports.ends_with("\n\n")) imports.pop_back();
  paths::CrateFileList files;
  for (const JavaClassGroup& group : java_class_groups(manifest)) {
    auto [path, text] = java_class_file_start(group, "shadow", group.simple + "Shadow");
    text += "import java.util.concurrent.atomic.AtomicLong;\n" + imports;
    std::vector<std::string> methods;
    for (const model::ExportedFn* function : group.functions)
      methods.push_back(java_has_effects(*function, functions)
                            ? effects_method(manifest, *function, functions, group.simple)
                            : plain_method(manifest, *function, group.simple, direct));
    text += fmt::format(
        "\n/** Runs `{0}` and its Rust port side by side. Generated by zelvane: call it in place "
        "of `{0}`. */\n"
        "public final class {0}Shadow {{\n    private {0}Shadow() {{}}\n\n{1}\n{2}}}\n",
        group.simple, kMembers, join(methods, "\n"));
    files.push_back({std::move(path), std::move(text)});
  }
  return files;
}

// Looks only at the paths that the given manifest and port scan would generate, and returns the
// deleted ones relative to the crate.
std::vector<std::string> remove_java_shadows(const std::filesystem::path& crate_dir,
                                             const model::Manifest& manifest,
                                             const model::PortScan& scan) {
  namespace fs = std::filesystem;
  std::vector<std::string> removed;
  for (const paths::CrateFile& file : java_shadow_source(manifest, scan.functions)) {
    std::string_view relative = file.path;
    while (relative.starts_with("shadow/"))
      relative.remove_prefix(7);
    const std::string in_crate = "java/" + std::string(relative);
    const fs::path target = crate_dir / in_crate;
    std::error_code ec;
    // `symlink_status` does not follow links, so a symbolic link is skipped, like a missing file
    // or a directory.
    if (!fs::is_regular_file(fs::symlink_status(target, ec))) continue;
    const std::optional<std::string> text =
        paths::read_regular_file(target, paths::FinalLink::Refuse);
    // A file at the same path without the generator's mark is kept, and so is one that cannot be
    // read.
    if (!text || text->find(kJavaShadowMark) == std::string::npos) continue;
    fs::remove(target, ec);
    if (!ec) removed.push_back(in_crate);
  }
  return removed;
}

}  // namespace zelvane::codegen
