/*
 * Writes Rust source text for the JNI functions of a crate. `jni_glue_source` starts from an
 * embedded prelude and appends a typed function for each port function that `typed_jni_match`
 * pairs with an export; `jni_call_entry` separately produces the JSON entry point. A typed
 * function converts its string arguments first, then runs the port call, and finally either
 * converts the result or reports the error through `slot` and returns a placeholder value. Symbol
 * names are built from the escaped class and method names, so they have to agree with the Java
 * native class.
 */
#include "languages/java/glue/jni_glue.h"

#include <fmt/format.h>

#include <set>

#include "base/embedded.h"
#include "base/text.h"
#include "languages/java/glue/names.h"

namespace zelvane::codegen {
namespace {

// Expects a pair accepted by `typed_jni_match`. That check guarantees equal parameter counts,
// present native types and a mapping for each of them, which is why the optionals are dereferenced
// and the parameters indexed here without another test.
std::string typed_function(const std::string& java_class, const model::ExportedFn& export_fn,
                           const model::PortFn& port) {
  const std::string_view returns = trim(*export_fn.native_return);
  const bool is_void = returns == "void";
  // `result` is empty exactly for void. The return type, the error value and the `Ok` arm below
  // all branch on it.
  const std::optional<JniMapping> result = is_void ? std::nullopt : jni_type_of_java(returns);
  const std::string error_value = result ? std::string(result->error_value) : std::string();

  std::vector<std::string> params = {"mut env: jni::JNIEnv<'local>",
                                     "_class: jni::objects::JClass<'local>"};
  std::string strings;
  std::vector<std::string> args;
  // The names the function uses besides its port parameters: a parameter of such a name is
  // renamed here, where no caller sees it.
  std::set<std::string> taken = {"env",        "_class", "slot", "run",
                                 "string_arg", "report", "out",  "message"};
  for (size_t i = 0; i < port.params.size(); ++i) {
    const JniMapping mapping = *jni_type_of_java(*export_fn.params[i].native_type);
    std::string name = port.params[i].name;
    // A suffix is tried from 2 upwards until the name is free: `env` becomes `env_2`, and a later
    // parameter really called `env_2` becomes `env_2_2`. The chosen name joins `taken`, so two
    // parameters cannot end up equal.
    for (int k = 2; taken.contains(name); ++k)
      name = fmt::format("{}_{}", port.params[i].name, k);
    taken.insert(name);
    params.push_back(fmt::format("{}: {}", name, mapping.jni_type));
    // Strings are unpacked ahead of the call under the same name, so the argument list can use
    // that name for an owned `String`. When `string_arg` yields none, the function returns early
    // and the port is not run.
    if (mapping.port_type == "String")
      strings += fmt::format(
          "    let Some({0}) = string_arg(&mut env, &{0}) else {{\n        return {1};\n    }};\n",
          name, error_value);
    // The format text comes from the mapping table at run time, so fmt's compile-time check has to
    // be bypassed. For `int`, "i64::from({})" with `n` gives `i64::from(n)`.
    args.push_back(fmt::format(fmt::runtime(mapping.arg_format), name));
  }
  // JNI passes arguments by position, so the Java declaration must also put the slot after the
  // port's parameters.
  params.emplace_back("slot: jni::objects::JObjectArray<'local>");

  std::string result_type;
  // A string comes in as a `JString` wrapper but goes out as the raw `jstring` pointer, so its
  // mapped `jni_type` cannot serve as the result type.
  if (result)
    result_type =
        fmt::format(" -> {}", result->port_type == "String" ? std::string_view("jni::sys::jstring")
                                                            : result->jni_type);
  const std::string call = fmt::format("port::{}({})", port.rust_name, join(args, ", "));
  std::string expression;
  // `run` is handed something callable that returns a `Result`. Infallible calls are wrapped in
  // `Ok`, fallible ones with arguments need a closure to capture them, and a fallible one without
  // arguments already has the right shape.
  if (!port.fallible)
    expression = fmt::format("run(|| Ok({}))", call);
  else if (!args.empty())
    expression = fmt::format("run(|| {})", call);
  else
    expression = fmt::format("run(port::{})", port.rust_name);

  // The symbol uses `port.name`, the name shared with the export, while the Rust call uses
  // `rust_name`; the two may differ.
  const std::string escaped = jni_escape(port.name);
  // Doubled braces come out as single Rust braces. The fixed `_n_1` is the already escaped form of
  // the `n_` prefix, so only the class and the method name go through `jni_escape`.
  return fmt::format(
      "\n/// `{doc}`: typed, no JSON.\n"
      "// SAFETY: the JNI symbol of `zelvane.{cls}.n_{name}`; nothing else defines it.\n"
      "#[unsafe(no_mangle)]\n"
      "pub extern \"system\" fn Java_zelvane_{ecls}_n_1{efn}<'local>({params}){result} {{\n"
      "{strings}"
      "    match {expression} {{\n"
      "        Ok(out) => {ok},\n"
      "        Err(message) => {{\n"
      "            report(&mut env, &slot, &message);\n"
      "            {error_value}\n"
      "        }}\n"
      "    }}\n"
      "}}\n",
      fmt::arg("doc", java_doc_name(export_fn)), fmt::arg("cls", java_class),
      fmt::arg("name", port.name), fmt::arg("ecls", jni_escape(java_class)),
      fmt::arg("efn", escaped), fmt::arg("params", join(params, ", ")),
      fmt::arg("result", result_type), fmt::arg("strings", strings),
      fmt::arg("expression", expression),
      fmt::arg("ok", result ? std::string(result->result_expr) : std::string("()")),
      fmt::arg("error_value", error_value));
}

}  // namespace

// The class name appears twice, plain in the doc line and escaped in the symbol. In the generated
// function an unreadable string argument becomes an empty one, and a failure to create the answer
// string returns a null pointer.
std::string jni_call_entry(const model::Manifest& manifest) {
  const std::string java_class = java_native_class(manifest);
  return fmt::format(
      "\n/// `static native String call(String name, String args)` of `zelvane.{0}`.\n"
      "// SAFETY: the JNI symbol name of that method; nothing else defines it.\n"
      "#[unsafe(no_mangle)]\n"
      "pub extern \"system\" fn Java_zelvane_{1}_call<'local>(\n"
      "    mut env: jni::JNIEnv<'local>,\n"
      "    _class: jni::objects::JClass<'local>,\n"
      "    name: jni::objects::JString<'local>,\n"
      "    args: jni::objects::JString<'local>,\n"
      ") -> jni::sys::jstring {{\n"
      "    let name: String = env.get_string(&name).map(Into::into).unwrap_or_default();\n"
      "    let args: String = env.get_string(&args).map(Into::into).unwrap_or_default();\n"
      "    let answer = call_json(&name, &args);\n"
      "    env.new_string(answer)\n"
      "        .map_or(std::ptr::null_mut(), jni::objects::JString::into_raw)\n"
      "}}\n",
      java_class, jni_escape(java_class));
}

std::string jni_glue_source(const model::Manifest& manifest,
                            std::span<const model::PortFn> functions) {
  std::string out(template_text(Template::kLanguagesJavaGlueJniPreludeRs));
  const std::string java_class = java_native_class(manifest);
  // Port functions without a typed match add nothing here, so the result is at least the prelude.
  for (const model::PortFn& port : functions)
    if (const model::ExportedFn* export_fn = typed_jni_match(manifest.exports, port))
      out += typed_function(java_class, *export_fn, port);
  return out;
}

}  // namespace zelvane::codegen
