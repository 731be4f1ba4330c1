// Batch classes: one port function run over many values of one parameter kept in Rust. The checks
// of a manifest entry against `src/port.rs`, the default index that maps the function over the
// items, and the ranking every binding's `rank` method shares. Every writer returns text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// Why a batch cannot be written.
struct BatchRefusal {
  std::string message;
};

/// A manifest batch entry checked against the port.
struct BatchPlan {
  /// The Rust type one item is stored as ("&str" becomes "String").
  std::string item_type;
  /// "{Stem}Batch".
  std::string class_name;
  /// "port::{Stem}Index" when the port declares one, else "{Stem}DefaultIndex".
  std::string index_type;
  const model::PortFn* function = nullptr;
  /// Position of the varying parameter among the function's parameters.
  size_t param_index = 0;
  bool has_custom_index = false;
  bool index_has_rank = false;
};

/// The plan of `batch`, or the message that refuses it.
std::variant<BatchPlan, std::string> plan_batch(const model::Batch& batch,
                                                const model::PortScan& scan, bool allow_json);

/// The function's parameters other than the varying one, "&str" types written "String".
std::vector<std::pair<std::string, std::string>> batch_extra_params(const BatchPlan& plan);

/// The extra parameters as "name: type, ..." and as "name, ...".
std::string batch_extra_signature(const BatchPlan& plan);
std::string batch_extra_names(const BatchPlan& plan);

/// Whether values of the type are `Copy` (numbers, `bool`, `char`, options and tuples of them).
bool is_copy_type(std::string_view ty);

/// `base`, or `base` followed by the first number from 2 on, that names no parameter of the
/// function: a name the glue declares beside the parameters without hiding one.
std::string batch_free_name(const BatchPlan& plan, std::string_view base);

/// The name of one item in the code that maps the port over the items: "item", or "item2" and so
/// on when a parameter of the function is named so.
std::string batch_item_name(const BatchPlan& plan);

/// The call of the port on the item named `item` (a `&` to the stored item) with the other
/// parameters by their names, as a `Result<_, String>`.
std::string batch_item_call(const BatchPlan& plan, std::string_view item);

/// The struct and `impl` of the index the port did not declare, `parallel` mapping with rayon.
std::string default_index_source(const BatchPlan& plan, bool parallel);

/// Statements that turn the results `out` into the ranked indexes `order`, keeping those at least
/// the threshold named `min`; none when the result type is not a number, in which case no `rank`
/// method is written.
std::optional<std::string> rank_order_source(std::string_view result_type, bool index_has_rank,
                                             std::string_view min = "min");

/// Makes the `rank` method written into `text` from byte `from` on call the index's own `rank`
/// with the threshold named `min`.
void use_index_rank(std::string& text, size_t from, bool index_has_rank, std::string_view names,
                    std::string_view min = "min");

}  // namespace zelvane::codegen
