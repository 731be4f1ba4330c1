/*
 * Turns the recorded calls of one function into the text of a Rust test that runs a batch index
 * and compares its results. Each record is rendered to Rust literals first; it then joins the
 * group that shares its other arguments or, when an error is an accepted outcome, the list of
 * single cases. Groups and singles become blocks of code that a last template wraps into one test
 * function. Collecting has to end before rendering starts, because slots, group numbers and totals
 * depend on the full set. The result object travels through collection so that the flags for
 * helper blocks are raised as literals and conditions are made.
 */
#include "diffing/batch/batch_render.h"

#include <map>
#include <optional>
#include <vector>

#include "base/embedded.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "diffing/batch/batch_literal.h"
#include "diffing/batch/batch_outcomes.h"
#include "json/write.h"

namespace zelvane::diffing {
namespace {

// One accepted outcome. `known_diff` is empty for the outcome the record itself holds and is
// filled for an alternative that comes from a known difference.
struct Condition {
  std::string text;  // a literal for ok conditions, an expression for error conditions
  std::optional<size_t> known_diff;
};

// The place of an item in `CaseGroup::items` is also its slot in the result vector of the index
// run, so items must not be reordered between building the index and checking it.
struct GroupItem {
  std::string literal;
  std::string display;
  std::vector<Condition> conditions;
  std::string expected;
};

// `literals` holds the other arguments in parameter order with the item's position left out. They
// come from the case that opened the group; later cases with the same key reuse them even if they
// were recorded in another form.
struct CaseGroup {
  std::vector<std::string> literals;
  std::string others_display;
  std::vector<GroupItem> items;
};

// `oks` is empty when only errors are accepted. When both lists are filled, either kind of outcome
// may pass, and `expected` names them all, joined by " or ".
struct SingleCase {
  std::string literal;
  std::string display;
  std::vector<std::string> literals;
  std::string others_display;
  std::vector<Condition> oks;
  std::vector<Condition> errors;
  std::string expected;
};

// Gives null both for a missing key and for a value that is not an object, so callers can probe a
// record without checking its shape first.
const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.as_object().find(key) : nullptr;
}

// Tells whether a type is an `Option`. The returned text keeps its angle brackets: "Option<f64>"
// gives "<f64>", while "Option<>" gives none. The caller uses only whether there is a result.
std::optional<std::string_view> option_inner(std::string_view type) {
  type = trim(type);
  if (!type.starts_with("Option")) return std::nullopt;
  std::string_view rest = trim_start(type.substr(6));
  // The size test comes first because `front()` needs a character to read. The bracket test turns
  // down names that merely begin alike: "OptionSet<u8>" leaves "Set<u8>", which does not start
  // with '<'.
  if (rest.size() < 2 || rest.front() != '<' || rest.back() != '>' ||
      trim(rest.substr(1, rest.size() - 2)).empty())
    return std::nullopt;
  return rest;
}

/// The argument values per parameter, or none when one is missing.
std::optional<std::vector<json::Value>> assemble(const json::Value& recorded,
                                                 const BatchTestSpec& spec) {
  // Dereferenced without a test, as `collect_case` has already turned away records whose "args" is
  // absent or no array. "kwargs" has had no such check, hence the tests below.
  const json::Array& args = member(recorded, "args")->as_array();
  const json::Value* kwargs = member(recorded, "kwargs");
  std::vector<json::Value> out;
  // A positional argument wins over a keyword, and a keyword over the null of an optional
  // parameter. With params x and factor, args [3] and kwargs {"factor": 2.0} give [3, 2.0].
  // Positional arguments beyond the last parameter are ignored.
  for (size_t i = 0; i < spec.params.size(); ++i) {
    if (i < args.size()) {
      out.push_back(args[i]);
      continue;
    }
    if (kwargs != nullptr && kwargs->is_object()) {
      std::string name;
      // Keywords are looked up under the recorded name. Without one for this position the Rust
      // name serves, less its raw prefix: "r#type" is looked up as "type".
      if (spec.recorded_params && i < spec.recorded_params->size()) {
        name = (*spec.recorded_params)[i];
      } else {
        std::string_view rust = spec.params[i].first;
        while (rust.starts_with("r#"))
          rust.remove_prefix(2);
        name = rust;
      }
      if (const json::Value* v = kwargs->as_object().find(name)) {
        out.push_back(*v);
        continue;
      }
    }
    // An optional parameter the call left out is passed as null, so the case stays usable instead
    // of being dropped.
    if (option_inner(spec.params[i].second)) {
      out.emplace_back(nullptr);
      continue;
    }
    return std::nullopt;
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Keeps first-seen order, so the record's own outcome stays ahead of the alternatives. The check
// is on the shown text: two different conditions may read the same and are then named once.
void add_display(std::vector<std::string>& displays, const std::string& display) {
  for (const std::string& d : displays)
    if (d == display) return;
  displays.push_back(display);
}

// Builds the source of a Rust tuple. The key is not escaped, so it must be a plain word; the value
// must already be a Rust expression, as in `("group", 1.to_string())`.
std::string pair(std::string_view key, std::string_view value) {
  return "(\"" + std::string(key) + "\", " + std::string(value) + ")";
}

// Escapes the text for Rust source only. The `json_string` call is part of the generated code and
// runs when the test does.
std::string quoted_json(std::string_view display) {
  return "json_string(" + rust_string_literal(display) + ")";
}

/// Every line of `text` moved right by `depth` levels of four spaces.
std::string indented(std::string_view text, int depth) {
  const std::string in(static_cast<size_t>(depth) * 4, ' ');
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The line keeps its newline, and a last line without one is still copied. At depth 1, "a\nb"
    // becomes "    a\n    b"; empty text stays empty.
    end = end == std::string_view::npos ? text.size() : end + 1;
    out += in;
    out += text.substr(start, end - start);
    start = end;
  }
  return out;
}

/// The recorded cases of one batch entry: those whose outcomes are plain values grouped by
/// their other arguments (one index per group), the others rendered one by one.
struct CollectedCases {
  // Keyed by the joined argument keys. The map's sorted order decides the group numbers, so they
  // do not depend on the order in which the cases were recorded.
  std::map<std::string, CaseGroup> groups;
  std::vector<SingleCase> singles;
};

/// Adds the case `recorded` to `out`; a case that cannot be rendered is left out.
void collect_case(const json::Value& recorded, const BatchCheckInputs& inputs,
                  const BatchTestSpec& spec, CollectedCases& out, RenderedBatchTest& test) {
  const json::Value* fn = member(recorded, "fn");
  const json::Value* args = member(recorded, "args");
  if (fn == nullptr || !fn->is_string() || fn->as_string() != spec.function || args == nullptr ||
      !args->is_array())
    return;
  std::optional<std::vector<json::Value>> values = assemble(recorded, spec);
  if (!values || spec.item_position >= values->size()) return;
  const json::Value& item_value = (*values)[spec.item_position];
  // Every literal is made before anything is added to `out`. A case that proves unfit halfway, at
  // an argument or at its result, therefore leaves no empty group or partial item behind.
  auto item =
      render_value_literal(item_value, spec.item_type,
                           convert_markers(inputs, spec, spec.item_type), test.needs_json_helpers);
  if (!item) return;
  std::vector<std::string> literals, keys, displays;
  for (size_t i = 0; i < spec.params.size(); ++i) {
    if (i == spec.item_position) continue;
    const std::string& type = spec.params[i].second;
    auto one = render_value_literal((*values)[i], type, convert_markers(inputs, spec, type),
                                    test.needs_json_helpers);
    if (!one) return;
    literals.push_back(one->literal);
    // Grouping goes by the key and not by the literal or the display: a factor recorded as 2 and
    // as 2.0 has one key and so shares one index.
    keys.push_back(one->key);
    displays.push_back(value_display((*values)[i]));
  }
  // The separator keeps argument lists apart that would otherwise run together, such as "1", "23"
  // and "12", "3". When the item is the only parameter the key is empty, and all grouped cases
  // share one index.
  const std::string group_key = joined(keys, "\x1f");
  const std::string others_display = joined(displays, ", ");
  const std::string item_display = value_display(item_value);
  KnownAlternatives alts = known_alternatives(recorded, inputs, spec, test.needs_json_helpers);

  std::vector<Condition> oks, errors;
  std::vector<std::string> shown_expected;
  // Drops a value whose literal is already listed. The recorded value is added first, so an
  // alternative equal to it does not replace it, and a match is then not counted as use of a known
  // difference. Conditions and shown texts grow together.
  auto add_ok = [&](const std::string& literal, const std::string& display,
                    std::optional<size_t> n) {
    for (const Condition& c : oks)
      if (c.text == literal) return;
    oks.push_back({literal, n});
    shown_expected.push_back(display);
  };
  if (const json::Value* ok = member(recorded, "ok")) {
    auto expected =
        render_value_literal(*ok, spec.result_type, convert_markers(inputs, spec, spec.result_type),
                             test.needs_json_helpers);
    if (!expected) return;
    add_ok(expected->literal, value_display(*ok), std::nullopt);
    for (const OkAlternative& alt : alts.oks)
      add_ok(alt.literal, alt.display, alt.known_diff);
    // The checks of a group only compare values, so a case joins one only if no error is accepted
    // for it. As soon as an alternative allows an error, the case needs a block of its own.
    if (alts.errors.empty()) {
      // Only the case that creates the group sets the shared arguments; later ones just append
      // their item, even one equal to an earlier item.
      auto [it, fresh] = out.groups.try_emplace(group_key);
      if (fresh) {
        it->second.literals = literals;
        it->second.others_display = others_display;
      }
      it->second.items.push_back(
          {item->literal, item_display, oks, joined(shown_expected, " or ")});
      return;
    }
    // Raised only past the return above: grouped cases produce no error conditions and need no
    // error helpers.
    test.needs_error_helpers = true;
    for (const ErrorAlternative& alt : alts.errors) {
      errors.push_back({error_condition_text(alt.error, inputs.language), alt.known_diff});
      add_display(shown_expected, describe_expected_error(alt.error));
    }
  } else if (member(recorded, "error") != nullptr) {
    // Reached only when the record has no "ok" member, so a record with both members counts as a
    // success.
    test.needs_error_helpers = true;
    // Starts with the recorded error, so an alternative equal to it is skipped below and the
    // recorded condition, which carries no known difference, stays the one that matches.
    std::vector<ExpectedError> listed{
        own_expected_error(recorded, inputs.language, inputs.messages)};
    errors.push_back({error_condition_text(listed[0], inputs.language), std::nullopt});
    for (const ErrorAlternative& alt : alts.errors) {
      bool seen = false;
      for (const ExpectedError& e : listed)
        seen = seen || e == alt.error;
      if (seen) continue;
      listed.push_back(alt.error);
      errors.push_back({error_condition_text(alt.error, inputs.language), alt.known_diff});
    }
    // The errors are described before the accepted values are added, which puts the recorded
    // outcome first in the expected text.
    for (const ExpectedError& e : listed)
      add_display(shown_expected, describe_expected_error(e));
    // The record itself holds no value here, so every entry of `oks` comes from a known
    // difference.
    for (const OkAlternative& alt : alts.oks) {
      bool seen = false;
      for (const Condition& c : oks)
        seen = seen || c.text == alt.literal;
      if (seen) continue;
      oks.push_back({alt.literal, alt.known_diff});
      add_display(shown_expected, alt.display);
    }
  } else {
    // A record with neither "ok" nor "error" states no outcome to compare with.
    return;
  }
  out.singles.push_back({item->literal, item_display, literals, others_display, oks, errors,
                         joined(shown_expected, " or ")});
}

/// What every rendered piece of one entry's test shares.
struct TestFrame {
  std::string result_type;
  // Set when the index offers rank and the result type is one that can be ranked here; both block
  // renderers read it.
  bool rank_on = false;
  // Rust source of an optional tolerance: `None`, or `Some(...)` around an f64 literal.
  std::string tol_text;
  std::string ikeo_text;
  // The function and index names as quoted Rust literals, ready to be placed in generated code.
  std::string fn_q;
  std::string index_q;
  std::string new_call;
};

/// The lines setting `flag` when one of the conditions holds, at `depth`. With `actual`, each
/// condition is an expected literal compared with it; a single case's result must hold one
/// value.
std::string flag_chain(const TestFrame& frame, int depth, const std::vector<Condition>& conditions,
                       bool ok_single, std::string_view actual, std::string_view flag) {
  std::vector<FlagCondition> chain;
  for (const Condition& c : conditions) {
    std::string text = c.text;
    // An empty `actual` says that the condition texts are complete expressions already, as error
    // conditions are. Otherwise each text is a literal and is wrapped in a comparison.
    if (!actual.empty()) {
      text = result_comparison(frame.result_type, c.text, actual, frame.tol_text, frame.ikeo_text);
      // The length test has to stand first: `&&` stops there on an empty result, before `got[0]`
      // would be indexed and panic.
      if (ok_single) text = "got.len() == 1 && (" + text + ")";
    }
    chain.push_back({text, c.known_diff});
  }
  std::string out;
  write_flag_chain(out, std::string(static_cast<size_t>(depth) * 4, ' '), chain, flag);
  return out;
}

/// The rank checks of one index run at `depth`, over the scores of `results`.
std::string rank_check(const TestFrame& frame, int depth, std::string_view results,
                       const std::vector<std::string>& where,
                       const std::vector<std::string>& literals) {
  // Ends in a comma when there are other arguments, so that one more argument can follow in the
  // call: literals a and b give "a, b, ", and none give nothing, which leaves `index.rank(min)`.
  std::string rank_args = joined(literals, ", ");
  if (!literals.empty()) rank_args += ", ";
  const std::string where_text = joined(where, ", ");
  return indented(fill_template(Template::kDiffingBatchTestRankCheckRs, {{"results", results},
                                                                         {"args", rank_args},
                                                                         {"function", frame.fn_q},
                                                                         {"index", frame.index_q},
                                                                         {"where", where_text}}),
                  depth);
}

// Made-up names replace the real parameter names in patterns and calls, so a parameter that is
// called `items`, for instance, cannot clash with the generated code's own variable.
std::vector<std::string> parameter_names(size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i)
    names.push_back("p_" + std::to_string(i));
  return names;
}

/// The block that builds one index over the items of a group and checks each result.
std::string render_group(const TestFrame& frame, size_t number, const CaseGroup& group) {
  // The number is needed in two forms: bare for the check template, and as the expression
  // `1.to_string()` for report pairs.
  const std::string gnum = std::to_string(number);
  const std::string gnum_text = gnum + ".to_string()";
  const std::vector<std::string> names = parameter_names(group.literals.size());
  const std::string others_q = rust_string_literal(group.others_display);
  const std::string others = pair("other_args", quoted_json(group.others_display));
  const std::string head = joined(
      {pair("fn", "json_string(" + frame.fn_q + ")"),
       pair("index", "json_string(" + frame.index_q + ")"), pair("group", gnum_text), others},
      ", ");
  std::string items;
  for (const GroupItem& item : group.items)
    items += fill_template(Template::kDiffingBatchTestGroupItemRs, {{"item", item.literal}});
  std::string checks;
  // Walks the items in the order in which the loop above emitted them, so slot j of the results
  // belongs to item j.
  for (size_t j = 0; j < group.items.size(); ++j) {
    const GroupItem& item = group.items[j];
    const std::string slot = std::to_string(j);
    // `slot` in this string is a variable of the generated Rust, not the C++ string above. The
    // depth is 11 levels, or 44 spaces, and affects only the layout.
    const std::string chain =
        flag_chain(frame, 11, item.conditions, false, "&actual_vec[slot]", "item_ok");
    const std::string item_q = rust_string_literal(item.display);
    const std::string expected_q = rust_string_literal(item.expected);
    checks += fill_template(Template::kDiffingBatchTestGroupCheckRs, {{"slot", slot},
                                                                      {"flag_chain", chain},
                                                                      {"function", frame.fn_q},
                                                                      {"index", frame.index_q},
                                                                      {"group", gnum},
                                                                      {"item", item_q},
                                                                      {"others", others_q},
                                                                      {"expected", expected_q}});
  }
  // Added once per group after all item checks, since the rank check looks at the scores of the
  // whole result vector.
  if (frame.rank_on)
    checks +=
        rank_check(frame, 10, "actual_vec", {pair("group", gnum_text), others}, group.literals);
  // The literals and the names have equal length and order, so `p_0` is bound to the first
  // literal. With no other arguments both are the unit tuple, which the tests look for as `Ok(())
  // => {`.
  const std::string decode = tuple_expression(group.literals);
  const std::string pattern = tuple_expression(names);
  const std::string count = std::to_string(group.items.size());
  const std::string args = joined(names, ", ");
  return fill_template(Template::kDiffingBatchTestGroupCaseRs, {{"decode", decode},
                                                                {"count", count},
                                                                {"pattern", pattern},
                                                                {"items", items},
                                                                {"new_call", frame.new_call},
                                                                {"head", head},
                                                                {"args", args},
                                                                {"checks", checks}});
}

/// The block that builds an index over one item and checks its outcome, an error among them.
std::string render_single(const TestFrame& frame, size_t number, const SingleCase& single) {
  const std::string knum = std::to_string(number) + ".to_string()";
  // The item becomes a vector of one element and is bound to `items`, the name that the
  // constructor call in `new_call` uses. The remaining names follow in the order of their
  // literals.
  std::vector<std::string> decode{"vec![" + single.literal + "]"};
  decode.insert(decode.end(), single.literals.begin(), single.literals.end());
  const std::vector<std::string> names = parameter_names(single.literals.size());
  std::vector<std::string> pattern{"items"};
  pattern.insert(pattern.end(), names.begin(), names.end());
  const std::string others = pair("other_args", quoted_json(single.others_display));
  // The number goes under "error_case" where groups use "group". Both counts start at 0, so the
  // key is what tells single 0 from group 0 in the report.
  const std::string head =
      joined({pair("fn", "json_string(" + frame.fn_q + ")"),
              pair("index", "json_string(" + frame.index_q + ")"), pair("error_case", knum),
              pair("item", quoted_json(single.display)), others,
              pair("expected", quoted_json(single.expected))},
             ", ");
  // For the kind of outcome this case does not accept: whatever the port gave is reported as it
  // stands, with no conditions to try.
  auto unexpected = [&](std::string_view actual) {
    return fill_template(Template::kDiffingBatchTestSingleUnexpectedRs,
                         {{"head", head}, {"actual", actual}});
  };
  std::string on_error;
  if (!single.errors.empty()) {
    const std::string chain = flag_chain(frame, 8, single.errors, false, "", "err_ok");
    on_error = fill_template(Template::kDiffingBatchTestSingleErrorRs,
                             {{"flag_chain", chain}, {"head", head}});
  } else {
    on_error = unexpected("&format!(\"Err({err})\")");
  }
  std::string on_ok;
  // The rank check belongs to this branch because it reads `got`, which exists only after a
  // successful run. If no value is accepted, any success is a mismatch and rank is not checked.
  if (!single.oks.empty()) {
    const std::string chain = flag_chain(frame, 8, single.oks, true, "&got[0]", "single_ok");
    const std::string rank =
        frame.rank_on
            ? rank_check(frame, 9, "got", {pair("error_case", knum), others}, single.literals)
            : std::string();
    on_ok = fill_template(Template::kDiffingBatchTestSingleOkRs,
                          {{"flag_chain", chain}, {"rank", rank}, {"head", head}});
  } else {
    on_ok = unexpected("&format!(\"Ok({got:?})\")");
  }
  const std::string decode_text = tuple_expression(decode);
  const std::string pattern_text = tuple_expression(pattern);
  const std::string args = joined(names, ", ");
  return fill_template(Template::kDiffingBatchTestSingleCaseRs, {{"decode", decode_text},
                                                                 {"pattern", pattern_text},
                                                                 {"new_call", frame.new_call},
                                                                 {"head", head},
                                                                 {"args", args},
                                                                 {"on_error", on_error},
                                                                 {"on_ok", on_ok}});
}

}  // namespace

RenderedBatchTest render_batch_cases(const BatchCheckInputs& inputs, const BatchTestSpec& spec,
                                     std::string_view report_file) {
  RenderedBatchTest test;
  TestFrame frame;
  frame.result_type = std::string(trim(spec.result_type));
  // The type must match exactly after trimming: " f64 " is ranked, "Vec<f64>" is not. The helper
  // flag follows from this even if no case can be rendered.
  frame.rank_on = spec.index_has_rank && (frame.result_type == "f64" || frame.result_type == "i64");
  test.needs_rank_helpers = frame.rank_on;
  frame.tol_text = inputs.float_tolerance ? "Some(" + f64_literal(*inputs.float_tolerance) + ")"
                                          : std::string("None");
  frame.ikeo_text = inputs.ignore_key_order ? "true" : "false";
  frame.fn_q = rust_string_literal(spec.function);
  frame.index_q = rust_string_literal(spec.index);
  // A path into the crate's `port` module, for example
  // `batch_render_scale_rs::port::ScaleIndex::new(items)`.
  frame.new_call = inputs.crate_lib + "::port::" + spec.index + "::new(items)";

  CollectedCases collected;
  // All cases are read before any is rendered, since a later one may still join the first group
  // and change its items and count.
  for (const json::Value& recorded : inputs.cases)
    collect_case(recorded, inputs, spec, collected, test);

  std::string cases;
  size_t total = 0;
  size_t g = 0;
  for (const auto& [key, group] : collected.groups) {
    // Counts what was rendered, not what was recorded, so records left out do not show up in the
    // total that the test reports.
    total += group.items.size();
    cases += render_group(frame, g++, group);
  }
  for (size_t k = 0; k < collected.singles.size(); ++k)
    cases += render_single(frame, k, collected.singles[k]);
  total += collected.singles.size();

  test.name = codegen::snake_case_ident(spec.function) + "_batch_index";
  // All singles together count as one more group. Two argument groups and any number of singles
  // are reported as 3.
  const size_t group_count = collected.groups.size() + (collected.singles.empty() ? 0 : 1);
  const std::string total_text = std::to_string(total);
  const std::string group_text = std::to_string(group_count);
  const std::string report_q = rust_string_literal(report_file);
  // For "0_scale.json" this is ".0_scale.json.tmp".
  const std::string tmp_q = rust_string_literal("." + std::string(report_file) + ".tmp");
  // This is a Rust format string: the braces pass through unchanged and are filled when the
  // assertion fails. The three bare `{}` take positional arguments, the named ones take variables
  // of the test.
  const std::string assert_message =
      rust_string_literal(spec.index +
                          " batch index mismatch: {}/{} cases matched ({failed} "
                          "failed), {rank_passed}/{rank_checks} rank checks matched "
                          "({rank_failed} failed); first: {}");
  // The template allows unused_mut and clippy::all: counters no rendered case updates, `*&actual`,
  // `*r as f64` on f64 results and the like must not fail the crate's lint run.
  test.text = fill_template(Template::kDiffingBatchTestTestFunctionRs,
                            {{"test_name", test.name},
                             {"rank_mut", frame.rank_on ? "mut " : ""},
                             {"cases", cases},
                             {"total", total_text},
                             {"function", frame.fn_q},
                             {"index", frame.index_q},
                             {"groups", group_text},
                             {"report_file", report_q},
                             {"report_tmp", tmp_q},
                             {"assert_message", assert_message}});
  return test;
}

}  // namespace zelvane::diffing
