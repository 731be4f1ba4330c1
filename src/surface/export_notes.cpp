/*
 * Works out, for exported functions and classes, a text saying why each must stay, where an absent
 * text means it may cross. `pair_with_stay_reason` gives a keep entry precedence over the
 * function's own reason, and `php_static_methods_stay` then works on those pairs, so it has to run
 * after them. `explain_blocked_calls` is a separate pass that carries notes from callee to caller
 * until nothing changes. The remaining functions judge classes, parameters that a body may change,
 * and names that occur more than once.
 */
#include "surface/export_notes.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/text.h"
#include "effects/effect_notes.h"
#include "effects/mutations.h"
#include "surface/type_blocker.h"

namespace zelvane::surface {
namespace {

constexpr std::string_view kReturnsNothing =
    "returns nothing: the recording only compares return values, so a port that does nothing would "
    "pass";

// Looks through one Promise layer only. `Promise<void>` has 13 characters, so 13 - 9 = 4 are taken
// from offset 8, giving `void`; the size check keeps that subtraction from wrapping.
bool is_empty_return_type(std::string_view type) {
  type = trim_ascii(type);
  if (type.starts_with("Promise<") && type.size() > 8 && type.ends_with(">")) {
    type = trim_ascii(type.substr(8, type.size() - 9));
  }
  return type == "void" || type == "undefined" || type == "null" || type == "never";
}

// The prototype up to its first `(`, or all of it when there is none, so qualifiers survive for
// matching. The view points into `function`, which must outlive it.
std::string_view candidate_name(const model::ExportedFn& function) {
  if (function.prototype) {
    std::string_view proto = *function.prototype;
    return proto.substr(0, proto.find('('));
  }
  return function.name;
}

// Chooses the notes that `explain_blocked_calls` starts from. An extra passes on any blocker, but
// a listed function passes on only those naming an effect: a caller is not held back because its
// callee has a parameter such as `*args`.
std::optional<std::string> initial_note(const model::ExportedFn& function, bool extra) {
  if (!function.blocker) return std::nullopt;
  if (extra) return function.blocker;
  std::string_view blocker = *function.blocker;
  for (std::string_view prefix : {"uses the class `", "reads app state (", "reads the clock (",
                                  "reads the default locale ("}) {
    if (blocker.starts_with(prefix)) return function.blocker;
  }
  return std::nullopt;
}

// A type without `<` comes back whole, since `find` then yields `npos` and `substr` takes
// everything.
std::string_view type_name_before_angle(std::string_view type) {
  return type.substr(0, type.find('<'));
}

}  // namespace

std::optional<std::string> export_stay_reason(const model::ExportedFn& function,
                                              std::span<const model::TypeDecl> declarations) {
  // A type blocker comes first, so a function that also returns nothing reports its types.
  if (auto blocker = type_blocker(function, declarations)) return blocker;
  // A function without a return value can still be compared through the parameters it changes or
  // the text it prints.
  if (!is_empty_return_type(function.returns) || !function.mutates.empty() || function.prints)
    return std::nullopt;
  // Here `returns` is empty but the native signature still yields an error, so there is a result.
  if (function.native_return == "(error)") return std::nullopt;
  if (function.prototype && function.native_return && *function.native_return == "void") {
    // A native `void` function may hand its result back through a parameter; one buffer or `out`
    // type is enough.
    for (const model::Param& p : function.params) {
      if (p.ts_type == "buffer" || p.ts_type.starts_with("out")) return std::nullopt;
    }
  }
  return std::string(kReturnsNothing);
}

std::vector<std::optional<std::string>> explain_blocked_calls(
    std::span<const model::ExportedFn> functions, std::span<const model::ExportedFn> extras) {
  // Listed functions come first and extras after them, so an index below `n` is a listed function.
  // The pointers borrow from both spans.
  std::vector<const model::ExportedFn*> entries;
  for (const model::ExportedFn& f : functions)
    entries.push_back(&f);
  for (const model::ExportedFn& f : extras)
    entries.push_back(&f);
  const std::size_t n = functions.size();
  std::vector<std::optional<std::string>> notes;
  for (std::size_t j = 0; j < entries.size(); ++j)
    notes.push_back(initial_note(*entries[j], j >= n));

  // Each round carries notes one call further. A note is never replaced once set, so the rounds
  // end even when functions call each other in a circle.
  for (;;) {
    // Matching reads this snapshot and not the notes being written, so the result does not depend
    // on entry order within a round. If `a` calls `b` and `b` calls `c`, with only `c` noted,
    // round one notes `b`, round two `a`, and round three changes nothing.
    std::vector<std::optional<std::string>> before = notes;
    for (std::size_t j = 0; j < entries.size(); ++j) {
      if (notes[j]) continue;
      for (const std::string& call : entries[j]->calls) {
        bool qualified = call.find('.') != std::string::npos;
        for (std::size_t l = 0; l < entries.size() && !notes[j]; ++l) {
          if (l == j || !before[l]) continue;
          // A bare call name is matched only within the listing; an extra of the same name lives
          // in another file and may be a different function.
          if (l >= n && !qualified) continue;
          bool matches = false;
          if (qualified) {
            std::string_view candidate = candidate_name(*entries[l]);
            // A suffix must start right after a dot: `util.parse` matches `pkg.util.parse` but not
            // `myutil.parse`.
            matches =
                candidate == call || (candidate.size() > call.size() && candidate.ends_with(call) &&
                                      candidate[candidate.size() - call.size() - 1] == '.');
          } else {
            matches = entries[l]->name == call;
          }
          if (matches) notes[j] = fmt::format("calls `{}`, which {}", call, *before[l]);
        }
        // The first call with a noted callee supplies the note; later calls are not looked at.
        if (notes[j]) break;
      }
    }
    if (notes == before) break;
  }
  // Drops the notes of the extras, which were needed only for matching, so that `notes[i]` belongs
  // to `functions[i]`.
  notes.resize(n);
  return notes;
}

// Splits at the first colon that has no colon beside it, so qualified names stay whole. In `a::b:
// too slow` the colons at 1 and 2 are skipped and the one at 4 splits, giving `a::b` and `too
// slow`.
std::pair<std::string, std::string> split_keep_entry(std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != ':') continue;
    bool doubled = (k > 0 && text[k - 1] == ':') || (k + 1 < text.size() && text[k + 1] == ':');
    if (doubled) continue;
    return {std::string(trim_ascii(text.substr(0, k))),
            std::string(trim_ascii(text.substr(k + 1)))};
  }
  return {std::string(trim_ascii(text)), std::string()};
}

std::optional<std::string> kept_reason(std::span<const std::string> keep_entries,
                                       std::string_view name) {
  for (const std::string& entry : keep_entries) {
    auto [entry_name, reason] = split_keep_entry(entry);
    // The first entry with this name settles it, even when it has no reason and a later one does.
    if (entry_name == name) return reason.empty() ? std::string("kept on request") : reason;
  }
  return std::nullopt;
}

std::vector<std::pair<model::ExportedFn, std::optional<std::string>>> pair_with_stay_reason(
    std::span<const model::ExportedFn> functions,
    std::optional<std::span<const std::string>> keep_entries,
    std::span<const model::TypeDecl> declarations) {
  std::vector<std::pair<model::ExportedFn, std::optional<std::string>>> pairs;
  pairs.reserve(functions.size());
  for (const model::ExportedFn& function : functions) {
    std::optional<std::string> reason;
    // A keep entry is looked up first, so its reason hides even a blocker of the function itself.
    if (keep_entries) reason = kept_reason(*keep_entries, function.name);
    if (!reason) reason = export_stay_reason(function, declarations);
    pairs.emplace_back(function, std::move(reason));
  }
  return pairs;
}

namespace {

// The class a PHP static method belongs to, from its prototype "Class::name(...)".
std::optional<std::string> php_class_of(const model::ExportedFn& function) {
  if (!function.prototype) return std::nullopt;
  std::string_view head = *function.prototype;
  // Cutting at `(` before looking for `::` keeps a class constant in a parameter default from
  // being taken for the method's class.
  head = trim_ascii(head.substr(0, head.find('(')));
  std::size_t colons = head.find("::");
  if (colons == std::string_view::npos) return std::nullopt;
  return std::string(head.substr(0, colons));
}

}  // namespace

void php_static_methods_stay(
    std::vector<std::pair<model::ExportedFn, std::optional<std::string>>>& pairs) {
  struct Staying {
    std::string cls;
    std::string function;
    std::string reason;
  };
  // One entry per class, taken from its first staying method. The list is complete before any
  // reason is written below, so the quoted reasons are those the pairs came in with.
  std::vector<Staying> staying;
  for (const auto& [function, reason] : pairs) {
    std::optional<std::string> cls = php_class_of(function);
    if (!cls || !reason) continue;
    bool recorded = std::any_of(staying.begin(), staying.end(),
                                [&](const Staying& s) { return s.cls == *cls; });
    if (!recorded) staying.push_back({*cls, function.name, *reason});
  }
  for (auto& [function, reason] : pairs) {
    // A method that already has a reason keeps it.
    if (reason) continue;
    std::optional<std::string> cls = php_class_of(function);
    if (!cls) continue;
    auto found = std::find_if(staying.begin(), staying.end(),
                              [&](const Staying& s) { return s.cls == *cls; });
    if (found == staying.end()) continue;
    // Only the message shortens the name, `App\Money\Cls` to `Cls`. Matching uses the full name,
    // so classes of the same short name in different namespaces do not affect each other.
    std::string_view short_name = found->cls;
    if (std::size_t slash = short_name.rfind('\\'); slash != std::string_view::npos)
      short_name = short_name.substr(slash + 1);
    reason =
        fmt::format("`{}` has a method that stays in PHP (`{}`: {}), so its static methods stay",
                    short_name, found->function, found->reason);
  }
}

std::optional<std::string> class_blocker(const model::ExportedClass& exported_class,
                                         std::span<const model::TypeDecl> declarations,
                                         bool include_constructor) {
  if (exported_class.blocker) return exported_class.blocker;
  std::vector<model::ExportedFn> candidates;
  // The constructor is dressed up as a function so that its parameters pass through the same type
  // check. Its `void` return does no harm, because `type_blocker` is asked here and not
  // `export_stay_reason`.
  if (include_constructor) {
    model::ExportedFn constructor;
    constructor.name = fmt::format("{} constructor", exported_class.name);
    constructor.file = exported_class.file;
    constructor.line = exported_class.line;
    constructor.params = exported_class.constructor;
    constructor.returns = "void";
    candidates.push_back(std::move(constructor));
  }
  for (const model::ExportedFn& method : exported_class.methods)
    candidates.push_back(method);
  for (const model::ExportedFn& candidate : candidates) {
    if (auto reason = type_blocker(candidate, declarations))
      return fmt::format("`{}`: {}", candidate.name, *reason);
  }
  return std::nullopt;
}

bool param_may_mutate(Language language, const model::Param& param) {
  const ParamMutability& rule = facts_of(language).param_mutability;
  const auto listed = [](std::span<const std::string_view> list, std::string_view value) {
    return std::ranges::find(list, value) != list.end();
  };
  // In this mode the list names the types that cannot change, so an unknown type counts as
  // changeable.
  if (!rule.by_native_type) return !listed(rule.fixed_ts_types, param.ts_type);
  // In native mode the default is the opposite: a type must match a rule to count, and a missing
  // one does not.
  if (!param.native_type) return false;
  const std::string_view type = *param.native_type;
  if (std::ranges::any_of(rule.native_prefixes,
                          [&](std::string_view prefix) { return type.starts_with(prefix); }))
    return true;
  if (rule.native_arrays && type.ends_with("[]")) return true;
  // Compares the name without type arguments, so `List<String>` is looked up as `List`; a package
  // prefix stays part of the name.
  return listed(rule.native_collections, type_name_before_angle(type));
}

MutatedParams mutated_params(Language language, std::span<const model::Param> params,
                             std::string_view source) {
  // Only parameters whose type allows a change are handed to the scan, so a look-alike call on a
  // fixed type is not reported.
  std::vector<std::string> candidates;
  for (const model::Param& p : params) {
    if (param_may_mutate(language, p)) candidates.push_back(p.name);
  }
  effects::Mutations found = effects::scan_param_mutations(language, candidates, source);
  return {std::move(found.names), found.prints};
}

void mark_overloaded(std::vector<model::ExportedFn>& functions) {
  // Counting finishes before marking, so the first function of a shared name is marked too. The
  // keys are views of the names, which stay valid because only `blocker` is written, replacing any
  // earlier one.
  std::map<std::string_view, std::size_t> counts;
  for (const model::ExportedFn& fn : functions)
    ++counts[fn.name];
  for (model::ExportedFn& fn : functions) {
    if (counts[fn.name] >= 2) fn.blocker = std::string(kOverloaded);
  }
}

}  // namespace zelvane::surface
