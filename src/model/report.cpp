/*
 * Turns the report's enums into texts and ranks the fit of a dependency. Status goes through a
 * switch, while both bridge texts come from one row picked by the enum value.
 */
#include "model/report.h"

#include <array>

namespace zelvane::model {
namespace {

struct BridgeFacts {
  std::string_view name;
  std::string_view display;
};

// Rows must stay in BridgeKind's order, since the lookups index without a bounds check. Value 2
// gives "keep-in-js" as its name and "keep" as its display.
constexpr std::array<BridgeFacts, 12> kBridges = {{
    {"napi-rs", "napi-rs"},
    {"wasm-bindgen", "wasm-bindgen"},
    {"keep-in-js", "keep"},
    {"pyo3", "PyO3"},
    {"c-abi", "C ABI"},
    {"cgo", "cgo"},
    {"fiddle", "magnus"},
    {"jni", "JNI"},
    {"php-ffi", "PHP FFI (C ABI)"},
    {"dotnet-ffi", "P/Invoke (C ABI)"},
    {"pwsh-ffi", "PowerShell P/Invoke (C ABI)"},
    {"swift-ffi", "Swift module map (C ABI)"},
}};

}  // namespace

std::string_view unit_status_name(UnitStatus status) {
  switch (status) {
    case UnitStatus::Ready:
      return "ready";
    case UnitStatus::Caution:
      return "caution";
    case UnitStatus::Blocked:
      return "blocked";
    case UnitStatus::Keep:
      return "keep";
  }
  // Reached just for a value outside the enumerators.
  return "ready";
}

std::string_view bridge_kind_name(BridgeKind bridge) {
  return kBridges[static_cast<std::size_t>(bridge)].name;
}

std::string_view bridge_kind_display(BridgeKind bridge) {
  return kBridges[static_cast<std::size_t>(bridge)].display;
}

int fit_rank(std::string_view fit) {
  if (fit == "none") return 0;
  if (fit == "unknown") return 1;
  if (fit == "partial") return 2;
  // Any other text, even an empty or misspelled one, ranks last with 3.
  return 3;
}

}  // namespace zelvane::model
