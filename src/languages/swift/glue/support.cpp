/*
 * Generates one Swift conformance per integer type and puts them all into the embedded support
 * template. Two loops are needed because `UInt64` and `UInt` can hold values beyond `Int`, so they
 * use the unsigned JSON case.
 */
#include "languages/swift/glue/support.h"

#include <fmt/format.h>

#include "base/embedded.h"
#include "base/text.h"

namespace zelvane::codegen {

std::string swift_json_support_source() {
  std::string ints;
  // `exactly:` yields nil when the value does not fit, so 300 read as `Int8` throws instead of
  // trapping. Doubled braces are literal braces to the formatter.
  for (const std::string_view type :
       {"Int64", "Int32", "Int16", "Int8", "UInt32", "UInt16", "UInt8"})
    fmt::format_to(std::back_inserter(ints),
                   "extension {0}: ZVCodable {{\n"
                   "    fileprivate init(zvJSON: ZVJSON) throws {{\n"
                   "        guard case .int(let n) = zvJSON, let v = {0}(exactly: n) else {{\n"
                   "            throw ZVJSONError(description: \"expected {0}\")\n"
                   "        }}\n"
                   "        self = v\n"
                   "    }}\n"
                   "    fileprivate var zvJSON: ZVJSON {{ .int(Int(self)) }}\n"
                   "}}\n\n",
                   type);
  // Reading accepts both number cases: 5 may arrive signed, while -1 fails the guard and throws.
  // Writing uses the unsigned case throughout.
  for (const std::string_view type : {"UInt64", "UInt"})
    fmt::format_to(std::back_inserter(ints),
                   "extension {0}: ZVCodable {{\n"
                   "    fileprivate init(zvJSON: ZVJSON) throws {{\n"
                   "        switch zvJSON {{\n"
                   "        case .uint(let u): self = {0}(u)\n"
                   "        case .int(let n) where n >= 0: self = {0}(n)\n"
                   "        default: throw ZVJSONError(description: \"expected {0}\")\n"
                   "        }}\n"
                   "    }}\n"
                   "    fileprivate var zvJSON: ZVJSON {{ .uint(UInt64(self)) }}\n"
                   "}}\n\n",
                   type);
  return fill_template(Template::kLanguagesSwiftGlueSupportSwift, {{"ints", ints}});
}

}  // namespace zelvane::codegen
