// The report of a switch: what `enable` switched on or `disable` switched off.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace zelvane::switching {

/// The report of `enable` ("zelvane/enable@1") and `disable` ("zelvane/disable@1").
struct Switched {
  std::string schema;
  std::string at;  // UTC time the switch began
  std::string crate_name;
  bool on = false;
  std::vector<std::filesystem::path> files;  // source files whose text changed
  std::vector<std::string> functions;        // switched on (for disable: switched off)
  std::vector<std::string> skipped;          // "<name>: <why it stays in the original>"
  std::string switch_variable;               // ZELVANE_UNIT_<NAME>
  std::vector<std::string> notes;
};

/// A fresh report of `command` ("enable" or "disable") begun now.
Switched start_switch_report(std::string_view command, std::string crate_name, bool on,
                             std::string switch_variable);

/// The JSON form: keys schema, at, crate_name, on, files, functions, skipped, switch, notes (left
/// out when empty).
json::Value switched_json(const Switched& report);

}  // namespace zelvane::switching
