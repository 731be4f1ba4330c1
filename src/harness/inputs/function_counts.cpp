/*
 * Tallies recorded JSON lines by name, subtracts comparison mismatches from those tallies, and
 * turns calls into text keys that can be compared as strings. Text input is split into lines that
 * feed RecordedNameCounts, and its counts go through the overload that does the subtraction, so
 * both entry points share one rule. A parse failure is held inside RecordedNameCounts and surfaces
 * when counts() is called. Call keys pass through canonical() before they are written, which is
 * what makes equal calls give equal text.
 */
#include "harness/inputs/function_counts.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>

#include "base/error.h"
#include "front_end/front_row.h"
#include "json/read.h"
#include "json/write.h"

namespace zelvane::harness {

namespace {

// The name a case or mismatch counts under: its "fn", else its "class", strings only.
const std::string* case_name(const json::Value& value) {
  if (!value.is_object()) return nullptr;
  for (std::string_view key : {"fn", "class"}) {
    // A "fn" that is not a string is passed over without ending the search, so
    // {"fn":7,"class":"C"} counts under C. The result points into `value`, which has to outlive
    // its use.
    const json::Value* name = value.as_object().find(key);
    if (name && name->is_string()) return &name->as_string();
  }
  return nullptr;
}

// The canonical form of a call key: finite numbers as floats, so 1 and 1.0 are one value, and
// object keys in ascending byte order. Values read from text nest less than json::kMaxDepth
// deep; anything deeper is kept as it is.
json::Value canonical(const json::Value& value, int depth) {
  // Callers start at depth 1 and each array or object level adds one, so this test bounds the
  // recursion.
  if (depth >= json::kMaxDepth) return value;
  switch (value.kind()) {
    case json::Kind::Int:
    case json::Kind::UInt:
    case json::Kind::Float:
      return json::Value(value.as_f64());
    case json::Kind::Array: {
      json::Array items;
      items.reserve(value.as_array().size());
      for (const json::Value& item : value.as_array())
        items.push_back(canonical(item, depth + 1));
      return items;
    }
    case json::Kind::Object: {
      // Pointers are sorted so that members are not copied just to be ordered. The final order
      // relies on json::Object keeping its insertion order.
      std::vector<const json::Member*> members;
      for (const json::Member& member : value.as_object())
        members.push_back(&member);
      std::sort(members.begin(), members.end(),
                [](const json::Member* a, const json::Member* b) { return a->first < b->first; });
      json::Object sorted;
      sorted.reserve(members.size());
      for (const json::Member* member : members)
        sorted.insert_or_assign(member->first, canonical(member->second, depth + 1));
      return sorted;
    }
    case json::Kind::Null:
    case json::Kind::Bool:
    case json::Kind::String:
      return value;
  }
  return value;
}

}  // namespace

void RecordedNameCounts::add_line(std::string_view line) {
  if (failed_) return;
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) return;
  try {
    const json::Value value = json::parse(line);
    if (const std::string* name = case_name(value)) ++counts_[*name];
  } catch (const Error&) {
    // Keeps the exception itself, so counts() can rethrow it with its own type after the caller
    // has finished feeding lines.
    failed_ = std::current_exception();
  }
}

const std::map<std::string, std::uint64_t>& RecordedNameCounts::counts() const {
  // Names counted before the bad line are withheld too, so a partial tally cannot pass for a full
  // one.
  if (failed_) std::rethrow_exception(failed_);
  return counts_;
}

std::map<std::string, FunctionCount> per_function_counts(std::string_view cases_text,
                                                         std::span<const json::Value> mismatches,
                                                         std::span<const std::string> missing) {
  RecordedNameCounts recorded;
  while (!cases_text.empty()) {
    const std::size_t end = cases_text.find('\n');
    recorded.add_line(cases_text.substr(0, end));
    // A last line without a newline gives npos, where end + 1 would wrap to 0 and the loop would
    // never finish.
    cases_text.remove_prefix(end == std::string_view::npos ? cases_text.size() : end + 1);
  }
  return per_function_counts(recorded, mismatches, missing);
}

std::map<std::string, FunctionCount> per_function_counts(const RecordedNameCounts& recorded_counts,
                                                         std::span<const json::Value> mismatches,
                                                         std::span<const std::string> missing) {
  const std::map<std::string, std::uint64_t>& recorded = recorded_counts.counts();
  std::map<std::string, std::uint64_t> failed;
  for (const json::Value& mismatch : mismatches)
    if (const std::string* name = case_name(mismatch)) ++failed[*name];

  std::map<std::string, FunctionCount> counts;
  // Walks the recorded names only, so a name found just among the mismatches gets no entry.
  for (const auto& [name, total] : recorded) {
    FunctionCount& count = counts[name];
    count.total = total;
    const bool is_missing = std::find(missing.begin(), missing.end(), name) != missing.end();
    const auto it = failed.find(name);
    const std::uint64_t mismatched = it == failed.end() ? 0 : it->second;
    // The counts are unsigned, so an excess of mismatches is caught before subtracting: 2 recorded
    // and 3 mismatched gives 0, while 5 recorded and 2 mismatched gives 3.
    count.passed = is_missing || mismatched > total ? 0 : total - mismatched;
  }
  return counts;
}

std::string workspace_packages_json(const model::Manifest& manifest) {
  try {
    const model::ProjectSources sources =
        front_end::front_row(manifest.language).list_sources(manifest.root);
    std::map<std::string, std::string> folders;
    for (const model::SourcePackage& package : sources.packages) {
      if (package.name.empty()) continue;
      std::filesystem::path folder = manifest.root / std::filesystem::path(package.dir);
      std::error_code error;
      // The error_code overload answers false when the check fails, and the package then keeps its
      // own folder.
      if (std::filesystem::is_directory(folder / "src", error)) folder /= "src";
      // A name listed twice keeps the folder listed last.
      folders[package.name] = folder.string();
    }
    json::Object object;
    for (auto& [name, folder] : folders)
      object.insert_or_assign(name, std::move(folder));
    return json::to_string(json::Value(std::move(object)));
  } catch (const Error&) {
    return "{}";
  }
}

json::Value canonical_case_value(const json::Value& value) {
  return canonical(value, 1);
}

std::string args_kwargs_key(const json::Value* fn, const json::Value* args) {
  json::Array pair;
  // A null pointer becomes a JSON null, so the pair has two elements in either case and positions
  // keep their meaning.
  pair.push_back(fn != nullptr ? canonical(*fn, 1) : json::Value());
  pair.push_back(args != nullptr ? canonical(*args, 1) : json::Value());
  try {
    return json::to_string(json::Value(std::move(pair)));
  } catch (const Error&) {
    return {};
  }
}

void extend_fn_args_pairs(std::unordered_set<std::string>& keys,
                          std::span<const json::Value> cases) {
  for (const json::Value& input : cases)
    keys.insert(args_kwargs_key(input.find("fn"), input.find("args")));
}

void describe_case_inputs(std::span<const SecretMention> entries, std::vector<std::string>& out) {
  for (const SecretMention& entry : entries)
    out.push_back(fmt::format("{} (in {})", entry.name, fmt::join(entry.places, ", ")));
}

}  // namespace zelvane::harness
