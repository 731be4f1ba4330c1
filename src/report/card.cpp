/*
 * Turns one measured `Card` into the forms in which it is stored or shown: a JSON object, short
 * number texts and an SVG picture. The SVG builder takes its times, speed and share from the
 * number helpers, so a change to their rounding also changes the picture. Nothing is kept between
 * calls and the card is only read. Text from the card passes through `xml_escape` once on its way
 * into the SVG, either where it is placed or earlier, when a longer string is finished.
 */
#include "report/card.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/numbers.h"
#include "base/text.h"
#include "diffing/diff_report.h"

namespace zelvane::report {
namespace {

// The home of the tool as the card's footer shows it.
constexpr std::string_view kHomeAddress = "zelvane: port one verified unit at a time";

// Goes unescaped into `font-family` attributes that stand in double quotes, so the list must stay
// free of double quotes, `&` and `<`.
constexpr std::string_view kMonospace = "ui-monospace, SFMono-Regular, Menlo, Consolas, monospace";

json::Value string_list(const std::vector<std::string>& items) {
  json::Array out;
  for (const std::string& item : items)
    out.emplace_back(item);
  return json::Value(std::move(out));
}

}  // namespace

json::Value card_to_json(const Card& card) {
  json::Object out{
      {"schema", card.schema},
      {"at", card.at},
      {"port", card.port},
      {"crate_name", card.crate_name},
      {"unit", card.unit},
      {"language", card.language},
      {"language_id", card.language_id},
      {"functions", string_list(card.functions)},
      {"cases", card.cases},
      {"matched", card.matched},
      {"accepted", card.accepted},
      {"comparison", card.comparison},
  };
  // Keys come out in the order they are put in, so moving one of these statements reorders the
  // JSON that readers see.
  if (!card.notes.empty()) out.insert_or_assign("notes", string_list(card.notes));
  out.insert_or_assign("speedup", json::Value(card.speedup));
  out.insert_or_assign("bench", harness::bench_rows_json(card.bench));
  out.insert_or_assign("fallback_cases", json::Value(card.fallback_cases));
  // An unset optional is written as null, not left out, so a reader can tell "not switched by
  // enable" from false. `end_state` below follows the same rule.
  out.insert_or_assign("enabled", card.enabled ? json::Value(*card.enabled) : json::Value());
  if (!card.differences.empty()) {
    json::Array groups;
    for (const model::Group& group : card.differences) {
      groups.push_back(diffing::group_to_value(group));
    }
    out.insert_or_assign("differences", json::Value(std::move(groups)));
  }
  out.insert_or_assign(
      "end_state", card.end_state ? json::Value(std::string(model::end_state_name(*card.end_state)))
                                  : json::Value());
  if (!card.intended.empty()) {
    json::Array intended;
    for (const Intended& entry : card.intended) {
      intended.push_back(json::Object{
          {"function", entry.function}, {"args", entry.args}, {"reason", entry.reason}});
    }
    out.insert_or_assign("intended", json::Value(std::move(intended)));
  }
  if (!card.kept.empty()) {
    json::Array kept;
    for (const model::JsOnly& entry : card.kept) {
      kept.push_back(json::Object{{"name", entry.name},
                                  {"file", entry.file},
                                  {"line", static_cast<std::uint64_t>(entry.line)},
                                  {"reason", entry.reason}});
    }
    out.insert_or_assign("kept", json::Value(std::move(kept)));
  }
  out.insert_or_assign("machine", json::Value(card.machine));
  out.insert_or_assign("markdown", json::Value(card.markdown));
  out.insert_or_assign("svg", json::Value(card.svg));
  return json::Value(std::move(out));
}

std::string speed(double ratio) {
  // A ratio below 1 is turned over, so 0.5 gives 2. The floor of 1e-9 keeps a ratio of 0 from
  // dividing by zero; it then reads "1000000000x".
  const double r = ratio >= 1 ? ratio : 1 / std::max(ratio, 1e-9);
  // The decimals stop at 9.95 because one decimal would round that up to "10.0x": 9.94 gives
  // "9.9x", 9.95 gives "10x".
  return display_f64(r, r >= 9.95 ? 0 : 1) + "x";
}

std::string speed_text(double ratio) {
  return speed(ratio) + (ratio >= 1 ? " faster" : " slower");
}

// Each limit lies where the smaller unit would round up to 1000, not at the power of ten itself.
// So 999.4 stays "999 ns" while 999.5 becomes "1.0 µs", and 999949 stays "999.9 µs" while 999950
// becomes "1.0 ms". The checks must run from the largest limit down, since the first one that
// holds picks the unit.
std::string time_per_call_text(double t) {
  if (t >= 999950000) return display_f64(t / 1e9, 2) + " s";
  if (t >= 999950) return display_f64(t / 1e6, 1) + " ms";
  if (t >= 999.5) return display_f64(t / 1e3, 1) + " µs";
  return display_f64(t, 0) + " ns";
}

std::string share_text(std::uint64_t part, std::uint64_t whole) {
  // With a whole of 0 the share is set to 0, which avoids the division and gives "0.0%" for 0 of
  // 0.
  const double v = whole == 0 ? 0 : static_cast<double>(part) / static_cast<double>(whole) * 100;
  const std::string text = display_f64(v, 1);
  // Rounding must not claim none or all when that is untrue: 1 of 5000 is 0.02 and would read
  // "0.0%", 4999 of 5000 is 99.98 and would read "100.0%". Comparing the rounded text keeps both
  // checks in step with `display_f64`.
  if (part != 0 && text == "0.0") return "<0.1%";
  if (part < whole && text == "100.0") return ">99.9%";
  return text + "%";
}

std::string case_count_text(std::uint64_t count) {
  return count == 1 ? "1 recorded case" : fmt::format("{} recorded cases", count);
}

// Uses the same `failing` test by which `render_report_card` picks the rows it sums; an empty
// bench gives false.
bool has_compared_rows(const Card& card) {
  return std::any_of(card.bench.begin(), card.bench.end(),
                     [](const harness::BenchRow& row) { return !row.failing; });
}

// Settles the figures and texts first, then writes the SVG line by line. The times are sums over
// the bench rows that are not failing, while the ratio is taken from `card.speedup` as given, so
// this function does not tie the two together. Without such a row the times become dashes, the
// bars get width 0 and the ratio is not shown.
std::string render_report_card(const Card& card) {
  double original = 0;
  double rust = 0;
  size_t compared = 0;
  for (const harness::BenchRow& row : card.bench) {
    if (row.failing) continue;
    original += row.original_ns;
    rust += row.rust_ns;
    ++compared;
  }
  const bool any = compared > 0;
  const std::string speed_line = any ? speed_text(card.speedup) : "nothing to compare";
  const std::string original_time = any ? time_per_call_text(original) : "–";
  const std::string rust_time = any ? time_per_call_text(rust) : "–";
  // The larger sum sets the scale and gets the full 470 units; with 2000 and 1000 ns the bars are
  // 470 and 235 wide. The 1.0 keeps the divisor above zero when both sums are 0.
  const double m = std::max({original, rust, 1.0});
  const auto bar = [&](double sum) {
    // A tiny share still gets a visible bar of 5 units: 1000 against 1000000 ns would otherwise
    // come to 0.47.
    return any ? display_f64(std::max(sum * 470 / m, 5.0), 0) : std::string("0");
  };
  // A single compared row reads "per call" even if other rows were failing, so that case has to be
  // asked first.
  const char* per_call = compared == 1                  ? "per call"
                         : compared < card.bench.size() ? "per call, matching functions"
                                                        : "per call, all functions";
  // Accepted cases count as part of `matched`: 9 matched with 1 accepted leaves 8 exact. The
  // comparison keeps the unsigned subtraction from wrapping when `accepted` is the larger.
  const std::uint64_t exact = card.matched > card.accepted ? card.matched - card.accepted : 0;
  std::string headline;
  // Accepted differences are asked about first, because 12 of 12 matched with 1 accepted must not
  // read "Same result as the original on all".
  if (card.accepted != 0) {
    headline =
        fmt::format("{} of {} match, {} accepted as known {}", exact, case_count_text(card.cases),
                    card.accepted, card.accepted == 1 ? "difference" : "differences");
  } else if (card.cases != 0 && card.cases == card.matched) {
    headline = fmt::format("Same result as the original on all {}", case_count_text(card.matched));
  } else {
    headline =
        fmt::format("{} of {} match the original", card.matched, case_count_text(card.cases));
  }
  // Escaped as one finished string and then placed in the attribute as it is; escaping the parts
  // as well would do it twice.
  const std::string label = xml_escape(fmt::format(
      "{}: {} of {} match{}, {}", card.crate_name, exact, case_count_text(card.cases),
      card.accepted != 0 ? fmt::format(", {} accepted as known differences", card.accepted) : "",
      speed_line));
  // The length is taken before escaping, since `&lt;` is drawn as one character. Names of 23
  // characters or more get the smaller size.
  const int title_size = char_count(card.crate_name) < 23 ? 34 : 24;
  const char* switch_text = !card.enabled   ? "not switched by enable"
                            : *card.enabled ? "switched on"
                                            : "switched off";
  // An exact comparison needs no remark, so its text is dropped and the line stays free for the
  // gate's remark.
  std::string comparison = card.comparison == "comparison: exact" ? "" : card.comparison;
  if (card.last_gate && card.last_gate->passed && card.last_gate->unchecked != 0) {
    const std::uint64_t lines = card.last_gate->unchecked;
    comparison += fmt::format("{}the last gate passed leaving {} no case ran unchecked",
                              comparison.empty() ? "" : " · ",
                              lines == 1 ? "1 line" : fmt::format("{} lines", lines));
  }
  comparison = xml_escape(comparison);
  // The names are escaped here, one by one, because their joined text is placed below without
  // further escaping.
  std::vector<std::string> functions;
  for (const std::string& name : card.functions)
    functions.push_back(xml_escape(name));

  std::string out;
  const auto line = [&](std::string text) {
    out += text;
    out += '\n';
  };
  line(fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"600\" viewBox=\"0 0 1200 "
      "600\" role=\"img\" aria-label=\"{}\">",
      label));
  // SVG paints in document order, so the white ground has to come before what is drawn on it.
  line("<rect width=\"1200\" height=\"600\" fill=\"#ffffff\"/>");
  line(
      "<g font-family=\"-apple-system, BlinkMacSystemFont, 'Segoe UI', Helvetica, Arial, "
      "sans-serif\">");
  // The nested `svg` has its own 200 by 200 view box, so the logo keeps its own coordinates and is
  // scaled to 60 by 60.
  line(
      "<svg x=\"64\" y=\"52\" width=\"60\" height=\"60\" viewBox=\"0 0 200 200\"><rect "
      "width=\"200\" height=\"200\" rx=\"44\" fill=\"#15181d\"/><ellipse cx=\"100\" cy=\"108\" "
      "rx=\"62\" ry=\"46\" fill=\"#e8561a\"/><path d=\"M58 108 L100 78 L142 108 L100 138 Z\" "
      "fill=\"#15181d\" opacity=\"0.35\"/><circle cx=\"160\" cy=\"96\" r=\"16\" "
      "fill=\"#e8561a\"/></svg>");
  line(
      "<text x=\"140\" y=\"94\" font-size=\"34\" font-weight=\"700\" "
      "fill=\"#1a1a1a\">zelvane</text>");
  line(fmt::format(
      "<text x=\"380\" y=\"94\" font-size=\"{}\" font-weight=\"700\" fill=\"#1a1a1a\">{}, ported "
      "to <tspan fill=\"#e8561a\">Rust</tspan></text>",
      title_size, xml_escape(card.crate_name)));
  line(fmt::format("<text x=\"64\" y=\"140\" font-size=\"18\" fill=\"#666666\">{} ({}) · {}</text>",
                   xml_escape(card.unit), xml_escape(card.language), join(functions, ", ")));
  line(
      "<rect x=\"64\" y=\"172\" width=\"520\" height=\"230\" rx=\"20\" fill=\"#ffffff\" "
      "stroke=\"#e5e5e5\" stroke-width=\"3\"/>");
  line(
      "<text x=\"96\" y=\"218\" font-size=\"26\" font-weight=\"700\" "
      "fill=\"#1a1a1a\">Original</text>");
  line(
      fmt::format("<text x=\"552\" y=\"218\" font-size=\"17\" fill=\"#666666\" "
                  "text-anchor=\"end\">{}</text>",
                  per_call));
  line(fmt::format(
      "<text x=\"96\" y=\"318\" font-family=\"{}\" font-size=\"64\" font-weight=\"700\" "
      "fill=\"#1a1a1a\">{}</text>",
      kMonospace, xml_escape(original_time)));
  line(
      fmt::format("<rect x=\"96\" y=\"360\" width=\"{}\" height=\"14\" rx=\"7\" fill=\"#9e9e9e\"/>",
                  bar(original)));
  line(
      "<rect x=\"616\" y=\"172\" width=\"520\" height=\"230\" rx=\"20\" fill=\"#fdf4ef\" "
      "stroke=\"#f2b89a\" stroke-width=\"3\"/>");
  line(
      "<text x=\"648\" y=\"218\" font-size=\"26\" font-weight=\"700\" fill=\"#1a1a1a\">Rust "
      "port</text>");
  line(
      fmt::format("<text x=\"1104\" y=\"218\" font-size=\"17\" fill=\"#666666\" "
                  "text-anchor=\"end\">{}</text>",
                  switch_text));
  line(fmt::format(
      "<text x=\"648\" y=\"318\" font-family=\"{}\" font-size=\"64\" font-weight=\"700\" "
      "fill=\"#e8561a\">{}</text>",
      kMonospace, xml_escape(rust_time)));
  line(fmt::format(
      "<rect x=\"648\" y=\"360\" width=\"{}\" height=\"14\" rx=\"7\" fill=\"#e8561a\"/>",
      bar(rust)));
  line(fmt::format(
      "<text x=\"600\" y=\"460\" font-size=\"28\" fill=\"#1a1a1a\" text-anchor=\"middle\">{}: "
      "<tspan font-weight=\"700\" fill=\"#e8561a\">{}</tspan></text>",
      xml_escape(headline), xml_escape(speed_line)));
  line(fmt::format(
      "<text x=\"600\" y=\"500\" font-size=\"18\" fill=\"#777777\" "
      "text-anchor=\"middle\">Fallback to the original: {} of cases · call included · "
      "{}</text>",
      xml_escape(share_text(card.fallback_cases, card.cases)), xml_escape(card.machine)));
  // Written even without a remark; the empty text element then draws nothing.
  line(
      fmt::format("<text x=\"600\" y=\"528\" font-size=\"16\" fill=\"#b45309\" "
                  "text-anchor=\"middle\">{}</text>",
                  comparison));
  line(
      fmt::format("<text x=\"600\" y=\"556\" font-size=\"17\" fill=\"#888888\" "
                  "text-anchor=\"middle\">{}</text>",
                  xml_escape(kHomeAddress)));
  line("</g>");
  line("</svg>");
  return out;
}

}  // namespace zelvane::report
