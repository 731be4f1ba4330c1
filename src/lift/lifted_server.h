// The texts a lifted server front door gets in place of the generated ones, and the test whether
// a front door's `src/main.rs` is still one the generator wrote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "case_files/front_door_state.h"

namespace zelvane::front_door {

/// The `src/main.rs` of a lifted server: serves `units::router()` on `PORT` (8080 when unset or
/// unreadable) until Ctrl-C or SIGTERM, with no original beside it.
std::string_view lifted_http_main_source();

/// Every `src/main.rs` a server front door has been generated with, the current one first.
std::vector<std::string> http_front_door_main_forms();

/// True when `text` is, white space aside, a `src/main.rs` the front door generator wrote for
/// the `kind` of front door (never for a library).
bool is_generated_front_door_main(std::string_view text, app_record::FrontDoorKind kind);

/// True when `text`, the `src/main.rs` of a front door of `kind`, was changed by hand and still
/// calls into the original module outside comments and strings.
bool edited_main_calls_original(std::string_view text, app_record::FrontDoorKind kind);

}  // namespace zelvane::front_door
