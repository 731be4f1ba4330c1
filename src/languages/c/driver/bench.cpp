/*
 * Times exported C functions against their Rust counterparts on the recorded cases. `bench_c_unit`
 * reads the cases, has `c_driver_source` write them into one C program, builds it with
 * `c_compile_command` and runs it, building again without a case that loops or ends the program.
 * On the way `c_full_args` completes a case's arguments, `render_case` turns them into C text and
 * `call_line` puts them into a call. Both sides fit in one binary because the project's functions
 * are renamed to end in `__original`. `c_bench_rows` reads the program's JSON result.
 */
#include "languages/c/driver/bench.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <system_error>

#include "base/console.h"
#include "base/embedded.h"
#include "base/error.h"
#include "base/line_splitter.h"
#include "base/text.h"
#include "harness/bench.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/common/value_coding.h"
#include "json/read.h"
#include "languages/c/front/front_end.h"
#include "languages/c/glue/header.h"
#include "languages/c/glue/param_kinds.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "paths/walk_sites.h"
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using codegen::CParamKind;
using Tag = CParamKind::Tag;

// The most zero bytes a byte count may ask for: the bytes become constant data of the program.
constexpr std::uint64_t kMaxZeroBytes = std::uint64_t{1} << 24;

// These names count as system headers wherever the compiler keeps them, so they are recognized
// even when the include folders searched in `holds_system_header_name` lack them.
constexpr std::string_view kStandardHeaders[] = {
    "stdio.h",   "stdlib.h", "string.h",   "math.h",  "ctype.h",  "stdint.h",
    "stdbool.h", "stddef.h", "limits.h",   "errno.h", "assert.h", "float.h",
    "stdarg.h",  "time.h",   "inttypes.h", "wchar.h", "locale.h", "signal.h",
    "setjmp.h",  "iso646.h", "uchar.h",    "wctype.h"};

// Only a `const` in front is dropped, repeated ones included: `const float` gives `float`, but
// `float const` stays as it is.
std::string without_leading_const(std::string_view type) {
  type = trim(type);
  while (type.starts_with("const "))
    type = trim(type.substr(6));
  return std::string(type);
}

// The value travels as its bit pattern, so no decimal rounding takes place, and NaN and the
// infinities need no spelling of their own. For type `double`, 1.0 becomes
// `(double)zelvane_f(4607182418800017408ULL)`.
std::string float_literal(double value, std::string_view type) {
  return fmt::format("({})zelvane_f({}ULL)", type, std::bit_cast<std::uint64_t>(value));
}

// The bytes of a `bytes` or `buffer` value: pairs of hex digits, or a count of zero bytes.
std::optional<std::string> value_bytes(const json::Value& value) {
  // "4a0F" gives the two bytes 74 (4 * 16 + 10) and 15, and the number 16 gives sixteen zero
  // bytes. An odd number of digits, another character, a negative number or a count above
  // `kMaxZeroBytes` gives none, which drops the whole case.
  if (value.is_string()) {
    const std::string& hex = value.as_string();
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      const int high = digit(hex[i]);
      const int low = digit(hex[i + 1]);
      if (high < 0 || low < 0) return std::nullopt;
      bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
  }
  if (value.is_u64() && value.as_u64() <= kMaxZeroBytes)
    return std::string(static_cast<std::size_t>(value.as_u64()), '\0');
  return std::nullopt;
}

// Each byte takes three octal digits, the most a C escape can hold, so a newline is \012 and no
// following character can be read as part of it. A hexadecimal escape has no such limit.
std::string octal_literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes)
    out += fmt::format("\\{:03o}", static_cast<unsigned char>(c));
  return out + "\"";
}

// The type an `out` parameter points at: "int *" gives "int".
std::string pointee_type(std::string_view type) {
  // Every trailing star goes, not just one: `char **` gives `char` here but `char *` in
  // `slot_type`.
  type = trim(type);
  while (!type.empty() && (type.back() == '*' || type.back() == ' '))
    type.remove_suffix(1);
  return join(split_whitespace(type), " ");
}

// The type an `outptr` slot holds: "char **" gives "char *".
std::string slot_type(std::string_view type) {
  type = trim(type);
  if (type.ends_with('*')) type.remove_suffix(1);
  return std::string(trim_end(type));
}

// One argument of a case as the program holds it.
struct Argument {
  // The C expression placed in the argument list of the call.
  std::string expr;
  // File-level definitions that the expression refers to; they are written once per case, ahead of
  // the functions that use them.
  std::string statics;
  // Statements run before every call, so that each repetition starts from the same input even if
  // the last call wrote to it.
  std::string resets;
  std::optional<std::size_t> length;  // bytes of a `bytes` or `buffer` value
};

// None means the value cannot be written as the parameter's type, and the case is then dropped.
// Variables are named by case tag and parameter index: the second argument of the first case of
// `add` uses `buf_add_0_1`.
std::optional<Argument> render_argument(const json::Value& value, const model::Param& param,
                                        const CParamKind& kind, const std::string& tag,
                                        std::size_t j) {
  const std::string type(codegen::c_param_type(param));
  switch (kind.tag) {
    case Tag::Plain: {
      std::optional<std::string> literal = c_literal(value, type);
      if (!literal) return std::nullopt;
      return Argument{*literal, "", "", std::nullopt};
    }
    case Tag::String: {
      if (value.is_null()) return Argument{"NULL", "", "", std::nullopt};
      if (value.is_string()) return Argument{c_string_literal(value.as_string()), "", "", {}};
      // Bytes that are not UTF-8 text, as the driver records such a string; a zero byte would
      // end the string early, so none may stand among them.
      const json::Value* payload =
          value.is_object() && value.as_object().size() == 1 ? value.find("$bytes") : nullptr;
      std::optional<std::string> bytes = payload ? bytes_payload(*payload) : std::nullopt;
      if (!bytes || bytes->find('\0') != std::string::npos) return std::nullopt;
      return Argument{c_string_literal(*bytes), "", "", std::nullopt};
    }
    case Tag::Bytes:
    case Tag::Buffer: {
      if (value.is_null()) return Argument{"NULL", "", "", std::nullopt};
      std::optional<std::string> bytes = value_bytes(value);
      if (!bytes) return std::nullopt;
      // A `bytes` value is given as the literal itself, so it needs neither storage nor a reset; a
      // `buffer` may be written to by the function and gets its own array below.
      if (kind.tag == Tag::Bytes)
        return Argument{fmt::format("({}){}", type, octal_literal(*bytes)), "", "", bytes->size()};
      // Standard C has no arrays of length zero, so an empty value still gets one byte of storage,
      // while the copy and the recorded length stay 0.
      const std::size_t size = bytes->empty() ? 1 : bytes->size();
      // `init_` keeps the recorded bytes and `buf_` is what the function works on; the memcpy
      // restores it before each call. The array is exactly as long as the bytes, so the literal's
      // closing zero is dropped, which C allows in an initializer.
      return Argument{
          fmt::format("({})buf_{}_{}", type, tag, j),
          fmt::format("static const unsigned char init_{0}_{1}[{2}] = {3};\n"
                      "static unsigned char buf_{0}_{1}[{2}];\n",
                      tag, j, size, octal_literal(*bytes)),
          fmt::format("memcpy(buf_{0}_{1}, init_{0}_{1}, {2}); ", tag, j, bytes->size()),
          bytes->size()};
    }
    case Tag::Len:
      return Argument{};  // filled in once every argument is rendered
    case Tag::Out: {
      if (value.is_null()) return Argument{"NULL", "", "", std::nullopt};
      const std::string held = pointee_type(type);
      std::optional<std::string> literal = c_literal(value, held);
      if (!literal) return std::nullopt;
      // The variable is defined without a value and receives it in the resets, so a result left by
      // one call does not become the input of the next.
      return Argument{fmt::format("&out_{}_{}", tag, j),
                      fmt::format("static {} out_{}_{};\n", held, tag, j),
                      fmt::format("out_{}_{} = {}; ", tag, j, *literal), std::nullopt};
    }
    case Tag::Struct: {
      std::optional<codegen::StructSpec> spec = codegen::parse_struct_type_spec(param.ts_type);
      if (!spec || !value.is_object()) return std::nullopt;
      // Fields become designated initializers: a struct `P` with int fields x and y gives `(P){.x
      // = (int)1LL, .y = (int)2LL}`. A field missing from the recorded object drops the case,
      // while extra members of the object are ignored.
      std::vector<std::string> fields;
      for (const codegen::StructField& field : spec->fields) {
        const json::Value* member = value.find(field.name);
        if (member == nullptr) return std::nullopt;
        std::optional<std::string> literal = c_literal(*member, field.type);
        if (!literal) return std::nullopt;
        fields.push_back(fmt::format(".{} = {}", field.name, *literal));
      }
      return Argument{fmt::format("({}){{{}}}", spec->name, join(fields, ", ")), "", "",
                      std::nullopt};
    }
    case Tag::OutPtr:
      if (value.is_null()) return Argument{"NULL", "", "", std::nullopt};
      // What the slot starts with depends on another argument, so the resets stay empty here and
      // `render_case` fills them in.
      return Argument{
          fmt::format("&slot_{}_{}", tag, j),
          fmt::format("static {};\n",
                      codegen::c_declaration(slot_type(type), fmt::format("slot_{}_{}", tag, j))),
          "", std::nullopt};
  }
  return std::nullopt;
}

// Works in two passes, because a length or an `outptr` names another parameter by index and that
// one may come later in the list. `args` needs a value for each parameter, as `c_full_args`
// provides, since it is indexed without a check.
std::optional<CCaseCall> render_case(const model::ExportedFn& fn, const json::Array& args,
                                     const std::string& tag) {
  const std::size_t count = fn.params.size();
  std::vector<CParamKind> kinds;
  for (const model::Param& param : fn.params)
    kinds.push_back(codegen::parse_c_param_kind(param));
  std::vector<Argument> rendered;
  for (std::size_t j = 0; j < count; ++j) {
    std::optional<Argument> argument = render_argument(args[j], fn.params[j], kinds[j], tag, j);
    if (!argument) return std::nullopt;
    rendered.push_back(std::move(*argument));
  }
  for (std::size_t j = 0; j < count; ++j) {
    const std::string type(codegen::c_param_type(fn.params[j]));
    if (kinds[j].tag == Tag::Len) {
      const std::size_t n = kinds[j].target;
      // The length comes from the paired argument and not from the recorded value: if that holds
      // three bytes, an `int` length becomes `(int)3`. An index out of range or an argument
      // without a length, such as NULL, gives 0.
      const std::size_t length = n < count ? rendered[n].length.value_or(0) : 0;
      rendered[j].expr = fmt::format("({}){}", type, length);
    } else if (kinds[j].tag == Tag::OutPtr && !args[j].is_null()) {
      const std::size_t n = kinds[j].target;
      if (n >= count) return std::nullopt;  // no parameter to point into
      // A recorded number is an offset into the target argument: with 2 the slot starts at the
      // target's expression plus 2. Any other value makes it start as NULL.
      if (args[j].is_u64()) {
        rendered[j].resets =
            fmt::format("slot_{}_{} = ({}) + {}; ", tag, j, rendered[n].expr, args[j].as_u64());
      } else {
        rendered[j].resets = fmt::format("slot_{}_{} = NULL; ", tag, j);
      }
    }
  }
  CCaseCall out;
  for (const Argument& argument : rendered) {
    out.statics += argument.statics;
    out.resets += argument.resets;
    out.exprs.push_back(argument.expr);
    // `lengths` and `exprs` run in parallel, one entry per parameter; an argument that has no byte
    // length gets 0.
    out.lengths.push_back(argument.length.value_or(0));
  }
  out.args = join(out.exprs, ", ");
  return out;
}

// The line that calls `callee` once, its result folded into `sink`.
std::string call_line(const model::ExportedFn& fn, std::string_view callee, const CCaseCall& call) {
  const std::string_view returned = fn.native_return ? trim(*fn.native_return) : "void";
  std::string invoke = fmt::format("{}({})", callee, call.args);
  if (returned == "void") return fmt::format("    {}{};\n", call.resets, invoke);
  // A struct cannot be cast to an integer, so its first field stands for the whole result. The
  // cast through uintptr_t in the last line takes integers and pointers alike.
  if (std::optional<codegen::StructSpec> spec = codegen::parse_struct_type_spec(fn.returns);
      spec && !spec->fields.empty())
    return fmt::format("    {}sink += (uint64_t){}.{};\n", call.resets, invoke,
                       spec->fields.front().name);
  return fmt::format("    {}sink += (uint64_t)(uintptr_t){};\n", call.resets, invoke);
}

// Whether a project folder holds a header named like one the system provides: the C standard
// headers, and any header found in the system's include folders (a project's own `endian.h`
// must not hide the system one from angle-bracket includes).
bool holds_system_header_name(const fs::path& folder) {
  for (const std::string_view header : kStandardHeaders) {
    std::error_code ec;
    if (fs::is_regular_file(folder / header, ec)) return true;
  }
  std::error_code ec;
  // The listing stops at the first error, so a folder that cannot be read is judged by the
  // standard names tested above and whatever entries were reached.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (name.extension() != ".h") continue;
    for (const char* system : {"/usr/include", "/usr/local/include"}) {
      std::error_code found;
      if (fs::is_regular_file(fs::path(system) / name, found)) return true;
    }
  }
  return false;
}

// The sources to compile and the folders to search for includes, as the bench compiles them.
struct CompileInputs {
  std::vector<fs::path> sources;
  // As a set it names each folder once and in path order, so the compiler searches them in the
  // same order whichever walk found them.
  std::set<fs::path> include_dirs;
};

CompileInputs compile_inputs(const fs::path& root) {
  CompileInputs inputs;
  inputs.include_dirs.insert(root);
  for (const model::SourceFile& file : front_end::c_list_sources(root).files) {
    if (file.kind == model::FileKind::Test) continue;
    const fs::path path = root / file.path;
    inputs.include_dirs.insert(path.parent_path());
    if (!file.path.ends_with(".c")) continue;
    const std::string text = paths::read_text_file(path).value_or("");
    // The bench program brings its own `main`, and a second one would make the link fail, so
    // sources that define one are left out.
    if (!front_end::c_defines_main(text)) inputs.sources.push_back(path);
  }
  // The source listing need not touch each folder that holds headers, so a second walk adds those
  // with a `.h` file; repeats vanish in the set.
  for (const fs::path& file : paths::walk_files(paths::walk_repo_files_for_c(root))) {
    if (file.extension() == ".h") inputs.include_dirs.insert(file.parent_path());
  }
  return inputs;
}

}  // namespace

// The probe only finds out whether `cc` can be run, so its output is thrown away. The fallback
// `gcc` is returned without a probe and shows a problem only when the compile starts.
std::string c_compiler() {
  try {
    process::Command probe("cc");
    probe.arg("--version");
    (void)process::run_with_capture(probe, process::kShortRunTimeout);
    return "cc";
  } catch (const Error&) {
    return "gcc";
  }
}

// Length arguments may be absent from a recording, as they follow from the buffers. For the
// parameters bytes, length, int and two recorded values, the result is bytes, null, int, and
// `render_case` later replaces the null. With one recorded value, 1 + 1 is not 3 and the result is
// none. A list that is already long enough comes back unchanged.
std::optional<json::Array> c_full_args(const model::ExportedFn& fn, const json::Array& args) {
  if (args.size() >= fn.params.size()) return args;
  std::vector<bool> is_len;
  for (const model::Param& param : fn.params)
    is_len.push_back(codegen::parse_c_param_kind(param).tag == Tag::Len);
  if (args.size() + std::count(is_len.begin(), is_len.end(), true) != fn.params.size())
    return std::nullopt;
  json::Array full;
  std::size_t next = 0;
  // `next` cannot run past the end, because the test above made the number of other parameters
  // equal to `args.size()`.
  for (const bool len : is_len)
    full.push_back(len ? json::Value() : args[next++]);
  return full;
}

// None has two causes: the number of arguments does not fit the parameters, or one value cannot be
// written in C.
std::optional<CCaseCall> c_case_call(const model::ExportedFn& fn, const json::Array& args,
                                     const std::string& tag) {
  std::optional<json::Array> full = c_full_args(fn, args);
  if (!full) return std::nullopt;
  return render_case(fn, *full, tag);
}

// The order of arguments matters: linkers commonly resolve names from left to right, so the
// sources stand before the library and `-lm` comes last. Without `with_original`, only `source` is
// compiled, with no renaming and no project folders.
process::Command c_compile_command(const model::Manifest& manifest, const fs::path& binary,
                                   const fs::path& source, bool with_original,
                                   const std::optional<fs::path>& library) {
  process::Command compile(c_compiler());
  compile.args_from({"-O2", "-w", "-o"}).arg(binary).arg(source);
  if (with_original) {
    const CompileInputs inputs = compile_inputs(manifest.root);
    // `-Dadd=add__original` renames the function's definition and its uses throughout the
    // project's sources. A macro replaces whole tokens only, so `zelvane_add` is left alone and
    // the two sides do not clash.
    for (const model::ExportedFn& fn : manifest.exports)
      compile.arg(fmt::format("-D{0}={0}__original", fn.name));
    for (const fs::path& folder : inputs.include_dirs) {
      // Folders given with `-iquote` serve only includes in quotes, while those given with `-I`
      // serve angle brackets as well.
      if (holds_system_header_name(folder))
        compile.arg("-iquote").arg(folder);
      else
        compile.arg("-I" + folder.string());
    }
    // These words come after `-O2`, so an optimization level set in CFLAGS overrides it.
    if (const char* cflags = std::getenv("CFLAGS")) {
      for (const std::string_view word : split_whitespace(cflags))
        compile.arg(word);
    }
    compile.args_from(inputs.sources);
  }
  // The rpath stores the library's folder in the binary, which can then load it at run time
  // without any setting in the environment.
  if (library) compile.arg(*library).arg("-Wl,-rpath," + library->parent_path().string());
  compile.arg("-lm");
  return compile;
}

// Each number is cast to the type as given, so 5 for `unsigned char` becomes `(unsigned char)5LL`
// and a bool becomes 1 or 0. A value that fits no branch, such as a string, gives none. The type's
// base decides first, so an integer meant for a `double` takes the bit pattern route.
std::optional<std::string> c_literal(const json::Value& value, std::string_view type) {
  const std::string base = without_leading_const(type);
  if (value.is_bool()) return fmt::format("({}){}", type, value.as_bool() ? 1 : 0);
  if (base == "float" || base == "double" || base == "long double") {
    if (value.is_number()) return float_literal(value.as_f64(), type);
    const json::Value* marker = value.is_object() ? value.find("$num") : nullptr;
    if (marker == nullptr || !marker->is_string()) return std::nullopt;
    const std::string& text = marker->as_string();
    // Text other than the three names tested below leaves negative zero as the value.
    double special = -0.0;
    if (text == "NaN") special = std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity") special = std::numeric_limits<double>::infinity();
    if (text == "-Infinity") special = -std::numeric_limits<double>::infinity();
    return float_literal(special, type);
  }
  // The signed form is tried first; the unsigned one is left for values above the signed range,
  // such as 9223372036854775808, which need the ULL suffix.
  if (value.is_i64()) return fmt::format("({}){}LL", type, value.as_i64());
  if (value.is_u64()) return fmt::format("({}){}ULL", type, value.as_u64());
  return std::nullopt;
}

std::string c_string_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F || c == '?') {
      // Three digits keep the escape apart from a digit that follows: a newline and then "1" gives
      // \0121, read as two characters. The question mark is escaped so that no two of them can
      // begin a trigraph.
      out += fmt::format("\\{:03o}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Writes the head, the struct declarations, then for each export its prototypes, the data of its
// cases and its functions, and last the body of `main`. An export without a usable case keeps its
// prototypes but gets no functions and no entry in the result.
std::string c_driver_source(const model::Manifest& manifest, std::span<const json::Value> cases,
                            std::uint64_t min_ms, std::span<const std::size_t> left_out) {
  std::string out(template_text(Template::kLanguagesCDriverBenchHeadC));
  if (std::string structs = codegen::c_struct_decl(manifest); !structs.empty())
    out += structs + "\n";
  std::vector<std::pair<std::string, std::size_t>> timed;
  // Each export's recorded cases count once in the count a terminal shows, timed or not.
  std::map<std::string, std::size_t> recorded_of;
  std::size_t total = 0;
  std::size_t untimed = 0;
  for (const model::ExportedFn& fn : manifest.exports) {
    std::size_t recorded = 0;
    for (const json::Value& line : cases)
      if (const json::Value* name = line.find("fn");
          name != nullptr && name->is_string() && name->as_string() == fn.name)
        ++recorded;
    // The map is keyed by name, so two exports with the same name add their cases to the total
    // only once.
    recorded_of.insert_or_assign(fn.name, recorded);
  }
  for (const auto& [name, recorded] : recorded_of)
    total += recorded;
  for (const model::ExportedFn& fn : manifest.exports) {
    out += codegen::c_prototype(fn, fn.name + "__original") + ";\n";
    out += codegen::c_prototype(fn, "zelvane_" + fn.name) + ";\n";
    std::vector<CCaseCall> calls;
    std::vector<std::size_t> positions;
    // `k` numbers the cases that pass the filters below and goes into the variable names.
    // `position` is the index in `cases`, the number that `left_out` holds, and so it stays the
    // same from one build to the next.
    std::size_t k = 0;
    for (std::size_t position = 0; position < cases.size(); ++position) {
      const json::Value& recorded = cases[position];
      const json::Value* name = recorded.find("fn");
      if (name == nullptr || !name->is_string() || name->as_string() != fn.name) continue;
      // Cases with an error are not timed, but they remain in the recorded count that feeds the
      // total.
      if (recorded.find("error") != nullptr) continue;
      if (std::find(left_out.begin(), left_out.end(), position) != left_out.end()) continue;
      const std::string tag = fmt::format("{}_{}", fn.name, k++);
      const json::Value* args = recorded.find("args");
      const std::size_t given = args != nullptr && args->is_array() ? args->as_array().size() : 0;
      const std::optional<json::Array> full =
          given > 0 ? c_full_args(fn, args->as_array()) : std::nullopt;
      // Too few arguments are reported here. A value that `render_case` cannot write in C drops
      // its case without a message.
      if (!full && given < fn.params.size()) {
        print_err(fmt::format(
            "warning: bench leaves out case {} of `{}`: it has {} arguments for {} parameters\n",
            k - 1, fn.name, given, fn.params.size()));
        continue;
      }
      if (std::optional<CCaseCall> call = full ? render_case(fn, *full, tag) : std::nullopt) {
        out += call->statics;
        // `calls` and `positions` grow together, so `calls[i]` belongs to the case at
        // `positions[i]`. The statics are appended first because this line moves the call away.
        calls.push_back(std::move(*call));
        positions.push_back(position);
      }
    }
    if (calls.empty()) {
      // Nothing further down advances the count for this export, so its cases are handed to `main`
      // as untimed. The zero keeps a second export of the same name from adding them again.
      untimed += recorded_of[fn.name];
      recorded_of[fn.name] = 0;
      continue;
    }
    for (const std::string_view side : {"original", "rust"}) {
      const std::string callee = side == "original" ? fn.name + "__original" : "zelvane_" + fn.name;
      // The pass functions contain only resets and calls, the same for both sides, so that
      // announcing a case does not enter into them.
      out += fmt::format("static void pass_{}_{}(void) {{\n", fn.name, side);
      for (const CCaseCall& call : calls)
        out += call_line(fn, callee, call);
      out += "}\n";
    }
    // The untimed first pass names each case before its call, for the runner to tell which case
    // loops or ends the program.
    for (const std::string_view side : {"original", "rust"}) {
      const std::string callee = side == "original" ? fn.name + "__original" : "zelvane_" + fn.name;
      out += fmt::format("static void named_{}_{}(void) {{\n", fn.name, side);
      // The announced line holds the position in `cases`, a tab and the function name. The index
      // `i` would not do, since it shifts as soon as a case is left out.
      for (std::size_t i = 0; i < calls.size(); ++i)
        out += fmt::format("    zelvane_announce(\"{}\\t{}\\n\");\n{}", positions[i], fn.name,
                           call_line(fn, callee, calls[i]));
      out += "}\n";
    }
    out += "\n";
    timed.emplace_back(fn.name, calls.size());
  }
  // The template has to leave the body of `main` open: the lines appended below become its
  // statements, and the last append closes both the JSON object and the function.
  out += fill_template(Template::kLanguagesCDriverBenchMainC, {{"min_ms", std::to_string(min_ms)},
                                                               {"untimed", std::to_string(untimed)},
                                                               {"total", std::to_string(total)}});
  for (std::size_t i = 0; i < timed.size(); ++i) {
    // Both sides are measured as arguments of one fprintf, so an entry is written only after the
    // two timings are done. A comma goes before each entry but the first, and the keys are those
    // `c_bench_rows` looks up.
    const auto& [name, count] = timed[i];
    out += fmt::format(
        "    fprintf(out, \"{}\\\"{}\\\": {{\\\"cases\\\": {}, \\\"original_ns\\\": %f, "
        "\\\"rust_ns\\\": %f}}\", timed(pass_{}_original, named_{}_original, {}, \"{}\"), "
        "timed(pass_{}_rust, named_{}_rust, {}, \"{}\"));\n",
        i == 0 ? "" : ",", name, count, name, name, count, name, name, name, count, name);
    // The count advances by all recorded cases of the export, not just the timed ones; together
    // with the untimed cases the steps then add up to `total`. Setting it to 0 stops a repeated
    // name from counting twice.
    out += fmt::format("    zelvane_advance({}, {});\n", recorded_of[name], total);
    recorded_of[name] = 0;
  }
  // Output is buffered, so a failed write may show up only at fclose; its result therefore decides
  // the exit status.
  out += "    fputs(\"}\", out);\n    return fclose(out) == 0 ? 0 : 1;\n}\n";
  return out;
}

// Rows follow the order of the manifest, not that of the JSON. An export without an entry or
// without both numbers gets no row, whereas a missing case count only becomes 0.
std::vector<BenchRow> c_bench_rows(const model::Manifest& manifest, const json::Value& timings) {
  std::vector<BenchRow> rows;
  if (!timings.is_object()) return rows;
  for (const model::ExportedFn& fn : manifest.exports) {
    const json::Value* entry = timings.find(fn.name);
    if (entry == nullptr || !entry->is_object()) continue;
    const json::Value* original = entry->find("original_ns");
    const json::Value* rust = entry->find("rust_ns");
    if (original == nullptr || rust == nullptr || !original->is_number() || !rust->is_number())
      continue;
    BenchRow row;
    row.fn = fn.name;
    const json::Value* cases = entry->find("cases");
    row.cases = cases != nullptr && cases->is_u64() ? cases->as_u64() : 0;
    row.original_ns = original->as_f64();
    row.rust_ns = rust->as_f64();
    // A value above 1 means the Rust side is faster: 200 ns against 50 ns gives 4.
    row.speedup = row.original_ns / row.rust_ns;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<json::Value> read_recorded_cases(const fs::path& cases_path) {
  // A block at a time: only the parsed cases are held, never the file's text whole.
  std::vector<json::Value> cases;
  LineSplitter lines([&](std::string_view line) {
    // Blank lines add nothing, so a case's position counts the lines with content and may differ
    // from its line number in the file.
    if (!trim(line).empty()) cases.push_back(json::parse(line));
  });
  with_file_context(FileAction::Reading, cases_path, [&] {
    // A file that opens but is not a regular one sets no error of its own.
    errno = EINVAL;
    if (!paths::read_regular_file_blocks(cases_path, paths::FinalLink::Follow,
                                         [&](std::string_view block) { lines.feed(block); }))
      throw Error::last_os_error();
  });
  lines.finish();
  return cases;
}

std::vector<BenchRow> bench_c_unit(const fs::path& crate_dir, const model::Manifest& manifest,
                                   std::uint64_t min_ms) {
  const fs::path cases_path = paths::CrateLayout(crate_dir).cases();
  std::error_code ec;
  // Tested before anything is created or compiled, so that a missing recording ends with a hint at
  // the command that makes one.
  if (!fs::exists(cases_path, ec))
    bail("no {} in {} (run `zelvane record` first)", paths::CrateLayout::kCasesFile,
         display_path(crate_dir));
  // The library's folder is stored in the binary as its rpath, so it must not depend on the folder
  // the command was started from.
  const fs::path library = paths::canonical_path(release_library_path(crate_dir, manifest));
  const fs::path crate = paths::canonical_path(crate_dir);
  const fs::path work_dir = work_dir_of(crate);
  with_file_context(FileAction::Creating, work_dir, [&] { fs::create_directories(work_dir); });

  // Read once and shared by every build, so the positions in `left_out` keep pointing at the same
  // cases.
  const std::vector<json::Value> cases = read_recorded_cases(cases_path);

  const fs::path source = work_dir / "bench.c";
  const fs::path binary = work_dir / "bench";
  const fs::path out = work_dir / "bench.json";
  // The program holds its cases: one that loops or ends it is left out of the next build.
  const auto build = [&](std::span<const std::size_t> left_out) {
    // Each build writes and compiles the whole program again, since the cases are part of its text
    // and cannot be switched off at run time.
    const std::string program = c_driver_source(manifest, cases, min_ms, left_out);
    with_file_context(FileAction::Writing, source,
                      [&] { paths::write_file_atomically(source, program); });
    run_checked(c_compile_command(manifest, binary, source, true, library), "cc (bench)");
    std::error_code ignored;
    // Removing the last result keeps old timings from being read if this run writes none. The file
    // is often absent, so the error is ignored.
    fs::remove(out, ignored);
    process::Command run(binary);
    run.arg(out);
    return run;
  };
  BenchCount count;
  std::vector<std::size_t> left_out;
  run_bench_leaving_out({.program = "the bench program",
                         .failure = "bench",
                         .announced = work_dir / "bench-cases",
                         .cases = cases_path,
                         .case_limit = bench_case_limit(min_ms),
                         .rebuild = build},
                        count, left_out);
  const std::string written = with_file_context(FileAction::Reading, out, [&] {
    std::optional<std::string> read = paths::read_text_file(out);
    if (!read) throw Error::last_os_error();
    return *read;
  });
  const json::Value timings = json::parse(written);
  // `c_bench_rows` answers anything but an object with an empty list, which would look like a
  // bench without functions, so that case is reported here.
  if (!timings.is_object()) bail("{} holds no JSON object", display_path(out));
  return c_bench_rows(manifest, timings);
}

}  // namespace zelvane::harness
