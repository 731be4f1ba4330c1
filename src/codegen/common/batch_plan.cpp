/*
 * Checks a manifest batch entry against the scanned port and writes the Rust code that runs one
 * port function over many stored items. plan_batch comes first: it either refuses with a message
 * or returns a BatchPlan, which the writers then read. The plan points into the PortScan it was
 * made from, so the scan must outlive it. The generated call, signature and argument names all
 * derive from the function's parameter list in declared order, which keeps them in step.
 */
#include "codegen/common/batch_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/names.h"
#include "base/text.h"
#include "codegen/common/naming.h"

namespace zelvane::codegen {
namespace {

bool is_json_type(std::string_view ty) {
  return ty == "serde_json::Value" || ty == "Value";
}

// An empty list reads "none", so a refusal for a function without parameters still ends in a
// readable "(parameters: none)".
std::string joined_names(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The argument at `index` of the port call, `item` naming the closure's item.
std::string batch_call_arg(const BatchPlan& plan, size_t index, std::string_view item) {
  const model::PortParam& param = plan.function->params[index];
  const std::string_view ty = trim_line_blanks(param.ty);
  // The item arrives as a reference to the stored value: a stored String is borrowed as
  // `item.as_str()`, an f64 is read as `*item`, and an owned String parameter gets `item.clone()`.
  if (index == plan.param_index) {
    if (ty == "&str") return fmt::format("{}.as_str()", item);
    return is_copy_type(plan.item_type) ? fmt::format("*{}", item)
                                        : fmt::format("{}.clone()", item);
  }
  // The other parameters are shared by the calls for all items, so a value that is not Copy must
  // be cloned; moving it into the first call would leave nothing for the next.
  if (ty == "&str") return param.name + ".as_str()";
  if (is_copy_type(ty)) return param.name;
  return param.name + ".clone()";
}

}  // namespace

// The order of the checks decides which message an entry with several problems gets: function,
// `&mut` parameters, parameter name, item type, async, then result type.
std::variant<BatchPlan, std::string> plan_batch(const model::Batch& batch,
                                                const model::PortScan& scan, bool allow_json) {
  const auto found =
      std::find_if(scan.functions.begin(), scan.functions.end(),
                   [&](const model::PortFn& function) { return function.name == batch.function; });
  if (found == scan.functions.end()) {
    std::vector<std::string> names;
    for (const model::PortFn& function : scan.functions)
      names.push_back(function.name);
    return fmt::format("`{}` is not a function of src/port.rs (functions: {})", batch.function,
                       joined_names(names));
  }
  const model::PortFn& function = *found;
  // Looks at every parameter, not just the varying one, because a batch has no way to hand back a
  // changed argument. For `fill(x: f64, out: &mut String)` the refusal comes from `out` even when
  // the batch varies `x`.
  for (const model::PortParam& param : function.params) {
    if (trim_line_blanks(param.ty).starts_with("&mut ")) {
      return fmt::format(
          "`{}` changes an argument in place or prints: a batch returns only results",
          batch.function);
    }
  }
  // The manifest's name may match as written or in its identifier form; the first parameter that
  // matches either wins.
  const std::string escaped = snake_case_ident(batch.param);
  // The parameter count serves as the "not found" value, since valid positions end one below it.
  size_t param_index = function.params.size();
  for (size_t i = 0; i < function.params.size(); ++i) {
    if (function.params[i].name == batch.param || function.params[i].name == escaped) {
      param_index = i;
      break;
    }
  }
  if (param_index == function.params.size()) {
    std::vector<std::string> names;
    for (const model::PortParam& param : function.params)
      names.push_back(param.name);
    return fmt::format("`{}` has no parameter `{}` (parameters: {})", batch.function, batch.param,
                       joined_names(names));
  }
  const std::string_view item = trim_line_blanks(function.params[param_index].ty);
  // Types are compared as exact text, so `i32` or `Vec<f64>` is refused although the port itself
  // may take it. JSON values pass only when the caller allows them.
  constexpr std::array<std::string_view, 5> kItems = {"f64", "i64", "&str", "bool", "String"};
  if (std::find(kItems.begin(), kItems.end(), item) == kItems.end() &&
      !(allow_json && is_json_type(item))) {
    return fmt::format("batch items must be strings, numbers or booleans; `{}` is `{}`",
                       batch.param, item);
  }
  // The generated closure calls the port directly and awaits nothing.
  if (function.is_async) return fmt::format("`{}` is async", batch.function);
  const std::string_view result = trim_line_blanks(function.returns);
  // `&str` is accepted as an item but not as a result: items have an owned String form in the
  // index, while results are collected under the port's own return type.
  constexpr std::array<std::string_view, 4> kResults = {"f64", "i64", "bool", "String"};
  if (std::find(kResults.begin(), kResults.end(), result) == kResults.end() &&
      !(allow_json && is_json_type(result))) {
    return fmt::format("batch results must be numbers, booleans or strings; `{}` returns `{}`",
                       batch.function, function.returns);
  }

  BatchPlan plan;
  const std::string stem = pascal_case(function.name);
  plan.class_name = stem + "Batch";
  const std::string index_name = stem + "Index";
  // An index struct is recognised by name alone: for `parse` the port must declare `ParseIndex`.
  // Its ranking counts only if that struct was found too.
  plan.has_custom_index = contains(scan.structs, index_name);
  plan.index_has_rank = plan.has_custom_index && contains(scan.ranked_types, index_name);
  plan.index_type = plan.has_custom_index ? "port::" + index_name : stem + "DefaultIndex";
  // The index owns its items, so borrowed text has to be stored as String.
  plan.item_type = item == "&str" ? std::string("String") : std::string(item);
  // Borrowed from `scan`, not copied; the pointer dangles once the scan is destroyed or its
  // function list reallocates.
  plan.function = &function;
  plan.param_index = param_index;
  return plan;
}

// Keeps the declared order, on which the signature and the name list both rely. A `&str` becomes
// String so that `run` owns the text, and batch_call_arg borrows it again for each call.
std::vector<std::pair<std::string, std::string>> batch_extra_params(const BatchPlan& plan) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < plan.function->params.size(); ++i) {
    if (i == plan.param_index) continue;
    const model::PortParam& param = plan.function->params[i];
    const std::string_view ty = trim_line_blanks(param.ty);
    out.emplace_back(param.name, ty == "&str" ? std::string("String") : std::string(ty));
  }
  return out;
}

std::string batch_extra_signature(const BatchPlan& plan) {
  std::string out;
  for (const auto& [name, ty] : batch_extra_params(plan)) {
    if (!out.empty()) out += ", ";
    out += name + ": " + ty;
  }
  return out;
}

// Walks the same list as batch_extra_signature, so positions agree: "weights: Vec<f64>, scale:
// i64" goes with "weights, scale".
std::string batch_extra_names(const BatchPlan& plan) {
  std::string out;
  for (const auto& [name, ty] : batch_extra_params(plan)) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Works on the text of the type. False is the cautious answer: in the calls written here it costs
// a `.clone()`, which also compiles for Copy types.
bool is_copy_type(std::string_view ty) {
  ty = trim_line_blanks(ty);
  if (ty.empty()) return false;
  // Drops the seven characters of "Option<" and the closing ">", hence size - 8: "Option<i64>" has
  // 11 characters and leaves the 3 of "i64". The loop unwraps nested options.
  while (ty.size() > 6 && ty.starts_with("Option<") && ty.ends_with(">"))
    ty = trim_line_blanks(ty.substr(7, ty.size() - 8));
  if (ty.starts_with("(") && ty.ends_with(")")) {
    std::string_view inside = ty.substr(1, ty.size() - 2);
    while (true) {
      const size_t comma = inside.find(',');
      const std::string_view part = trim_line_blanks(inside.substr(0, comma));
      // Splitting at every comma breaks nested tuples apart, so they are turned down: "((i64,
      // i64), u8)" gives "(i64" as its first part. Empty parts pass, which lets "()" and the
      // trailing comma of "(f64,)" through.
      if (!part.empty() && (part.starts_with("(") || part.ends_with(")") || !is_copy_type(part)))
        return false;
      if (comma == std::string_view::npos) return true;
      inside.remove_prefix(comma + 1);
    }
  }
  constexpr std::array<std::string_view, 14> kCopy = {"i8",    "u8",    "i16",  "u16", "i32",
                                                      "u32",   "i64",   "u64",  "f32", "f64",
                                                      "isize", "usize", "bool", "char"};
  return std::find(kCopy.begin(), kCopy.end(), ty) != kCopy.end();
}

// Tries the plain base before any number. With parameters `item` and `item2`, the name goes from
// "item" to "item2" to "item3"; it ends because the parameters are finite.
std::string batch_free_name(const BatchPlan& plan, std::string_view base) {
  std::string name(base);
  for (int k = 2; std::any_of(plan.function->params.begin(), plan.function->params.end(),
                              [&](const model::PortParam& p) { return p.name == name; });
       ++k)
    name = fmt::format("{}{}", base, k);
  return name;
}

std::string batch_item_name(const BatchPlan& plan) {
  return batch_free_name(plan, "item");
}

std::string batch_item_call(const BatchPlan& plan, std::string_view item) {
  std::string args;
  for (size_t i = 0; i < plan.function->params.size(); ++i) {
    if (!args.empty()) args += ", ";
    args += batch_call_arg(plan, i, item);
  }
  std::string call = fmt::format("port::{}({})", plan.function->rust_name, args);
  // An infallible call is wrapped so that both kinds of function give the same Result shape to the
  // code around the call.
  if (!plan.function->fallible) call = fmt::format("Ok::<_, String>({})", call);
  return call;
}

std::string default_index_source(const BatchPlan& plan, bool parallel) {
  // Cuts the five characters of "Batch" that plan_batch appended: "ParseBatch" gives "Parse".
  const std::string stem = plan.class_name.substr(0, plan.class_name.size() - 5);
  // The closure's item must not hide another parameter of the same name.
  const std::string item = batch_item_name(plan);
  const std::string call = batch_item_call(plan, item);
  // Doubled braces here and in the next block are fmt escapes for single braces in the Rust text.
  std::string out = fmt::format(
      "\n/// The items of `{}` as the port takes them; the port runs per item. Define\n"
      "/// `pub struct {}Index` in `port.rs` (with `new` and `run`) to prepare items once.\n"
      "pub struct {} {{\n    items: Vec<{}>,\n}}\n\n"
      "impl {} {{\n    pub fn new(items: Vec<{}>) -> Self {{\n        Self {{ items }}\n    }}\n\n"
      "    pub fn run(&self, {}) -> Result<Vec<{}>, String> {{\n        ",
      plan.class_name, stem, plan.index_type, plan.item_type, plan.index_type, plan.item_type,
      batch_extra_signature(plan), plan.function->returns);
  // `par_iter` is a rayon trait method, so the import goes in only with it.
  if (parallel) out += "use rayon::prelude::*;\n        ";
  // Each item runs under its own catch_unwind, so a panic becomes that item's error instead of
  // unwinding out of `run`. Results are collected in item order in both modes, and the loop then
  // returns the error with the lowest index, whichever thread finished first. All items run even
  // when an early one fails.
  out += fmt::format(
      "let results: Vec<Result<{}, String>> = self\n"
      "            .items\n"
      "            .{}()\n"
      "            .map(|{}| {{\n"
      "                std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {}))\n"
      "                    .unwrap_or_else(|panic| Err(Self::panic_text(panic.as_ref())))\n"
      "            }})\n"
      "            .collect();\n"
      "        let mut out = Vec::with_capacity(results.len());\n"
      "        for (i, result) in results.into_iter().enumerate() {{\n"
      "            match result {{\n"
      "                Ok(value) => out.push(value),\n"
      "                Err(err) => return Err(Self::item_error(i, &err)),\n"
      "            }}\n"
      "        }}\n"
      "        Ok(out)\n",
      plan.function->returns, parallel ? "par_iter" : "iter", item, call);
  // Appended as plain text, so braces are single here. A panic payload is a `&str` or a String;
  // other payloads give an empty message. In item_error, "ValueError: bad" at item 3 becomes
  // "ValueError: item 3: bad", while "no such file: x" has a space before the colon and becomes
  // "item 3: no such file: x". The panic prefix also holds a space, so it must be tested first.
  out +=
      "    }\n\n"
      "    /// \"Rust panic: \" and the panic's message.\n"
      "    fn panic_text(panic: &(dyn std::any::Any + Send)) -> String {\n"
      "        let text = panic\n"
      "            .downcast_ref::<&str>()\n"
      "            .map(|s| s.to_string())\n"
      "            .or_else(|| panic.downcast_ref::<String>().cloned())\n"
      "            .unwrap_or_default();\n"
      "        format!(\"Rust panic: {text}\")\n"
      "    }\n\n"
      "    /// The error of item `i`, its kind kept in front: \"Kind: item i: text\".\n"
      "    fn item_error(i: usize, err: &str) -> String {\n"
      "        if let Some(rest) = err.strip_prefix(\"Rust panic: \") {\n"
      "            return format!(\"Rust panic: item {i}: {rest}\");\n"
      "        }\n"
      "        match err.split_once(\": \") {\n"
      "            Some((kind, text)) if !kind.is_empty() && !kind.contains(' ') => {\n"
      "                format!(\"{kind}: item {i}: {text}\")\n"
      "            }\n"
      "            _ => format!(\"item {i}: {err}\"),\n"
      "        }\n"
      "    }\n";
  out += "}\n";
  return out;
}

std::optional<std::string> rank_order_source(std::string_view result_type, bool index_has_rank,
                                             std::string_view min) {
  const std::string_view ty = trim_line_blanks(result_type);
  if (ty != "f64" && ty != "i64") return std::nullopt;
  // The index's own `rank` already returned the ordered indexes, so `out` needs no sorting or
  // filtering.
  if (index_has_rank) return std::string("let order: Vec<u32> = out;");
  // Positions are taken before filtering, so they refer to the original items: results 0.2, 0.9,
  // 0.9 with a threshold of 0.5 give 1, 2. A NaN fails the `>=` test and drops out. An i64 is
  // compared as f64, which rounds values beyond 2^53.
  return fmt::format(
      "let mut hits: Vec<(f64, u32)> = out\n"
      "            .into_iter()\n"
      "            .enumerate()\n"
      "            .map(|(i, r)| ({}, u32::try_from(i).unwrap_or(u32::MAX)))\n"
      "            .filter(|(r, _)| *r >= {})\n"
      "            .collect();\n"
      "        // Stable: equal results keep the items' order, as JS `sort` and Python `sorted` "
      "do.\n"
      "        hits.sort_by(|a, b| b.0.total_cmp(&a.0));\n"
      "        let order: Vec<u32> = hits.into_iter().map(|(_, i)| i).collect();",
      ty == "f64" ? "r" : "r as f64", min);
}

void use_index_rank(std::string& text, size_t from, bool index_has_rank, std::string_view names,
                    std::string_view min) {
  if (!index_has_rank) return;
  // Only text from `from` on is searched, so a `.run(...)` call in an earlier method stays as it
  // is.
  std::string tail = text.substr(from);
  text.resize(from);
  const std::string run = fmt::format(".run({})", names);
  const std::string rank =
      names.empty() ? fmt::format(".rank({})", min) : fmt::format(".rank({}, {})", names, min);
  // Replaces the first match only, and `names` must be spelled as in the written call. With names
  // "scale", `.run(scale)` becomes `.rank(scale, min)`; without a match the text is unchanged.
  const size_t at = tail.find(run);
  if (at != std::string::npos) tail.replace(at, run.size(), rank);
  text += tail;
}

}  // namespace zelvane::codegen
