/*
 * Converts the unit manifest between its JSON file and the `model::Manifest` structs. Reading goes
 * from bytes to a UTF-8 check, to parsed JSON, to a tree of small converters that each take one
 * JSON value and throw on the wrong type; last, a relative root is resolved. Writing mirrors this
 * with one `_value` function per struct. A new field needs a line on both sides, at its place in
 * the key order, and a choice of whether its default is written.
 */
#include "bridge/manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"

namespace zelvane::bridge {
namespace {

using json::Value;

// ---- Reading: the value of each key as its record declares it.

// One JSON object read as the record `name` ("struct Param").
class Record {
 public:
  // Keeps a pointer into `value` and copies nothing, so the JSON value must outlive the record.
  Record(const Value& value, std::string_view name) {
    if (!value.is_object()) bail("invalid type: {}, expected {}", json::describe(value), name);
    object_ = &value.as_object();
  }

  // The value under `key`; none when the key is missing.
  const Value* optional(std::string_view key) const { return object_->find(key); }

  // The value under `key`; "missing field `key`" when it is missing.
  const Value& required(std::string_view key) const {
    // A key holding null counts as present here, so the converter then reports a wrong type and
    // not a missing field.
    const Value* value = object_->find(key);
    if (value == nullptr) bail("missing field `{}`", key);
    return *value;
  }

 private:
  const json::Object* object_ = nullptr;
};

// Being `[[noreturn]]`, it lets each converter go straight on to its typed access after the check.
[[noreturn]] void invalid_type(const Value& value, std::string_view expected) {
  bail("invalid type: {}, expected {}", json::describe(value), expected);
}

std::string string_of(const Value& value) {
  if (!value.is_string()) invalid_type(value, "a string");
  return value.as_string();
}

bool bool_of(const Value& value) {
  if (!value.is_bool()) invalid_type(value, "a boolean");
  return value.as_bool();
}

// Tells two refusals apart: an integer out of range is an invalid value, anything else an invalid
// type. So -1 and 4294967296 are reported as integers, while 3.5 is reported as a floating point
// of the wrong type.
std::uint32_t u32_of(const Value& value) {
  // Values of kind `Int` are refused whatever they hold, so this relies on the parser giving
  // non-negative integers the kind `UInt`.
  if (value.kind() == json::Kind::Int)
    bail("invalid value: integer `{}`, expected u32", value.as_i64());
  if (value.kind() != json::Kind::UInt) invalid_type(value, "u32");
  const std::uint64_t n = value.as_u64();
  if (n > std::numeric_limits<std::uint32_t>::max())
    bail("invalid value: integer `{}`, expected u32", n);
  return static_cast<std::uint32_t>(n);
}

// Returns a reference into `value`, which must stay alive while the caller loops over it.
const json::Array& sequence_of(const Value& value) {
  if (!value.is_array()) invalid_type(value, "a sequence");
  return value.as_array();
}

std::vector<std::string> strings_of(const Value& value) {
  std::vector<std::string> out;
  // One item that is not a string refuses the whole list.
  for (const Value& item : sequence_of(value))
    out.push_back(string_of(item));
  return out;
}

// A key read with `convert` when present and not null (an `Option` field).
template <typename Convert>
auto optional_of(const Record& record, std::string_view key, Convert convert)
    -> std::optional<decltype(convert(std::declval<const Value&>()))> {
  // An explicit null reads the same as a missing key, so `"float_tolerance": null` leaves the
  // field unset.
  const Value* value = record.optional(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return convert(*value);
}

// A key read with `convert` when present, else the type's default (a `#[serde(default)]` field).
template <typename Convert>
auto defaulted(const Record& record, std::string_view key, Convert convert)
    -> decltype(convert(std::declval<const Value&>())) {
  // Unlike `optional_of`, null is not taken as missing: `"prints": null` reaches `bool_of` and is
  // refused.
  const Value* value = record.optional(key);
  if (value == nullptr) return {};
  return convert(*value);
}

// The position of `value`'s text among `names`, which name the enum `name`.
std::size_t variant_of(const Value& value, std::span<const std::string_view> names,
                       std::string_view name) {
  if (!value.is_string()) invalid_type(value, fmt::format("enum {}", name));
  const std::string& text = value.as_string();
  // The match is exact, case included: "NAPI" does not find "napi".
  auto found = std::find(names.begin(), names.end(), text);
  if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
  // The list of known names is built only on the way to the refusal, in the order of `names`.
  std::vector<std::string> expected;
  for (std::string_view known : names)
    expected.push_back(fmt::format("`{}`", known));
  bail("unknown variant `{}`, expected one of {}", text, join(expected, ", "));
}

Language language_of(const Value& value) {
  // Built once, on the first call, by walking `kLanguages` in order. A position in `names` is
  // therefore also the position of that language in `kLanguages`, which the lookup below depends
  // on.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (Language language : kLanguages)
      out.push_back(language_name(language));
    return out;
  }();
  return kLanguages[variant_of(value, names, "Language")];
}

// Keys are read in a fixed order and the first bad one ends the read: `{"name": "p"}` is reported
// as missing `ts_type`, though `optional` and `rest` are absent too. Keys that no line asks for
// are ignored.
std::vector<model::Param> params_of(const Value& value) {
  std::vector<model::Param> params;
  for (const Value& item : sequence_of(value)) {
    const Record record(item, "struct Param");
    model::Param param;
    param.name = string_of(record.required("name"));
    param.ts_type = string_of(record.required("ts_type"));
    param.optional = bool_of(record.required("optional"));
    param.rest = bool_of(record.required("rest"));
    // `optional_of` is for fields where unset differs from empty: a default value of "" stays a
    // set value.
    param.default_value = optional_of(record, "default", string_of);
    param.keyword_only = defaulted(record, "keyword_only", bool_of);
    param.native_type = optional_of(record, "native_type", string_of);
    params.push_back(std::move(param));
  }
  return params;
}

// Reads one function for both the exports and the class methods, so a change to its required keys
// affects both places. The calls to `required` mark what a file must have; the rest may be absent,
// and a file without them still loads.
model::ExportedFn function_of(const Value& value) {
  const Record record(value, "struct ExportedFn");
  model::ExportedFn function;
  function.name = string_of(record.required("name"));
  function.file = string_of(record.required("file"));
  function.line = u32_of(record.required("line"));
  function.params = params_of(record.required("params"));
  function.returns = string_of(record.required("returns"));
  function.is_async = bool_of(record.required("is_async"));
  // From here on, a missing key gives false, an empty list or an unset optional.
  function.is_generator = defaulted(record, "is_generator", bool_of);
  function.type_params = defaulted(record, "type_params", strings_of);
  function.uses_instanceof = defaulted(record, "uses_instanceof", bool_of);
  function.blocker = optional_of(record, "blocker", string_of);
  function.mutates = defaulted(record, "mutates", strings_of);
  function.prints = defaulted(record, "prints", bool_of);
  function.native_return = optional_of(record, "native_return", string_of);
  function.prototype = optional_of(record, "prototype", string_of);
  return function;
}

std::vector<model::ExportedFn> functions_of(const Value& value) {
  std::vector<model::ExportedFn> functions;
  for (const Value& item : sequence_of(value))
    functions.push_back(function_of(item));
  return functions;
}

std::vector<model::ExportedClass> classes_of(const Value& value) {
  std::vector<model::ExportedClass> classes;
  for (const Value& item : sequence_of(value)) {
    const Record record(item, "struct ExportedClass");
    model::ExportedClass cls;
    cls.name = string_of(record.required("name"));
    cls.file = string_of(record.required("file"));
    cls.line = u32_of(record.required("line"));
    // The constructor is stored as a bare parameter list, so a class without constructor
    // parameters still needs the key, with an empty array.
    cls.constructor = params_of(record.required("constructor"));
    cls.methods = functions_of(record.required("methods"));
    cls.blocker = optional_of(record, "blocker", string_of);
    classes.push_back(std::move(cls));
  }
  return classes;
}

std::vector<model::JsOnly> js_only_of(const Value& value) {
  std::vector<model::JsOnly> kept;
  for (const Value& item : sequence_of(value)) {
    const Record record(item, "struct JsOnly");
    // Braced initializers are evaluated from left to right, so here too the first missing key in
    // this order is the one reported.
    kept.push_back({.name = string_of(record.required("name")),
                    .file = string_of(record.required("file")),
                    .line = u32_of(record.required("line")),
                    .reason = string_of(record.required("reason"))});
  }
  return kept;
}

std::vector<model::Batch> batches_of(const Value& value) {
  std::vector<model::Batch> batches;
  for (const Value& item : sequence_of(value)) {
    const Record record(item, "struct Batch");
    batches.push_back({.function = string_of(record.required("function")),
                       .param = string_of(record.required("param"))});
  }
  return batches;
}

double f64_of(const Value& value) {
  if (!value.is_number()) invalid_type(value, "f64");
  return value.as_f64();
}

// Fills the struct key by key and leaves the root as the file gives it; `parse_unit_manifest`
// resolves it afterwards. The schema text is stored without being compared to anything, so any
// string loads.
model::Manifest manifest_of(const Value& value) {
  const Record record(value, "struct Manifest");
  model::Manifest manifest;
  manifest.schema = string_of(record.required("schema"));
  manifest.root = string_of(record.required("root"));
  manifest.unit = string_of(record.required("unit"));
  // Not read with `defaulted`, so that a missing key keeps the struct's own initial language. A
  // null is refused, since `variant_of` wants a string.
  if (const Value* language = record.optional("language"))
    manifest.language = language_of(*language);
  // The cast takes the position in the name list as the enum's value, so the list and the enum
  // must keep the same order. "wasm" is second in the list, at position 1, and becomes the
  // enumerator with value 1. The allocator and the end state below work the same way.
  manifest.kind = static_cast<model::BindingKind>(
      variant_of(record.required("kind"), model::binding_kind_names(), "BindingKind"));
  manifest.crate_name = string_of(record.required("crate_name"));
  manifest.exports = functions_of(record.required("exports"));
  manifest.classes = defaulted(record, "classes", classes_of);
  manifest.js_only = defaulted(record, "js_only", js_only_of);
  manifest.batches = defaulted(record, "batches", batches_of);
  // As with the language, a missing key leaves the struct's initial allocator untouched.
  if (const Value* allocator = record.optional("allocator")) {
    manifest.allocator = static_cast<model::Allocator>(
        variant_of(*allocator, model::allocator_names(), "Allocator"));
  }
  manifest.float_tolerance = optional_of(record, "float_tolerance", f64_of);
  manifest.ignore_key_order = defaulted(record, "ignore_key_order", bool_of);
  manifest.messages = defaulted(record, "messages", bool_of);
  manifest.end_state = optional_of(record, "end_state", [](const Value& state) {
    return static_cast<model::EndState>(variant_of(state, model::end_state_names(), "EndState"));
  });
  return manifest;
}

// ---- Writing: keys in file order, optional keys only when the file keeps them.

Value params_value(const std::vector<model::Param>& params) {
  json::Array out;
  for (const model::Param& param : params) {
    // These four keys are written even when false, because the reader requires them.
    json::Object object{{"name", param.name},
                        {"ts_type", param.ts_type},
                        {"optional", param.optional},
                        {"rest", param.rest}};
    // The order of these inserts is the order of the keys in the file, so moving one changes the
    // saved bytes.
    if (param.default_value) object.insert_or_assign("default", *param.default_value);
    if (param.keyword_only) object.insert_or_assign("keyword_only", true);
    if (param.native_type) object.insert_or_assign("native_type", *param.native_type);
    out.push_back(std::move(object));
  }
  return out;
}

Value strings_value(const std::vector<std::string>& items) {
  json::Array out;
  for (const std::string& item : items)
    out.push_back(item);
  return out;
}

Value function_value(const model::ExportedFn& function) {
  // The last three keys are written even at their defaults, though the reader lets them be absent.
  // A file that lacks them gains them on the next save.
  json::Object object{{"name", function.name},
                      {"file", function.file},
                      {"line", function.line},
                      {"params", params_value(function.params)},
                      {"returns", function.returns},
                      {"is_async", function.is_async},
                      {"is_generator", function.is_generator},
                      {"type_params", strings_value(function.type_params)},
                      {"uses_instanceof", function.uses_instanceof}};
  if (function.blocker) object.insert_or_assign("blocker", *function.blocker);
  // An empty list is left out and reads back as an empty list, so nothing is lost.
  if (!function.mutates.empty())
    object.insert_or_assign("mutates", strings_value(function.mutates));
  if (function.prints) object.insert_or_assign("prints", true);
  if (function.native_return) object.insert_or_assign("native_return", *function.native_return);
  if (function.prototype) object.insert_or_assign("prototype", *function.prototype);
  return object;
}

Value functions_value(const std::vector<model::ExportedFn>& functions) {
  json::Array out;
  for (const model::ExportedFn& function : functions)
    out.push_back(function_value(function));
  return out;
}

Value classes_value(const std::vector<model::ExportedClass>& classes) {
  json::Array out;
  for (const model::ExportedClass& cls : classes) {
    // A class without a blocker is written with `"blocker": null`, whereas a function drops the
    // key. Both forms read back as unset, but making them alike would change saved files.
    out.push_back(json::Object{{"name", cls.name},
                               {"file", cls.file},
                               {"line", cls.line},
                               {"constructor", params_value(cls.constructor)},
                               {"methods", functions_value(cls.methods)},
                               {"blocker", cls.blocker ? Value(*cls.blocker) : Value()}});
  }
  return out;
}

Value js_only_value(const std::vector<model::JsOnly>& kept) {
  json::Array out;
  for (const model::JsOnly& item : kept) {
    out.push_back(json::Object{
        {"name", item.name}, {"file", item.file}, {"line", item.line}, {"reason", item.reason}});
  }
  return out;
}

std::filesystem::path manifest_path(const std::filesystem::path& crate_dir) {
  return crate_dir / kManifestFile;
}

}  // namespace

std::string write_unit_manifest(const model::Manifest& manifest) {
  // The text read from the file wins over the resolved root, so a relative root stays relative
  // across load and save. Code that changes `root` must also reset or update `root_as_written`, or
  // the change is not saved.
  const std::string root = manifest.root_as_written.value_or(manifest.root.string());
  // A POSIX path may hold arbitrary bytes, while JSON text has to be Unicode, so this is settled
  // before anything is rendered.
  if (!is_valid_utf8(root)) bail("path contains invalid UTF-8 characters");
  json::Object object{{"schema", manifest.schema},
                      {"root", root},
                      {"unit", manifest.unit},
                      {"language", language_name(manifest.language)},
                      {"kind", model::binding_kind_name(manifest.kind)},
                      {"crate_name", manifest.crate_name},
                      {"exports", functions_value(manifest.exports)},
                      {"classes", classes_value(manifest.classes)},
                      {"js_only", js_only_value(manifest.js_only)}};
  // Unlike `classes` and `js_only`, which are written as `[]`, an empty batch list leaves no key.
  if (!manifest.batches.empty()) {
    json::Array batches;
    for (const model::Batch& batch : manifest.batches)
      batches.push_back(json::Object{{"function", batch.function}, {"param", batch.param}});
    object.insert_or_assign("batches", std::move(batches));
  }
  // Only this allocator is written, so a file that names mimalloc is saved without the key.
  if (manifest.allocator == model::Allocator::RustyAlloc)
    object.insert_or_assign("allocator", model::allocator_name(manifest.allocator));
  if (manifest.float_tolerance)
    object.insert_or_assign("float_tolerance", *manifest.float_tolerance);
  if (manifest.ignore_key_order) object.insert_or_assign("ignore_key_order", true);
  if (manifest.messages) object.insert_or_assign("messages", true);
  // Written whenever it is set, whichever state it holds, because unset is a separate case.
  if (manifest.end_state)
    object.insert_or_assign("end_state", model::end_state_name(*manifest.end_state));
  return json::to_pretty_string(object);
}

model::Manifest read_unit_manifest(const std::filesystem::path& crate_dir) {
  const std::filesystem::path path = manifest_path(crate_dir);
  // The read and the UTF-8 check share one context, so both failures carry the hint to run
  // `zelvane bridge`. Parsing stays outside it: a file that is there but malformed gets the
  // "parsing" message instead.
  const std::string text = with_context(
      [&] {
        std::string bytes = paths::read_whole_regular_file(path, paths::FinalLink::Follow);
        if (!is_valid_utf8(bytes)) throw Error("stream did not contain valid UTF-8");
        return bytes;
      },
      [&] { return fmt::format("reading {} (run `zelvane bridge` first)", display_path(path)); });
  return parse_unit_manifest(text, crate_dir);
}

model::Manifest parse_unit_manifest(std::string_view text, const std::filesystem::path& crate_dir) {
  // The conversion runs inside the context together with the JSON parse, so a missing field names
  // the file just as a syntax error does.
  model::Manifest manifest = with_file_context(FileAction::Parsing, manifest_path(crate_dir), [&] {
    return manifest_of(json::parse(text, {.duplicate_keys = json::DuplicateKeys::Refuse}));
  });
  // A relative root counts from the crate folder, not from the working directory: "../.." in
  // `<repo>/rust/slug-rs` gives `<repo>`. An absolute root is kept as it is and leaves
  // `root_as_written` unset.
  if (!manifest.root.is_absolute()) {
    // Must come before `root` is overwritten below, as saving needs the original text.
    manifest.root_as_written = manifest.root.string();
    const std::filesystem::path joined = crate_dir / manifest.root;
    // If the path cannot be made canonical, for instance because the folder is gone, the joined
    // path is kept with its ".." parts. The manifest still loads, and a wrong root only shows when
    // it is used.
    try {
      manifest.root = paths::canonical_path(joined);
    } catch (const std::exception&) {
      manifest.root = joined;
    }
  }
  return manifest;
}

void save_unit_manifest(const model::Manifest& manifest, const std::filesystem::path& crate_dir) {
  // Rendering comes before the write and outside its context, so a root that cannot be rendered
  // leaves the file untouched and its error has no "writing" line.
  const std::string text = write_unit_manifest(manifest) + "\n";
  const std::filesystem::path path = manifest_path(crate_dir);
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_atomically(path, text); });
}

}  // namespace zelvane::bridge
