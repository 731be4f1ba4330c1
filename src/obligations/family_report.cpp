/*
 * Turns the findings of a scan into one family's report. The count and the open sites are taken
 * first from the obligations and unresolved entries of that family, then a switch on the family
 * weighs them against the language's facts and the entry points known from the context. Inside
 * each branch the order of the tests matters: the first that holds fixes both the completeness and
 * the sentence that explains it. Nothing is kept between calls, so families can be reported in any
 * order.
 */
#include "obligations/family_report.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/text.h"
#include "obligations/obligations_row.h"

namespace zelvane::obligations {
namespace {

// Turns an empty caveat into nullopt, so that callers test for presence and never join an empty
// text to a reason.
std::optional<std::string_view> export_caveat(Language language) {
  const std::string_view caveat = facts_of(language).export_caveat;
  if (caveat.empty()) return std::nullopt;
  return caveat;
}

// Names come out in a fixed order: the surface detector first, then the entries recorded for this
// family in the order of the set. With `tree-sitter-surface` in the context and {Command,
// argparse}, {Flag, click} in the set, Command gives `tree-sitter-surface, argparse`.
std::vector<std::string> report_detectors(Family family, const LedgerContext& context,
                                          const std::set<DetectorUse>& detectors) {
  Language language = context.language;
  std::vector<std::string> names;
  switch (family) {
    case Family::Export:
      names.push_back(obligations_row(language).export_detector(language));
      break;
    case Family::ErrorPath:
      // A language without an error-path detector leaves the list empty; `build_family_report`
      // tests the same call to answer Unknown.
      if (std::optional<std::string> name = obligations_row(language).error_path_detector())
        names.push_back(std::move(*name));
      break;
    case Family::Command:
    case Family::Flag:
    case Family::Route:
    case Family::Env:
      if (context.surface_detector) names.push_back(*context.surface_detector);
      for (const auto& [f, name] : detectors)
        if (f == family) names.push_back(name);
      break;
  }
  return names;
}

std::string_view family_noun(Family family) {
  switch (family) {
    case Family::Command:
      return "command";
    case Family::Flag:
      return "flag";
    case Family::Route:
      return "route";
    case Family::Env:
      return "environment variable";
    case Family::Export:
      return "export";
    case Family::ErrorPath:
      return "error-path";
  }
  return "";
}

}  // namespace

FamilyReport build_family_report(Family family, const LedgerContext& context,
                                 const std::set<DetectorUse>& detectors,
                                 std::span<const Obligation> obligations,
                                 std::span<const Unresolved> unresolved) {
  FamilyReport report;
  report.family = family;
  report.count = static_cast<std::uint64_t>(
      std::ranges::count_if(obligations, [&](const Obligation& o) { return o.family == family; }));
  report.detectors = report_detectors(family, context, detectors);

  std::size_t open = 0;
  // Points into the caller's `unresolved`, and stays null until an entry of this family is met.
  const std::string* first = nullptr;
  for (const Unresolved& u : unresolved) {
    if (u.family != family) continue;
    if (open++ == 0) first = &u.site;
  }
  std::uint64_t count = report.count;
  // Call this only when `open` is above 0, since it dereferences `first`. Two open exports give "2
  // sites could not be enumerated (first at ...)".
  auto open_reason = [&] {
    std::string_view phrase = family == Family::ErrorPath
                                  ? "could not be scanned, so error paths may be missing"
                                  : "could not be enumerated";
    return fmt::format("{} {} {} (first at {})", open, open == 1 ? "site" : "sites", phrase,
                       *first);
  };
  // With open sites, 3 findings and 1 open site make Partial, while 0 findings and 2 open sites
  // make Unknown: an empty list with a hole in it says nothing.
  Completeness open_completeness = count > 0 ? Completeness::Partial : Completeness::Unknown;
  Language language = context.language;
  const ObligationsRow& row = obligations_row(language);

  // Sets both fields together, so that a state is not left with another state's reason. Complete
  // is the one state given without a reason.
  auto set = [&](Completeness completeness, std::optional<std::string> reason) {
    report.completeness = completeness;
    report.reason = std::move(reason);
  };

  switch (family) {
    case Family::Export: {
      std::optional<std::string_view> caveat = export_caveat(language);
      // Open sites come first and the language's caveat is added after a semicolon, so neither
      // hides the other.
      if (open > 0) {
        set(open_completeness,
            !caveat ? open_reason() : fmt::format("{}; {}", open_reason(), *caveat));
      } else if (!caveat) {
        set(Completeness::Complete, std::nullopt);
      } else {
        set(count > 0 ? Completeness::Partial : Completeness::Unknown, std::string(*caveat));
      }
      break;
    }
    case Family::ErrorPath:
      // Tested before the open sites and the count: without a detector the answer is Unknown even
      // when 4 obligations are present. With one, the best answer is Partial, as neither kind of
      // scan follows errors raised by called code.
      if (!row.error_path_detector())
        set(Completeness::Unknown,
            fmt::format("no error-path detector for {} yet", display_name(language)));
      else if (open > 0)
        set(open_completeness, open_reason());
      else if (!row.error_paths_by_line)
        set(Completeness::Partial,
            "explicit failure statements of every inventoried file (throw/raise, exit calls, "
            "rejected promises); errors raised by called code, error callbacks and HTTP error "
            "responses are not followed");
      else
        set(Completeness::Partial,
            "a line scan of the exported functions: errors raised elsewhere or by called code are "
            "not followed");
      break;
    case Family::Command:
    case Family::Flag:
    case Family::Route:
    case Family::Env: {
      // Only detectors recorded for this very family. The surface detector is left out, because
      // the sentence "argparse declares no command" needs a library that could have declared one.
      std::vector<std::string> own;
      for (const auto& [f, name] : detectors)
        if (f == family) own.push_back(name);
      if (!context.surface_detector) {
        set(Completeness::Unknown,
            fmt::format("no {} detector for {} yet", family_noun(family), display_name(language)));
      } else if (open > 0) {
        set(open_completeness, open_reason());
      } else if (count > 0) {
        set(Completeness::Enumerated,
            "what the detectors recognise is listed; another way of declaring one would not be "
            "seen");
      } else if ((family == Family::Command || family == Family::Flag) && !own.empty()) {
        set(Completeness::NoneFound,
            fmt::format("{} declares no {}", join(own, ", "), family_noun(family)));
      } else if (family == Family::Command || family == Family::Flag) {
        // Nothing found and no parser recorded for this family: a CLI entry point makes the empty
        // list doubtful, so Unknown; without one there is nothing to expect, so NoneFound.
        if (context.is_cli)
          set(Completeness::Unknown, fmt::format("the app has a {} entry point but {}", "CLI",
                                                 "no argument parser was recognised"));
        else
          set(Completeness::NoneFound,
              fmt::format("no {} entry point in the manifests or the code (shape {})", "CLI",
                          context.shape));
      } else if (family == Family::Route) {
        // The same reasoning for routes, with the server entry point deciding.
        if (context.is_server)
          set(Completeness::Unknown, fmt::format("the app has a {} entry point but {}", "server",
                                                 "no route was recognised"));
        else
          set(Completeness::NoneFound,
              fmt::format("no {} entry point in the manifests or the code (shape {})", "server",
                          context.shape));
      } else {
        set(Completeness::NoneFound, "no inventoried file reads the environment");
      }
      break;
    }
  }
  return report;
}

}  // namespace zelvane::obligations
