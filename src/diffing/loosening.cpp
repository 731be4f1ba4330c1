/*
 * Decides which mismatches of a finished diff still count once its loosening is applied, and
 * explains each weaker comparison in a note. The options of the run are merged with those saved in
 * the unit's manifest, then mismatches within the tolerance are dropped and moved from failed to
 * passed. The known differences are applied last, to what is left. The comparison itself is a
 * recursive walk over two JSON values that falls back to exact equality.
 */
#include "diffing/loosening.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/numbers.h"
#include "bridge/manifest.h"
#include "recording/known_diffs.h"

namespace zelvane::diffing {
namespace {

enum class NumberKind { NonNegative, Negative, Float };

// Expects a number: whatever is neither a float nor fits an unsigned 64-bit integer counts as
// negative.
NumberKind number_kind(const json::Value& v) {
  if (v.is_float()) return NumberKind::Float;
  return v.is_u64() ? NumberKind::NonNegative : NumberKind::Negative;
}

bool numbers_loosely_equal(const json::Value& a, const json::Value& b, double tolerance) {
  const NumberKind ka = number_kind(a);
  const NumberKind kb = number_kind(b);
  if (ka == kb && a == b) return true;
  // Two integers that reach this point differ, and no tolerance covers that: 5 and 6 stay unequal
  // even at 0.5.
  if (ka != NumberKind::Float && kb != NumberKind::Float) return false;
  const double x = a.as_f64();
  const double y = b.as_f64();
  // An integer and a float of the same value differ in representation, which no tolerance
  // forgives.
  if (x == y) return false;
  // The bound scales with the larger magnitude but never drops below the tolerance itself. At
  // 1e-9, 1e300 may be off by about 1e291, while 0.0 accepts 1e-10 and refuses 1e-8.
  return std::fabs(x - y) <= tolerance * std::max({std::fabs(x), std::fabs(y), 1.0});
}

std::string plural_s(std::uint64_t n) {
  return n == 1 ? "" : "s";
}

}  // namespace

bool loosely_equal(const json::Value& a, const json::Value& b, double tolerance,
                   bool ignore_order) {
  if (a.is_number() && b.is_number()) return numbers_loosely_equal(a, b, tolerance);
  if (a.is_array() && b.is_array()) {
    const json::Array& xs = a.as_array();
    const json::Array& ys = b.as_array();
    if (xs.size() != ys.size()) return false;
    // Elements are compared by position whatever `ignore_order` says; the flag only reaches
    // objects nested in them.
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (!loosely_equal(xs[i], ys[i], tolerance, ignore_order)) return false;
    }
    return true;
  }
  if (a.is_object() && b.is_object()) {
    const json::Object& xs = a.as_object();
    const json::Object& ys = b.as_object();
    // With equal sizes and unique keys, finding each key of `xs` in `ys` is enough: no extra key
    // can be left over in `ys`.
    if (xs.size() != ys.size()) return false;
    // Moves in step with the loop over `xs`; the equal sizes keep it from being read past the end.
    auto y = ys.begin();
    for (const auto& [key, value] : xs) {
      if (!ignore_order && y->first != key) return false;
      const json::Value* other = ignore_order ? ys.find(key) : &y->second;
      if (other == nullptr || !loosely_equal(value, *other, tolerance, ignore_order)) return false;
      ++y;
    }
    return true;
  }
  // Strings, booleans, nulls and pairs of different types have to match exactly, so null and 0
  // differ under any tolerance.
  return a == b;
}

std::size_t drop_loosely_equal_mismatches(std::vector<json::Value>& mismatches, double tolerance,
                                          bool ignore_order) {
  // Static because `member` hands out references to it for keys that are absent.
  static const json::Value null;
  const auto member = [](const json::Value& m, std::string_view key) -> const json::Value& {
    const json::Value* v = m.find(key);
    return v != nullptr ? *v : null;
  };
  // An entry that is not an object is kept, since it has no two sides to compare.
  const auto removed = std::erase_if(mismatches, [&](const json::Value& m) {
    return m.is_object() &&
           loosely_equal(member(m, "expected"), member(m, "actual"), tolerance, ignore_order);
  });
  return static_cast<std::size_t>(removed);
}

model::DiffOutcome effective_loosening(const harness::DiffRequest& request,
                                       model::DiffOutcome outcome) {
  std::optional<model::Manifest> manifest;
  try {
    manifest = bridge::read_unit_manifest(request.crate_dir);
  } catch (const Error&) {
    // Nothing saved by `record` applies then; the diff itself reports the manifest.
  }
  const bool saved_key_order = manifest && manifest->ignore_key_order;
  // Either source turns it on; a run without the flag does not switch off what the manifest saved.
  const bool ignore_key_order = request.ignore_key_order || saved_key_order;

  std::optional<double> tolerance;
  std::string_view source;
  // This run's tolerance wins over the saved one, and `source` remembers which was used for the
  // note.
  if (request.float_tolerance) {
    tolerance = request.float_tolerance;
    source = "this run's `--float-tolerance`";
  } else if (manifest && manifest->float_tolerance) {
    tolerance = manifest->float_tolerance;
    source = "saved by `record --float-tolerance`";
  }
  if (tolerance) {
    const double t = *tolerance;
    // The finite check is needed for NaN, which would pass both range comparisons.
    if (!std::isfinite(t) || t < 0 || t >= 1) {
      bail("--float-tolerance must be at least 0 and below 1 (e.g. 1e-9), not {}", display_f64(t));
    }
    // JS and Python objects keep their key order, so it stays compared unless asked otherwise;
    // the other languages' maps have no order worth comparing under a tolerance.
    const bool order_matters = request.module || !manifest || manifest->language == Language::Ts ||
                               manifest->language == Language::Python;
    // A Go unit without the flag gets true here, a TypeScript unit false. Without a manifest the
    // language is unknown, so the stricter comparison applies.
    const bool ignore_order_here = order_matters ? ignore_key_order : true;
    const std::size_t removed =
        drop_loosely_equal_mismatches(outcome.mismatches, t, ignore_order_here);
    outcome.passed += removed;
    // The counts are unsigned: with `failed` at 0 and one mismatch removed, a plain subtraction
    // would wrap around to a huge number.
    outcome.failed -= std::min<std::uint64_t>(outcome.failed, removed);
    outcome.notes.push_back(
        fmt::format("float tolerance {} is on ({}): {} case{} matched only "
                    "within it",
                    display_f64(t), source, removed, plural_s(removed)));
    // Written only when the language alone relaxed the order; when the option did, the next note
    // says so.
    if (!order_matters && !ignore_key_order) {
      outcome.notes.emplace_back(
          "with a float tolerance on, the order of an object's keys is not compared for this "
          "language");
    }
  }
  if (ignore_key_order) {
    outcome.notes.emplace_back(
        "object key order is ignored (`--ignore-key-order`, saved by "
        "`record`)");
  }
  if (outcome.untyped_errors > 0) {
    outcome.notes.push_back(fmt::format(
        "{} recorded error{} carry no error class (recorded by an older version): for them the "
        "port only has to throw. Run `zelvane record` again to compare the class",
        outcome.untyped_errors, plural_s(outcome.untyped_errors)));
  }
  if (outcome.legacy_cases > 0) {
    outcome.notes.push_back(fmt::format(
        "legacy recording: {} of {} cases hold no post-call state, so for them only the return "
        "value was compared, not the arguments after the call or what it printed. Run `zelvane "
        "record` again to compare both",
        outcome.legacy_cases, outcome.total));
  }
  if (outcome.not_rerun > 0) {
    outcome.notes.push_back(fmt::format(
        "{} of the matched cases are cases the original crashed on: they were not re-run against "
        "the port",
        outcome.not_rerun));
  }
  // Runs last so that a case already matched within the tolerance is not also looked up among the
  // known differences.
  return recording::apply_known_diffs_to_outcome(std::move(outcome),
                                                 recording::read_known_diffs(request.crate_dir));
}

}  // namespace zelvane::diffing
