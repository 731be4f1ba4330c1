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

#include "base/text.h"
#include "harness/driver_row.h"
#include "harness/inputs/edge_values.h"
#include "harness/inputs/edge_variants.h"
#include "harness/inputs/generated_values.h"
#include "harness/inputs/probe_values.h"
#include "json/read.h"
#include "json/write.h"
#include "lang/common/unit_walk.h"
#include "lang/lang.h"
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
  std::optional<lang::ParsedFile> parsed;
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
    facts.parsed = lang::parse_file(manifest.language, file, text, true);
  } catch (const Error&) {
  }
  try {
    facts.decoded = lang::decoded_inputs(manifest.language, file, text);
  } catch (const Error&) {
  }
  std::optional<std::vector<model::TypeDecl>> own =
      lang::input_declarations(manifest.language, manifest.root, file);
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
  std::unordered_map<std::string, std::shared_ptr<const FileFacts>> facts_by_file;
  auto facts_of = [&](const std::string& file) -> const FileFacts& {
    auto [it, added] = facts_by_file.try_emplace(file);
    if (added) it->second = std::make_shared<const FileFacts>(file_facts(manifest, file));
    return *it->second;
  };

  for (const model::ExportedFn& fn : manifest.exports) {
    const std::string module = unit_module_path(options.module, manifest.root, fn.file);
    const FileFacts& facts = facts_of(fn.file);
    if (facts.uses_regex && std::any_of(fn.params.begin(), fn.params.end(), plain_string_param))
      result.regex_functions.push_back(fn.name);
    std::vector<std::string> decoded_params;
    for (const model::DecodedInput& place : facts.decoded)
      if (place.function == fn.name) decoded_params.push_back(fmt::format("`{}`", place.param));
    if (!decoded_params.empty())
      result.decoded.push_back(fmt::format("{} ({})", fn.name, fmt::join(decoded_params, ", ")));

    std::vector<json::Array> lists =
        generate_function_args(fn, options.count, facts.declarations, seed);
    // The literals the body compares against are the inputs on which such a function answers
    // otherwise; values drawn by type alone seldom hit them.
    const std::vector<json::Value> literals =
        facts.parsed ? lang::compared_literals(manifest.language, *facts.parsed, fn.line)
                     : std::vector<json::Value>();
    if (seed != 0 && !literals.empty()) {
      const std::size_t widest = std::accumulate(
          lists.begin(), lists.end(), std::size_t{0},
          [](std::size_t n, const json::Array& l) { return std::max(n, l.size()); });
      DrawState literal_state = seeded_state(seed, fn.name, kLiteralSeedStart);
      lists = mix_in_literals(std::move(lists), literal_places(fn.params, widest, literals),
                              literal_state);
    }
    // The numbers, texts and characters the body and its helpers are written with: values
    // beside them reach the bounds and branches that values drawn by type alone seldom do.
    // They come after the lists above, which stay as they were for the same seed.
    const lang::BodyLiterals body =
        facts.parsed ? lang::body_literals(manifest.language, *facts.parsed, fn.line)
                     : lang::BodyLiterals();
    if (seed != 0 && !lists.empty()) {
      std::unordered_set<std::string> drawn;
      for (const json::Array& list : lists)
        drawn.insert(json::to_string(json::Value(list)));
      DrawState probe_state = seeded_state(seed, fn.name, kProbeSeedStart);
      const std::vector<json::Array> bases = lists;
      for (json::Array& list :
           probe_draws(fn.params, bases, body, probe_state, options.count / 2 + 1)) {
        if (drawn.insert(json::to_string(json::Value(list))).second)
          lists.push_back(std::move(list));
      }
    }
    if (seed == 0) {
      std::unordered_set<std::string> texts;
      for (const json::Array& list : lists)
        texts.insert(json::to_string(json::Value(list)));
      const json::Array base = lists.empty() ? json::Array{} : lists.front();
      std::vector<json::Array> variants = edge_variants(fn.params, base, facts.uses_regex);
      if (zelvane::facts_of(manifest.language).null_references)
        for (json::Array& variant : null_variants(fn.params, base))
          variants.push_back(std::move(variant));
      if (driver_row(manifest.language).byte_strings)
        for (json::Array& variant : byte_string_variants(fn.params, base))
          variants.push_back(std::move(variant));
      for (json::Array& variant : variants) {
        if (!texts.insert(json::to_string(json::Value(variant))).second) continue;
        lists.push_back(std::move(variant));
        ++result.edge_variants_added;
      }
      for (auto& [index, literal] : literal_places(fn.params, base.size(), literals)) {
        json::Array variant = base;
        variant[index] = std::move(literal);
        if (texts.insert(json::to_string(json::Value(variant))).second)
          lists.push_back(std::move(variant));
      }
      // At most as many as the generated cases, so that a small count stays small.
      std::uint64_t probes = 0;
      for (json::Array& probe : probe_lists(fn.params, base, body)) {
        if (probes >= options.count) break;
        if (!texts.insert(json::to_string(json::Value(probe))).second) continue;
        lists.push_back(std::move(probe));
        ++probes;
      }
      // After them, so that the lists above stay as they were: both strings starting alike.
      std::uint64_t shared = 0;
      for (json::Array& probe : shared_prefix_lists(fn.params, base, body)) {
        if (shared >= options.count) break;
        if (!texts.insert(json::to_string(json::Value(probe))).second) continue;
        lists.push_back(std::move(probe));
        ++shared;
      }
    }
    for (std::size_t i = 0; i < lists.size(); ++i) {
      if (manifest.language == Language::Python && i % 4 == 3)
        integral_floats_to_ints(fn.params, lists[i]);
      result.cases.push_back(plain_case(fn, module, std::move(lists[i])));
    }
  }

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

  // The given calls are the sources of nested variants, which only a positive count asks for.
  const bool nested = options.count > 0 && options.nested != nullptr;
  std::vector<json::Value> given_calls;
  if (seed == 0 && options.inputs) {
    const bool whole_list = result.cases.empty() && !nested;
    const bool as_list = whole_list && options.lines_as_texts;
    CaseInputLines lines =
        read_case_input_lines(*options.inputs, options.module, manifest, options.keep_line_texts,
                              whole_list ? options.checked_lines : CheckedLines(), as_list,
                              whole_list ? options.checked_list : CheckedList(), options.crate_dir);
    if (as_list) {
      result.lines = std::move(lines.list);
      return result;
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
  }

  if (nested) {
    const std::span<const json::Value> sources =
        seed == 0 ? std::span<const json::Value>(given_calls) : recorded;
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
  if (options.keep_line_texts) result.texts.resize(result.cases.size());
  return result;
}

}  // namespace zelvane::harness
