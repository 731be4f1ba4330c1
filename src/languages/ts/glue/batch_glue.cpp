/*
 * Generates the Rust source of the batch classes for napi or wasm-bindgen, and the JavaScript
 * block with which a napi loader learns of them. Each batch is planned by plan_batch and becomes a
 * struct around an index, with a constructor, `run` and, where the results can be ordered, `rank`.
 * Under napi, strings and floats get extra methods that move many values as one string or one
 * typed array. loader_batches sorts the batches by those extra forms, and both public functions
 * use it, so the Rust helpers and the loader's lists follow the same rules.
 */
#include "languages/ts/glue/batch_glue.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "base/embedded.h"
#include "codegen/common/batch_plan.h"

namespace zelvane::codegen {
namespace {

// The Rust return type of `run` and the expression that makes it from `out`, the local that
// call_line binds.
struct JsResult {
  std::string type;
  std::string expr;
};

JsResult js_result(std::string_view result_type, bool napi) {
  JsResult out;
  if (result_type == "f64") {
    out = {"napi::bindgen_prelude::Float64Array", "napi::bindgen_prelude::Float64Array::new(out)"};
  } else if (result_type == "i64") {
    // JavaScript numbers are doubles, so i64 results are cast, and values beyond 2^53 can lose
    // their last digits.
    out = {"napi::bindgen_prelude::Float64Array",
           "napi::bindgen_prelude::Float64Array::new(out.into_iter().map(|x| x as f64).collect())"};
  } else if (result_type == "bool") {
    // Booleans cross as bytes, 1 for true and 0 for false.
    out = {"napi::bindgen_prelude::Uint8Array",
           "napi::bindgen_prelude::Uint8Array::new(out.into_iter().map(u8::from).collect())"};
  } else {
    // Takes whatever result type is not listed above. It returns at once because both bindings use
    // the same vector and there is no constructor call to strip.
    return {"Vec<String>", "out"};
  }
  if (!napi) {
    if (out.type.ends_with("Float64Array")) {
      out.type = "Vec<f64>";
    } else {
      out.type = "Vec<u8>";
    }
    // Strips the napi constructor and keeps its argument: 6 is the length of "::new(" and 7 adds
    // the closing parenthesis. `napi::bindgen_prelude::Float64Array::new(out)` becomes `out`.
    const size_t open = out.expr.find("::new(");
    out.expr = out.expr.substr(open + 6, out.expr.size() - open - 7);
  }
  return out;
}

// Both forms bind the results to `out`, which the tail relies on, and leave the generated method
// early on an error. The eight spaces indent the tail to the level of the method body.
std::string call_line(bool napi, std::string_view names, std::string_view tail) {
  if (napi) {
    return fmt::format("let out = crate::run(|| self.inner.run({}))?;\n        {}", names, tail);
  }
  return fmt::format("let out = self.inner.run({}).map_err(|e| JsError::new(&e))?;\n        {}",
                     names, tail);
}

struct LoaderBatch {
  std::string class_name;
  bool results_are_strings = false;
  // 0 stands for String items, 1 for f64 items and 2 for the rest, which have no packed form.
  int item_kind = 2;
};

std::vector<LoaderBatch> loader_batches(const model::Manifest& manifest,
                                        const model::PortScan& scan) {
  std::vector<LoaderBatch> out;
  for (const model::Batch& batch : manifest.batches) {
    auto planned = plan_batch(batch, scan, false);
    const BatchPlan* plan = std::get_if<BatchPlan>(&planned);
    // A batch that cannot be planned is passed over here; napi_wasm_batch_glue reports it when it
    // plans the same batch.
    if (plan == nullptr) continue;
    LoaderBatch entry;
    entry.class_name = plan->class_name;
    entry.results_are_strings = plan->function->returns == "String";
    entry.item_kind = plan->item_type == "String" ? 0 : plan->item_type == "f64" ? 1 : 2;
    // Neither its items nor its results have a packed form, so the loader has nothing to do for
    // this class.
    if (entry.item_kind == 2 && !entry.results_are_strings) continue;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// Both alternatives are strings, so the index tells them apart: 0 holds the generated source, 1
// the reason a batch was refused.
std::variant<std::string, std::string> napi_wasm_batch_glue(const model::Manifest& manifest,
                                                            const model::PortScan& scan) {
  const bool napi = manifest.kind == model::BindingKind::Napi;
  std::string out;
  if (napi) {
    const std::vector<LoaderBatch> loader = loader_batches(manifest, scan);
    // The helper sources are shared by the classes, so they are added at most once, ahead of them,
    // and only when some batch has string results or string items.
    bool strings = false;
    bool split = false;
    for (const LoaderBatch& entry : loader) {
      strings = strings || entry.results_are_strings;
      split = split || entry.item_kind == 0;
    }
    if (strings) out += "\n" + std::string(template_text(Template::kLanguagesTsGlueBatchJoinedRs));
    if (split) out += "\n" + std::string(template_text(Template::kLanguagesTsGlueBatchSplitRs));
  }
  const std::string_view attr = napi ? "napi" : "wasm_bindgen";
  for (const model::Batch& batch : manifest.batches) {
    auto planned = plan_batch(batch, scan, false);
    // The first refusal ends the generation, and the source built so far is dropped.
    if (auto* refusal = std::get_if<std::string>(&planned))
      return std::variant<std::string, std::string>(std::in_place_index<1>, *refusal);
    const BatchPlan& plan = std::get<BatchPlan>(planned);
    if (!plan.has_custom_index) out += default_index_source(plan, napi);
    const std::string signature = batch_extra_signature(plan);
    const std::string names = batch_extra_names(plan);
    const JsResult result = js_result(plan.function->returns, napi);
    // The threshold takes a name no parameter has; the helpers are called by path, so that a
    // parameter never hides them.
    const std::string min = batch_free_name(plan, "min");
    const auto wrapped = [&](std::string_view type) {
      return napi ? fmt::format("napi::Result<{}>", type)
                  : fmt::format("Result<{}, JsError>", type);
    };
    out += fmt::format(
        "\n/// `{}` over many `{}` values kept in Rust: `run` maps them all in one call{};\n"
        "/// `rank` returns the indexes of results >= `{}`, best first.\n"
        "#[{}(js_name = \"{}\")]\npub struct {} {{\n    inner: {},\n}}\n\n",
        batch.function, batch.param, napi ? ", on all cores" : "", min, attr, plan.class_name,
        plan.class_name, plan.index_type);
    // wasm-bindgen needs the exported class name again on the impl block, matching the js_name of
    // the struct; the napi attribute goes without it.
    out += napi ? std::string("#[napi]\n")
                : fmt::format("#[wasm_bindgen(js_class = \"{}\")]\n", plan.class_name);
    out += fmt::format(
        "impl {} {{\n    #[{}(constructor)]\n    pub fn new(items: Vec<{}>) -> Self {{\n"
        "        Self {{ inner: {}::new(items) }}\n    }}\n",
        plan.class_name, attr, plan.item_type, plan.index_type);
    // A plain array is converted number by number, while a Float64Array crosses as one buffer. The
    // ordinary constructor is emitted as well.
    if (napi && plan.item_type == "f64") {
      out += fmt::format(
          "\n    /// `new` for items sent as one `Float64Array`.\n"
          "    #[napi(factory, js_name = \"fromFloat64\")]\n"
          "    pub fn from_float64(items: napi::bindgen_prelude::Float64Array) -> Self {{\n"
          "        Self {{ inner: {}::new(items.to_vec()) }}\n    }}\n",
          plan.index_type);
    } else if (napi && plan.item_type == "String") {
      // The items "ab" and "c" arrive as "abc" with the ends 2 and 3. The condition matches the
      // one that adds the split helper above.
      out += fmt::format(
          "\n    /// `new` for items sent as one joined string and their UTF-16 end offsets.\n"
          "    #[napi(factory, js_name = \"fromJoined\")]\n"
          "    pub fn from_joined(text: String, ends: napi::bindgen_prelude::Uint32Array) -> Self "
          "{{\n        Self {{ inner: {}::new(split_joined(&text, &ends)) }}\n    }}\n",
          plan.index_type);
    }
    // Without extra parameters the signature is empty and the list reads `&self, `, which Rust
    // accepts as a trailing comma.
    out += fmt::format(
        "\n    /// The result for every item, in order.\n    #[{}]\n"
        "    pub fn run(&self, {}) -> {} {{\n        {}\n    }}\n",
        attr, signature, wrapped(result.type),
        call_line(napi, names, fmt::format("Ok({})", result.expr)));
    if (napi && plan.function->returns == "String") {
      out += fmt::format(
          "\n    /// `run` with the results joined into one string and their UTF-16 end offsets.\n"
          "    #[napi(js_name = \"runJoined\")]\n"
          "    pub fn run_joined(&self, {}) -> napi::Result<JoinedStrings> {{\n        {}\n    "
          "}}\n",
          signature, call_line(napi, names, "Ok(crate::joined(out))"));
    }
    // `rank` is left out when there is no ordering for the result type.
    if (const auto order = rank_order_source(plan.function->returns, plan.index_has_rank, min)) {
      // Marks where the text of `rank` begins, for the use_index_rank call below.
      const size_t from = out.size();
      const std::string rank_type =
          napi ? "napi::bindgen_prelude::Uint32Array" : std::string("Vec<u32>");
      const std::string rank_expr =
          napi ? "napi::bindgen_prelude::Uint32Array::new(order)" : std::string("order");
      // Here the threshold follows the extra parameters, so the comma is written only when there
      // are some.
      out += fmt::format(
          "\n    /// Indexes of the items whose result is at least `{0}`, highest result first.\n"
          "    #[{1}]\n    pub fn rank(&self, {2}{3}{0}: f64) -> {4} {{\n        {5}\n    }}\n",
          min, attr, signature, signature.empty() ? "" : ", ", wrapped(rank_type),
          call_line(napi, names, fmt::format("{}\n        Ok({})", *order, rank_expr)));
      use_index_rank(out, from, plan.index_has_rank, names, min);
    }
    out += "}\n";
  }
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(out));
}

std::string js_loader_batch_block(const model::Manifest& manifest, const model::PortScan& scan) {
  // Only napi classes have the packed forms, so other bindings get no block.
  if (manifest.kind != model::BindingKind::Napi) return {};
  const std::vector<LoaderBatch> entries = loader_batches(manifest, scan);
  if (entries.empty()) return {};
  // In order: classes with string items, with f64 items, and with string results. A class can be
  // in two of them: string items with string results go into the first and the third.
  std::vector<std::string> lists[3];
  for (const LoaderBatch& entry : entries) {
    // Quoted here so that the joined names can stand in the template as JavaScript string
    // literals.
    const std::string quoted = "'" + entry.class_name + "'";
    if (entry.item_kind == 0) lists[0].push_back(quoted);
    if (entry.item_kind == 1) lists[1].push_back(quoted);
    if (entry.results_are_strings) lists[2].push_back(quoted);
  }
  const auto joined = [](const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
      if (!out.empty()) out += ", ";
      out += name;
    }
    return out;
  };
  const std::string joined_names = joined(lists[0]);
  const std::string packed_names = joined(lists[1]);
  const std::string split_names = joined(lists[2]);
  return "\n" + fill_template(
                    Template::kLanguagesTsGlueBatchLoaderJs,
                    {{"joined", joined_names}, {"packed", packed_names}, {"split", split_names}});
}

}  // namespace zelvane::codegen
