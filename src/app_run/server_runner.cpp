/*
 * Starts a command as a server on a loopback port, waits until it answers, plays requests against
 * it and takes it down again. run_fallback_server fills a RunningServer step by step (run folder,
 * work folder, effect sinks, child process) while a local guard stands ready to undo these steps
 * until the server is handed over. start_server_on_free_port adds retries on other ports, and
 * run_server_requests drives a whole batch on top of either. Failure messages and fallback flags
 * are read from files in the run folder, so that reading has to come before stop(), which removes
 * the folder.
 */
#include "app_run/server_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

#include "app_compare/original_run.h"
#include "app_compare/output_cleanup.h"
#include "app_run/command_words.h"
#include "app_run/run_original.h"
#include "base/scratch.h"
#include "base/text.h"
#include "case_files/fresh_files.h"
#include "http/client.h"
#include "paths/file_io.h"
#include "process/command.h"
#include "process/kill_tree.h"
#include "process/shell_words.h"
#include "sinks/effects_session.h"
#include "sinks/loopback.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kPortCheck = 100ms;
constexpr auto kProbe = 200ms;
constexpr auto kPollPause = 50ms;
// The longest that one attempt of the ready request may take; a server that accepts a connection
// but stays silent is asked again after this, as long as the deadline allows.
constexpr auto kReadyTry = 5000ms;
constexpr std::size_t kStderrTail = 15;
constexpr int kFreePortAttempts = 5;

// Replaces every "{port}" in the word, so with port 8080 "--port={port}" becomes "--port=8080".
// The search goes on behind the inserted number; the 6 is the length of "{port}" and must change
// together with it.
std::string replace_port(std::string word, std::uint16_t port) {
  const std::string number = std::to_string(port);
  std::size_t at = 0;
  while ((at = word.find("{port}", at)) != std::string::npos) {
    word.replace(at, 6, number);
    at += number.size();
  }
  return word;
}

// The last lines of one of the server's output files, as the tail of a failure message.
std::string stderr_tail(const fs::path& file) {
  // A file that cannot be read counts as empty, so the failure message simply ends without a tail
  // instead of being replaced by a second error.
  const std::string text = paths::read_utf8_file(file).value_or("");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Output with "\r\n" line ends would otherwise carry the carriage returns into the message.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  if (lines.empty()) return "";
  if (lines.size() > kStderrTail)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kStderrTail));
  return ":\n" + join(lines, "\n");
}

// Takes an error code so that a failed removal does not throw; this runs from destructors, where
// an exception would end the program.
void remove_quietly(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Error has a fuller text of its own through render(); other exceptions, such as those of the
// standard library, only offer what(). Callers can therefore catch std::exception and still get a
// message for both.
std::string render(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->render();
  return e.what();
}

}  // namespace

// Has a type of its own so that start_server_on_free_port can tell a taken port, worth another
// try, from failures that a different port would not cure.
PortInUse::PortInUse(std::uint16_t port)
    : Error(fmt::format("port {} is already in use", port)), port_(port) {}

ServerRunOptions server_run_options(const model::HttpConfig& http,
                                    const std::optional<model::EffectsConfig>& effects,
                                    std::optional<fs::path> fresh_source, bool sandbox) {
  ServerRunOptions options;
  // Without a setting the wait is 60 seconds, the same as the default in ServerRunOptions; the two
  // should be changed together.
  const std::uint64_t secs = http.ready_secs.value_or(60);
  // Seconds past what a duration holds wait as long as one can.
  options.ready_wait =
      secs > static_cast<std::uint64_t>(std::chrono::milliseconds::max().count() / 1000)
          ? std::chrono::milliseconds::max()
          : std::chrono::milliseconds(secs * 1000);
  if (http.pace_ms) options.pace = std::chrono::milliseconds(*http.pace_ms);
  options.extra_args = http.args;
  options.fresh_source = std::move(fresh_source);
  options.effects = effects;
  options.ready_request = http.ready_request;
  options.sandbox = sandbox;
  return options;
}

// Moving from an optional leaves it holding a moved-from value, so the source's child and effects
// are reset by hand. Together with stopped_ this makes the source's destructor do nothing, and
// only the new object ends the process and removes the folder.
RunningServer::RunningServer(RunningServer&& other) noexcept
    : child_(std::move(other.child_)),
      run_dir_listing_(std::move(other.run_dir_listing_)),
      run_dir_(std::move(other.run_dir_)),
      work_dir_(std::move(other.work_dir_)),
      fallback_log_(std::move(other.fallback_log_)),
      effects_(std::move(other.effects_)),
      address_(std::move(other.address_)),
      shown_(std::move(other.shown_)),
      stopped_(other.stopped_) {
  other.child_.reset();
  other.effects_.reset();
  other.stopped_ = true;
}

RunningServer::~RunningServer() {
  stop();
}

void RunningServer::stop() {
  // Also returns when no child was ever started. The folder of a start that failed that early is
  // removed by the guard in run_fallback_server, not here.
  if (stopped_ || !child_) return;
  stopped_ = true;
  // The tree is ended while the child is not yet reaped, because until then its process id cannot
  // pass to another process. The folder goes only afterwards, when the killed processes no longer
  // write into it.
  process::kill_tree(child_->id());
  child_.reset();  // reaps it
  remove_quietly(run_dir_);
  run_dir_listing_.reset();
  effects_.reset();
}

void RunningServer::discard_effects(const fs::path& repository) {
  if (effects_) sinks::effects_session_finish(*effects_, work_dir_, repository);
}

// Polls without blocking. The message is built from files in the run folder, so it can only be had
// before stop(); a failure of the wait itself is reported as a text too, not thrown.
std::optional<std::string> RunningServer::ended() {
  if (stopped_ || !child_) return std::nullopt;
  std::optional<process::ExitStatus> status;
  try {
    status = child_->try_wait();
  } catch (const Error& e) {
    return fmt::format("`{}` could not be waited for ({})", shown_, e.render());
  }
  if (!status) return std::nullopt;
  std::string tail = stderr_tail(run_dir_ / "stderr");
  if (tail.empty()) tail = stderr_tail(run_dir_ / "stdout");
  return fmt::format("`{}` exited ({}){}", shown_, *status, tail);
}

RunningServer run_fallback_server(const std::vector<std::string>& command,
                                  const ServerRunOptions& options, const fs::path& repository,
                                  std::uint16_t port) {
  // Comes before anything is created. Without it, a program already answering on the port could be
  // taken for the server that is about to start.
  if (sinks::probe_loopback_port(port, kPortCheck)) throw PortInUse(port);

  RunningServer server;
  server.run_dir_listing_ =
      std::make_unique<process::ListedTemporaryFile>([] { return make_app_temp_dir("server"); });
  server.run_dir_ = server.run_dir_listing_->path();
  // Until the server is handed over, a failure removes the run folder and whatever started.
  struct Cleanup {
    RunningServer& server;
    bool armed = true;
    // Runs before the destructor of `server`, as the guard is declared after it. It does what
    // stop() would skip when no child exists yet, then sets stopped_ so that the later destructor
    // has nothing left to do.
    ~Cleanup() {
      if (!armed) return;
      if (server.child_) process::kill_tree(server.child_->id());
      server.child_.reset();
      server.effects_.reset();
      remove_quietly(server.run_dir_);
      server.run_dir_listing_.reset();
      server.stopped_ = true;
    }
  } cleanup{server};

  if (command.empty()) bail("empty command");
  const std::string shown = join(command, " ");
  server.shown_ = shown;
  server.work_dir_ = repository;
  std::optional<fs::path> fresh_copy;
  if (options.fresh_source) {
    // The copy lies inside the run folder, so removing that folder removes the copy as well.
    // Without a fresh source the server works directly in the repository, and what it writes there
    // stays.
    server.work_dir_ = server.run_dir_ / "cwd";
    copy_dir_recursive(*options.fresh_source, server.work_dir_, 0);
    fresh_copy = server.work_dir_;
  }
  // A word naming a fresh path (a data file the server is handed) points at this start's copy.
  std::vector<std::string> words;
  // The port is filled in before the word is resolved, so a path that contains "{port}" is looked
  // up under its final name.
  for (const std::string& word : command)
    words.push_back(resolve_command_word(repository, fresh_copy, replace_port(word, port)));
  if (options.effects) {
    // The sinks have to exist before the database reset, which takes them as an argument, and
    // before the child starts, because their variables go into its environment.
    server.effects_.emplace(sinks::start_effect_sinks(*options.effects));
    sinks::run_db_reset(*server.effects_, server.work_dir_, repository);
  }
  server.fallback_log_ = server.run_dir_ / "fallback.log";

  process::Command child_command(words[0]);
  for (std::size_t i = 1; i < words.size(); ++i)
    child_command.arg(words[i]);
  for (const std::string& arg : options.extra_args)
    child_command.arg(replace_port(arg, port));
  child_command.current_dir(server.work_dir_);
  if (server.effects_)
    for (const auto& [name, value] : sinks::sink_env_vars(*server.effects_))
      child_command.set_env(name, value);
  child_command.remove_env("ZELVANE_FALLBACK_JOURNAL");
  child_command.set_env("PORT", std::to_string(port));
  child_command.set_env("ZELVANE_FALLBACK_LOG", server.fallback_log_.native());

  if (options.sandbox)
    bail(
        "`--sandbox` runs on Linux (bubblewrap) and macOS (sandbox-exec), not on this system; "
        "record without it");

  const fs::path stderr_file = server.run_dir_ / "stderr";
  // Standard input is empty, so a server that reads it does not wait for a terminal. Output goes
  // to files and not to pipes: nobody has to drain them while the server runs, and they can still
  // be read after it has died.
  child_command.set_stdin(process::Stdio::null())
      .set_stdout(process::Stdio::create_file(server.run_dir_ / "stdout"))
      .set_stderr(process::Stdio::create_file(stderr_file));
  server.child_.emplace(with_context([&] { return process::start_child(child_command); },
                                     [&] { return fmt::format("starting `{}`", shown); }));

  const http::Clock::time_point now = http::Clock::now();
  std::optional<http::Deadline> deadline;
  if (options.ready_wait < http::Clock::time_point::max() - now)
    deadline = now + options.ready_wait;
  // Tells whether the child is gone, as the middle part of the final message; a failing wait
  // counts as gone, since the child can then no longer be watched.
  const auto ended_note = [&]() -> std::optional<std::string> {
    try {
      if (std::optional<process::ExitStatus> status = server.child_->try_wait())
        return fmt::format("exited ({}) before listening", *status);
    } catch (const Error& e) {
      return fmt::format("could not be waited for ({})", e.render());
    }
    return std::nullopt;
  };
  std::string note;
  for (;;) {
    // Checked ahead of each probe, so a command that fails at once is reported with its exit
    // status right away and not after the whole wait.
    if (std::optional<std::string> ended = ended_note()) {
      note = *ended;
      break;
    }
    if (std::optional<http::SocketAddress> address = sinks::probe_loopback_port(port, kProbe)) {
      // Something answered, but it may be another program that took the port after the first check
      // while this child failed to bind it and exited. Looking at the child once more keeps that
      // program from being accepted as the server.
      if (std::optional<std::string> ended = ended_note()) {
        note = *ended;
        break;
      }
      server.address_ = *address;
      // Shares the deadline with the wait for listening: if listening took 3 of 5 seconds, about 2
      // remain for the ready request. A throw from here still meets an armed guard.
      if (options.ready_request) wait_ready_request(*address, *options.ready_request, deadline);
      // Takes and drops what the start and the ready request caused, so that it is not counted as
      // an effect of the first real request.
      if (server.effects_)
        sinks::effects_session_finish(*server.effects_, server.work_dir_, repository);
      // From here on the caller's object owns the process and the folder; an armed guard would
      // kill the server on the way out.
      cleanup.armed = false;
      return server;
    }
    // Tested after the probe, so even a wait of zero seconds gives the server one chance to
    // answer.
    if (deadline && http::Clock::now() >= *deadline) {
      note =
          fmt::format("did not listen within {}s",
                      std::chrono::duration_cast<std::chrono::seconds>(options.ready_wait).count());
      break;
    }
    std::this_thread::sleep_for(kPollPause);
  }
  process::kill_tree(server.child_->id());
  server.child_.reset();
  // Has to be read before bail throws, because the guard then removes the folder holding this
  // file.
  const std::string tail = stderr_tail(stderr_file);
  bail("`{}` {} on port {}{}", shown, note, port, tail);
}

RunningServer start_server_on_free_port(const std::vector<std::string>& command,
                                        const ServerRunOptions& options,
                                        const fs::path& repository) {
  for (int attempt = 1;; ++attempt) {
    const std::uint16_t port = sinks::free_loopback_port();
    try {
      return run_fallback_server(command, options, repository, port);
    } catch (const PortInUse&) {
      // Only PortInUse leads to another port; other failures leave on the first attempt. The fifth
      // taken port passes the error on to the caller.
      if (attempt >= kFreePortAttempts) throw;
    }
  }
}

void wait_ready_request(const http::SocketAddress& address, const std::string& ready_request,
                        std::optional<http::Deadline> deadline) {
  http::HttpInput request;
  // Split at the first space: "GET /down" gives the method "GET" and the path "/down", while
  // "/health" has no space and leaves the request's default method in place.
  const std::size_t space = ready_request.find(' ');
  if (space == std::string::npos) {
    request.path = ready_request;
  } else {
    request.method = ready_request.substr(0, space);
    request.path = ready_request.substr(space + 1);
  }
  std::string note = "no answer";
  for (;;) {
    // One attempt gets 5 seconds or what is left until the deadline, whichever is less; with 1200
    // ms left it gets 1200 ms. Without a deadline, only an accepted answer ends the loop.
    std::chrono::milliseconds limit = kReadyTry;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - http::Clock::now());
      if (left <= 0ms) break;
      limit = std::min(limit, left);
    }
    try {
      const http::HttpResponse response =
          http::read_http_response(address, request, limit, std::nullopt);
      if (response.status < 300) return;
      note = fmt::format("status {}", response.status);
    } catch (const std::exception& e) {
      // A status once seen is kept over later connection errors and timeouts. The last attempt is
      // often cut short by the deadline, and "status 503" says more than that timeout.
      if (!note.starts_with("status ")) note = render(e);
    }
    if (deadline && http::Clock::now() >= *deadline) break;
    std::this_thread::sleep_for(kPollPause);
  }
  bail("`{}` did not answer 2xx within the wait ({})", ready_request, note);
}

std::optional<std::size_t> count_log_lines(const fs::path& path) {
  const std::optional<std::string> text = paths::read_utf8_file(path);
  // None is not the same as 0: run_server_requests leaves the fallback flag unset when there is no
  // readable log.
  if (!text) return std::nullopt;
  std::size_t lines = 0;
  for (const char c : *text)
    if (c == '\n') ++lines;
  // A last line without a line feed counts too: "a\nb" has one line feed and gives 2, while "a\n"
  // gives 1.
  if (!text->empty() && text->back() != '\n') ++lines;
  return lines;
}

namespace {

// Whether the files `a` and `b` hold the same bytes, read a block at a time; one that cannot be
// read holds none.
bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(a, ec);
  if (ec) return false;
  // Comparing sizes first settles most changes without reading, and a copy that is gone fails here
  // through the error code.
  if (fs::file_size(b, ec) != size || ec) return false;
  std::ifstream one(a, std::ios::binary);
  std::ifstream two(b, std::ios::binary);
  if (!one || !two) return false;
  std::array<char, 64 * 1024> x{};
  std::array<char, 64 * 1024> y{};
  while (one && two) {
    one.read(x.data(), x.size());
    two.read(y.data(), y.size());
    if (one.gcount() != two.gcount() || !std::equal(x.begin(), x.begin() + one.gcount(), y.begin()))
      return false;
  }
  // Both streams must have stopped at their end; a read error also leaves the loop, and must not
  // pass as equality.
  return one.eof() && two.eof();
}

// The files below `source` whose copy below `copy` differs from them or is gone, relative and
// sorted.
std::vector<std::string> changed_copies(const fs::path& source, const fs::path& copy) {
  std::vector<std::string> changed;
  std::error_code ec;
  fs::recursive_directory_iterator it(source, ec);
  // Walks the source and not the copy, so files the server newly created are not listed. An error
  // while walking ends the loop with what was found so far.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    // The link test comes first because is_regular_file follows links and would accept a link to a
    // file.
    if (it->is_symlink(entry_ec) || !it->is_regular_file(entry_ec)) continue;
    const fs::path relative = it->path().lexically_relative(source);
    if (!same_bytes(it->path(), copy / relative)) changed.push_back(relative.generic_string());
  }
  std::ranges::sort(changed);
  return changed;
}

}  // namespace

std::string unchecked_fresh_note(const std::vector<std::string>& written) {
  std::vector<std::string> named;
  for (const std::string& path : written)
    named.push_back(fmt::format("`{}`", path));
  // Needs at least one path in `written`. The first one alone picks the suggested command:
  // "data/app.db" gives "sqlite3 data/app.db .dump", and "state.json" gives "cat state.json", each
  // quoted as one shell word.
  const std::string& first = written.front();
  const std::string extension = fs::path(first).extension().string();
  const bool sqlite = extension == ".db" || extension == ".sqlite" || extension == ".sqlite3";
  const std::string dump = process::posix_single_quote(
      sqlite ? fmt::format("sqlite3 {} .dump", first) : fmt::format("cat {}", first));
  return fmt::format(
      "note: the server wrote its `--fresh` copy of {}, and nothing compares what it wrote: "
      "without `--db-dump` only its answers are checked, so a change in what it stores passes. "
      "Record again with `--db-dump {}` (a command that prints what the file holds) so that the "
      "state "
      "is compared after every case\n",
      join(named, ", "), dump);
}

std::vector<ServerReply> run_server_requests(const std::vector<std::string>& command,
                                             const ServerRunOptions& options,
                                             const fs::path& repository,
                                             std::optional<std::uint16_t> port,
                                             const std::vector<http::HttpInput>& requests,
                                             std::chrono::milliseconds timeout,
                                             std::vector<std::string>* fresh_written) {
  RunningServer server = port ? run_fallback_server(command, options, repository, *port)
                              : start_server_on_free_port(command, options, repository);
  // An answer's body is held no further than what one case keeps.
  const http::ReadLimits limits{.max_body_bytes = kCaseOutputLimit};
  const std::string too_large = http::body_limit_message(limits);
  // A server working on a fresh copy may name that copy's folder, which is another for every
  // start: it is written "[CWD]", as in a command-line run's output.
  std::vector<std::string> forms;
  if (server.work_dir() != repository) forms = cwd_path_forms(server.work_dir());
  std::vector<ServerReply> replies;
  for (const http::HttpInput& request : requests) {
    ServerReply reply;
    // Counted anew around every request, so that only lines added during this request, including
    // the pause after it, mark it as a fallback.
    const std::optional<std::size_t> before = count_log_lines(server.fallback_log());
    try {
      reply.response =
          http::read_http_response(server.address(), request, timeout, std::nullopt, limits);
    } catch (const std::exception& e) {
      reply.error = render(e);
      // The limit is recognised by its message inside the error text, so that message has to stay
      // part of what render gives.
      if (reply.error.find(too_large) != std::string::npos) reply.too_large = true;
    }
    // The pause lies before the second count and the taking of effects, which gives the server
    // time to finish writing after it has answered.
    if (options.pace) std::this_thread::sleep_for(*options.pace);
    const std::optional<std::size_t> after = count_log_lines(server.fallback_log());
    if (server.effects())
      reply.effects = sinks::effects_session_finish(*server.effects(), server.work_dir(),
                                                    repository, sinks::DumpWait::settled);
    if (!forms.empty()) {
      if (reply.response) {
        reply.response->body = replace_run_folder_paths(forms, reply.response->body);
        for (auto& [name, value] : reply.response->headers)
          value = replace_run_folder_paths(forms, value);
      }
      if (reply.effects) reply.effects = replace_run_folder_paths(forms, *reply.effects);
    }
    // A log that did not exist before counts as 0 lines, so its first line already means true.
    // Without a log afterwards the flag stays unset, which differs from false.
    if (after) reply.fallback = *after > before.value_or(0);
    replies.push_back(std::move(reply));
  }
  // Must come before stop(), which deletes the copy being compared.
  if (fresh_written && options.fresh_source)
    for (std::string& path : changed_copies(*options.fresh_source, server.work_dir()))
      fresh_written->push_back(std::move(path));
  server.stop();
  return replies;
}

}  // namespace zelvane::app_record
