// The `app shadow` proxy: clients get the original's answers while the same requests go to a
// build, and every answer of the build that differs is logged as a shape without values.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_compare/normalizers.h"
#include "http/http_input.h"
#include "http/stream.h"
#include "json/value.h"
#include "model/app_cases.h"
#include "model/app_outcomes.h"
#include "model/diff_outcome.h"
#include "sinks/loopback.h"

namespace zelvane::app_record {

/// What a shadow run found.
struct AppShadowOutcome {
  /// Requests read from clients (an unreadable one does not count).
  std::uint64_t requests = 0;
  /// Requests whose answer from the build matched the original's.
  std::uint64_t matched = 0;
  /// This run's mismatches, in the order they happened.
  std::vector<model::Failure> mismatches;
  std::vector<model::Group> groups;
  /// `<cases dir>/shadow/mismatches.jsonl`.
  std::filesystem::path log;
  /// `<cases dir>/shadow/inputs.jsonl` when mismatching requests are kept.
  std::optional<std::filesystem::path> inputs;
  bool operator==(const AppShadowOutcome&) const = default;
};

/// {"requests", "matched", "mismatches", "groups"?, "log", "inputs"?}: `groups` only when not
/// empty, `inputs` only when present.
json::Value app_shadow_outcome_json(const AppShadowOutcome& outcome);

/// What the caller of a shadow run is told while it runs.
struct ShadowListening {
  http::SocketAddress address;
};
struct ShadowMismatch {
  model::Failure failure;
};
using ShadowEvent = std::variant<ShadowListening, ShadowMismatch>;
using ShadowEvents = std::function<void(const ShadowEvent&)>;

/// The 64-bit FNV-1a hash of `path` as 16 lower-case hexadecimal digits: how a path appears in
/// the shadow log.
std::string path_hash(std::string_view path);

/// True for the headers never kept in `inputs.jsonl` (tested in ASCII lower case): host, cookie,
/// set-cookie, authorization, proxy-authorization, and any name holding token, secret, api-key,
/// apikey, session, csrf or password.
bool is_sensitive_header(std::string_view name);

/// The problem of `field` at `at`, holding no value of the exchange: the context is removed,
/// an empty channel takes the field name, and the detail is the position text and "\n".
model::Problem shadow_mismatch_text(std::string_view field, model::At at);

/// The problem of a request the original did not answer.
model::Problem original_no_response_problem();

/// The problem of a request the build did not answer.
model::Problem build_no_response_problem();

/// The differences between the original's answer and the build's: status, then each header of
/// the original's but the volatile ones (a missing one, or a value that does not match the
/// original's as a wildcard pattern after the normalizers; headers in `wildcard_headers` are
/// only checked for presence), then the body. Empty when they match. Headers only the build
/// sends are not compared.
std::vector<model::Problem> compare_shadow_responses(const CompareRules& rules,
                                                     const std::set<std::string>& wildcard_headers,
                                                     const http::HttpResponse& original,
                                                     const http::HttpResponse& build);

/// The failure of one request: case "{method} {path hash}", args [method, path hash].
model::Failure shadow_failure(const http::HttpInput& request, std::vector<model::Problem> problems);

/// Opens `path` to append (creating it when missing) and writes `text` and "\n". Throws with
/// the context "opening {}" or "writing {}".
void append_json_line(const std::filesystem::path& path, std::string_view text);

/// Where a shadow run logs.
struct ShadowFiles {
  std::filesystem::path log;
  std::optional<std::filesystem::path> inputs;
};

/// Appends the failure's line to the log, then, when inputs are kept, the request without its
/// name and sensitive headers to the inputs file.
void log_shadow_mismatch(const ShadowFiles& files, const model::Failure& failure,
                         const http::HttpInput& request);

/// Resolves "HOST:PORT" and returns its first address. Throws "--upstream `{}`: give
/// HOST:PORT" (over the cause) or "--upstream `{}`: no address".
http::SocketAddress parse_upstream(std::string_view text);

/// The effect settings a shadowed build runs with: the saved ones (or none), mail taken apart
/// when it is not captured, both sinks on, and no database commands.
model::EffectsConfig shadow_build_effects(const std::optional<model::EffectsConfig>& saved);

/// The two servers a shadow run talks to.
struct ShadowTargets {
  http::SocketAddress original;
  http::SocketAddress build;
  /// Drops the effects the build produced for one exchange; may be empty.
  std::function<void()> discard_build_effects;
  /// Why the original can answer no more (it exited: its status and last output), or none while
  /// it runs; may be empty (an original run elsewhere).
  std::function<std::optional<std::string>()> original_ended;
};

/// The answer bytes `raw` as a client of the proxy gets them: the final head (after any interim
/// 1xx heads) has its Connection and Keep-Alive lines replaced by "Connection: close", since the
/// proxy closes every connection after one answer; all else is kept byte for byte. Bytes with no
/// complete head are returned as they are.
std::string answer_with_connection_close(std::string_view raw);

/// How a shadow run serves.
struct ShadowServeSettings {
  CompareRules rules;
  std::set<std::string> wildcard_headers;
  /// Bounds every read and write of the original and the build, a client's writes, and the
  /// whole of a client's request (head and body), however slowly its bytes arrive.
  std::chrono::milliseconds timeout{30'000};
  /// Stop after this many counted requests; none: serve until the process ends.
  std::optional<std::uint64_t> requests;
  ShadowFiles files;
};

/// Serves the connections of `listener`, each on a worker thread of its own (up to 256 at
/// once), one request per connection: an unreadable request gets a canned 400, one not read in
/// full within the time-out a canned 408 (a connection that sent nothing is closed without an
/// answer), one the original does not answer a canned 502, any other the original's bytes with
/// "Connection: close"; then the request goes to the build, in the order the original answered,
/// and a differing answer is logged. While every worker is busy and a connection waits, the
/// connection that has been waiting longest for its request is closed to make room, one that
/// sent nothing yet before any other. Client-side failures never end the run; a failed log write
/// or time-out setting does, and so does an original that ended (`original_ended`): each throws,
/// once the requests in flight are done.
AppShadowOutcome serve_shadow(const sinks::LoopbackListener& listener, const ShadowTargets& targets,
                              const ShadowServeSettings& settings, const ShadowEvents& events);

/// What `app shadow` is given.
struct ShadowOptions {
  std::filesystem::path repo = ".";
  /// The build's command line, one text.
  std::string build;
  std::optional<std::uint16_t> listen;
  /// "HOST:PORT" of an original that is already running.
  std::optional<std::string> upstream;
  std::optional<std::uint64_t> requests;
  std::optional<std::uint64_t> timeout;  // seconds
  bool keep = false;
};

/// Everything a shadow run settles before it starts a server: checked options, the recording's
/// configuration, the comparison rules, the listener, and the original's address when it runs
/// already.
struct ShadowStart {
  std::filesystem::path root;
  std::filesystem::path cases_dir;
  model::Config config;
  std::vector<std::string> build;
  ShadowServeSettings serve;
  sinks::LoopbackListener listener;
  std::optional<http::SocketAddress> upstream;
};

/// The start of a shadow run up to the servers, failing in this order: "--timeout must be at
/// least 1 second", "--requests must be at least 1", "no folder {}", "no zelvane.json in {}:
/// record the server first (`zelvane app record --http`)", "the recording in {} is a CLI's: `app
/// shadow` covers servers only", "`app shadow` cannot keep apart the database this app was
/// recorded with ({the commands}): …" for a saved `--db-reset`, or a `--db-dump` that reads more
/// than a `--fresh` copy (each server has its own copy, so one that reads only that is kept
/// apart), the build's split
/// errors, "the build command is empty", "`app shadow` would let the front door write the
/// repository's `{}`: …" for a build inside `rust/app` whose `src/original.rs` still points a
/// `--fresh` word at the repository, the
/// normalizers' errors, the saved time-out of 0, "listening on port {}", the upstream's errors.
/// Nothing is written.
ShadowStart begin_shadow(const ShadowOptions& options);

/// Creates `<cases dir>/shadow` and names the files a run appends to.
ShadowFiles prepare_shadow_files(const std::filesystem::path& cases_dir, bool keep);

/// The whole shadow run: the start checks, the original (unless it runs at `--upstream`) and the
/// build started through the server runner (each on its own copy of the fresh paths, the build
/// with its effects sent to sinks), then serving until `--requests` are counted. The build, the
/// original it started and the temporary folder are gone when this returns or throws; SIGINT
/// and SIGTERM end them too.
AppShadowOutcome app_shadow_proxy(const ShadowOptions& options, const ShadowEvents& events);

}  // namespace zelvane::app_record
