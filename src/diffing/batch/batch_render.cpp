#include "diffing/batch/batch_render.h"

#include <map>
#include <optional>
#include <vector>

#include "base/text.h"
#include "codegen/common/naming.h"
#include "diffing/batch/batch_literal.h"
#include "diffing/batch/batch_outcomes.h"
#include "json/write.h"

namespace zelvane::diffing {
namespace {

struct Condition {
  std::string text;  // a literal for ok conditions, an expression for error conditions
  std::optional<size_t> known_diff;
};

struct GroupItem {
  std::string literal;
  std::string display;
  std::vector<Condition> conditions;
  std::string expected;
};

struct CaseGroup {
  std::vector<std::string> literals;
  std::string others_display;
  std::vector<GroupItem> items;
};

struct SingleCase {
  std::string literal;
  std::string display;
  std::vector<std::string> literals;
  std::string others_display;
  std::vector<Condition> oks;
  std::vector<Condition> errors;
  std::string expected;
};

const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.as_object().find(key) : nullptr;
}

std::optional<std::string_view> option_inner(std::string_view type) {
  type = trim(type);
  if (!type.starts_with("Option")) return std::nullopt;
  std::string_view rest = trim_start(type.substr(6));
  if (rest.size() < 2 || rest.front() != '<' || rest.back() != '>' ||
      trim(rest.substr(1, rest.size() - 2)).empty())
    return std::nullopt;
  return rest;
}

/// The argument values per parameter, or none when one is missing.
std::optional<std::vector<json::Value>> assemble(const json::Value& recorded,
                                                 const BatchTestSpec& spec) {
  const json::Array& args = member(recorded, "args")->as_array();
  const json::Value* kwargs = member(recorded, "kwargs");
  std::vector<json::Value> out;
  for (size_t i = 0; i < spec.params.size(); ++i) {
    if (i < args.size()) {
      out.push_back(args[i]);
      continue;
    }
    if (kwargs != nullptr && kwargs->is_object()) {
      std::string name;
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

void add_display(std::vector<std::string>& displays, const std::string& display) {
  for (const std::string& d : displays)
    if (d == display) return;
  displays.push_back(display);
}

class Emitter {
 public:
  void line(int depth, std::string_view text) {
    out_ += std::string(static_cast<size_t>(depth) * 4, ' ');
    out_ += text;
    out_ += '\n';
  }
  void raw(std::string_view text) { out_ += text; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string pair(std::string_view key, std::string_view value) {
  return "(\"" + std::string(key) + "\", " + std::string(value) + ")";
}

std::string quoted_json(std::string_view display) {
  return "json_string(" + rust_string_literal(display) + ")";
}

std::string shown(std::string_view text) {
  return "json_string(" + std::string(text) + ")";
}

std::string mismatch(const std::vector<std::string>& pairs) {
  return "mismatches.push(json_object(&[" + joined(pairs, ", ") + "]));";
}

}  // namespace

RenderedBatchTest render_batch_cases(const BatchCheckInputs& inputs, const BatchTestSpec& spec,
                                     std::string_view report_file, bool& needs_json_helpers,
                                     bool& needs_rank_helpers, bool& needs_error_helpers) {
  const std::string result_type(trim(spec.result_type));
  const bool rank_on = spec.index_has_rank && (result_type == "f64" || result_type == "i64");
  if (rank_on) needs_rank_helpers = true;
  std::string tol_text = "None";
  if (inputs.float_tolerance) {
    std::string literal = f64_literal(*inputs.float_tolerance);
    tol_text = "Some(" + literal + ")";
  }
  const std::string ikeo_text = inputs.ignore_key_order ? "true" : "false";
  const std::string fn_q = rust_string_literal(spec.function);
  const std::string index_q = rust_string_literal(spec.index);

  std::map<std::string, CaseGroup> groups;
  std::vector<SingleCase> singles;
  for (const json::Value& recorded : inputs.cases) {
    const json::Value* fn = member(recorded, "fn");
    const json::Value* args = member(recorded, "args");
    if (fn == nullptr || !fn->is_string() || fn->as_string() != spec.function || args == nullptr ||
        !args->is_array())
      continue;
    std::optional<std::vector<json::Value>> values = assemble(recorded, spec);
    if (!values || spec.item_position >= values->size()) continue;
    const json::Value& item_value = (*values)[spec.item_position];
    auto item =
        render_value_literal(item_value, spec.item_type,
                             convert_markers(inputs, spec, spec.item_type), needs_json_helpers);
    if (!item) continue;
    std::vector<std::string> literals, keys, displays;
    bool fits = true;
    for (size_t i = 0; i < spec.params.size() && fits; ++i) {
      if (i == spec.item_position) continue;
      const std::string& type = spec.params[i].second;
      auto one = render_value_literal((*values)[i], type, convert_markers(inputs, spec, type),
                                      needs_json_helpers);
      if (!one) {
        fits = false;
        break;
      }
      literals.push_back(one->literal);
      keys.push_back(one->key);
      displays.push_back(value_display((*values)[i]));
    }
    if (!fits) continue;
    const std::string group_key = joined(keys, "\x1f");
    const std::string others_display = joined(displays, ", ");
    const std::string item_display = value_display(item_value);
    KnownAlternatives alts = known_alternatives(recorded, inputs, spec, needs_json_helpers);

    std::vector<Condition> oks, errors;
    std::vector<std::string> shown_expected;
    auto add_ok = [&](const std::string& literal, const std::string& display,
                      std::optional<size_t> n) {
      for (const Condition& c : oks)
        if (c.text == literal) return;
      oks.push_back({literal, n});
      shown_expected.push_back(display);
    };
    if (const json::Value* ok = member(recorded, "ok")) {
      auto expected =
          render_value_literal(*ok, spec.result_type,
                               convert_markers(inputs, spec, spec.result_type), needs_json_helpers);
      if (!expected) continue;
      add_ok(expected->literal, value_display(*ok), std::nullopt);
      for (const OkAlternative& alt : alts.oks)
        add_ok(alt.literal, alt.display, alt.known_diff);
      if (alts.errors.empty()) {
        auto [it, fresh] = groups.try_emplace(group_key);
        if (fresh) {
          it->second.literals = literals;
          it->second.others_display = others_display;
        }
        it->second.items.push_back(
            {item->literal, item_display, oks, joined(shown_expected, " or ")});
        continue;
      }
      needs_error_helpers = true;
      for (const ErrorAlternative& alt : alts.errors) {
        errors.push_back({error_condition_text(alt.error, inputs.language), alt.known_diff});
        add_display(shown_expected, describe_expected_error(alt.error));
      }
    } else if (member(recorded, "error") != nullptr) {
      needs_error_helpers = true;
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
      for (const ExpectedError& e : listed)
        add_display(shown_expected, describe_expected_error(e));
      std::vector<std::string> ok_displays;
      for (const OkAlternative& alt : alts.oks) {
        bool seen = false;
        for (const Condition& c : oks)
          seen = seen || c.text == alt.literal;
        if (seen) continue;
        oks.push_back({alt.literal, alt.known_diff});
        add_display(shown_expected, alt.display);
      }
    } else {
      continue;
    }
    singles.push_back({item->literal, item_display, literals, others_display, oks, errors,
                       joined(shown_expected, " or ")});
  }

  const std::string test_name = codegen::snake_case_ident(spec.function) + "_batch_index";
  const std::string new_call = inputs.crate_lib + "::port::" + spec.index + "::new(items)";
  const std::string mut_kw = rank_on ? "mut " : "";
  Emitter e;
  e.line(0, "#[test]");
  // Generated code: counters no rendered case updates, `*&actual`, `*r as f64` on f64 results
  // and the like must not fail the crate's lint run.
  e.line(0, "#[allow(unused_mut, clippy::all)]");
  e.line(0, "fn " + test_name + "() {");
  e.line(1, "let mut passed: usize = 0;");
  e.line(1, "let mut failed: usize = 0;");
  e.line(1, "let " + mut_kw + "rank_checks: usize = 0;");
  e.line(1, "let " + mut_kw + "rank_passed: usize = 0;");
  e.line(1, "let " + mut_kw + "rank_failed: usize = 0;");
  e.line(1, "let mut mismatches: Vec<String> = Vec::new();");
  e.line(1, "let mut used_known: Vec<usize> = Vec::new();");
  e.line(1, "let mut skipped: usize = 0;");

  const std::string fn_pair = pair("fn", shown(fn_q));
  const std::string index_pair = pair("index", shown(index_q));
  auto catching = [](std::string_view call) {
    return "std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| " + std::string(call) + "))";
  };
  auto rank_loop = [&](int depth, const std::vector<std::string>& where,
                       const std::vector<std::string>& literals) {
    std::string rank_args = joined(literals, ", ");
    if (!literals.empty()) rank_args += ", ";
    std::vector<std::string> base{fn_pair, index_pair, pair("kind", shown("\"rank\""))};
    base.insert(base.end(), where.begin(), where.end());
    base.push_back(pair("min", "json_string(&format!(\"{min:?}\"))"));
    base.push_back(pair("expected", "json_string(&format!(\"{expected_order:?}\"))"));
    auto with_actual = [&](std::string_view actual) {
      std::vector<std::string> pairs = base;
      pairs.push_back(pair("actual", shown(actual)));
      return mismatch(pairs);
    };
    e.line(depth, "for min in rank_mins(&scores) {");
    e.line(depth + 1, "rank_checks += 1;");
    e.line(depth + 1, "let expected_order = rank_expected(&scores, min);");
    e.line(depth + 1, "let got_rank = " + catching("index.rank(" + rank_args + "min)") + ";");
    e.line(depth + 1, "match got_rank {");
    e.line(depth + 2, "Ok(Ok(got)) if got == expected_order => rank_passed += 1,");
    e.line(depth + 2, "Ok(Ok(got)) => {");
    e.line(depth + 3, "rank_failed += 1;");
    e.line(depth + 3, with_actual("&format!(\"{got:?}\")"));
    e.line(depth + 2, "}");
    e.line(depth + 2, "Ok(Err(err)) => {");
    e.line(depth + 3, "rank_failed += 1;");
    e.line(depth + 3, with_actual("&format!(\"Err({err})\")"));
    e.line(depth + 2, "}");
    e.line(depth + 2, "Err(_) => {");
    e.line(depth + 3, "rank_failed += 1;");
    e.line(depth + 3, with_actual("\"Rust panic in rank\""));
    e.line(depth + 2, "}");
    e.line(depth + 1, "}");
    e.line(depth, "}");
  };
  auto flag_chain = [&](int depth, const std::vector<Condition>& conditions, bool ok_single,
                        std::string_view actual, std::string_view flag) {
    std::vector<FlagCondition> chain;
    for (const Condition& c : conditions) {
      std::string text = c.text;
      if (!actual.empty()) {
        text = result_comparison(result_type, c.text, actual, tol_text, ikeo_text);
        if (ok_single) text = "got.len() == 1 && (" + text + ")";
      }
      chain.push_back({text, c.known_diff});
    }
    std::string out;
    write_flag_chain(out, std::string(static_cast<size_t>(depth) * 4, ' '), chain, flag);
    e.raw(out);
  };

  size_t g = 0;
  size_t total = 0;
  for (const auto& [key, group] : groups) {
    const std::string gnum = std::to_string(g++) + ".to_string()";
    total += group.items.size();
    std::vector<std::string> names;
    for (size_t i = 0; i < group.literals.size(); ++i)
      names.push_back("p_" + std::to_string(i));
    const std::string others = pair("other_args", quoted_json(group.others_display));
    std::vector<std::string> head{fn_pair, index_pair, pair("group", gnum), others};
    auto group_mismatch = [&](std::string_view expected, std::string_view actual) {
      std::vector<std::string> pairs = head;
      pairs.push_back(pair("expected", shown(expected)));
      pairs.push_back(pair("actual", shown(actual)));
      return mismatch(pairs);
    };
    e.line(1, "{");
    e.line(2, "let decoded = " + catching(tuple_expression(group.literals)) + ";");
    e.line(2, "match decoded {");
    e.line(3, "Err(_) => skipped += " + std::to_string(group.items.size()) + ",");
    e.line(3, "Ok(" + tuple_expression(names) + ") => {");
    e.line(4, "let mut items = Vec::new();");
    e.line(4, "let mut slots: Vec<Option<usize>> = Vec::new();");
    for (const GroupItem& item : group.items) {
      e.line(4, "match " + catching(item.literal) + " {");
      e.line(5, "Ok(item) => {");
      e.line(6, "slots.push(Some(items.len()));");
      e.line(6, "items.push(item);");
      e.line(5, "}");
      e.line(5, "Err(_) => {");
      e.line(6, "slots.push(None);");
      e.line(6, "skipped += 1;");
      e.line(5, "}");
      e.line(4, "}");
    }
    e.line(4, "let n = items.len();");
    e.line(4, "if n > 0 {");
    e.line(5, "let built = " + catching(new_call) + ";");
    e.line(5, "match built {");
    e.line(6, "Err(_) => {");
    e.line(7, "failed += n;");
    e.line(7, group_mismatch("\"index build\"", "\"Rust panic in new\""));
    e.line(6, "}");
    e.line(6, "Ok(index) => {");
    e.line(7, "let ran = " + catching("index.run(" + joined(names, ", ") + ")") + ";");
    e.line(7, "match ran {");
    e.line(8, "Err(_) => {");
    e.line(9, "failed += n;");
    e.line(9, group_mismatch("\"Ok(...)\"", "\"Rust panic in run\""));
    e.line(8, "}");
    e.line(8, "Ok(Err(err)) => {");
    e.line(9, "failed += n;");
    e.line(9, group_mismatch("\"Ok(...)\"", "&format!(\"Err({err})\")"));
    e.line(8, "}");
    e.line(8, "Ok(Ok(actual_vec)) => {");
    e.line(9, "if actual_vec.len() != n {");
    e.line(10, "failed += n;");
    e.line(10, group_mismatch("&format!(\"{n} results\")",
                              "&format!(\"{} results\", actual_vec.len())"));
    e.line(9, "} else {");
    for (size_t j = 0; j < group.items.size(); ++j) {
      const GroupItem& item = group.items[j];
      e.line(10, "if let Some(slot) = slots[" + std::to_string(j) + "] {");
      flag_chain(11, item.conditions, false, "&actual_vec[slot]", "item_ok");
      e.line(11, "if item_ok {");
      e.line(12, "passed += 1;");
      e.line(11, "} else {");
      e.line(12, "failed += 1;");
      e.line(12, mismatch({fn_pair, index_pair, pair("group", gnum),
                           pair("item", quoted_json(item.display)), others,
                           pair("expected", quoted_json(item.expected)),
                           pair("actual", shown("&format!(\"{:?}\", &actual_vec[slot])"))}));
      e.line(11, "}");
      e.line(10, "}");
    }
    if (rank_on) {
      e.line(10, "let scores: Vec<f64> = actual_vec.iter().map(|r| *r as f64).collect();");
      rank_loop(10, {pair("group", gnum), others}, group.literals);
    }
    for (int depth = 9; depth >= 1; --depth)
      e.line(depth, "}");
  }

  size_t k = 0;
  for (const SingleCase& single : singles) {
    const std::string knum = std::to_string(k++) + ".to_string()";
    ++total;
    std::vector<std::string> decode{"vec![" + single.literal + "]"};
    decode.insert(decode.end(), single.literals.begin(), single.literals.end());
    std::vector<std::string> pattern{"items"}, names;
    for (size_t i = 0; i < single.literals.size(); ++i) {
      names.push_back("p_" + std::to_string(i));
      pattern.push_back(names.back());
    }
    const std::string others = pair("other_args", quoted_json(single.others_display));
    auto single_mismatch = [&](std::string_view actual) {
      return mismatch(
          {fn_pair, index_pair, pair("error_case", knum), pair("item", quoted_json(single.display)),
           others, pair("expected", quoted_json(single.expected)), pair("actual", shown(actual))});
    };
    e.line(1, "{");
    e.line(2, "let decoded = " + catching(tuple_expression(decode)) + ";");
    e.line(2, "match decoded {");
    e.line(3, "Err(_) => skipped += 1,");
    e.line(3, "Ok(" + tuple_expression(pattern) + ") => {");
    e.line(4, "let built = " + catching(new_call) + ";");
    e.line(4, "match built {");
    e.line(5, "Err(_) => {");
    e.line(6, "failed += 1;");
    e.line(6, single_mismatch("\"Rust panic in new\""));
    e.line(5, "}");
    e.line(5, "Ok(index) => {");
    e.line(6, "let ran = " + catching("index.run(" + joined(names, ", ") + ")") + ";");
    e.line(6, "match ran {");
    e.line(7, "Ok(Err(err)) => {");
    if (!single.errors.empty()) {
      flag_chain(8, single.errors, false, "", "err_ok");
      e.line(8, "if err_ok {");
      e.line(9, "passed += 1;");
      e.line(8, "} else {");
      e.line(9, "failed += 1;");
      e.line(9, single_mismatch("&format!(\"Err({err})\")"));
      e.line(8, "}");
    } else {
      e.line(8, "failed += 1;");
      e.line(8, single_mismatch("&format!(\"Err({err})\")"));
    }
    e.line(7, "}");
    e.line(7, "Ok(Ok(got)) => {");
    if (!single.oks.empty()) {
      flag_chain(8, single.oks, true, "&got[0]", "single_ok");
      e.line(8, "if single_ok {");
      e.line(9, "passed += 1;");
      if (rank_on) {
        e.line(9, "let scores: Vec<f64> = got.iter().map(|r| *r as f64).collect();");
        rank_loop(9, {pair("error_case", knum), others}, single.literals);
      }
      e.line(8, "} else {");
      e.line(9, "failed += 1;");
      e.line(9,
             "let actual = if got.len() == 1 { format!(\"{:?}\", &got[0]) } else { "
             "format!(\"{} results\", got.len()) };");
      e.line(9, single_mismatch("&actual"));
      e.line(8, "}");
    } else {
      e.line(8, "failed += 1;");
      e.line(8, single_mismatch("&format!(\"Ok({got:?})\")"));
    }
    e.line(7, "}");
    e.line(7, "Err(_) => {");
    e.line(8, "failed += 1;");
    e.line(8, single_mismatch("\"Rust panic\""));
    e.line(7, "}");
    for (int depth = 6; depth >= 1; --depth)
      e.line(depth, "}");
  }

  const size_t group_count = groups.size() + (singles.empty() ? 0 : 1);
  e.line(1, "let cases: usize = " + std::to_string(total) + " - skipped;");
  e.line(1, "if cases == 0 {");
  e.line(2, "failed = 1;");
  e.line(2, mismatch({fn_pair, index_pair, pair("expected", shown("\">= 1 recorded case\"")),
                      pair("actual", shown("\"0 recorded cases matched\""))}));
  e.line(1, "}");
  e.line(1, "let shown: Vec<String> = mismatches.iter().take(20).cloned().collect();");
  e.line(1, "let report = json_object(&[");
  e.line(2, pair("function", shown(fn_q)) + ",");
  e.line(2, pair("index", shown(index_q)) + ",");
  e.line(2, pair("groups", std::to_string(group_count) + ".to_string()") + ",");
  e.line(2, "(\"cases\", cases.to_string()),");
  e.line(2, "(\"passed\", passed.to_string()),");
  e.line(2, "(\"failed\", failed.to_string()),");
  e.line(2, "(\"rank_checks\", rank_checks.to_string()),");
  e.line(2, "(\"rank_passed\", rank_passed.to_string()),");
  e.line(2, "(\"rank_failed\", rank_failed.to_string()),");
  e.line(2, "(\"mismatches\", format!(\"[{}]\", shown.join(\",\"))),");
  e.line(2,
         "(\"used_known_diffs\", format!(\"[{}]\", "
         "used_known.iter().map(ToString::to_string).collect::<Vec<_>>().join(\",\"))),");
  e.line(1, "]);");
  e.line(1, "if let Some(dir) = std::env::var_os(\"ZELVANE_BATCH_OUT_DIR\") {");
  e.line(2, "let dir = std::path::PathBuf::from(dir);");
  e.line(2, "let path = dir.join(" + rust_string_literal(report_file) + ");");
  e.line(2, "let tmp = dir.join(" + rust_string_literal("." + std::string(report_file) + ".tmp") +
                ");");
  e.line(2,
         "std::fs::write(&tmp, &report).unwrap_or_else(|e| panic!(\"writing batch report {}: "
         "{e}\", tmp.display()));");
  e.line(2,
         "std::fs::rename(&tmp, &path).unwrap_or_else(|e| panic!(\"publishing batch report {}: "
         "{e}\", path.display()));");
  e.line(1, "}");
  e.line(1, "assert!(failed == 0 && rank_failed == 0, " +
                rust_string_literal(spec.index +
                                    " batch index mismatch: {}/{} cases matched ({failed} "
                                    "failed), {rank_passed}/{rank_checks} rank checks matched "
                                    "({rank_failed} failed); first: {}") +
                ", passed, cases, mismatches.first().map(String::as_str).unwrap_or(\"\"));");
  e.line(0, "}");
  return {test_name, e.take()};
}

}  // namespace zelvane::diffing
