/*
 * Builds the Rust sources of a server front door as strings and leaves writing them to the caller.
 * The files around the original server come from embedded templates, while the router text is
 * assembled piece by piece from the routes of the wired units. The router first turns the stored
 * routes into one list of entries, then walks that list to collect modules, imports and per-path
 * groups, and once more to print the handlers. Chains and handler definitions take their names
 * from the same entries, so they agree. The glue stub's `handle(route, params, req)` has to keep
 * matching the call the router prints.
 */
#include "front_door/server_sources.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/embedded.h"
#include "base/error.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "front_door/cli_sources.h"
#include "front_door/route_pattern.h"

namespace zelvane::front_door {
namespace {

// The generated `sent_to_original` spells this prefix itself and adds it back, so the two
// spellings have to stay the same.
constexpr std::string_view kUnitSwitchPrefix = "ZELVANE_UNIT_";

// The journal module's text, indented one level to sit inside `mod journal { ... }`.
std::string indented_journal() {
  std::string journal;
  bool line_start = true;
  for (const char c : journal_source()) {
    // An empty line gets no indent, which keeps trailing spaces out of the generated file.
    if (line_start && c != '\n') journal += "    ";
    journal += c;
    line_start = c == '\n';
  }
  // Ends the text on its last non-empty line, whatever number of newlines the journal source
  // closes with.
  while (!journal.empty() && journal.back() == '\n')
    journal.pop_back();
  return journal;
}

struct RouteEntry {
  std::string module;
  RoutePattern pattern;
  // The unit's switch variable without `ZELVANE_UNIT_`, as `sent_to_original` expects it.
  std::string switch_name;
  // Position among the parsed routes of the whole state, not of one unit, which makes
  // `route_<index>` unique.
  std::size_t index = 0;
};

// The axum routing function for the pattern: `GET` gives `get`, and a pattern without a method
// gives `any`.
std::string routing_function(const RoutePattern& pattern) {
  return pattern.method ? to_lower(*pattern.method) : std::string("any");
}

// The name `fallback` carries no index, so the entries may hold one catch-all at most; a second
// would define the same function twice.
std::string handler_name(const RouteEntry& entry) {
  return is_catch_all(entry.pattern) ? std::string("fallback")
                                     : fmt::format("route_{}", entry.index);
}

// Rust text pasted into the router; it relies on the router's own `HashMap` import. Path and route
// are split on `/` before decoding, so an escaped `%2F` stays inside its segment. For
// `/users/id{id}` and `/users/id42` the prefix `id` is stripped and `id` becomes `42`; for
// `/files/{*rest}` and `/files/a/b` the remaining segments are joined again and `rest` becomes
// `a/b`.
constexpr std::string_view kParamHelpers = R"(
/// The parameters of `route` (`/users/{id}`, `/users/id{id}`, `/files/{*rest}`) in `path`, percent-decoded; one
/// whose escapes are not UTF-8 stays as sent.
#[allow(dead_code)]
pub(crate) fn path_params(route: &str, path: &str) -> HashMap<String, String> {
    let mut params = HashMap::new();
    let route_parts: Vec<&str> = route.trim_start_matches('/').split('/').collect();
    let path_parts: Vec<&str> = path.trim_start_matches('/').split('/').collect();
    for (i, part) in route_parts.iter().enumerate() {
        let segment = path_parts.get(i).copied().unwrap_or("");
        let Some((prefix, name, suffix)) = param(part) else {
            continue;
        };
        if let Some(name) = name.strip_prefix('*') {
            let rest = path_parts.get(i..).map(|rest| rest.join("/")).unwrap_or_default();
            let value = rest.strip_prefix(prefix.as_str()).unwrap_or(&rest);
            params.insert(name.to_string(), decode(value));
            break;
        }
        let value = segment
            .strip_prefix(prefix.as_str())
            .and_then(|value| value.strip_suffix(suffix.as_str()))
            .unwrap_or(segment);
        params.insert(name.to_string(), decode(value));
    }
    params
}

#[allow(dead_code)]
fn param(part: &str) -> Option<(String, &str, String)> {
    let bytes = part.as_bytes();
    let mut i = 0;
    let open = loop {
        if i >= bytes.len() {
            return None;
        }
        if bytes[i] == b'{' {
            if bytes.get(i + 1) == Some(&b'{') {
                i += 2;
                continue;
            }
            break i;
        }
        i += 1;
    };
    let close = open + 1 + part[open + 1..].find('}')?;
    let unescape = |text: &str| text.replace("{{", "{").replace("}}", "}");
    Some((
        unescape(&part[..open]),
        &part[open + 1..close],
        unescape(&part[close + 1..]),
    ))
}

#[allow(dead_code)]
fn decode(text: &str) -> String {
    let bytes = text.as_bytes();
    let mut out = Vec::with_capacity(bytes.len());
    let mut i = 0;
    while i < bytes.len() {
        if bytes[i] == b'%' && i + 2 < bytes.len() {
            let hex = std::str::from_utf8(&bytes[i + 1..i + 3]).ok();
            if let Some(byte) = hex.and_then(|hex| u8::from_str_radix(hex, 16).ok()) {
                out.push(byte);
                i += 3;
                continue;
            }
        }
        out.push(bytes[i]);
        i += 1;
    }
    String::from_utf8(out).unwrap_or_else(|_| text.to_string())
}
)";

}  // namespace

// The router's `mod` lines use this name and the glue file is named by the same function, so a
// change to one side alone would leave a `mod` without its file.
std::string unit_module_name(std::string_view name) {
  return codegen::rust_module_ident(name);
}

std::string_view server_main_source() {
  return template_text(Template::kFrontDoorServerMainRs);
}

std::string server_original_source(std::span<const std::string> run, const model::HttpConfig& http,
                                   std::span<const std::string> fresh_words) {
  std::vector<std::string> words;
  // Each word becomes a Rust string literal before joining, so quotes or backslashes in a word
  // cannot break the generated list.
  for (const std::string& word : run)
    words.push_back(rust_string(word));
  std::vector<std::string> fresh_list;
  for (const std::string& word : fresh_words)
    fresh_list.push_back(rust_string(word));
  const std::string fresh_words_text = join(fresh_list, ", ");
  // Written as a Rust `Option` expression: the quoted request inside `Some(...)`, or a bare
  // `None`.
  const std::string ready =
      http.ready_request ? fmt::format("Some({})", rust_string(*http.ready_request)) : "None";
  // Tells whether the configuration names fresh copies at all; which words of the run name one is
  // passed separately as `fresh_words`.
  const std::string fresh = http.fresh.empty() ? "false" : "true";
  const std::string secs = std::to_string(http.ready_secs.value_or(60));
  const std::string journal = indented_journal();
  const std::string run_words = join(words, ", ");
  return fill_template(Template::kFrontDoorServerOriginalRs, {{"run", run_words},
                                                              {"ready", ready},
                                                              {"fresh", fresh},
                                                              {"fresh_words", fresh_words_text},
                                                              {"ready_secs", secs},
                                                              {"journal", journal}});
}

std::string server_router_source(const app_record::State& state, bool lifted) {
  std::vector<RouteEntry> entries;
  for (const app_record::WiredUnit& unit : state.units) {
    for (const std::string& route : unit.routes) {
      std::optional<RoutePattern> pattern;
      try {
        pattern = parse_route_pattern(route);
      } catch (const Error&) {
        continue;  // a stored route that no longer parses answers nothing
      }
      std::string_view switch_name = unit.switch_;
      if (switch_name.starts_with(kUnitSwitchPrefix))
        switch_name.remove_prefix(kUnitSwitchPrefix.size());
      // The size is read before the entry is added, so the first index is 0, and a route skipped
      // above leaves no gap in the numbering.
      entries.push_back(
          {unit_module_name(unit.name), *pattern, std::string(switch_name), entries.size()});
    }
  }

  std::string out =
      lifted ? "//! Written by `zelvane app lift`: every route is answered in Rust.\n\n"
             : "//! Generated by `zelvane app wire` from zelvane.json; it is rewritten on every "
               "wire.\n\n";
  // With nothing wired the router is a plain proxy. It is printed whole here because the general
  // form below would import `HashMap`, `Request` and `State` without using them.
  if (entries.empty() && !lifted) {
    out +=
        "use axum::Router;\n\nuse crate::original::{self, Original};\n\n"
        "pub fn router() -> Router<Original> {\n    Router::new().fallback(original::proxy)\n}\n";
    return out;
  }

  const bool has_catch_all = std::any_of(
      entries.begin(), entries.end(), [](const RouteEntry& e) { return is_catch_all(e.pattern); });
  // Three cases: a catch-all route's handler takes what no other route matches; without one the
  // wire form proxies to the original; the lifted form has no target, and axum gives its own 404
  // or 405.
  const std::optional<std::string> fallback_target =
      has_catch_all ? std::optional<std::string>("fallback")
                    : (lifted ? std::nullopt : std::optional<std::string>("original::proxy"));
  // Sorted containers give the same text for the same routes and drop repeats: a unit with three
  // routes needs one `mod` line.
  std::set<std::string> functions;
  std::set<std::string> modules;
  // Keyed by path so that the methods of one path share a chain and one method fallback. The
  // pointers stay valid because `entries` no longer grows.
  std::map<std::string, std::vector<const RouteEntry*>> groups;
  bool any_params = false;
  for (const RouteEntry& entry : entries) {
    modules.insert(entry.module);
    // A catch-all is attached through the router's `.fallback`, but its module is already recorded
    // above and still gets declared.
    if (is_catch_all(entry.pattern)) continue;
    std::vector<const RouteEntry*>& group = groups[entry.pattern.path];
    // Only a chain's first handler calls the free routing function; the rest are methods, and
    // importing a function no chain begins with would be an unused import.
    if (group.empty()) functions.insert(routing_function(entry.pattern));
    group.push_back(&entry);
    // The handlers use the same brace test to choose `path_params`, so the helpers are present
    // when a grouped route calls them.
    if (entry.pattern.path.find('{') != std::string::npos) any_params = true;
  }

  out += "use std::collections::HashMap;\n\nuse axum::Router;\n";
  out += lifted ? "use axum::extract::{Request};\n" : "use axum::extract::{Request, State};\n";
  out += "use axum::response::Response;\n";
  // Empty when the sole route is a catch-all; the import line would then name nothing.
  if (!functions.empty()) {
    out += fmt::format("use axum::routing::{{{}}};\n",
                       join(std::vector<std::string>(functions.begin(), functions.end()), ", "));
  }
  if (!lifted) out += "\nuse crate::original::{self, Original};\n";
  out += "\n";
  for (const std::string& module : modules)
    out += fmt::format("mod {};\n", module);
  if (!lifted) {
    out +=
        "\n/// `ZELVANE_UNIT_<NAME>=original` sends that unit back to the original.\n"
        "fn sent_to_original(unit: &str) -> bool {\n"
        "    std::env::var(format!(\"ZELVANE_UNIT_{unit}\")).is_ok_and(|value| value == "
        "\"original\")\n}\n";
  }
  if (any_params) out += kParamHelpers;

  out += lifted ? "\npub fn router() -> Router {\n    Router::new()\n"
                : "\npub fn router() -> Router<Original> {\n    Router::new()\n";
  for (const auto& [path, group] : groups) {
    std::string chain;
    bool has_any = false;
    for (const RouteEntry* entry : group) {
      const std::string function = routing_function(entry->pattern);
      has_any = has_any || function == "any";
      chain += fmt::format("{}{}({})", chain.empty() ? "" : ".", function, handler_name(*entry));
    }
    // Without this, axum answers 405 for a known path with another method: with just `GET /users`
    // wired, `POST /users` has to reach the original. `any` already fills the chain's fallback
    // slot, so adding one there would replace the unit's handler.
    if (fallback_target && !has_any) chain += fmt::format(".fallback({})", *fallback_target);
    out += fmt::format("        .route({}, {})\n", rust_string(path), chain);
  }
  if (fallback_target) out += fmt::format("        .fallback({})\n", *fallback_target);
  out += "}\n";

  for (const RouteEntry& entry : entries) {
    out += fmt::format("\nasync fn {}(", handler_name(entry));
    // `Request` consumes the body, and axum accepts such an extractor only as the last argument,
    // so `State` goes first.
    out += lifted ? "req: Request) -> Response {\n"
                  : "State(original): State<Original>, req: Request) -> Response {\n";
    if (!lifted) {
      out += fmt::format(
          "    if sent_to_original({}) {{\n        return original::proxy(State(original), "
          "req).await;\n    }}\n",
          rust_string(entry.switch_name));
    }
    // Rust evaluates arguments in order, so the parameters are copied out of `req.uri()` before
    // `req` itself moves into the glue.
    const std::string params =
        entry.pattern.path.find('{') != std::string::npos
            ? fmt::format("path_params({}, req.uri().path())", rust_string(entry.pattern.path))
            : std::string("HashMap::new()");
    out += fmt::format("    {}::handle({}, {}, req).await\n}}\n", entry.module,
                       rust_string(route_label(entry.pattern)), params);
  }
  return out;
}

// Rust code refers to the package `users-rs` as `users_rs`, hence the two names. Doubled braces
// come out of `fmt::format` as single ones. The placeholder body mentions the three arguments, so
// the untouched stub compiles without unused-variable warnings.
std::string server_glue_stub(std::string_view crate) {
  std::string ident(crate);
  std::replace(ident.begin(), ident.end(), '-', '_');
  return fmt::format(
      "//! Glue from the front door to `{0}`: read the request, call `{1}::port`,\n"
      "//! answer what the original answers (status, headers that matter, body).\n\n"
      "use std::collections::HashMap;\n\nuse axum::extract::Request;\n"
      "use axum::response::Response;\n\n"
      "/// `route` is the route as wired (`GET /users/{{id}}`, or `*`), `params` its path "
      "parameters.\n"
      "pub async fn handle(route: &str, params: HashMap<String, String>, req: Request) -> "
      "Response {{\n"
      "    unimplemented!(\"glue for `{{route}}` {{params:?}} {{}}: call {1}::port\", req.uri())\n"
      "}}\n",
      crate, ident);
}

}  // namespace zelvane::front_door
