// Running the application as a server on a loopback port: started in a run folder of its own with
// its port in `PORT` and in "{port}" of its arguments, its effects captured, probed until it
// listens (and, if asked, until a ready request answers), sent a batch of requests one at a time,
// and stopped with every process it started.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "http/http_input.h"
#include "http/stream.h"
#include "model/app_cases.h"
#include "process/child.h"
#include "process/live_children.h"
#include "sinks/effect_sinks.h"

namespace zelvane::app_record {

/// The error of a start on a port that something already answers on.
class PortInUse : public Error {
 public:
  explicit PortInUse(std::uint16_t port);
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
};

/// What a caller hands to the runner.
struct ServerRunOptions {
  std::chrono::milliseconds ready_wait{60'000};
  std::optional<std::chrono::milliseconds> pace;
  std::vector<std::string> extra_args;
  std::optional<std::filesystem::path> fresh_source;  // copied whole for each start
  std::optional<model::EffectsConfig> effects;
  std::optional<std::string> ready_request;
  bool sandbox = false;
};

/// The runner's options for the saved server settings `http`.
ServerRunOptions server_run_options(const model::HttpConfig& http,
                                    const std::optional<model::EffectsConfig>& effects,
                                    std::optional<std::filesystem::path> fresh_source,
                                    bool sandbox);

/// A started server. Going away stops it: its process tree is ended, its run folder removed and
/// its effects session stopped.
class RunningServer {
 public:
  RunningServer(RunningServer&& other) noexcept;
  RunningServer& operator=(RunningServer&&) = delete;
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;
  ~RunningServer();

  const std::filesystem::path& run_dir() const { return run_dir_; }
  const std::filesystem::path& work_dir() const { return work_dir_; }
  const std::filesystem::path& fallback_log() const { return fallback_log_; }
  const http::SocketAddress& address() const { return address_; }
  std::uint32_t pid() const { return child_->id(); }
  std::optional<sinks::EffectSinks>& effects() { return effects_; }

  /// With an effects session, takes what it captured and drops it.
  void discard_effects(const std::filesystem::path& repository);
  /// When the process has ended on its own: "`{command}` exited ({status})" followed by the last
  /// lines of its standard error (of its standard output when that is empty); none while it
  /// runs or once it was stopped. Not for use from two threads at once.
  std::optional<std::string> ended();
  /// Ends the process tree and removes the run folder; later calls do nothing.
  void stop();

 private:
  friend RunningServer run_fallback_server(const std::vector<std::string>& command,
                                           const ServerRunOptions& options,
                                           const std::filesystem::path& repository,
                                           std::uint16_t port);
  RunningServer() = default;

  std::optional<process::Child> child_;
  std::unique_ptr<process::ListedTemporaryFile> run_dir_listing_;
  std::filesystem::path run_dir_;
  std::filesystem::path work_dir_;
  std::filesystem::path fallback_log_;
  std::optional<sinks::EffectSinks> effects_;
  http::SocketAddress address_;
  std::string shown_;
  bool stopped_ = false;
};

/// Starts `command` (its first word the program, resolved against `repository`) on `port` and
/// returns once it is ready. Throws PortInUse when something answers on the port already, "empty
/// command", "starting `{}`" over the start failure, "`{}` exited ({}) before listening on port
/// {}", "`{}` did not listen within {}s on port {}" (each followed by the last lines of its
/// standard error), the ready request's error, and the errors of the fresh copy, the sinks and
/// the database reset. Nothing is left running and no folder left behind when it throws.
RunningServer run_fallback_server(const std::vector<std::string>& command,
                                  const ServerRunOptions& options,
                                  const std::filesystem::path& repository, std::uint16_t port);

/// As `run_fallback_server` on a free loopback port, with up to five ports tried when another
/// program takes the chosen one first.
RunningServer start_server_on_free_port(const std::vector<std::string>& command,
                                        const ServerRunOptions& options,
                                        const std::filesystem::path& repository);

/// The answer to one request of a batch.
struct ServerReply {
  std::optional<http::HttpResponse> response;  // or, when the exchange failed:
  std::string error;
  /// True when the answer's body went past the case output limit (the error says so).
  bool too_large = false;
  std::optional<bool> fallback;
  std::optional<std::string> effects;
};

/// Starts the server (on `port`, or a free one), sends `requests` one at a time, each bounded by
/// `timeout`, and stops it. A failed request gives a reply holding its error; only a failed
/// start throws. With `fresh_written`, a server working on a fresh copy adds to it, before it
/// stops, the files of the copy (relative to it, sorted) that are no longer what was copied.
std::vector<ServerReply> run_server_requests(const std::vector<std::string>& command,
                                             const ServerRunOptions& options,
                                             const std::filesystem::path& repository,
                                             std::optional<std::uint16_t> port,
                                             const std::vector<http::HttpInput>& requests,
                                             std::chrono::milliseconds timeout,
                                             std::vector<std::string>* fresh_written = nullptr);

/// The note for a server that wrote the files `written` of its fresh copy while no `--db-dump`
/// was given, so that nothing compares what it wrote there: it names `--db-dump` with a command
/// that prints such a file.
std::string unchecked_fresh_note(const std::vector<std::string>& written);

/// Sends "METHOD /path" (or "/path" for GET) to `address` every 50 ms until it answers with a
/// status below 300. Throws "`{}` did not answer 2xx within the wait ({})" once `deadline` passes.
void wait_ready_request(const http::SocketAddress& address, const std::string& ready_request,
                        std::optional<http::Deadline> deadline);

/// The number of lines of a UTF-8 text file, or none when it cannot be read as one.
std::optional<std::size_t> count_log_lines(const std::filesystem::path& path);

}  // namespace zelvane::app_record
