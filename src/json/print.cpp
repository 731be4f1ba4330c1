/*
 * Formats a JSON value and hands it, newline included, to one print_out call.
 */
#include "json/print.h"

#include "base/console.h"
#include "json/write.h"

namespace zelvane {

bool print_json(const json::Value& report) {
  return print_out(json::to_pretty_string(report) + "\n");
}

}  // namespace zelvane
