#include "harness/inputs/unit_inputs.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/names.h"
#include "base/text.h"
#include "base/utf8.h"
#include "codegen/common/port_scan.h"
#include "front_end/common/unit_walk.h"
#include "front_end/front_end.h"
#include "harness/common/value_coding.h"
#include "harness/driver_row.h"
#include "harness/inputs/edge_values.h"
#include "harness/inputs/edge_variants.h"
#include "harness/inputs/generated_values.h"
#include "harness/inputs/probe_values.h"
#include "json/read.h"
#include "json/write.h"
#include "model/language.h"
#include "paths/guarded_read.h"
#include "risks/regex_checks.h"

namespace zelvane::harness {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFunctionSeedStart = 0x9e3779b97f4a7c15;
constexpr std::uint64_t kClassSeedStart = 0x2545f4914f6cdd1d;
constexpr std::uint64_t kNestedSeedStart = 0xa0761d6478bd642f;
constexpr std::uint64_t kLiteralSeedStart = 0xe7037ed1a0b428db;
constexpr std::uint64_t kProbeSeedStart = 0x8ebc6af09c88c6e3;
constexpr std::uint64_t kTestedSeedStart = 0x589965cc75374cc3;
constexpr std::uint64_t kLoneSeedStart = 0x1d8e4e27c47d124f;
// Where the draws of a short text between two characters start, likewise.
constexpr std::uint64_t kBetweenSeedStart = 0x5b3f0c6d2a9e7141;
constexpr std::uint64_t kPairSeedStart = 0x5b1f0e93a2c4d867;
// A kept capture larger than this is not read for the kinds of values the tests pass.
constexpr std::uint64_t kMostTestInputsBytes = 64ull << 20;
constexpr std::uint64_t kMinClassScenarios = 20;

std::string read_text_or_empty(const fs::path& path) {
  return paths::read_regular_file(path, paths::FinalLink::Follow).value_or(std::string());
}

// What the input list needs of one source file, worked out once per call.
struct FileFacts {
  bool uses_regex = false;
  std::vector<model::DecodedInput> decoded;
  std::vector<model::TypeDecl> declarations;
  /// The file's tree, for the literals its functions compare against; none when it does not
  /// parse.
  std::optional<front_end::ParsedFile> parsed;
};

std::vector<model::TypeDecl> ts_declarations(const fs::path& root, const std::string& file,
                                             std::string_view text) {
  try {
    return ts::collect_unit_types(root, file, text);
  } catch (const Error&) {
    return {};
  }
}

FileFacts file_facts(const model::Manifest& manifest, const std::string& file) {
  const fs::path path = manifest.root / fs::path(file);
  const std::string text = read_text_or_empty(path);
  FileFacts facts;
  facts.uses_regex = risks::scan_regex_calls(manifest.language, text);
  try {
    facts.parsed = front_end::parse_file(manifest.language, file, text, true);
  } catch (const Error&) {
  }
  try {
    facts.decoded = front_end::decoded_inputs(manifest.language, file, text);
  } catch (const Error&) {
  }
  std::optional<std::vector<model::TypeDecl>> own =
      front_end::input_declarations(manifest.language, manifest.root, file);
  facts.declarations = own ? std::move(*own) : ts_declarations(manifest.root, file, text);
  return facts;
}

bool plain_string_param(const model::Param& param) {
  return surface::param_rust_type(param).kind == surface::RustType::Kind::String;
}

// Every fourth case of a Python function hands whole numbers to "number" parameters as ints.
void integral_floats_to_ints(std::span<const model::Param> params, json::Array& args) {
  const std::size_t paired = std::min(params.size(), args.size());
  for (std::size_t i = 0; i < paired; ++i) {
    if (params[i].ts_type != "number" || !args[i].is_float()) continue;
    const double x = args[i].as_f64();
    const bool negative_zero = x == 0.0 && std::signbit(x);
    if (x != std::trunc(x) || std::fabs(x) >= 1e15 || negative_zero) continue;
    args[i] = static_cast<std::int64_t>(x);
  }
}

CaseInput plain_case(const model::ExportedFn& fn, const std::string& module, json::Array args) {
  CaseInput input;
  input.insert_or_assign("fn", fn.name);
  input.insert_or_assign("module", module);
  const bool keyword_only = std::any_of(fn.params.begin(), fn.params.end(),
                                        [](const model::Param& p) { return p.keyword_only; });
  if (!keyword_only) {
    input.insert_or_assign("args", std::move(args));
    return input;
  }
  json::Array positional;
  json::Object named;
  for (std::size_t j = 0; j < args.size(); ++j) {
    if (j < fn.params.size() && fn.params[j].keyword_only) {
      if (!is_undefined_marker(args[j]))
        named.insert_or_assign(fn.params[j].name, std::move(args[j]));
    } else {
      positional.push_back(std::move(args[j]));
    }
  }
  input.insert_or_assign("args", std::move(positional));
  input.insert_or_assign("kwargs", std::move(named));
  return input;
}

bool pinned_flag(const UnitInputOptions& options, const model::Manifest& manifest) {
  const bool applies =
      (manifest.language == Language::Ts && manifest.kind == model::BindingKind::Napi) ||
      manifest.language == Language::Python;
  if (!applies) return false;
  std::optional<std::string> text =
      paths::read_regular_file(options.crate_dir / "pinned.json", paths::FinalLink::Follow);
  if (!text) return false;
  try {
    return json::parse(*text).is_object();
  } catch (const Error&) {
    return false;
  }
}

// A copy of the plain call `source` with argument `index` replaced by `text`: its "fn", the
// new "args", and its "kwargs" when it has a non-empty object of them.
CaseInput case_with_argument(const json::Object& source, std::size_t index, std::string text) {
  CaseInput input;
  const json::Value* fn = source.find("fn");
  input.insert_or_assign("fn", fn ? *fn : json::Value());
  json::Array args = source.at("args").as_array();
  args[index] = std::move(text);
  input.insert_or_assign("args", std::move(args));
  const json::Value* kwargs = source.find("kwargs");
  if (kwargs && kwargs->is_object() && !kwargs->as_object().empty())
    input.insert_or_assign("kwargs", *kwargs);
  return input;
}

// The nested-data variants of `sources`, at most `count` per function, functions in ascending
// name order.
std::vector<CaseInput> nested_variants(const NestedOps& ops, std::span<const json::Value> sources,
                                       std::uint64_t count, std::uint64_t seed, bool pinned) {
  struct Slot {
    const json::Object* source;
    std::size_t index;
  };
  std::map<std::string, std::vector<Slot>> slots;
  for (const json::Value& source : sources) {
    if (!source.is_object()) continue;
    const json::Object& object = source.as_object();
    const json::Value* fn = object.find("fn");
    const json::Value* args = object.find("args");
    if (!fn || !fn->is_string() || !args || !args->is_array()) continue;
    const json::Array& values = args->as_array();
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (values[k].is_string() && ops.holds_nested(values[k].as_string()))
        slots[fn->as_string()].push_back(Slot{&object, k});
    }
  }

  std::vector<CaseInput> variants;
  for (const auto& [name, pairs] : slots) {
    std::unordered_set<std::string> seen;
    std::uint64_t kept = 0;
    auto keep = [&](CaseInput input) {
      if (seen.insert(json::to_string(json::Value(input))).second) {
        variants.push_back(std::move(input));
        ++kept;
      }
    };
    if (seed == 0) {
      const std::uint64_t per =
          std::max<std::uint64_t>(1, (count + pairs.size() - 1) / pairs.size());
      std::vector<std::vector<std::string>> lists;
      for (const Slot& slot : pairs) {
        lists.push_back(
            ops.variants(slot.source->at("args").as_array()[slot.index].as_string(), pinned, per));
      }
      for (std::size_t round = 0; kept < count; ++round) {
        bool any = false;
        for (std::size_t p = 0; p < pairs.size() && kept < count; ++p) {
          if (round >= lists[p].size()) continue;
          any = true;
          keep(case_with_argument(*pairs[p].source, pairs[p].index, lists[p][round]));
        }
        if (!any) break;
      }
    } else {
      DrawState state = seeded_state(seed, name, kNestedSeedStart);
      for (std::uint64_t attempt = 0; kept < count && attempt < count * 4; ++attempt) {
        const Slot& slot = pairs[state.pick(pairs.size())];
        const std::string& original = slot.source->at("args").as_array()[slot.index].as_string();
        std::optional<std::string> variant = ops.random_variant(original, pinned, state.state);
        if (variant && *variant != original)
          keep(case_with_argument(*slot.source, slot.index, std::move(*variant)));
      }
    }
  }
  return variants;
}

// The primitive parameter types of a language whose other parameters take null.
constexpr std::string_view kPrimitiveTypes[] = {"boolean", "byte", "char",  "short",
                                                "int",     "long", "float", "double"};

// A copy of `base` per parameter of a reference type, with null in that parameter's place: the
// original may answer null for it, which a port typed without an option cannot take.
std::vector<json::Array> null_variants(std::span<const model::Param> params,
                                       const json::Array& base) {
  std::vector<json::Array> variants;
  for (std::size_t i = 0; i < params.size() && i < base.size(); ++i) {
    if (!params[i].native_type || params[i].rest) continue;
    const std::string_view type = trim(*params[i].native_type);
    if (std::find(std::begin(kPrimitiveTypes), std::end(kPrimitiveTypes), type) !=
        std::end(kPrimitiveTypes))
      continue;
    json::Array variant = base;
    variant[i] = nullptr;
    variants.push_back(std::move(variant));
  }
  return variants;
}

// The lists of a seeded run with, one time in three, the value of one parameter replaced by a
// literal the function compares against, drawn from `places`; repeats dropped.
std::vector<json::Array> mix_in_literals(
    std::vector<json::Array> lists, std::span<const std::pair<std::size_t, json::Value>> places,
    DrawState& state) {
  if (places.empty()) return lists;
  std::unordered_set<std::string> seen;
  std::vector<json::Array> mixed;
  for (json::Array& list : lists) {
    if (state.one_in(3)) {
      const auto& [index, literal] = places[state.pick(places.size())];
      if (index < list.size()) list[index] = literal;
    }
    if (seen.insert(json::to_string(json::Value(list))).second) mixed.push_back(std::move(list));
  }
  return mixed;
}

// A copy of `base` per text parameter, with bytes that are not UTF-8 in that parameter's place,
// for a language whose strings are bytes: the original takes them, a port that takes `String`
// cannot, and only `Vec<u8>` carries them.
std::vector<json::Array> byte_string_variants(std::span<const model::Param> params,
                                              const json::Array& base) {
  std::vector<json::Array> variants;
  for (std::size_t i = 0; i < params.size() && i < base.size(); ++i) {
    if (params[i].rest) continue;
    const surface::RustType port = surface::param_rust_type(params[i]);
    const surface::RustType* text = &port;
    if (text->kind == surface::RustType::Kind::Option && text->inner) text = text->inner.get();
    if (text->kind != surface::RustType::Kind::String) continue;
    // "a", a byte that never starts a UTF-8 character, "b".
    json::Array variant = base;
    variant[i] = json::Object{{"$bytes", json::Array{97, 255, 98}}};
    variants.push_back(std::move(variant));
  }
  return variants;
}

// Whether a port parameter of type `ty` holds a string that is not UTF-8 text: bytes (C's
// `CChars` among them), or any JSON value (which holds the driver's marker of one).
bool holds_byte_strings(std::string_view ty) {
  std::string bare = strip_whitespace(ty);
  if (bare.starts_with("Option<") && bare.ends_with(">")) bare = bare.substr(7, bare.size() - 8);
  return bare == "Vec<u8>" || bare == "&[u8]" || bare == "serde_json::Value" || bare == "Value" ||
         bare.starts_with("crate::CChars<") || bare.starts_with("CChars<");
}

// The port's parameter types by function name, read from the crate's `src/port.rs`; none when
// it cannot be read.
std::map<std::string, std::vector<std::string>> port_param_types(const fs::path& crate_dir,
                                                                 const model::Manifest& manifest) {
  std::map<std::string, std::vector<std::string>> types;
  if (crate_dir.empty()) return types;
  paths::RepoTextRead read = paths::read_repo_text_file(crate_dir, "src/port.rs");
  if (read.kind != paths::RepoTextRead::Kind::Text) return types;
  model::PortScan scan = codegen::scan_port_source(read.text);
  codegen::match_port_names(manifest, scan.functions);
  for (const model::PortFn& function : scan.functions) {
    std::vector<std::string>& list = types[function.name];
    for (const model::PortParam& param : function.params)
      list.push_back(param.ty);
  }
  return types;
}

// A copy of `base` per text parameter that the port takes as bytes or as any JSON value, with
// each of `strings` (a language's strings that are not UTF-8 text) in that parameter's place: a
// port taking `String` could not hold them, so they are drawn only where the port can.
std::vector<json::Array> port_byte_string_variants(std::span<const model::Param> params,
                                                   std::span<const std::string> port_types,
                                                   std::span<const std::string_view> strings,
                                                   const json::Array& base) {
  std::vector<json::Array> variants;
  if (port_types.size() != params.size()) return variants;
  for (std::size_t i = 0; i < params.size() && i < base.size(); ++i) {
    if (params[i].rest || !holds_byte_strings(port_types[i])) continue;
    const surface::RustType port = surface::param_rust_type(params[i]);
    const surface::RustType* text = &port;
    if (text->kind == surface::RustType::Kind::Option && text->inner) text = text->inner.get();
    if (text->kind != surface::RustType::Kind::String &&
        text->kind != surface::RustType::Kind::Json)
      continue;
    for (std::string_view string : strings) {
      json::Array variant = base;
      variant[i] = json::parse(string);
      variants.push_back(std::move(variant));
    }
  }
  return variants;
}

// The values the package's own tests passed each function's parameters, from the calls
// `record --from-tests` kept in the crate's `test-inputs.jsonl` (none when it is missing or
// unreadable; a line that does not parse is passed over). Named arguments go to the place of the
// parameter they name.
std::unordered_map<std::string, TestedValues> tested_values(const fs::path& crate_dir,
                                                            const model::Manifest& manifest) {
  std::unordered_map<std::string, TestedValues> tested;
  const fs::path path = crate_dir / "test-inputs.jsonl";
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error || size > kMostTestInputsBytes) return tested;
  const std::optional<std::string> text = paths::read_regular_file(path, paths::FinalLink::Follow);
  if (!text) return tested;
  std::unordered_map<std::string, const model::ExportedFn*> by_name;
  for (const model::ExportedFn& fn : manifest.exports)
    by_name.emplace(fn.name, &fn);
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (trim(line).empty()) continue;
    json::Value call;
    try {
      call = json::parse(line);
    } catch (const Error&) {
      continue;
    }
    if (!call.is_object()) continue;
    const json::Value* name = call.as_object().find("fn");
    const json::Value* args = call.as_object().find("args");
    if (!name || !name->is_string() || !args || !args->is_array()) continue;
    const auto fn = by_name.find(name->as_string());
    if (fn == by_name.end()) continue;
    TestedValues& values = tested[fn->first];
    values.resize(fn->second->params.size());
    const json::Array& positional = args->as_array();
    for (std::size_t i = 0; i < positional.size() && i < values.size(); ++i)
      values[i].push_back(positional[i]);
    const json::Value* kwargs = call.as_object().find("kwargs");
    if (!kwargs || !kwargs->is_object()) continue;
    for (const auto& [key, value] : kwargs->as_object()) {
      for (std::size_t i = 0; i < fn->second->params.size(); ++i)
        if (fn->second->params[i].name == key) values[i].push_back(value);
    }
  }
  return tested;
}

// Whether a parameter is untyped and its port takes any JSON value (or an option of one): one
// declared with no type, or one `refresh` widened after the port took `serde_json::Value`.
bool any_value_param(const model::Param& param) {
  if (param.rest) return false;
  const surface::RustType port = surface::param_rust_type(param);
  const surface::RustType* inner = &port;
  if (inner->kind == surface::RustType::Kind::Option && inner->inner) inner = inner->inner.get();
  const std::string_view declared = trim(param.ts_type);
  return inner->kind == surface::RustType::Kind::Json &&
         (declared == "unknown" || declared == "any" || declared.empty());
}

// Whether a parameter can be given a string holding a lone surrogate: one taking any value
// (`any_value_param`), or a text typed for its language's own bindings whose port takes any JSON
// value (`port_type`, empty when unknown), which then gets the string's code units.
bool lone_surrogate_param(const model::Param& param, std::string_view port_type) {
  if (any_value_param(param)) return true;
  if (param.rest || !param.native_type || trim(param.ts_type) != "string") return false;
  const std::string bare = strip_whitespace(port_type);
  return bare == "serde_json::Value" || bare == "Value";
}

// The port's type of parameter `i` of a function whose port parameter types are `port_types`
// (none when unknown): empty when it is not known.
std::string_view port_type_at(const std::vector<std::string>* port_types, std::size_t i) {
  return port_types != nullptr && i < port_types->size() ? std::string_view((*port_types)[i])
                                                         : std::string_view();
}

// The values at the bounds of `range` a parameter of its type gets (`NativeRange`).
std::vector<json::Value> native_range_values(const zelvane::NativeRange& range) {
  std::vector<json::Value> values;
  if (range.character) {
    for (const std::int64_t code : {std::int64_t{0x7F}, std::int64_t{0x80}, std::int64_t{0xFF},
                                    std::int64_t{0x100}, range.highest})
      if (code <= range.highest && (code < 0xD800 || code > 0xDFFF)) {
        std::string text;
        append_utf8(text, static_cast<char32_t>(code));
        values.emplace_back(std::move(text));
      }
  } else if (range.array) {
    values.emplace_back(
        json::Array{range.lowest, std::int64_t{-1}, std::int64_t{0}, range.highest});
    if (range.lowest < 0) {
      values.emplace_back(json::Array{std::int64_t{-2}, std::int64_t{-1}});
      values.emplace_back(json::Array{std::int64_t{-1}, std::int64_t{-2}});
    }
  } else {
    values.emplace_back(range.lowest);
    values.emplace_back(range.highest);
  }
  return values;
}

// A copy of `base` per parameter of a native type of `ranges` and value at its bounds, in that
// parameter's place.
std::vector<json::Array> native_range_variants(std::span<const model::Param> params,
                                               std::span<const zelvane::NativeRange> ranges,
                                               const json::Array& base) {
  std::vector<json::Array> variants;
  for (std::size_t i = 0; i < params.size() && i < base.size(); ++i) {
    if (!params[i].native_type || params[i].rest) continue;
    const std::string type = strip_whitespace(*params[i].native_type);
    for (const zelvane::NativeRange& range : ranges) {
      if (range.type != type) continue;
      for (json::Value& value : native_range_values(range)) {
        json::Array variant = base;
        variant[i] = std::move(value);
        variants.push_back(std::move(variant));
      }
    }
  }
  return variants;
}

// The strings holding a lone surrogate that a parameter taking any value gets: a high surrogate at
// the end (a reader of pairs looks past it), a low one at the start, and a pair in the wrong order.
constexpr std::u16string_view kLoneSurrogates[] = {u"a\xD83D",
                                                   u"\xDC00"
                                                   u"a",
                                                   u"\xDE00\xD83D"
                                                   u"b"};

// The UTF-16 code units of a UTF-8 text.
std::u16string utf16_units(std::string_view text) {
  std::u16string units;
  for (std::size_t at = 0; at < text.size();) {
    const DecodedChar c = decode_utf8(text, at);
    at += std::max<std::size_t>(1, c.length);
    if (c.code_point >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c.code_point - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c.code_point - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c.code_point));
    }
  }
  return units;
}

// A copy of `base` per parameter whose port takes any value and string of `kLoneSurrogates`, for a
// language whose strings can hold a lone surrogate. It crosses to the port as the code units it
// is ({"$utf16": [...]}); a port taking `String` could not hold it, so such a port gets none (its
// binding refuses one the app passes with a TypeError that says so, never a replaced text).
std::vector<json::Array> lone_surrogate_variants(std::span<const model::Param> params,
                                                 const std::vector<std::string>* port_types,
                                                 const json::Array& base) {
  std::vector<json::Array> variants;
  for (std::size_t i = 0; i < params.size() && i < base.size(); ++i) {
    if (!lone_surrogate_param(params[i], port_type_at(port_types, i))) continue;
    for (const std::u16string_view units : kLoneSurrogates) {
      json::Array variant = base;
      variant[i] = code_utf16(units);
      variants.push_back(std::move(variant));
    }
  }
  return variants;
}

// `count` lists drawn with `state` from `bases`, each with a lone surrogate put at a random place
// of the text a parameter taking any value holds, or in place of a value that is no text (a
// seeded run's counterpart of `lone_surrogate_variants`).
std::vector<json::Array> lone_surrogate_draws(std::span<const model::Param> params,
                                              const std::vector<std::string>* port_types,
                                              std::span<const json::Array> bases, DrawState& state,
                                              std::uint64_t count) {
  std::vector<json::Array> out;
  std::vector<std::size_t> texts;
  for (std::size_t i = 0; i < params.size(); ++i)
    if (lone_surrogate_param(params[i], port_type_at(port_types, i))) texts.push_back(i);
  if (texts.empty() || bases.empty()) return out;
  for (std::uint64_t k = 0; k < count; ++k) {
    json::Array list = bases[state.pick(bases.size())];
    const std::size_t place = texts[state.pick(texts.size())];
    if (place >= list.size()) continue;
    std::u16string units =
        list[place].is_string() ? utf16_units(list[place].as_string()) : std::u16string(u"ab");
    const char16_t lone =
        static_cast<char16_t>((state.even() ? 0xD800 : 0xDC00) + state.pick(0x400));
    units.insert(units.begin() + static_cast<std::ptrdiff_t>(state.pick(units.size() + 1)), lone);
    list[place] = code_utf16(units);
    out.push_back(std::move(list));
  }
  return out;
}

// What the lists of a unit's functions are drawn from: the package's helper files, the kinds of
// values its own tests pass, each file's facts (read once) and the types the port's parameters
// take.
struct UnitSources {
  const UnitInputOptions& options;
  const model::Manifest& manifest;
  std::uint64_t seed = 0;
  // The package's files that helpers imported by the functions' files are read in.
  front_end::HelperFiles helpers;
  // Untyped parameters also draw values of the kinds the package's own tests pass them.
  std::unordered_map<std::string, TestedValues> tested;
  std::unordered_map<std::string, std::shared_ptr<const FileFacts>> facts_by_file;
  std::span<const std::string_view> byte_strings;
  std::map<std::string, std::vector<std::string>> port_types;
};

// The port's parameter types of function `name`; none when they are not known.
const std::vector<std::string>* port_types_of(const UnitSources& sources, const std::string& name) {
  const auto found = sources.port_types.find(name);
  return found == sources.port_types.end() ? nullptr : &found->second;
}

const FileFacts& file_facts_of(UnitSources& sources, const std::string& file) {
  auto [it, added] = sources.facts_by_file.try_emplace(file);
  if (added) it->second = std::make_shared<const FileFacts>(file_facts(sources.manifest, file));
  return *it->second;
}

// The texts of `lists`, by which a list drawn again is told apart.
std::unordered_set<std::string> list_texts(const std::vector<json::Array>& lists) {
  std::unordered_set<std::string> texts;
  for (const json::Array& list : lists)
    texts.insert(json::to_string(json::Value(list)));
  return texts;
}

// Appends the lists of `drawn` whose text is not in `texts` yet; returns how many.
std::uint64_t append_unseen(std::vector<json::Array>& lists, std::unordered_set<std::string>& texts,
                            std::vector<json::Array> drawn, std::uint64_t at_most = UINT64_MAX) {
  std::uint64_t added = 0;
  for (json::Array& list : drawn) {
    if (added >= at_most) break;
    if (!texts.insert(json::to_string(json::Value(list))).second) continue;
    lists.push_back(std::move(list));
    ++added;
  }
  return added;
}

// Notes a function that matches plain strings against a regex and the parameters its file
// decodes.
void note_function_facts(const model::ExportedFn& fn, const FileFacts& facts, UnitInputs& result) {
  if (facts.uses_regex && std::any_of(fn.params.begin(), fn.params.end(), plain_string_param))
    result.regex_functions.push_back(fn.name);
  std::vector<std::string> decoded_params;
  for (const model::DecodedInput& place : facts.decoded)
    if (place.function == fn.name) decoded_params.push_back(fmt::format("`{}`", place.param));
  if (!decoded_params.empty())
    result.decoded.push_back(fmt::format("{} ({})", fn.name, fmt::join(decoded_params, ", ")));
}

// A seeded run's lists with the literals the body compares against put in, at places drawn.
std::vector<json::Array> with_compared_literals(std::vector<json::Array> lists,
                                                const model::ExportedFn& fn,
                                                const std::vector<json::Value>& literals,
                                                std::uint64_t seed) {
  const std::size_t widest =
      std::accumulate(lists.begin(), lists.end(), std::size_t{0},
                      [](std::size_t n, const json::Array& l) { return std::max(n, l.size()); });
  DrawState literal_state = seeded_state(seed, fn.name, kLiteralSeedStart);
  return mix_in_literals(std::move(lists), literal_places(fn.params, widest, literals),
                         literal_state);
}

// The variants of the first list an unseeded run adds: edge values, and null references, byte
// strings and lone surrogates where the language and the port take them.
std::vector<json::Array> edge_case_variants(const UnitSources& sources, const model::ExportedFn& fn,
                                            const FileFacts& facts, const json::Array& base) {
  const Language language = sources.manifest.language;
  std::vector<json::Array> variants = edge_variants(fn.params, base, facts.uses_regex);
  if (zelvane::facts_of(language).null_references)
    for (json::Array& variant : null_variants(fn.params, base))
      variants.push_back(std::move(variant));
  if (driver_row(language).byte_strings)
    for (json::Array& variant : byte_string_variants(fn.params, base))
      variants.push_back(std::move(variant));
  if (!sources.byte_strings.empty()) {
    auto types = sources.port_types.find(fn.name);
    if (types != sources.port_types.end())
      for (json::Array& variant :
           port_byte_string_variants(fn.params, types->second, sources.byte_strings, base))
        variants.push_back(std::move(variant));
  }
  for (json::Array& variant :
       native_range_variants(fn.params, zelvane::facts_of(language).native_ranges, base))
    variants.push_back(std::move(variant));
  if (driver_row(language).lone_surrogates)
    for (json::Array& variant :
         lone_surrogate_variants(fn.params, port_types_of(sources, fn.name), base))
      variants.push_back(std::move(variant));
  return variants;
}

// An unseeded run's lists after the generated ones: the edge variants of the first, the
// literals compared against in its place, and probes beside the body's literals.
void append_edge_lists(const UnitSources& sources, const model::ExportedFn& fn,
                       const FileFacts& facts, const std::vector<json::Value>& literals,
                       const front_end::BodyLiterals& body, std::vector<json::Array>& lists,
                       UnitInputs& result) {
  std::unordered_set<std::string> texts = list_texts(lists);
  const json::Array base = lists.empty() ? json::Array{} : lists.front();
  result.edge_variants_added +=
      append_unseen(lists, texts, edge_case_variants(sources, fn, facts, base));
  for (auto& [index, literal] : literal_places(fn.params, base.size(), literals)) {
    json::Array variant = base;
    variant[index] = std::move(literal);
    if (texts.insert(json::to_string(json::Value(variant))).second)
      lists.push_back(std::move(variant));
  }
  // At most as many as the generated cases, so that a small count stays small.
  append_unseen(lists, texts, probe_lists(fn.params, base, body), sources.options.count);
  // After them, so that the lists above stay as they were: both strings starting alike.
  append_unseen(lists, texts, shared_prefix_lists(fn.params, base, body), sources.options.count);
  // After them too: a short text of the body between two characters of another.
  append_unseen(lists, texts, between_lists(fn.params, base, body), sources.options.count);
  // After those too: the digits of the body's integers and pairs of its characters, and the
  // probes again on a base whose integers are tame, so that they meet texts the original reads.
  const json::Array probe_base = tame_base(fn.params, base, body).value_or(base);
  append_unseen(lists, texts, digit_and_pair_lists(fn.params, probe_base, body),
                sources.options.count);
  if (probe_base != base)
    append_unseen(lists, texts, probe_lists(fn.params, probe_base, body), sources.options.count);
}

// The argument lists of one function, in the order a run with the same seed repeats.
std::vector<json::Array> function_lists(UnitSources& sources, const model::ExportedFn& fn,
                                        const FileFacts& facts, UnitInputs& result) {
  const model::Manifest& manifest = sources.manifest;
  const std::uint64_t seed = sources.seed;
  const std::uint64_t count = sources.options.count;
  std::vector<json::Array> lists = generate_function_args(fn, count, facts.declarations, seed);
  // The literals the body compares against are the inputs on which such a function answers
  // otherwise; values drawn by type alone seldom hit them.
  const std::vector<json::Value> literals =
      facts.parsed ? front_end::compared_literals(manifest.language, *facts.parsed, fn.line)
                   : std::vector<json::Value>();
  if (seed != 0 && !literals.empty())
    lists = with_compared_literals(std::move(lists), fn, literals, seed);
  // The numbers, texts and characters the body and its helpers are written with: values
  // beside them reach the bounds and branches that values drawn by type alone seldom do.
  // They come after the lists above, which stay as they were for the same seed.
  const front_end::BodyLiterals body =
      facts.parsed
          ? front_end::body_literals(manifest.language, *facts.parsed, fn.line, &sources.helpers)
          : front_end::BodyLiterals();
  if (seed != 0 && !lists.empty()) {
    std::unordered_set<std::string> drawn = list_texts(lists);
    DrawState probe_state = seeded_state(seed, fn.name, kProbeSeedStart);
    const std::vector<json::Array> bases = lists;
    append_unseen(lists, drawn, probe_draws(fn.params, bases, body, probe_state, count / 2 + 1));
  }
  if (seed == 0) append_edge_lists(sources, fn, facts, literals, body, lists, result);
  // A seeded run puts lone surrogates into some of its texts, after the lists above.
  if (seed != 0 && driver_row(manifest.language).lone_surrogates && !lists.empty()) {
    std::unordered_set<std::string> drawn = list_texts(lists);
    DrawState lone_state = seeded_state(seed, fn.name, kLoneSeedStart);
    const std::vector<json::Array> bases = lists;
    append_unseen(lists, drawn,
                  lone_surrogate_draws(fn.params, port_types_of(sources, fn.name), bases,
                                       lone_state, count / 8 + 1));
  }
  if (const auto found = sources.tested.find(fn.name);
      found != sources.tested.end() && !lists.empty()) {
    std::unordered_set<std::string> drawn = list_texts(lists);
    // A quarter as many as the generated cases, so that the recording's time stays near.
    DrawState tested_state = seeded_state(seed, fn.name, kTestedSeedStart);
    const std::vector<json::Array> bases(
        lists.begin(), lists.begin() + std::min<std::size_t>(lists.size(), count));
    append_unseen(
        lists, drawn,
        tested_kind_draws(fn.params, bases, found->second, body, tested_state, count / 4 + 1));
  }
  // Last, around the generated lists and with a state of their own, so that every draw above
  // stays as it was for the same seed: a short text of the body between two characters of
  // another.
  if (seed != 0 && !lists.empty()) {
    std::unordered_set<std::string> drawn = list_texts(lists);
    DrawState between_state = seeded_state(seed, fn.name, kBetweenSeedStart);
    const std::vector<json::Array> bases(
        lists.begin(), lists.begin() + std::min<std::size_t>(lists.size(), count));
    append_unseen(lists, drawn,
                  between_draws(fn.params, bases, body, between_state, count / 8 + 1));
  }
  // After them, so that every list above stays as it was for the same seed: texts that start with
  // two of the characters the body tests, around a drawn text.
  if (seed != 0 && !lists.empty()) {
    std::unordered_set<std::string> drawn = list_texts(lists);
    DrawState pair_state = seeded_state(seed, fn.name, kPairSeedStart);
    const std::vector<json::Array> bases(
        lists.begin(), lists.begin() + std::min<std::size_t>(lists.size(), count));
    append_unseen(lists, drawn, paired_draws(fn.params, bases, body, pair_state, count / 4 + 1));
  }
  return lists;
}

// The cases of every exported function of the unit.
void append_function_cases(UnitSources& sources, UnitInputs& result) {
  const model::Manifest& manifest = sources.manifest;
  for (const model::ExportedFn& fn : manifest.exports) {
    const std::string module = unit_module_path(sources.options.module, manifest.root, fn.file);
    const FileFacts& facts = file_facts_of(sources, fn.file);
    note_function_facts(fn, facts, result);
    std::vector<json::Array> lists = function_lists(sources, fn, facts, result);
    for (std::size_t i = 0; i < lists.size(); ++i) {
      if (manifest.language == Language::Python && i % 4 == 3)
        integral_floats_to_ints(fn.params, lists[i]);
      result.cases.push_back(plain_case(fn, module, std::move(lists[i])));
    }
  }
}

// The scenarios of every exported class of the unit: at least `kMinClassScenarios` each.
void append_class_scenarios(const UnitInputOptions& options, const model::Manifest& manifest,
                            std::uint64_t seed, UnitInputs& result) {
  for (const model::ExportedClass& cls : manifest.classes) {
    const std::string module = unit_module_path(options.module, manifest.root, cls.file);
    const std::string text = read_text_or_empty(manifest.root / fs::path(cls.file));
    const std::vector<model::TypeDecl> declarations =
        ts_declarations(manifest.root, cls.file, text);
    DrawState state = seeded_state(seed, cls.name, kClassSeedStart);
    const std::uint64_t scenarios = std::max(options.count, kMinClassScenarios);
    for (std::uint64_t n = 0; n < scenarios; ++n) {
      CaseInput scenario = class_scenario(cls, declarations, state);
      scenario.insert_or_assign("module", module);
      result.cases.push_back(std::move(scenario));
    }
  }
}

// Appends the lines of the given inputs file after the generated cases, keeping the function
// calls among them in `given_calls` when nested variants are asked for. Returns true when the
// lines are the whole list, handed on as texts in `result.lines`.
bool append_given_lines(const UnitInputOptions& options, const model::Manifest& manifest,
                        bool nested, UnitInputs& result, std::vector<json::Value>& given_calls) {
  const bool whole_list = result.cases.empty() && !nested;
  const bool as_list = whole_list && options.lines_as_texts;
  CaseInputLines lines =
      read_case_input_lines(*options.inputs, options.module, manifest, options.keep_line_texts,
                            whole_list ? options.checked_lines : CheckedLines(), as_list,
                            whole_list ? options.checked_list : CheckedList(), options.crate_dir);
  if (as_list) {
    result.lines = std::move(lines.list);
    return true;
  }
  if (options.keep_line_texts) {
    if (result.cases.empty()) {
      result.texts = std::move(lines.texts);
    } else {
      result.texts.resize(result.cases.size());
      result.texts.reserve(result.cases.size() + lines.texts.size());
      std::move(lines.texts.begin(), lines.texts.end(), std::back_inserter(result.texts));
    }
  }
  for (const CaseInput& line : lines.inputs) {
    const json::Value* cls = line.find("class");
    if (nested && !(cls && cls->is_string())) given_calls.emplace_back(line);
  }
  // Without generated cases the lines are the list as it is.
  if (result.cases.empty()) {
    result.cases = std::move(lines.inputs);
  } else {
    result.cases.reserve(result.cases.size() + lines.inputs.size());
    std::move(lines.inputs.begin(), lines.inputs.end(), std::back_inserter(result.cases));
  }
  return false;
}

// Appends the nested variants of `sources`, the given calls or the recorded ones, for the
// functions the unit exports.
void append_nested_variants(const UnitInputOptions& options, const model::Manifest& manifest,
                            std::uint64_t seed, std::span<const json::Value> sources,
                            UnitInputs& result) {
  const bool pinned = pinned_flag(options, manifest);
  for (CaseInput& variant :
       nested_variants(*options.nested, sources, options.count, seed, pinned)) {
    const json::Value& fn = variant.at("fn");
    const auto export_fn = std::find_if(
        manifest.exports.begin(), manifest.exports.end(),
        [&](const model::ExportedFn& f) { return fn.is_string() && f.name == fn.as_string(); });
    if (export_fn == manifest.exports.end()) continue;
    variant.insert_or_assign("module",
                             unit_module_path(options.module, manifest.root, export_fn->file));
    result.cases.push_back(std::move(variant));
    ++result.nested_added;
  }
}

}  // namespace

std::vector<json::Array> generate_function_args(const model::ExportedFn& fn, std::uint64_t count,
                                                std::span<const model::TypeDecl> declarations,
                                                std::uint64_t seed) {
  DrawState state = seeded_state(seed, fn.name, kFunctionSeedStart);
  std::unordered_set<std::string> seen;
  std::vector<json::Array> lists;
  for (std::uint64_t attempt = 0; lists.size() < count && attempt < count * 20; ++attempt) {
    json::Array args = gen_values_for_param(fn.params, declarations, state);
    if (seen.insert(json::to_string(json::Value(args))).second) lists.push_back(std::move(args));
  }
  return lists;
}

UnitInputs generate_unit_inputs(const UnitInputOptions& options, const model::Manifest& manifest,
                                std::uint64_t seed, std::span<const json::Value> recorded) {
  UnitInputs result;
  const std::span<const std::string_view> byte_strings =
      driver_row(manifest.language).byte_string_values;
  UnitSources sources{.options = options,
                      .manifest = manifest,
                      .seed = seed,
                      .helpers = front_end::HelperFiles(manifest.language, manifest.root),
                      .tested = options.count > 0 ? tested_values(options.crate_dir, manifest)
                                                  : std::unordered_map<std::string, TestedValues>(),
                      .byte_strings = byte_strings,
                      .port_types = (seed == 0 && !byte_strings.empty()) ||
                                            driver_row(manifest.language).lone_surrogates
                                        ? port_param_types(options.crate_dir, manifest)
                                        : std::map<std::string, std::vector<std::string>>()};
  append_function_cases(sources, result);
  append_class_scenarios(options, manifest, seed, result);

  // The given calls are the sources of nested variants, which only a positive count asks for.
  const bool nested = options.count > 0 && options.nested != nullptr;
  std::vector<json::Value> given_calls;
  if (seed == 0 && options.inputs &&
      append_given_lines(options, manifest, nested, result, given_calls))
    return result;
  if (nested)
    append_nested_variants(options, manifest, seed,
                           seed == 0 ? std::span<const json::Value>(given_calls) : recorded,
                           result);
  if (options.keep_line_texts) result.texts.resize(result.cases.size());
  return result;
}

}  // namespace zelvane::harness
