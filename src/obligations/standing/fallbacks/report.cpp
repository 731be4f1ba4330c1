/*
 * Presents a finished report in two forms, a JSON value for programs and plain text for people,
 * without changing it. The JSON form carries the item lists in full, while the text form cuts the
 * two registry lists short and refers the reader to the JSON. Both treat `inputs` and `stored` as
 * optional sections: JSON leaves out the key, and the text leaves out the section or, for
 * `stored`, may print a hint on how to store entries.
 */
#include "obligations/standing/fallbacks/report.h"

#include <fmt/format.h>

#include "base/text.h"

namespace zelvane::obligations::standing {
namespace {

// Applies separately to the candidates and to the entries outside the registry. Warnings and the
// rows about inputs are printed without a limit.
constexpr std::size_t kShown = 50;
// Needed only for the closing hint, when the report has no `stored` section to take a path from.
constexpr std::string_view kStoredFile = "rust/obligations-fallbacks.jsonl";

// No texts give an empty array, so `warnings` is present in the JSON even when there are none.
json::Value texts_json(const std::vector<std::string>& texts) {
  json::Array array;
  for (const std::string& text : texts)
    array.emplace_back(text);
  return json::Value(std::move(array));
}

// Values that do not apply are left out instead of written as null or false: a missing `lossy`
// means false, and a missing `covers` means the item covers nothing.
json::Value item_json(const FallbackRegistryItem& item) {
  json::Object object{{"id", item.id}, {"entry", item.entry}};
  if (item.status) object["status"] = *item.status;
  if (item.lossy) object["lossy"] = true;
  object["note"] = item.note;
  if (!item.covers.empty()) object["covers"] = texts_json(item.covers);
  if (item.waived) object["waived"] = *item.waived;
  return json::Value(std::move(object));
}

json::Value items_json(const std::vector<FallbackRegistryItem>& items) {
  json::Array array;
  for (const FallbackRegistryItem& item : items)
    array.push_back(item_json(item));
  return json::Value(std::move(array));
}

}  // namespace

// The counts and both item lists are always written, so a consumer has to test only `inputs` and
// `stored` for presence.
json::Value to_json(const FallbacksReport& report) {
  json::Object object{
      {"schema", report.schema},
      {"kind", report.kind},
      {"journals", report.journals},
      {"lines", report.lines},
      {"distinct", report.distinct},
      {"skipped", report.skipped},
      {"warnings", texts_json(report.warnings)},
      {"refused", report.refused},
      {"recorded", report.recorded},
      {"explained", report.explained},
      {"candidates", items_json(report.candidates)},
      {"outside", items_json(report.outside)},
  };
  // `path` may be absent while `written` is still reported. `by_hand` and `not_written` are
  // written even when empty.
  if (report.inputs) {
    json::Object inputs;
    if (report.inputs->path) inputs["path"] = *report.inputs->path;
    inputs["written"] = report.inputs->written;
    json::Array by_hand;
    for (const ByHand& row : report.inputs->by_hand)
      by_hand.emplace_back(json::Object{{"id", row.id}, {"todo", row.todo}});
    inputs["by_hand"] = json::Value(std::move(by_hand));
    json::Array not_written;
    for (const NotWritten& row : report.inputs->not_written)
      not_written.emplace_back(json::Object{{"id", row.id}, {"why", row.why}});
    inputs["not_written"] = json::Value(std::move(not_written));
    object["inputs"] = json::Value(std::move(inputs));
  }
  if (report.stored) {
    object["stored"] = json::Value(json::Object{{"path", report.stored->path},
                                                {"total", report.stored->total},
                                                {"added", report.stored->added}});
  }
  return json::Value(std::move(object));
}

// Counts come first, then the two lists, then the outcome for the inputs and the stored file.
// Sections after the counts begin with a blank line of their own, so leaving one out leaves no
// gap.
std::string render_fallbacks_text(const FallbacksReport& report) {
  std::string out =
      fmt::format("Fallbacks of the {} front door, from {} journal(s): {} line(s), {} distinct.\n",
                  report.kind, report.journals, report.lines, report.distinct);
  out +=
      fmt::format("  refused by the original (counted, they do not block): {}\n", report.refused);
  out += fmt::format("  already recorded: {}\n", report.recorded);
  out += fmt::format("  explained by the registry, covering no new obligation: {}\n",
                     report.explained);
  out += fmt::format("  explained and covering an obligation: {}\n", report.candidates.size());
  out += fmt::format("  outside the registry: {}\n", report.outside.size());
  for (const std::string& warning : report.warnings)
    out += fmt::format("  warning: {}\n", warning);
  if (!report.candidates.empty()) {
    out += fmt::format("\nExplained, and a recorded case would cover an obligation: {}\n",
                       report.candidates.size());
    for (std::size_t i = 0; i < report.candidates.size() && i < kShown; ++i) {
      const FallbackRegistryItem& item = report.candidates[i];
      out +=
          fmt::format("  {}  {}\n      covers: {}\n", item.id, item.entry, join(item.covers, ", "));
    }
    // The comparison also keeps the unsigned subtraction from wrapping. With 53 items, 50 are
    // listed and "3 more" is printed; with exactly 50 there is no such line.
    if (report.candidates.size() > kShown)
      out += fmt::format("  ... and {} more (see --json)\n", report.candidates.size() - kShown);
  }
  if (!report.outside.empty()) {
    out += fmt::format(
        "\nOutside the registry (served by the original or unreadable, recorded nowhere, "
        "explained by nothing): {}\n",
        report.outside.size());
    for (std::size_t i = 0; i < report.outside.size() && i < kShown; ++i) {
      const FallbackRegistryItem& item = report.outside[i];
      // An absent status or waiver becomes an empty string, so the line closes up. With status 404
      // and a waiver the entry is followed by " -> 404 (waived, ...)", and the note goes on the
      // next line.
      out += fmt::format("  {}  {}{}{}\n      {}\n", item.id, item.entry,
                         item.status ? fmt::format(" -> {}", *item.status) : "",
                         item.waived ? fmt::format(" (waived, {})", *item.waived) : "", item.note);
    }
    if (report.outside.size() > kShown)
      out += fmt::format("  ... and {} more (see --json)\n", report.outside.size() - kShown);
  }
  if (report.inputs) {
    const InputsOut& inputs = *report.inputs;
    // Both conditions matter: the path is dereferenced below, and a path with zero lines written
    // counts as nothing written. The rows that follow are printed in either case.
    if (inputs.path && inputs.written > 0) {
      out += fmt::format(
          "\nWrote {} line(s) to {}: record them with `zelvane app record --inputs {}`.\n",
          inputs.written, *inputs.path, *inputs.path);
    } else {
      out += "\nNo inputs to write: no file was created.\n";
    }
    for (const ByHand& row : inputs.by_hand)
      out += fmt::format("  {}  {}\n", row.id, row.todo);
    for (const NotWritten& row : inputs.not_written)
      out += fmt::format("  {}  not written: {}\n", row.id, row.why);
  }
  // Three outcomes: new entries were stored, storing ran but added none, or there is no `stored`
  // section. In the last case the `--write` hint appears only if something lies outside the
  // registry.
  if (report.stored) {
    if (report.stored->added > 0) {
      out += fmt::format(
          "\nStored {} new entries in {} ({} in all): `app lift` stops on each until it is "
          "recorded or waived.\n",
          report.stored->added, report.stored->path, report.stored->total);
    } else {
      out += fmt::format("\nNothing new to store: {} holds {} entries already.\n",
                         report.stored->path, report.stored->total);
    }
  } else if (!report.outside.empty()) {
    out += fmt::format(
        "\n`--write` stores the entries outside the registry in {}, where `app lift` stops on "
        "them.\n",
        kStoredFile);
  }
  return out;
}

}  // namespace zelvane::obligations::standing
