// The bridges a unit's port can be reached through from its original.
#pragma once

#include <cstdint>

namespace zelvane::model {

enum class BridgeKind : std::uint8_t {
  NapiRs = 0,
  WasmBindgen = 1,
  KeepInJs = 2,
  Pyo3 = 3,
  CAbi = 4,
  Cgo = 5,
  Fiddle = 6,
  Jni = 7,
  PhpFfi = 8,
  DotnetFfi = 9,
  PwshFfi = 10,
  SwiftFfi = 11,
};

}  // namespace zelvane::model
