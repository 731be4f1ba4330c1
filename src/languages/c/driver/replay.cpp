/*
 * Replays cases against C functions by generating a C program, compiling and running it, and
 * reading back one result line per case. c_replay_source gives each case a function that writes
 * its result as tokens, run_program returns the lines by case index, and c_replay_outcome turns a
 * line into JSON. case_body and c_replay_outcome are two halves of one format: they must visit the
 * result and the parameters in the same order and skip the same ones. record_c_unit runs the
 * original and stores its outcomes as the recorded cases; c_driver_diff runs the port on those
 * cases and compares, so a recording must come first.
 */
#include "languages/c/driver/replay.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <map>
#include <system_error>
#include <vector>

#include "base/embedded.h"
#include "base/error.h"
#include "base/scratch.h"
#include "base/text.h"
#include "harness/common/utilities.h"
#include "harness/common/value_coding.h"
#include "harness/dropped.h"
#include "json/read.h"
#include "json/write.h"
#include "languages/c/driver/bench.h"
#include "languages/c/driver/coverage.h"
#include "languages/c/front/front_end.h"
#include "languages/c/glue/header.h"
#include "languages/c/glue/param_kinds.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/crate_folder.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "process/process.h"
#include "process/sandbox.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using codegen::CParamKind;
using Tag = CParamKind::Tag;

// How a C value travels from the program: its token and its JSON form.
enum class CValue { Signed, Unsigned, Bool, Float, Text, Unsupported };

CValue value_of_type(std::string_view type) {
  // This test stands before the general refusal of pointers, because a char type with exactly one
  // star is the pointer that has a token form, as text. Two stars, as in "char **", are
  // unsupported.
  if (codegen::c_base_type(type) == "char" && std::count(type.begin(), type.end(), '*') == 1)
    return CValue::Text;
  if (type.find('*') != std::string_view::npos) return CValue::Unsupported;
  // Whatever the front end cannot map to a boolean, number or int has no token form, and a
  // function returning it gets no case body.
  const std::optional<front_end::CTypeMapping> mapping = front_end::c_type_to_rust(type);
  if (!mapping) return CValue::Unsupported;
  if (mapping->kind == "boolean") return CValue::Bool;
  if (mapping->kind == "number") return CValue::Float;
  if (mapping->kind != "int") return CValue::Unsupported;
  const std::string_view ffi = mapping->ffi_type;
  // The sign is read off the name of the mapped type: "u32" and "std::ffi::c_uint" are unsigned,
  // "i32" and "std::ffi::c_int" are signed.
  return ffi.starts_with("u") || ffi.starts_with("std::ffi::c_u") ? CValue::Unsigned
                                                                  : CValue::Signed;
}

// The statement writing the token of `expr`, a value of `kind`.
std::string print_value(CValue kind, std::string_view expr) {
  switch (kind) {
    case CValue::Signed:
      // The cast widens every signed type to long long, so that one helper serves them all without
      // losing a value.
      return fmt::format("zv_int(f, (long long)({}));", expr);
    case CValue::Unsigned:
    case CValue::Bool:
      // A bool is written just like an unsigned number. The reader is told the kind and turns it
      // back into true or false.
      return fmt::format("zv_uint(f, (unsigned long long)({}));", expr);
    case CValue::Float:
      return fmt::format("zv_float(f, (double)({}));", expr);
    case CValue::Text:
      return fmt::format("zv_text(f, (const char *)({}));", expr);
    case CValue::Unsupported:
      break;
  }
  // Callers refuse Unsupported before they come here; an empty statement would leave the line one
  // token short of what the reader expects.
  return "";
}

// A function without a native return type counts as void, both when its call is written and when
// its result is read.
std::string_view returned_type(const model::ExportedFn& fn) {
  return fn.native_return ? trim(*fn.native_return) : std::string_view("void");
}

// The byte length expression of the argument a pointer points into.
std::string length_of(const CParamKind& kind, const CCaseCall& call, std::size_t n) {
  // The length of a string is worked out by the C program itself, with NULL counting as 0 because
  // strlen must not be given it. Other arguments have a length already known when the program is
  // generated.
  if (kind.tag == Tag::String)
    return fmt::format("(({0}) == NULL ? 0 : strlen((const char *)({0})))", call.exprs[n]);
  return std::to_string(call.lengths[n]);
}

// The body of one case function; none when the function's result or an argument it changes has
// no token form.
std::optional<std::string> case_body(const model::ExportedFn& fn, const json::Array& args,
                                     const CCaseCall& call, std::string_view callee) {
  std::vector<CParamKind> kinds;
  for (const model::Param& param : fn.params)
    kinds.push_back(codegen::parse_c_param_kind(param));
  // The resets come before the call, so they take effect before the function sees its arguments.
  std::string body = "    " + call.resets + "\n";
  const std::string invoke = fmt::format("{}({})", callee, call.args);
  const std::string_view returned = returned_type(fn);
  // The result has four forms, tested in this order: offset, struct, void, plain value.
  // c_replay_outcome tests them in the same order, and a change to one chain needs the same change
  // in the other.
  if (std::optional<std::size_t> target = codegen::return_offset_target(fn)) {
    if (*target >= fn.params.size()) return std::nullopt;
    body += fmt::format("    zv_offset(f, (const void *)({}), (const void *)({}), {});\n", invoke,
                        call.exprs[*target], length_of(kinds[*target], call, *target));
  } else if (std::optional<codegen::StructSpec> spec = codegen::parse_struct_type_spec(fn.returns);
             spec) {
    // The struct is kept in a variable so that the function is called once, however many fields
    // are then printed.
    body += fmt::format("    {} zv_r = {};\n", spec->name, invoke);
    for (const codegen::StructField& field : spec->fields) {
      const CValue kind = value_of_type(field.type);
      if (kind == CValue::Unsupported) return std::nullopt;
      body += "    " + print_value(kind, "zv_r." + field.name) + "\n";
    }
  } else if (returned == "void") {
    // The "v" token gives a void call a result of its own, which the reader checks for before it
    // goes on to the arguments.
    body += fmt::format("    {};\n    fputs(\" v\", f);\n", invoke);
  } else {
    const CValue kind = value_of_type(returned);
    if (kind == CValue::Unsupported) return std::nullopt;
    body += "    " + print_value(kind, invoke) + "\n";
  }
  // After the result come the arguments the call may have changed, in parameter order. A null
  // argument writes no token, since there is nothing behind it to read. `args` must have an entry
  // for every parameter, which is why the filled-out list is passed in.
  for (std::size_t j = 0; j < fn.params.size(); ++j) {
    if (args[j].is_null()) continue;
    const std::string type(codegen::c_param_type(fn.params[j]));
    switch (kinds[j].tag) {
      case Tag::Out: {
        const CValue kind = value_of_type(codegen::c_base_type(type));
        if (kind == CValue::Unsupported || kind == CValue::Text) return std::nullopt;
        // The value behind the pointer is read in a statement after the call, so it is the one the
        // function left there.
        body += "    " + print_value(kind, "*(" + call.exprs[j] + ")") + "\n";
        break;
      }
      case Tag::Buffer:
        // All bytes of the buffer are written, changed or not; the reader decides whether they
        // differ from the ones given.
        body += fmt::format("    zv_bytes(f, {}, {});\n", call.exprs[j], call.lengths[j]);
        break;
      case Tag::OutPtr: {
        const std::size_t n = kinds[j].target;
        if (n >= fn.params.size()) return std::nullopt;
        // An address differs from run to run, so the pointer is written as its distance from the
        // start of the argument it points into. That distance can be compared between the original
        // and the port.
        body += fmt::format("    zv_offset(f, (const void *)*({}), (const void *)({}), {});\n",
                            call.exprs[j], call.exprs[n], length_of(kinds[n], call, n));
        break;
      }
      // These kinds write no token, and the reader has no branch for them. Giving one of them
      // output here without reading it there would shift all the tokens after it.
      case Tag::Plain:
      case Tag::String:
      case Tag::Bytes:
      case Tag::Len:
      case Tag::Struct:
        break;
    }
  }
  return body;
}

// Gives a pointer into the manifest's own list, so it is valid as long as that list is unchanged.
// A case that is no object, has no name or names an unknown function gives null.
const model::ExportedFn* find_fn(const model::Manifest& manifest, const json::Value& case_value) {
  const json::Value* name = case_value.is_object() ? case_value.find("fn") : nullptr;
  if (name == nullptr || !name->is_string()) return nullptr;
  for (const model::ExportedFn& fn : manifest.exports)
    if (fn.name == name->as_string()) return &fn;
  return nullptr;
}

// Looks the key up without testing that the case is an object. Callers have found its function
// with find_fn first, which makes that test.
const json::Array* args_of(const json::Value& case_value) {
  const json::Value* args = case_value.find("args");
  return args != nullptr && args->is_array() ? &args->as_array() : nullptr;
}

std::string hex_of(std::string_view bytes) {
  std::string out;
  // The cast keeps a negative char from being formatted as a negative number: the byte 255 has to
  // become "ff".
  for (const char c : bytes)
    out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  return out;
}

std::optional<std::string> bytes_of_hex(std::string_view hex) {
  // Two digits make one byte, so an odd count cannot be right. "0aff" gives the bytes 10 and 255.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    // The end must be two digits on. For "1g" the parse succeeds with 1 but stops after one
    // character, and without this test the bad digit would go unnoticed.
    if (ec != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    out.push_back(static_cast<char>(value));
  }
  return out;
}

// The bytes a `buffer` argument starts with: pairs of hex digits, or a count of zero bytes.
std::optional<std::string> initial_bytes(const json::Value& value) {
  // "0a00" stands for those two bytes, while the number 4 stands for four zero bytes. Any other
  // JSON value has no bytes.
  if (value.is_string()) return bytes_of_hex(value.as_string());
  if (value.is_u64()) return std::string(static_cast<std::size_t>(value.as_u64()), '\0');
  return std::nullopt;
}

[[noreturn]] void bad_token(std::string_view token) {
  bail("the C replay program wrote `{}` where a value was expected", token);
}

// Reads the tokens of a result line one by one.
class Tokens {
 public:
  // Keeps views into the line, not copies, so the line must outlive this object.
  explicit Tokens(std::string_view line) : words_(split_whitespace(line)) {}

  std::string_view next() {
    // Running out of tokens means the writer and the reader disagree about the case, so it is an
    // error and not an empty value.
    if (at_ >= words_.size()) bail("the C replay program wrote a result line too short");
    return words_[at_++];
  }

  // The first letter of the token says how to parse it. `kind` matters in two places alone:
  // whether an unsigned number is a bool, and whether bytes are text.
  json::Value value(CValue kind) {
    const std::string_view token = next();
    if (token == "n") return nullptr;
    // A pointer that has no offset in its argument becomes this text, an ordinary value which no
    // numeric offset can equal.
    if (token == "p") return "pointer outside its argument";
    const std::string_view digits = token.substr(1);
    // The type of the value passed in picks the parse: a signed zero allows a minus sign, an
    // unsigned one does not. Digits left over, or a number too large for the type, are an error.
    const auto number = [&](auto value, int base = 10) {
      const auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
      if (ec != std::errc() || end != digits.data() + digits.size()) bad_token(token);
      return value;
    };
    switch (token.empty() ? ' ' : token.front()) {
      case 'i':
        return number(std::int64_t{0});
      case 'u':
        if (kind == CValue::Bool) return number(std::uint64_t{0}) != 0;
        return number(std::uint64_t{0});
      case 'f':
        // A float travels as the bits of a double in hex, so nothing is lost to decimal rounding:
        // "f3ff0000000000000" is exactly 1.0.
        return code_float(std::bit_cast<double>(number(std::uint64_t{0}, 16)));
      case 'x': {
        std::optional<std::string> bytes = bytes_of_hex(digits);
        if (!bytes) bad_token(token);
        // Bytes that are not text stay a hex string, the form c_replay_outcome compares a buffer's
        // first bytes with.
        return kind == CValue::Text ? code_byte_string(*bytes) : json::Value(hex_of(*bytes));
      }
      default:
        bad_token(token);
    }
  }

 private:
  std::vector<std::string_view> words_;
  std::size_t at_ = 0;
};

std::string signal_name(int number) {
  // The numbers are Linux's; 7, for one, means another signal on some other systems. Numbers not
  // listed are shown as they are, such as "signal 15".
  switch (number) {
    case 6:
      return "SIGABRT";
    case 7:
      return "SIGBUS";
    case 8:
      return "SIGFPE";
    case 11:
      return "SIGSEGV";
    default:
      return fmt::format("signal {}", number);
  }
}

struct ProgramRun {
  // A case can be absent from the map, and both callers treat that as a result of its own: the
  // recording drops the input and the comparison counts a failure.
  std::map<std::size_t, std::string> lines;  // by case index, without the index
};

// Compiles the program for `cases` and runs it; the output lines by case index. A guided run
// saves each case's counters in a folder of its own (`c_guided_counters`).
ProgramRun run_program(const fs::path& crate_dir, const model::Manifest& manifest,
                       std::span<const json::Value> cases, CSide side,
                       std::chrono::nanoseconds case_timeout,
                       const std::optional<fs::path>& sandbox = std::nullopt, bool guided = false) {
  // The program later runs in a scratch folder, so the paths built from this one must not depend
  // on the current folder.
  const fs::path crate = paths::canonical_path(crate_dir);
  const fs::path work_dir = work_dir_of(crate);
  with_file_context(FileAction::Creating, work_dir, [&] { fs::create_directories(work_dir); });
  // The stem also shapes the names of the counters files, which are looked up as "record-*.gcda".
  // The port's run has another stem and so leaves the recording's files alone.
  const std::string stem = side == CSide::Original ? "record" : "diff";
  const fs::path source = work_dir / (stem + ".c");
  const std::string program = c_replay_source(manifest, cases, side);
  with_file_context(FileAction::Writing, source,
                    [&] { paths::write_file_atomically(source, program); });
  const fs::path binary = work_dir / stem;
  std::optional<fs::path> library;
  if (side == CSide::Port) library = paths::canonical_path(release_library_path(crate, manifest));
  process::Command compile =
      c_compile_command(manifest, binary, source, side == CSide::Original, library);
  // The recording counts the lines of the original it runs, unoptimised so that each line keeps
  // its own counter.
  if (side == CSide::Original && c_coverage_measured()) {
    compile.args_from({"-O0", "--coverage", "-DZV_COVERAGE"});
    // This has to happen before the program runs, because everything found afterwards is read as
    // the counters of this run.
    remove_c_coverage_counters(work_dir);
  }
  run_checked(compile, fmt::format("cc ({})", stem));

  const fs::path out = unique_work_file(crate, "c-" + stem, "txt");
  // The output file is removed on every way out of the function, thrown errors included.
  const RemoveOnExit remove_out{out};
  const double timeout_ms = std::chrono::duration<double, std::milli>(case_timeout).count();
  process::Command run(binary);
  // The program takes its limit in whole milliseconds, and at least one: 2.5 seconds becomes
  // "2500", and 200 microseconds becomes "1" rather than "0".
  run.arg(out).arg(fmt::format("{:.0f}", std::max(timeout_ms, 1.0)));
  pin_case_env(run, crate);
  if (guided && c_coverage_measured()) {
    const fs::path counters = c_guided_counters(work_dir);
    std::error_code ec;
    // Case folders are named by index alone, so those of an earlier run would be mistaken for
    // cases of this one.
    fs::remove_all(counters, ec);
    fs::create_directories(counters, ec);
    // The counters' own path, the work folder's, is taken off the case's folder put before it.
    std::size_t depth = 0;
    for (const fs::path& part : work_dir.relative_path())
      depth += part.empty() ? 0 : 1;
    run.set_env("ZV_GUIDED", counters.string());
    // For a work folder "/repo/crate/work" the depth is 3. The runtime strips three folder names
    // from "/repo/crate/work/record-a.gcda", which leaves "record-a.gcda" to be put right under
    // the case's folder.
    run.set_env("GCOV_PREFIX_STRIP", std::to_string(depth));
  }
  ScratchDir scratch("unit");
  // Files a case creates under a relative name land in the scratch folder and not in the crate.
  run.cwd = scratch.path();
  // Confined, the program writes only its output in the work folder and its scratch folder.
  if (sandbox)
    run = process::sandboxed_command(
        run, process::Sandbox{
                 .root = *sandbox, .readable = {crate}, .writable = {work_dir, scratch.path()}});
  // Each case is bounded by the program itself; the whole run gets that bound per case and a
  // minute to spare before the process layer stops it (no bound past a day).
  const double bound_s = timeout_ms / 1e3 * static_cast<double>(cases.size() + 1) + 60;
  // Nine cases of one second each give 1 * 10 + 60 = 70 seconds. The extra case in the count and
  // the minute leave time for the program's own limits to act first.
  const process::Timeout limit =
      bound_s > 86400
          ? process::kNoTimeout
          : std::chrono::duration_cast<process::Timeout>(std::chrono::duration<double>(bound_s));
  const process::CapturedOutput result = process::run_with_capture(run, limit);
  // A case that crashes, exits or times out is reported as a line of the output. A failing exit
  // status therefore concerns the run as a whole, and no line is read from it.
  if (!result.status.success())
    bail("C driver ({}) failed ({}):\n{}", stem, result.status.to_string(),
         stderr_last_lines(result.stderr));
  const std::string text = with_file_context(FileAction::Reading, out, [&] {
    std::optional<std::string> read = paths::read_text_file(out);
    if (!read) throw Error::last_os_error();
    return *read;
  });
  ProgramRun parsed;
  for (const std::string_view line : text_lines(text)) {
    // A line is the case's index, a space and the rest: "3 ok i-7" is stored under 3 as "ok i-7".
    const std::size_t space = line.find(' ');
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + space, index);
    if (space == std::string_view::npos || ec != std::errc() || end != line.data() + space)
      bail("the C replay program wrote the line `{}`", line);
    // Were an index written twice, the later line would replace the earlier one.
    parsed.lines[index] = std::string(line.substr(space + 1));
  }
  return parsed;
}

void write_text(const fs::path& path, std::string_view text) {
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_atomically(path, text); });
}

}  // namespace

// Entry i of the generated table belongs to case i, and that is how a line's index leads back to
// its case. The original and the port differ in the name called, so both sides run the same cases
// in the same way.
std::string c_replay_source(const model::Manifest& manifest, std::span<const json::Value> cases,
                            CSide side) {
  std::string out(template_text(Template::kLanguagesCDriverReplayHeadC));
  // The struct declarations come first because the prototypes below may name them.
  if (std::string structs = codegen::c_struct_decl(manifest); !structs.empty())
    out += structs + "\n";
  for (const model::ExportedFn& fn : manifest.exports) {
    // The prefix or suffix tells the two sides apart: `add` is called as "add__original" when
    // recording and as "zelvane_add" when comparing. The same rule names the callee of each case
    // further down.
    const std::string callee =
        side == CSide::Original ? fn.name + "__original" : "zelvane_" + fn.name;
    out += codegen::c_prototype(fn, callee) + ";\n";
  }
  out += "\n";
  std::vector<std::string> table;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const model::ExportedFn* fn = find_fn(manifest, cases[i]);
    // Each step needs the one before it: the function, its argument list, the filled-out
    // arguments, the call, the body. If one fails, the rest stay empty and the case gets no
    // function.
    const json::Array* args = fn != nullptr ? args_of(cases[i]) : nullptr;
    const std::optional<json::Array> full =
        args != nullptr ? c_full_args(*fn, *args) : std::nullopt;
    std::optional<CCaseCall> call;
    // The prefix holds the case's index, because the statics of all cases end up side by side at
    // the file's top level and their names must not clash.
    if (full) call = c_case_call(*fn, *full, fmt::format("c{}", i));
    std::optional<std::string> body;
    if (call) {
      const std::string callee =
          side == CSide::Original ? fn->name + "__original" : "zelvane_" + fn->name;
      body = case_body(*fn, *full, *call, callee);
    }
    if (!body) {
      // An unfit case still takes its slot; leaving it out would shift the index of every case
      // after it.
      table.emplace_back("NULL");
      continue;
    }
    out += call->statics;
    out += fmt::format("static void zv_case_{}(FILE *f) {{\n{}}}\n", i, *body);
    table.push_back(fmt::format("zv_case_{}", i));
  }
  // The closing NULL keeps the table from being empty when there are no cases, as an empty
  // initialiser is not valid in older C. zv_count does not include it.
  table.emplace_back("NULL");
  out += fmt::format("\nstatic void (*const zv_cases[])(FILE *) = {{{}}};\n", join(table, ", "));
  out += fmt::format("static const int zv_count = {};\n", cases.size());
  out += template_text(Template::kLanguagesCDriverReplayMainC);
  return out;
}

// Expects a line without its index and a case whose function is `fn`. When the call did not
// finish, `ok` stays unset and `failure` holds words that read on from a subject, as in "the port
// timed out".
CReplayOutcome c_replay_outcome(const model::ExportedFn& fn, const json::Value& case_value,
                                std::string_view line) {
  CReplayOutcome outcome;
  const std::vector<std::string_view> words = split_whitespace(line);
  const std::string_view status = words.empty() ? std::string_view() : words.front();
  if (status == "timeout") {
    outcome.timed_out = true;
    outcome.failure = "timed out";
    return outcome;
  }
  if (status == "signal" && words.size() == 2) {
    int number = 0;
    std::from_chars(words[1].data(), words[1].data() + words[1].size(), number);
    outcome.failure = "killed by " + signal_name(number);
    return outcome;
  }
  if (status == "exit" && words.size() == 2) {
    outcome.failure = fmt::format("ended the process with exit code {}", words[1]);
    return outcome;
  }
  if (status == "ended") {
    outcome.failure = "ended the process";
    return outcome;
  }
  // Whatever is neither a known ending nor "ok" means the program's output cannot be trusted, so
  // the whole run stops instead of one case failing.
  if (status != "ok") bail("the C replay program wrote the status `{}`", status);

  // Drops the "ok" itself, so the first token read is the start of the result.
  Tokens tokens(line.substr(2));
  if (codegen::return_offset_target(fn)) {
    // An offset is never negative, hence the unsigned kind; the null and outside tokens are
    // handled before the kind matters.
    outcome.ok = tokens.value(CValue::Unsigned);
  } else if (std::optional<codegen::StructSpec> spec = codegen::parse_struct_type_spec(fn.returns);
             spec) {
    json::Object fields;
    // The fields are read in the order of the struct's description, the order in which case_body
    // printed them.
    for (const codegen::StructField& field : spec->fields)
      fields.insert_or_assign(field.name, tokens.value(value_of_type(field.type)));
    outcome.ok = json::Value(std::move(fields));
  } else if (returned_type(fn) == "void") {
    if (tokens.next() != "v") bail("the C replay program wrote a result for a void function");
    outcome.ok = nullptr;
  } else {
    outcome.ok = tokens.value(value_of_type(returned_type(fn)));
  }

  const json::Array& given = *args_of(case_value);
  // The arguments are filled out as they were for generating the call, since the tokens follow the
  // full parameter list and not the shorter one an input may give.
  const std::optional<json::Array> full = c_full_args(fn, given);
  if (!full) bail("the C replay program ran a case whose arguments do not fit `{}`", fn.name);
  const json::Array& args = *full;
  // Starts as a copy of the arguments; just those the call may change are overwritten, so the
  // comparison further down shows whether anything changed.
  json::Array after = args;
  for (std::size_t j = 0; j < fn.params.size(); ++j) {
    // A null argument wrote no token. Reading one here would take the token of the next parameter.
    if (args[j].is_null()) continue;
    const CParamKind kind = codegen::parse_c_param_kind(fn.params[j]);
    const std::string type(codegen::c_param_type(fn.params[j]));
    if (kind.tag == Tag::Out) {
      after[j] = tokens.value(value_of_type(codegen::c_base_type(type)));
    } else if (kind.tag == Tag::Buffer) {
      // Unsupported is passed on purpose: it is a kind other than Text, so the bytes come back as
      // plain hex.
      json::Value bytes = tokens.value(CValue::Unsupported);
      const std::optional<std::string> before = initial_bytes(args[j]);
      // An input may give a buffer as a count. With the input 4 and the bytes "00000000" after the
      // call nothing has changed, and the entry stays 4; replacing it would report a change that
      // did not happen.
      if (!bytes.is_string() || !before || hex_of(*before) != bytes.as_string())
        after[j] = std::move(bytes);
    } else if (kind.tag == Tag::OutPtr) {
      after[j] = tokens.value(CValue::Unsigned);
    }
  }
  // With nothing changed `args_after` stays unset, which both callers read as the arguments being
  // as they were given.
  if (json::Value(after) == json::Value(args)) return outcome;
  if (given.size() < args.size()) {
    // The input left out the length parameters: so does the state after the call.
    json::Array shown;
    // For a function taking a buffer and its length, an input of one argument is filled out to
    // two; the state after the call goes back to one, the shape the input had.
    for (std::size_t j = 0; j < after.size(); ++j) {
      if (codegen::parse_c_param_kind(fn.params[j]).tag != Tag::Len)
        shown.push_back(std::move(after[j]));
    }
    after = std::move(shown);
  }
  outcome.args_after = json::Value(std::move(after));
  return outcome;
}

fs::path record_c_unit(const fs::path& crate_dir, const model::Manifest& manifest,
                       std::span<const json::Value> inputs, std::chrono::nanoseconds case_timeout,
                       const std::optional<fs::path>& sandbox,
                       const std::optional<fs::path>& unreached) {
  // One run covers all the inputs, and it ends before any counters are read because the program
  // saves them as it goes.
  const ProgramRun run = run_program(crate_dir, manifest, inputs, CSide::Original, case_timeout,
                                     sandbox, unreached.has_value());
  std::vector<bool> reached_new;
  // A guided run saves its counters in one folder per case and needs an answer for each; any other
  // run leaves one set in the work folder, which becomes a single report.
  if (unreached)
    reached_new = read_c_guided_counters(crate_dir, manifest, *unreached, inputs.size());
  else
    write_c_line_report(crate_dir, manifest);
  std::string recorded;
  json::Array timed_out;
  std::vector<DroppedCase> dropped;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const model::ExportedFn* fn = find_fn(manifest, inputs[i]);
    const auto line = run.lines.find(i);
    if (fn == nullptr || line == run.lines.end()) {
      // No call was generated for an input that does not fit; a fitting one that has no line
      // was never reached.
      const bool fits =
          fn != nullptr && args_of(inputs[i]) != nullptr &&
          c_replay_source(manifest, std::span(&inputs[i], 1), CSide::Original).find("zv_case_0(") !=
              std::string::npos;
      // The input was generated again as a program of its own, where it is case 0. Looking for the
      // name with its opening bracket finds the function's definition and not the table's entry,
      // so it tells whether a call could be built.
      dropped.push_back(make_dropped_case(fits ? kDroppedNotRun : kDroppedUnfit, inputs[i]));
      continue;
    }
    const CReplayOutcome outcome = c_replay_outcome(*fn, inputs[i], line->second);
    if (outcome.timed_out) {
      // Inputs that timed out go into a list of their own and are not counted among the dropped
      // cases.
      timed_out.push_back(inputs[i]);
      continue;
    }
    if (!outcome.ok) {
      // A call that ended the process has no result to compare a port with, so the input is kept
      // as dropped and not as a recorded case.
      dropped.push_back(make_dropped_case(kDroppedEndedProcess, inputs[i]));
      continue;
    }
    json::Object entry{{"fn", fn->name}, {"args", *inputs[i].find("args")}, {"ok", *outcome.ok}};
    // Says that the state after the call was looked at. Without the mark, a missing `args_after`
    // could mean either that nothing changed or that nobody checked.
    entry.insert_or_assign("post", true);
    if (outcome.args_after) entry.insert_or_assign("args_after", *outcome.args_after);
    // The mark of a guided run's line, last, for the record to take off again.
    if (unreached) entry.insert_or_assign("reached_new", i < reached_new.size() && reached_new[i]);
    // One JSON value a line.
    recorded += json::to_string(json::Value(std::move(entry))) + "\n";
  }
  const paths::CrateFolder work(crate_dir, paths::CrateLayout::kWorkDir);
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  write_text(cases, recorded);
  work.write_file("timed-out.json", json::to_string(json::Value(std::move(timed_out))));
  // The number of all inputs goes along with the dropped ones, as the list alone would not show
  // how many there were to begin with.
  write_dropped_cases(work, inputs.size(), dropped);
  return cases;
}

DriverSummary c_driver_diff(const fs::path& crate_dir, const model::Manifest& manifest,
                            bool ignore_key_order, std::chrono::nanoseconds case_timeout) {
  const fs::path cases_path = paths::CrateLayout(crate_dir).cases();
  std::error_code ec;
  if (!fs::exists(cases_path, ec))
    bail("no {} in {} (run `zelvane record` first)", paths::CrateLayout::kCasesFile,
         display_path(crate_dir));
  const std::vector<json::Value> cases = read_recorded_cases(cases_path);
  // All recorded cases go into a single program, so a port that does not compile or link stops the
  // comparison before any case is counted.
  const ProgramRun run = run_program(crate_dir, manifest, cases, CSide::Port, case_timeout);

  DriverSummary summary;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json::Value& recorded = cases[i];
    summary.total += 1;
    const model::ExportedFn* fn = find_fn(manifest, recorded);
    const json::Value* args = recorded.is_object() ? recorded.find("args") : nullptr;
    const bool post = recorded.is_object() && recorded.find("post") != nullptr;
    json::Object expected;
    // Just the keys the case holds are copied, so a mismatch shows the recording as it is, without
    // made-up nulls.
    for (const std::string_view key : {"ok", "error"}) {
      if (const json::Value* value = recorded.is_object() ? recorded.find(key) : nullptr)
        expected.insert_or_assign(std::string(key), *value);
    }
    const json::Value* recorded_after =
        recorded.is_object() ? recorded.find("args_after") : nullptr;
    // Without the `post` mark the state after the call is neither expected nor compared, and the
    // case is counted as a legacy one.
    if (post && recorded_after != nullptr) expected.insert_or_assign("args_after", *recorded_after);
    if (!post) summary.legacy_cases += 1;

    json::Object actual;
    bool passed = false;
    const auto line = run.lines.find(i);
    if (fn == nullptr) {
      const std::string name = case_name(recorded);
      // A function missing from the manifest is named once, however many cases it has, while each
      // of those cases still counts as failed.
      if (std::find(summary.missing.begin(), summary.missing.end(), name) == summary.missing.end())
        summary.missing.push_back(name);
      actual.insert_or_assign("missing", true);
    } else if (line == run.lines.end()) {
      actual.insert_or_assign("error", "the C replay program cannot pass these arguments");
    } else {
      const CReplayOutcome outcome = c_replay_outcome(*fn, recorded, line->second);
      if (!outcome.ok) {
        // The failure text reads on from its subject, as in "the port killed by SIGSEGV".
        actual.insert_or_assign("error", "the port " + outcome.failure);
      } else {
        actual.insert_or_assign("ok", *outcome.ok);
        // The state is shown as soon as either side has one. If the recording changed an argument
        // and the port did not, the port's state is the arguments as given, so the two can be
        // compared entry by entry.
        if (post && (outcome.args_after || recorded_after != nullptr))
          actual.insert_or_assign("args_after",
                                  outcome.args_after.value_or(args ? *args : json::Value()));
        const json::Value* want = expected.find("ok");
        const auto after_of = [](const json::Object& side) {
          const json::Value* value = side.find("args_after");
          return value != nullptr ? *value : json::Value();
        };
        // A case passes when it has a recorded result that equals the port's and, if marked
        // `post`, the states after the call agree too. With no change on either side both states
        // are null and equal; a change on the port's side alone sets an array against null and
        // fails.
        passed = want != nullptr && coded_equal(*want, *outcome.ok, ignore_key_order) &&
                 (!post || coded_equal(after_of(expected), after_of(actual), ignore_key_order));
      }
    }
    // Every case ends up either here or among the failed, so passed and failed add up to the
    // total.
    if (passed) {
      summary.passed += 1;
      continue;
    }
    summary.failed += 1;
    // When the function is unknown the name comes from the case itself, so the entry can still be
    // traced to its recording.
    summary.mismatches.push_back(json::Value(json::Object{
        {"fn", fn != nullptr ? json::Value(fn->name) : json::Value(case_name(recorded))},
        {"args", args != nullptr ? *args : json::Value()},
        {"expected", json::Value(std::move(expected))},
        {"actual", json::Value(std::move(actual))}}));
  }
  return summary;
}

}  // namespace zelvane::harness
