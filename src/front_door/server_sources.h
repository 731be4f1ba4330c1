// The sources of a server front door: the fixed `src/main.rs`, `src/original.rs` that starts the
// original server and proxies what no unit answers, the router `src/units/mod.rs` and a unit's
// glue stub.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "case_files/front_door_state.h"
#include "model/app_cases.h"

namespace zelvane::front_door {

/// The fixed `src/main.rs`.
std::string_view server_main_source();

/// `src/original.rs` that starts the original with the words `run`, in the repository root
/// when `http` names no fresh copies, and waits `http.ready_secs` (60 when absent) for it to
/// answer `http.ready_request` or, without one, to accept a connection. The `fresh_words` of
/// `run` (words naming a fresh copy, `names_fresh_copy`) are left for the working folder, which
/// holds the run's copies, to answer rather than pointed at the repository.
std::string server_original_source(std::span<const std::string> run, const model::HttpConfig& http,
                                   std::span<const std::string> fresh_words = {});

/// `src/units/mod.rs` for the routes of the wired units of `state`: the wire form sends what no
/// unit answers (and any unit switched back) to the original; the `lifted` form has no original.
std::string server_router_source(const app_record::State& state, bool lifted);

/// The glue stub `src/units/<module>.rs` of the server unit crate whose package name is `crate`.
std::string server_glue_stub(std::string_view crate);

/// A unit name as a Rust module identifier, the one name `app wire` gives the unit's glue file
/// (`codegen::rust_module_ident`): ASCII letters lower-cased, digits kept, every other
/// character `_`, with `unit_` in front of an empty result, a leading digit or a keyword.
std::string unit_module_name(std::string_view name);

}  // namespace zelvane::front_door
