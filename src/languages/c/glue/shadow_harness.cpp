/*
 * Builds C source text, one wrapper per exported function, chosen by the kinds of its parameters.
 * `wrapper` walks the parameters once and gathers declarations, rebasing, checks and frees in
 * separate strings, then joins them in the order the C code must run: set-up, rebase, both calls,
 * checks, frees. In the emitted code the original works on the caller's arguments while the port
 * gets copies of buffers and out slots, taken before either call, so both start from the same
 * input.
 */
#include "languages/c/glue/shadow_harness.h"

#include <fmt/format.h>

#include <vector>

#include "base/embedded.h"
#include "base/text.h"
#include "languages/c/glue/header.h"
#include "languages/c/glue/param_kinds.h"

namespace zelvane::codegen {
namespace {

using Tag = CParamKind::Tag;

// The byte count of the buffer at `index`: its first length parameter, never negative.
std::string buffer_length(const model::ExportedFn& fn, std::size_t index) {
  for (const model::Param& param : fn.params) {
    CParamKind kind = parse_c_param_kind(param);
    // A negative count must become 0 before the cast, since (size_t)-1 would be a huge size: for
    // `n` the text is `(n > 0 ? (size_t)n : 0)`.
    if (kind.tag == Tag::Len && kind.target == index)
      return fmt::format("({0} > 0 ? (size_t){0} : 0)", param.name);
  }
  return "0";
}

// The type an out-pointer's slot holds: "char **" gives "char *".
std::string slot_type(std::string_view type) {
  type = trim_end(type);
  if (type.ends_with('*')) type.remove_suffix(1);
  return std::string(trim_end(type));
}

std::string wrapper(const model::ExportedFn& fn) {
  std::vector<CParamKind> kinds = c_param_kinds(fn);
  const std::string& n = fn.name;
  std::string setup, rebase, compare, frees;
  std::vector<std::string> original_args, port_args;
  // `kinds` runs parallel to `fn.params`, so `i` and a kind's `target` are both parameter
  // positions.
  for (std::size_t i = 0; i < fn.params.size(); ++i) {
    const std::string& x = fn.params[i].name;
    std::string_view type = c_param_type(fn.params[i]);
    original_args.push_back(x);
    switch (kinds[i].tag) {
      case Tag::Buffer:
        setup += fmt::format(
            "    size_t len_{0} = {1};\n"
            "    unsigned char *copy_{0} = ({0} && len_{0}) ? malloc(len_{0}) : NULL;\n"
            "    if (copy_{0}) memcpy(copy_{0}, {0}, len_{0});\n",
            x, buffer_length(fn, i));
        // After the calls the copy holds the port's bytes and the caller's buffer the original's.
        // An empty buffer has a NULL copy and skips the check.
        compare += fmt::format(
            "    if ({0} && copy_{0} && memcmp(copy_{0}, {0}, len_{0}) != 0) differ = 1;\n", x);
        frees += fmt::format("    free(copy_{});\n", x);
        port_args.push_back(fmt::format("({})copy_{}", type, x));
        break;
      case Tag::Out:
        // The copy starts with the caller's value, so a function that reads the slot first, or
        // leaves it alone, behaves alike on both sides.
        setup += fmt::format("    {1} copy_{0} = {0} ? *{0} : 0;\n", x, c_base_type(type));
        compare += fmt::format(
            "    if ({0} && memcmp(&copy_{0}, {0}, sizeof copy_{0}) != 0) differ = 1;\n", x);
        port_args.push_back(fmt::format("{0} ? &copy_{0} : NULL", x));
        break;
      case Tag::OutPtr: {
        std::string held = slot_type(type);
        const std::string& b = fn.params[kinds[i].target].name;
        std::string base = b;
        setup += fmt::format("    {} = {} ? *{} : NULL;\n", c_declaration(held, "copy_" + x), x, x);
        // The slot's pointer must keep its offset in the copied buffer: with `*at` at buf + 2,
        // copy_at becomes copy_buf + 2. This goes to `rebase`, not `setup`, because the buffer may
        // be a later parameter whose copy is not declared yet.
        if (kinds[kinds[i].target].tag == Tag::Buffer) {
          rebase += fmt::format(
              "    if (copy_{0} && copy_{1}) copy_{0} = ({2})((unsigned char *)copy_{1} + "
              "((const char *)copy_{0} - (const char *){1}));\n",
              x, b, held);
          base = "copy_" + b;
        }
        // Addresses in two separate buffers cannot match, so the check compares whether each
        // pointer is null and then its offset from its own side's base. When the target was not
        // copied, both bases are the same pointer.
        compare += fmt::format(
            "    if ({0} && ((*{0} == NULL) != (copy_{0} == NULL) || (*{0} && (const char *)*{0} "
            "- (const char *){1} != (const char *)copy_{0} - (const char *){2}))) differ = 1;\n",
            x, b, base);
        port_args.push_back(fmt::format("{0} ? &copy_{0} : NULL", x));
        break;
      }
      case Tag::Plain:
      case Tag::String:
      case Tag::Bytes:
      case Tag::Len:
      case Tag::Struct:
        port_args.push_back(x);
        break;
    }
  }

  std::string original = join(original_args, ", ");
  std::string port = join(port_args, ", ");
  std::string returned = fn.native_return.value_or("void");
  std::string calls, returns, ret;
  // The caller's own arguments go to the one side a mode picks.
  std::string single;
  // These lines open the emitted body, so a one-sided mode returns before copies are made or
  // counters move. Other mode values run both sides.
  if (returned == "void") {
    single = fmt::format(
        "    if (zelvane_shadow_mode() == 2) {{\n        zelvane_{0}({1});\n        return;\n"
        "    }}\n    if (zelvane_shadow_mode() == 1) {{\n        {0}__original({1});\n"
        "        return;\n    }}\n",
        n, original);
  } else {
    single = fmt::format(
        "    if (zelvane_shadow_mode() == 2) return zelvane_{0}({1});\n"
        "    if (zelvane_shadow_mode() == 1) return {0}__original({1});\n",
        n, original);
  }
  if (returned == "void") {
    calls = fmt::format("    {0}__original({1});\n    zelvane_{0}({2});\n", n, original, port);
  } else {
    calls = fmt::format("    {} = {}__original({});\n    {} = zelvane_{}({});\n",
                        c_declaration(returned, "expected"), n, original,
                        c_declaration(returned, "actual"), n, port);
    ret = "    return expected;\n";
    if (std::optional<std::size_t> target = return_offset_target(fn)) {
      const std::string& b = fn.params[*target].name;
      std::string rb =
          kinds[*target].tag == Tag::Buffer ? "(const char *)copy_" + b : "(const char *)" + b;
      returns = fmt::format(
          "    if ((expected == NULL) != (actual == NULL) || (expected && (const char *)expected - "
          "(const char *){} != (const char *)actual - {})) differ = 1;\n",
          b, rb);
    } else if (std::optional<StructSpec> spec = parse_struct_type_spec(fn.returns)) {
      // Fields are compared one at a time because padding bytes between them have no defined value
      // and could differ in equal structs.
      for (const StructField& field : spec->fields) {
        returns += fmt::format(
            "    if (memcmp(&expected.{0}, &actual.{0}, sizeof expected.{0}) != 0) differ = 1;\n",
            field.name);
      }
    } else {
      // This is a bytewise test: for a double, 0.0 and -0.0 count as different.
      returns = "    if (memcmp(&expected, &actual, sizeof expected) != 0) differ = 1;\n";
    }
  }

  // Frees come after the checks that read the copies. The wrappers share one mismatch counter, so
  // at most ten messages appear in total while counting goes on.
  return fmt::format(
      "{0};\n{1};\n\n{2} {{\n{11}    int differ = 0;\n{3}{4}{5}{6}{7}{8}"
      "    zelvane_shadow_calls++;\n"
      "    if (differ) {{\n"
      "        zelvane_shadow_mismatches++;\n"
      "        if (zelvane_shadow_mismatches <= 10)\n"
      "            fprintf(stderr, \"[zelvane] mismatch in {9}\\n\");\n"
      "    }}\n{10}}}\n\n",
      c_prototype(fn, n + "__original"), c_prototype(fn, "zelvane_" + n), c_prototype(fn, n), setup,
      rebase, calls, returns, compare, frees, n, ret, single);
}

}  // namespace

std::string c_shadow_harness_source(const model::Manifest& manifest) {
  std::string out(template_text(Template::kLanguagesCGlueShadowHeadC));
  // Struct declarations must precede the wrappers, whose prototypes may name those types.
  if (std::string structs = c_struct_decl(manifest); !structs.empty()) out += structs + "\n";
  for (const model::ExportedFn& fn : manifest.exports)
    out += wrapper(fn);
  return out;
}

}  // namespace zelvane::codegen
