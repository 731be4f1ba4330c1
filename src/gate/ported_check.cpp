#include "gate/ported_check.h"

#include <fmt/format.h>

#include <string>

#include "base/error.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "gate/source_scan.h"
#include "paths/guarded_read.h"

namespace zelvane::gate {

Check check_ported(const std::filesystem::path& crate_dir) {
  static const Regex placeholder(R"(\b(?:unimplemented|todo)\s*!\s*[(\[{])");
  // `panic!` must follow the opening brace and be the whole body: `{ log(); panic!("x") }` does
  // not match.
  static const Regex panic_only(R"(\bfn\s+\w+[^{;]*\{\s*panic!\([^;{}]*\)\s*;?\s*\})");
  Check check{.name = "ported"};
  const std::filesystem::path port = crate_dir / "src" / "port.rs";
  std::string text;
  try {
    text = paths::read_whole_regular_file(port, paths::FinalLink::Follow);
    if (!is_valid_utf8(text)) bail("stream did not contain valid UTF-8");
  } catch (const Error& error) {
    // `passed` is left at its default here, which is false.
    check.detail = fmt::format("cannot read {}: {}", display_path(port), error.render());
    return check;
  }
  const std::string code = scan_port_markers(text, false).code;
  const size_t places = placeholder.find_all(code).size() + panic_only.find_all(code).size();
  check.passed = places == 0;
  check.detail =
      places == 0
          ? "nothing in port.rs is `unimplemented!`, `todo!` or only a `panic!`"
          : fmt::format(
                "{} in port.rs still `unimplemented!`, `todo!` or a function that only panics",
                plural(places, "place"));
  return check;
}

}  // namespace zelvane::gate
