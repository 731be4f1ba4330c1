/*
 * Generates the two halves of each batch class: Ruby source for the wrapper file, and a Rust
 * struct with its magnus registrations for the extension. Both entry points walk the manifest's
 * batches, plan each one against the port scan, and give up with a refusal at the first that
 * cannot be planned. The Ruby class holds the native object and passes its arguments on by
 * position, so both halves must agree on the class name, the order of the extra parameters and the
 * threshold, which goes last. Both take the threshold's name from the same helper.
 */
#include "languages/ruby/glue/batch_glue.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "languages/ruby/glue/glue.h"
#include "languages/ruby/glue/wrapper.h"

namespace zelvane::codegen {
namespace {

// The result points into `manifest` and is null when no export has the name. The Ruby half refuses
// the batch then, while the magnus half passes the null on to `threshold_name`, which accepts it.
const model::ExportedFn* export_named(const model::Manifest& manifest, std::string_view name) {
  for (const model::ExportedFn& fn : manifest.exports)
    if (fn.name == name) return &fn;
  return nullptr;
}

bool is_json(std::string_view ty) {
  const std::string_view t = trim(ty);
  return t == "serde_json::Value" || t == "Value";
}

// Decides whether the Ruby class gets a `rank` method. The magnus half asks `rank_order_source`
// instead, so a type added here needs a native `rank` as well.
bool numeric(std::string_view ty) {
  const std::string_view t = trim(ty);
  return t == "f64" || t == "i64";
}

// The parameter texts of a signature, split at commas outside quotes and brackets.
std::vector<std::string> parameter_texts(std::string_view text) {
  // `text, opts = {a: 1, b: 2}` gives `text` and `opts = {a: 1, b: 2}`: the comma inside the
  // braces is met at depth 1 and stays in the text.
  std::vector<std::string> out;
  std::string current;
  int depth = 0;
  char quote = 0;
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      // A closing bracket at depth 0 is kept as plain text, so the depth never goes negative.
      --depth;
    } else if (c == ',' && depth == 0) {
      out.emplace_back(trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  out.emplace_back(trim(current));
  // Empty pieces are dropped, so an empty signature gives no parameters instead of one blank one.
  std::erase_if(out, [](const std::string& s) { return s.empty(); });
  return out;
}

// The name a parameter text declares: leading "*" and "&" skipped, then identifier characters.
std::string param_name_of(std::string_view text) {
  // `*rest` gives `rest` and `weight = 1.0` gives `weight`. Bytes from 0x80 up count as name
  // characters, so UTF-8 names stay whole.
  size_t at = 0;
  while (at < text.size() && (text[at] == '*' || text[at] == '&'))
    ++at;
  size_t end = at;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 ||
                               text[end] == '_' || static_cast<unsigned char>(text[end]) >= 0x80))
    ++end;
  return std::string(text.substr(at, end - at));
}

// The name of `rank`'s threshold: "min", or "min2" and so on when a parameter of the original or
// of the port is named so (Ruby's keyword and the native method's parameter are the same).
std::string threshold_name(const BatchPlan& plan, const model::ExportedFn* fn) {
  std::string min = "min";
  // A name is taken when `batch_free_name` would change it or when the exported function has a
  // parameter of that name. With a parameter `min` the loop settles on `min2`, and with both `min`
  // and `min2` on `min3`.
  const auto taken = [&](const std::string& name) {
    return batch_free_name(plan, name) != name ||
           (fn != nullptr && std::any_of(fn->params.begin(), fn->params.end(),
                                         [&](const model::Param& p) { return p.name == name; }));
  };
  for (int k = 2; taken(min); ++k)
    min = fmt::format("min{}", k);
  return min;
}

}  // namespace

// Builds one Ruby class per batch, with the signature's own parameter texts in the `def` lines and
// the bare names in the native calls. A refusal discards the classes already written for earlier
// batches.
std::variant<std::string, BatchRefusal> ruby_batch_glue(const model::Manifest& manifest,
                                                        const model::PortScan& scan) {
  const RubyNames names = ruby_names(manifest);
  std::string out;
  for (const model::Batch& batch : manifest.batches) {
    auto planned = plan_batch(batch, scan, true);
    if (auto* refusal = std::get_if<std::string>(&planned)) return BatchRefusal{*refusal};
    const BatchPlan& plan = std::get<BatchPlan>(planned);
    const model::ExportedFn* fn = export_named(manifest, batch.function);
    if (fn == nullptr)
      return BatchRefusal{fmt::format("`{}` is not an export of the unit", batch.function)};
    // The parameters as written, defaults included, without the batched one. For `score(text,
    // weight = 1.0)` batched over `text` this keeps `weight = 1.0` for the `def` line, while
    // `other_names` gets `weight` for the call.
    std::vector<std::string> kept;
    for (std::string& text : parameter_texts(signature_params_text(*fn)))
      if (param_name_of(text) != batch.param) kept.push_back(std::move(text));
    std::vector<std::string> other_names;
    for (const model::Param& param : fn->params)
      if (param.name != batch.param) other_names.push_back(param.name);
    // Splitting `Text::Score` at single colons leaves an empty part between the two, which is
    // skipped. `Object` is dropped too, so a function with that receiver gets a class without a
    // module.
    std::string modules;
    const std::string receiver = signature_receiver(*fn).first;
    for (const std::string_view part : split_on(receiver, ':')) {
      if (part.empty() || part == "Object") continue;
      if (!modules.empty()) modules += "::";
      modules += part;
    }
    const std::string kept_text = join(kept, ", ");
    const std::string call_names = join(other_names, ", ");
    const std::string min = threshold_name(plan, fn);
    if (!out.empty()) out += "\n";
    // Ruby resolves `Text::Score` before it can open `class Text::Score::ScoreBatch`, so the
    // prelude for the modules has to come first.
    if (!modules.empty()) out += ruby_module_prelude(modules);
    // `to_a` lets the caller pass a range, a set or another enumerable, while the native
    // constructor takes an array. The later arguments are numbered by position, so a new one
    // belongs at the end.
    out += fmt::format(
        "# `{0}` over many `{1}` values kept in Rust: built once, then each `run` maps them all\n"
        "# in one call, on all cores.\n"
        "class {2}\n"
        "  def initialize({1}s)\n"
        "    @native = {3}::{4}.new({1}s.to_a)\n"
        "  end\n\n"
        "  # The result for every item, in order.\n"
        "  def run({5})\n"
        "    @native.run({6})\n"
        "  end\n",
        batch.function, batch.param,
        modules.empty() ? plan.class_name : modules + "::" + plan.class_name, names.module,
        plan.class_name, kept_text, call_names);
    if (numeric(plan.function->returns)) {
      // The threshold is a keyword in Ruby but the last positional argument of the native method.
      // The separators are added only when other parameters exist, so the lists never start with a
      // comma.
      out += fmt::format(
          "\n  # Indexes of the items whose result is at least `{0}`, highest result first.\n"
          "  def rank({1}{0}: 0)\n"
          "    @native.rank({2}{0})\n"
          "  end\n",
          min, kept_text.empty() ? "" : kept_text + ", ",
          call_names.empty() ? "" : call_names + ", ");
    }
    out += "end\n";
  }
  return out;
}

// Writes a Rust struct around the batch's index for each batch, with `new`, `run` and, where the
// result can be ranked, `rank`. The registration lines are kept apart because they belong inside
// the extension's `init`, where `native` and `ruby` are in scope.
std::variant<MagnusBatchGlue, BatchRefusal> magnus_batch_glue(const model::Manifest& manifest,
                                                              const model::PortScan& scan) {
  const RubyNames names = ruby_names(manifest);
  MagnusBatchGlue out;
  for (const model::Batch& batch : manifest.batches) {
    auto planned = plan_batch(batch, scan, true);
    if (auto* refusal = std::get_if<std::string>(&planned)) return BatchRefusal{*refusal};
    const BatchPlan& plan = std::get<BatchPlan>(planned);
    const std::string& cls = plan.class_name;
    std::string& text = out.classes;
    if (!plan.has_custom_index) text += default_index_source(plan, true);
    // The interpreter and receiver take names no parameter has; the helpers are called by path,
    // so that a parameter never hides them.
    const std::string ruby = batch_free_name(plan, "ruby");
    const std::string rb_self = batch_free_name(plan, "rb_self");
    const std::string min = threshold_name(plan, export_named(manifest, batch.function));
    // `params` extends the method signatures, `reads` converts arguments at the top of the bodies,
    // and `count` becomes the arity used at registration.
    std::string params;
    std::string reads;
    size_t count = 0;
    for (const auto& [name, type] : batch_extra_params(plan)) {
      ++count;
      // A JSON parameter arrives as a raw Ruby value and is rebound under the same name as a Rust
      // one, so the code after it uses that name for either kind. Other types go straight into the
      // signature, where magnus converts them.
      if (is_json(type)) {
        params += fmt::format(", {}: magnus::Value", name);
        reads += fmt::format(
            "        let {0}: {1} = rbconv::arg({0}).map_err(|m| crate::error({2}, m))?;\n", name,
            type, ruby);
      } else {
        params += fmt::format(", {}: {}", name, type);
      }
    }
    const std::string names_text = batch_extra_names(plan);
    std::string make_items;
    std::string item_param;
    // JSON items are converted one by one in `new`, so later runs work on Rust values, and a
    // failed conversion ends the construction with an error. The short names `ruby` and `error`
    // are free here because `new` takes no parameters of the batched function.
    if (is_json(plan.item_type)) {
      item_param = "items: magnus::RArray";
      make_items =
          "        let mut values = Vec::with_capacity(items.len());\n"
          "        for entry in items.to_vec::<magnus::Value>()? {\n"
          "            values.push(rbconv::from_rb(entry).map_err(|m| error(ruby, m))?);\n"
          "        }\n"
          "        let items = values;\n";
    } else {
      item_param = fmt::format("items: Vec<{}>", plan.item_type);
    }
    const bool json_result = is_json(plan.function->returns);
    std::string run_body;
    if (json_result) {
      // The Ruby array is filled after the guarded call has returned, so only the run itself
      // happens inside `guard`.
      run_body = fmt::format(
          "        let out = crate::guard({0}, || {1}.inner.run({2}))?;\n"
          "        let array = {0}.ary_new_capa(out.len());\n"
          "        for value in &out {{\n"
          "            array.push(rbconv::to_rb({0}, value)?)?;\n"
          "        }}\n"
          "        Ok(array)\n",
          ruby, rb_self, names_text);
    } else {
      run_body =
          fmt::format("        crate::guard({}, || {}.inner.run({}))\n", ruby, rb_self, names_text);
    }
    // Arguments 6, 9 and 10 are either empty or whole lines with their own indentation and line
    // break, which is why the template puts none around them.
    text += fmt::format(
        "\n/// `{0}` over many `{1}` values kept in Rust.\n"
        "#[magnus::wrap(class = \"{2}::{3}\", free_immediately, size)]\n"
        "struct {3} {{\n    inner: {4},\n}}\n\n"
        "impl {3} {{\n"
        "    fn new(ruby: &Ruby, {5}) -> Result<Self, Error> {{\n{6}"
        "        let inner = guard(ruby, || Ok({4}::new(items)))?;\n"
        "        Ok(Self {{ inner }})\n    }}\n\n"
        "    fn run({11}: &Ruby, {12}: &Self{7}) -> Result<{8}, Error> {{\n{9}{10}    }}\n",
        batch.function, batch.param, names.module, cls, plan.index_type, item_param, make_items,
        params, json_result ? "magnus::RArray" : fmt::format("Vec<{}>", plan.function->returns),
        reads, run_body, ruby, rb_self);
    bool ranked = false;
    if (const auto order = rank_order_source(plan.function->returns, plan.index_has_rank, min)) {
      ranked = true;
      // Marks where the text of `rank` begins, for `use_index_rank` below. The ordering source
      // inserted here has to leave its result in a local named `order`, which the template
      // returns.
      const size_t from = text.size();
      text += fmt::format(
          "\n    fn rank({4}: &Ruby, {5}: &Self{0}, {6}: f64) -> Result<Vec<u32>, Error> {{\n"
          "{1}        let out = crate::guard({4}, || {5}.inner.run({2}))?;\n"
          "        {3}\n        Ok(order)\n    }}\n",
          params, reads, names_text, *order, ruby, rb_self, min);
      use_index_rank(text, from, plan.index_has_rank, names_text, min);
    }
    text += "}\n";
    // The arities leave out the interpreter and the receiver: `new` takes the items, `run` the
    // extra parameters, and `rank` one more for the threshold. With one extra parameter that gives
    // 1, 1 and 2. Each batch declares `class` anew, which Rust allows as shadowing.
    out.registrations += fmt::format(
        "    let class = native.define_class(\"{0}\", ruby.class_object())?;\n"
        "    class.define_singleton_method(\"new\", function!({0}::new, 1))?;\n"
        "    class.define_method(\"run\", method!({0}::run, {1}))?;\n",
        cls, count);
    if (ranked)
      out.registrations += fmt::format(
          "    class.define_method(\"rank\", method!({}::rank, {}))?;\n", cls, count + 1);
  }
  return out;
}

}  // namespace zelvane::codegen
