/*
 * Decides which form of call a port function can take, and supplies the type, package and module
 * texts the Go generators share. `go_typed_export`, `go_json_export` and `go_effects_export`
 * exclude each other: the second starts by turning down what the first accepts, and only the third
 * takes `&mut` parameters. They look exports up by name, so port names must be matched to export
 * names beforehand. The pointers they return point into the `exports` vector passed in and last
 * only as long as its elements stay in place.
 */
#include "languages/go/glue/go_types.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/names.h"
#include "base/text.h"
#include "codegen/common/port_scan.h"
#include "languages/go/front/build_constraints.h"
#include "languages/go/front/package.h"
#include "paths/guarded_read.h"
#include "surface/native_types.h"

namespace zelvane::codegen {
namespace {

namespace fs = std::filesystem;

// Bytes from 0x80 up count as word characters, which keeps a UTF-8 identifier in one piece. The
// cast matters where `char` is signed, since such bytes would be negative there and never pass the
// comparison.
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Calls `visit(start, length, local)` for every type word of `text`.
template <class Visit>
void for_each_type_word(std::string_view text, Visit visit) {
  size_t i = 0;
  while (i < text.size()) {
    if (!word_char(text[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && word_char(text[i]))
      ++i;
    const bool upper = text[start] >= 'A' && text[start] <= 'Z';
    // A capitalised word after a dot belongs to another package. In `map[Key]time.Time` only `Key`
    // is local: `time` is lower case and `Time` follows a dot.
    const bool after_dot = start > 0 && text[start - 1] == '.';
    visit(start, i - start, upper && !after_dot);
  }
}

}  // namespace

// Every listed integer type crosses as a 64-bit signed one. `uint64` is not in the list, since its
// upper half does not fit in an `int64_t`; it gives nullopt like any other unlisted type.
std::optional<GoScalarPair> go_rust_type_pairs(std::string_view go_type) {
  static constexpr std::string_view kInts[] = {"int",   "int8",   "int16",  "int32", "int64",
                                               "uint8", "uint16", "uint32", "byte",  "rune"};
  const std::string_view text = trim(go_type);
  if (std::find(std::begin(kInts), std::end(kInts), text) != std::end(kInts))
    return GoScalarPair{"int64_t", "i64"};
  if (text == "float32" || text == "float64") return GoScalarPair{"double", "f64"};
  if (text == "bool") return GoScalarPair{"bool", "bool"};
  if (text == "string") return GoScalarPair{"string", "String"};
  return std::nullopt;
}

bool go_port_takes_bytes(std::string_view port_type) {
  return strip_whitespace(port_type) == "Vec<u8>";
}

// A Go string may hold any bytes, so besides `String` the port may take or return it as `Vec<u8>`.
bool go_typed_port_type(const GoScalarPair& pair, std::string_view port_type) {
  return pair.rust_type == port_type || (pair.c_type == "string" && go_port_takes_bytes(port_type));
}

bool go_is_variadic(const model::Param& param) {
  return param.rest;
}

// Names are made from positions, so they cannot clash with each other. An `int` followed by a
// variadic `string` gives `zvArg0 int, zvArg1 ...string`, and a parameter without a known type
// becomes `any`.
std::string go_param_list(const std::vector<model::Param>& params) {
  std::string out;
  for (size_t i = 0; i < params.size(); ++i) {
    if (i != 0) out += ", ";
    std::string type = params[i].native_type ? std::string(trim(*params[i].native_type)) : "any";
    if (go_is_variadic(params[i])) type = "..." + type;
    out += "zvArg" + std::to_string(i) + " " + type;
  }
  return out;
}

// True when the error type is a tuple, as in `Result<i64, (i64, String)>`, so that a failure
// carries more than the error alone.
bool go_port_returns_beside(const model::PortFn& port_fn) {
  return port_fn.fallible && trim(port_fn.error_type).starts_with('(');
}

const model::ExportedFn* go_typed_export(const std::vector<model::ExportedFn>& exports,
                                         const model::PortFn& port_fn) {
  if (go_port_returns_beside(port_fn)) return nullptr;
  for (const model::PortParam& param : port_fn.params)
    if (trim_start(param.ty).starts_with("&mut ")) return nullptr;
  const auto found = std::find_if(exports.begin(), exports.end(), [&](const model::ExportedFn& e) {
    return e.name == port_fn.name;
  });
  // The length check must come before the loop, which indexes both parameter lists with the same
  // `i`.
  if (found == exports.end() || found->params.size() != port_fn.params.size()) return nullptr;
  for (size_t i = 0; i < port_fn.params.size(); ++i) {
    const model::Param& param = found->params[i];
    if (!param.native_type || param.rest) return nullptr;
    const std::optional<GoScalarPair> pair = go_rust_type_pairs(*param.native_type);
    if (!pair || !go_typed_port_type(*pair, port_fn.params[i].ty)) return nullptr;
  }
  const surface::GoResults results = surface::go_result_types(*found);
  // A Go function without results needs a port that returns `()`. One that returns a `usize` is
  // turned down here.
  if (results.types.empty()) return port_fn.returns == "()" ? &*found : nullptr;
  if (results.types.size() != 1) return nullptr;
  const std::optional<GoScalarPair> pair = go_rust_type_pairs(results.types[0]);
  if (!pair || !go_typed_port_type(*pair, port_fn.returns)) return nullptr;
  return &*found;
}

const model::ExportedFn* go_json_export(const std::vector<model::ExportedFn>& exports,
                                        const model::PortFn& port_fn) {
  // Keeps a function that has the typed form from getting a JSON entry too. Beyond this and the
  // `&mut` check, only the name and the number of parameters are compared, not the types.
  if (go_typed_export(exports, port_fn)) return nullptr;
  for (const model::PortParam& param : port_fn.params)
    if (trim_start(param.ty).starts_with("&mut ")) return nullptr;
  const auto found = std::find_if(exports.begin(), exports.end(), [&](const model::ExportedFn& e) {
    return e.name == port_fn.name;
  });
  if (found == exports.end() || found->params.size() != port_fn.params.size()) return nullptr;
  return &*found;
}

const model::ExportedFn* go_effects_export(const std::vector<model::ExportedFn>& exports,
                                           const model::PortFn& port_fn) {
  // The port's `stdout` parameter has no Go counterpart, so it is left out of the count. `f(s:
  // String, stdout: &mut String)` therefore fits a Go `F(string)`, while `mutates` looks at the
  // full list and is true because of `stdout`.
  const std::vector<PlainParam> params = params_without_stdout(port_fn.params);
  const bool mutates =
      std::any_of(port_fn.params.begin(), port_fn.params.end(),
                  [](const model::PortParam& p) { return trim_start(p.ty).starts_with("&mut "); });
  if (!mutates) return nullptr;
  const auto found = std::find_if(exports.begin(), exports.end(), [&](const model::ExportedFn& e) {
    return e.name == port_fn.name;
  });
  if (found == exports.end() || found->params.size() != params.size()) return nullptr;
  return &*found;
}

std::string go_unit_folder(const model::Manifest& manifest) {
  std::string_view unit = manifest.unit;
  // With a trailing slash, `parent_path` below would only remove the slash and still name the
  // file, not its folder.
  while (unit.ends_with('/'))
    unit.remove_suffix(1);
  fs::path folder = manifest.root / unit;
  std::error_code ec;
  // The unit may name a single Go file, in which case its folder is used. The `ec` overload
  // reports a missing path as false instead of throwing.
  if (fs::is_regular_file(folder, ec)) folder = folder.parent_path();
  return folder.string();
}

std::vector<std::string> go_package_sources(const model::Manifest& manifest) {
  std::vector<fs::path> paths;
  std::error_code ec;
  // A folder that cannot be opened sets `ec` and gives an empty list. An error on the way ends the
  // loop and keeps the paths found so far.
  for (fs::directory_iterator it(go_unit_folder(manifest), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (front_end::is_go_build_file(it->path())) paths.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes the result repeatable, and with it the package
  // name that `go_wrapper_package` takes from the first text that has one.
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> texts;
  // A file that cannot be read is left out without a message, so there may be fewer texts than
  // paths.
  for (const fs::path& path : paths)
    if (auto text = paths::read_regular_file(path, paths::FinalLink::Follow))
      texts.push_back(std::move(*text));
  return texts;
}

std::string go_wrapper_package(const std::vector<std::string>& sources) {
  for (const std::string& text : sources)
    if (auto name = front_end::go_package_name(text)) return *name;
  return "port";
}

std::vector<std::string> go_type_local_names(std::string_view type_text) {
  std::vector<std::string> names;
  for_each_type_word(type_text, [&](size_t start, size_t length, bool local) {
    if (local) names.emplace_back(type_text.substr(start, length));
  });
  return names;
}

// Copies the text through and puts `pkg.` before each local type name: `map[Key]time.Time` becomes
// `map[pkg.Key]time.Time`. `copied` marks the end of what has been written, so brackets, stars and
// spaces between words are kept, and the last append adds what follows the final word.
std::string go_qualify_type(std::string_view type_text) {
  std::string out;
  size_t copied = 0;
  for_each_type_word(type_text, [&](size_t start, size_t length, bool local) {
    out.append(type_text.substr(copied, start - copied));
    if (local) out += "pkg.";
    out.append(type_text.substr(start, length));
    copied = start + length;
  });
  out.append(type_text.substr(copied));
  return out;
}

std::vector<std::string> go_signature_type_names(const model::Manifest& manifest) {
  std::vector<std::string> names;
  const auto add = [&](std::string_view text) {
    for (std::string& name : go_type_local_names(text))
      names.push_back(std::move(name));
  };
  for (const model::ExportedFn& fn : manifest.exports) {
    for (const model::Param& param : fn.params)
      if (param.native_type) add(*param.native_type);
    for (const std::string& type : surface::go_result_types(fn).types)
      add(type);
  }
  // `unique` only removes neighbouring duplicates, so the names have to be sorted first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Dashes become underscores, so the crate `calc-rs` gives `zelvane.local/calc_rs`. The module line
// of go.mod uses this same function, which keeps the two equal.
std::string go_wrapper_import_path(const model::Manifest& manifest) {
  std::string ident = manifest.crate_name;
  std::replace(ident.begin(), ident.end(), '-', '_');
  return "zelvane.local/" + ident;
}

std::string go_mod_text(const model::Manifest& manifest) {
  return "module " + go_wrapper_import_path(manifest) + "\n\ngo 1.21\n";
}

}  // namespace zelvane::codegen
