#include "app_shadow/shadow_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app_cases/http_case_queries.h"
#include "app_compare/compare.h"
#include "app_compare/locate.h"
#include "app_run/command_words.h"
#include "app_run/server_runner.h"
#include "base/ascii.h"
#include "base/error.h"
#include "base/scratch.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "base/wildcard.h"
#include "case_files/app_outcomes_json.h"
#include "case_files/cases_folder.h"
#include "case_files/fresh_files.h"
#include "case_files/http_input_json.h"
#include "diffing/diff_report.h"
#include "diffing/grouping.h"
#include "diffing/mismatch_location.h"
#include "diffing/mismatch_texts.h"
#include "http/client.h"
#include "http/message_reader.h"
#include "json/write.h"
#include "paths/canonical.h"
#include "process/live_children.h"
#include "process/shell_words.h"

namespace zelvane::app_record {

namespace {

constexpr std::string_view kBadRequestReply =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kBadGatewayReply =
    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kRequestTimeoutReply =
    "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// How long one wait for a connection lasts before the loop looks again.
constexpr int kAcceptPollMs = 200;
// How long the watch over a waiting connection pauses while a worker is on its way to take it.
constexpr auto kWatchPause = std::chrono::milliseconds(20);
// How long, at most, what a client still sends after its answer is read and dropped.
constexpr auto kLingerLimit = std::chrono::seconds(2);

json::Value path_text_json(const std::filesystem::path& path) {
  return display_path(path);
}

// Writes to a client; the client going away is no failure of the run.
void write_ignoring_failure(http::TcpStream& stream, std::string_view bytes) {
  try {
    stream.write_all(bytes);
  } catch (const std::exception&) {
  }
}

std::optional<http::ForwardedResponse> try_forward(const http::SocketAddress& address,
                                                   const http::HttpInput& request,
                                                   std::chrono::milliseconds timeout) {
  try {
    return http::forward_http_request(address, request, timeout);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A client's stream while its request is read: every read ends by the request's deadline, so
// that bytes trickling in cannot stretch it, and the first byte that arrives is noted, which
// tells an idle connection from a slow one.
class RequestStream : public http::ByteStream {
 public:
  RequestStream(http::TcpStream& inner, http::Deadline deadline, std::atomic<bool>& heard)
      : inner_(inner), deadline_(deadline), heard_(heard) {}

  size_t read_some(char* out, size_t size, std::optional<http::Deadline> deadline) override {
    const size_t count =
        inner_.read_some(out, size, deadline ? std::min(*deadline, deadline_) : deadline_);
    if (count > 0) heard_.store(true, std::memory_order_relaxed);
    return count;
  }
  void write_all(std::string_view bytes) override { inner_.write_all(bytes); }

 private:
  http::TcpStream& inner_;
  http::Deadline deadline_;
  std::atomic<bool>& heard_;
};

// Ends the sending side of a client's connection once its answer is written.
void finish_answer(http::TcpStream& client) {
  ::shutdown(client.fd(), SHUT_WR);
}

// Closes a client's connection after its answer without losing the answer: what the client
// still sends (a request it pipelined) is read and dropped until it closes its side, for a
// bounded time, since closing a socket with unread bytes resets the connection and can destroy
// an answer the client has not read yet.
void close_after_answer(http::TcpStream& client) {
  finish_answer(client);
  const http::Deadline until = http::Clock::now() + kLingerLimit;
  std::array<char, 4096> dropped{};
  try {
    while (client.read_some(dropped.data(), dropped.size(), until) > 0) {
    }
  } catch (const std::exception&) {
  }
  client.close();
}

// The next connection, or none when the wait ran out or the accept failed.
std::optional<http::TcpStream> accept_next(const sinks::LoopbackListener& listener) {
  pollfd waiting{listener.fd.get(), POLLIN, 0};
  if (::poll(&waiting, 1, kAcceptPollMs) <= 0) return std::nullopt;
  UniqueFd fd(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!fd) {
    // A failure that lasts (no descriptor left) must not turn the loop into a busy one.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::nullopt;
  }
  return http::TcpStream(std::move(fd));
}

// The address a listener accepts on, read back from its socket.
http::SocketAddress listening_address(const sinks::LoopbackListener& listener) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(listener.fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw Error::last_os_error();
  std::array<char, INET_ADDRSTRLEN> ip{};
  ::inet_ntop(AF_INET, &address.sin_addr, ip.data(), ip.size());
  return http::SocketAddress{ip.data(), ntohs(address.sin_port)};
}

// A temporary folder that SIGINT and SIGTERM remove, and that is removed when this goes away.
class ShadowTempDir {
 public:
  ShadowTempDir() : listing_([] { return make_app_temp_dir("shadow"); }) {}
  ~ShadowTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(listing_.path(), ignored);
  }
  ShadowTempDir(const ShadowTempDir&) = delete;
  ShadowTempDir& operator=(const ShadowTempDir&) = delete;
  const std::filesystem::path& path() const { return listing_.path(); }

 private:
  process::ListedTemporaryFile listing_;
};

ServerRunOptions shadow_run_options(const model::HttpConfig& http,
                                    std::optional<model::EffectsConfig> effects,
                                    std::optional<std::filesystem::path> fresh_source) {
  ServerRunOptions options =
      server_run_options(http, std::move(effects), std::move(fresh_source), false);
  options.pace.reset();
  return options;
}

}  // namespace

json::Value app_shadow_outcome_json(const AppShadowOutcome& outcome) {
  json::Array mismatches;
  mismatches.reserve(outcome.mismatches.size());
  for (const model::Failure& failure : outcome.mismatches)
    mismatches.push_back(failure_json(failure));
  json::Object out{
      {"requests", outcome.requests},
      {"matched", outcome.matched},
      {"mismatches", std::move(mismatches)},
  };
  if (!outcome.groups.empty()) {
    json::Array groups;
    for (const model::Group& group : outcome.groups)
      groups.push_back(diffing::group_to_value(group));
    out.insert_or_assign("groups", std::move(groups));
  }
  out.insert_or_assign("log", path_text_json(outcome.log));
  if (outcome.inputs) out.insert_or_assign("inputs", path_text_json(*outcome.inputs));
  return json::Value(std::move(out));
}

std::string answer_with_connection_close(std::string_view raw) {
  size_t start = 0;
  for (;;) {
    const size_t end = raw.find("\r\n\r\n", start);
    if (end == std::string_view::npos) return std::string(raw);
    const std::string_view head = raw.substr(start, end - start);
    // "HTTP/1.1 100 Continue": an interim head, the final one follows.
    const bool interim = head.size() >= 12 && head[9] == '1' && head.substr(9, 3) != "101";
    if (interim) {
      start = end + 4;
      continue;
    }
    std::string out(raw.substr(0, start));
    size_t line_start = 0;
    bool status_line = true;
    while (line_start <= head.size()) {
      size_t line_end = head.find("\r\n", line_start);
      if (line_end == std::string_view::npos) line_end = head.size();
      const std::string_view line = head.substr(line_start, line_end - line_start);
      line_start = line_end + 2;
      if (!status_line) {
        const std::string name = ascii_lower(line.substr(0, line.find(':')));
        const std::string_view trimmed = trim(name);
        if (trimmed == "connection" || trimmed == "keep-alive") continue;
      }
      status_line = false;
      out += line;
      out += "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    out += raw.substr(end + 4);
    return out;
  }
}

std::string path_hash(std::string_view path) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return fmt::format("{:016x}", hash);
}

bool is_sensitive_header(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (const std::string_view exact :
       {"host", "cookie", "set-cookie", "authorization", "proxy-authorization"})
    if (lower == exact) return true;
  for (const std::string_view part :
       {"token", "secret", "api-key", "apikey", "session", "csrf", "password"})
    if (lower.find(part) != std::string::npos) return true;
  return false;
}

model::Problem shadow_mismatch_text(std::string_view field, model::At at) {
  at.context.reset();
  if (at.channel.empty()) at.channel = field;
  std::string detail = diffing::format_position(at) + "\n";
  return model::Problem{std::string(field), std::move(detail), std::move(at)};
}

model::Problem original_no_response_problem() {
  model::Problem problem = shadow_mismatch_text("original", diffing::at_with_kind("no response"));
  problem.detail =
      "original (no response): the build was not sent this request, so its later answers can "
      "start from another state\n";
  return problem;
}

model::Problem build_no_response_problem() {
  return shadow_mismatch_text("response", diffing::at_with_kind("no response"));
}

std::vector<model::Problem> compare_shadow_responses(const CompareRules& rules,
                                                     const std::set<std::string>& wildcard_headers,
                                                     const http::HttpResponse& original,
                                                     const http::HttpResponse& build) {
  std::vector<model::Problem> problems;
  if (original.status != build.status)
    problems.push_back(shadow_mismatch_text(
        "status", diffing::at_with_kind(fmt::format("{}\u2192{}", original.status, build.status))));

  for (const auto& [name, value] : original.headers) {
    if (http::is_volatile_header(name)) continue;
    const std::string field = "header " + name;
    const auto found = build.headers.find(name);
    if (found == build.headers.end()) {
      problems.push_back(shadow_mismatch_text(field, diffing::at_with_kind("missing key")));
      continue;
    }
    if (wildcard_headers.contains(name)) continue;
    const std::string expected = apply_normalizers(rules.normalizers, value).text;
    const std::string actual = apply_normalizers(rules.normalizers, found->second).text;
    if (wildcard_match(expected, actual)) continue;
    const std::string_view before_wildcard =
        std::string_view(expected).substr(0, expected.find(kWildcard));
    problems.push_back(shadow_mismatch_text(
        field, diffing::locate_text_difference("text", before_wildcard, actual)));
  }

  if (compare_channel_text(rules, original.body, build.body, false, false, true))
    problems.push_back(shadow_mismatch_text(
        "body", locate_channel_difference(rules, original.body, build.body, false, false, true)));
  return problems;
}

model::Failure shadow_failure(const http::HttpInput& request,
                              std::vector<model::Problem> problems) {
  const std::string hash = path_hash(request.path);
  return model::Failure{
      fmt::format("{} {}", request.method, hash), {request.method, hash}, std::move(problems)};
}

void append_json_line(const std::filesystem::path& path, std::string_view text) {
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) throw Error::last_os_error().add_context(file_action_message(FileAction::Opening, path));
  // One write of the whole line, so that concurrent appenders never interleave within it.
  std::string line(text);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd.get(), rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw Error::last_os_error().add_context(file_action_message(FileAction::Writing, path));
    }
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

void log_shadow_mismatch(const ShadowFiles& files, const model::Failure& failure,
                         const http::HttpInput& request) {
  append_json_line(files.log, json::to_string(failure_json(failure)));
  if (!files.inputs) return;
  http::HttpInput kept = request;
  kept.name.reset();
  std::erase_if(kept.headers, [](const auto& header) { return is_sensitive_header(header.first); });
  append_json_line(*files.inputs, http_input_to_json(kept));
}

http::SocketAddress parse_upstream(std::string_view text) {
  const auto give_host_port = [&] { return fmt::format("--upstream `{}`: give HOST:PORT", text); };
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos)
    throw Error("invalid socket address").add_context(give_host_port());
  std::string host(text.substr(0, colon));
  const std::string port(text.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
      port.size() > 5 || std::stoul(port) > 65535)
    throw Error("invalid socket address").add_context(give_host_port());

  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (code != 0) throw Error(::gai_strerror(code)).add_context(give_host_port());
  std::optional<http::SocketAddress> first;
  for (const addrinfo* entry = found; entry != nullptr && !first; entry = entry->ai_next) {
    std::array<char, NI_MAXHOST> numeric{};
    if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, numeric.data(), numeric.size(), nullptr, 0,
                      NI_NUMERICHOST) == 0)
      first = http::SocketAddress{numeric.data(), static_cast<std::uint16_t>(std::stoul(port))};
  }
  ::freeaddrinfo(found);
  if (!first) throw Error(fmt::format("--upstream `{}`: no address", text));
  return *first;
}

model::EffectsConfig shadow_build_effects(const std::optional<model::EffectsConfig>& saved) {
  model::EffectsConfig effects = saved.value_or(model::EffectsConfig{});
  if (!effects.smtp) effects.smtp_parts = true;
  effects.http = true;
  effects.smtp = true;
  effects.db_reset.reset();
  effects.db_dump.reset();
  return effects;
}

namespace {

// Serves connections on a pool of worker threads that grows, up to kMaxWorkers, while every
// worker is busy: a slow client, original or build holds up only its own connection. One worker
// at a time waits for a connection and serves the one it accepts itself, after handing the wait
// to another, so that no request waits for a thread to wake. No more connections are taken than
// `--requests` still allows, so that a run ends with exactly that many counted requests and no
// connection left unserved. The build is sent the requests in the order the original answered
// them; what is logged and counted is kept under one lock, so that the lines of one request stay
// together. While every worker is busy and a connection waits in the listen queue, the watch
// (the thread that runs `serve`) closes the connection that has waited longest for its request,
// an idle one before one that sent part of it, so that idle and trickling clients cannot keep
// out new ones; it also ends the run when the original has ended.
class ShadowServer {
 public:
  ShadowServer(const sinks::LoopbackListener& listener, const ShadowTargets& targets,
               const ShadowServeSettings& settings, const ShadowEvents& events)
      : listener_(listener), targets_(targets), settings_(settings), events_(events) {
    outcome_.log = settings.files.log;
    outcome_.inputs = settings.files.inputs;
  }
  ShadowServer(const ShadowServer&) = delete;
  ShadowServer& operator=(const ShadowServer&) = delete;
  ~ShadowServer() { stop_workers(); }

  AppShadowOutcome serve() {
    {
      std::unique_lock lock(mutex_);
      add_worker();
      while (!done()) {
        lock.unlock();
        check_original();
        pollfd waiting{listener_.fd.get(), POLLIN, 0};
        const bool pending = ::poll(&waiting, 1, kAcceptPollMs) > 0;
        lock.lock();
        if (!pending || done()) continue;
        if (shed_waiting_connection()) continue;
        // A worker is on its way to the connection, or none may take it yet.
        finished_.wait_for(lock, kWatchPause);
      }
    }
    stop_workers();
    if (failure_) std::rethrow_exception(failure_);
    outcome_.groups = diffing::group_app_failures(outcome_.mismatches);
    return std::move(outcome_);
  }

 private:
  static constexpr std::size_t kMaxWorkers = 256;

  // A connection whose request is being read, listed oldest first while it is.
  struct Reading {
    int fd = -1;
    std::atomic<bool> heard{false};
    // Its reading side was closed: to make room, or as the run ends.
    bool shed = false;
    // Closed to make room: counted in `shedding_` until its worker is back.
    bool made_room = false;
  };

  // Under the lock: when no worker can take a waiting connection (every one is busy, or the
  // connections taken are all `--requests` still allows) and none is about to free up, closes
  // the reading side of the connection that has waited longest for its request, one that sent
  // nothing before any other, so that its worker can take the waiting connection. False when it
  // closed none. The watch saw the connection wait before it took the lock, and a worker may have
  // taken it since: it is looked for again, under the lock, where no worker can start taking one.
  // Otherwise the connection just taken, which has sent nothing yet, would be the one closed.
  bool shed_waiting_connection() {
    if (accepting_) return false;
    const bool all_busy = workers_.size() >= kMaxWorkers && waiting_ == 0;
    if (shedding_ > 0 || (!all_busy && room())) return false;
    pollfd waiting{listener_.fd.get(), POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0) return false;
    const auto idle = std::find_if(reading_.begin(), reading_.end(), [](const Reading* r) {
      return !r->shed && !r->heard.load(std::memory_order_relaxed);
    });
    const auto chosen = idle != reading_.end()
                            ? idle
                            : std::find_if(reading_.begin(), reading_.end(),
                                           [](const Reading* r) { return !r->shed; });
    if (chosen == reading_.end()) return false;
    (*chosen)->shed = true;
    (*chosen)->made_room = true;
    ++shedding_;
    // The blocked read sees the end of the stream; the answer can still be written.
    ::shutdown((*chosen)->fd, SHUT_RD);
    return true;
  }

  // Ends the run when the original has ended.
  void check_original() {
    if (!targets_.original_ended) return;
    std::optional<std::string> ended;
    {
      std::lock_guard lock(original_mutex_);
      ended = targets_.original_ended();
    }
    if (!ended) return;
    std::lock_guard lock(mutex_);
    if (!failure_)
      failure_ = std::make_exception_ptr(
          Error(fmt::format("the original can answer no more requests: {}", *ended)));
    finished_.notify_all();
  }

  bool done() const {
    return failure_ != nullptr || (settings_.requests && outcome_.requests >= *settings_.requests);
  }

  // Whether another connection may be taken now.
  bool room() const {
    return !settings_.requests || outcome_.requests + unread_ < *settings_.requests;
  }

  // Under the lock.
  void add_worker() {
    if (workers_.size() >= kMaxWorkers) return;
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to be had: the workers there are take the connections in turn.
      if (workers_.empty()) throw;
    }
  }

  void stop_workers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      // Requests not read yet are not waited for.
      for (Reading* reading : reading_)
        if (!reading->shed) {
          reading->shed = true;
          ::shutdown(reading->fd, SHUT_RD);
        }
    }
    accept_turn_.notify_all();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (std::thread& worker : workers)
      if (worker.joinable()) worker.join();
  }

  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      ++waiting_;
      accept_turn_.wait(lock, [&] { return stopping_ || done() || (!accepting_ && room()); });
      --waiting_;
      if (stopping_ || done()) return;
      accepting_ = true;
      ++unread_;
      lock.unlock();
      std::optional<http::TcpStream> client = accept_next(listener_);
      lock.lock();
      accepting_ = false;
      if (!client) {
        --unread_;
        continue;
      }
      // The next connection is waited for by another worker while this one serves.
      if (waiting_ == 0) add_worker();
      accept_turn_.notify_one();
      // The watch may have a connection waiting that no worker is left to take.
      finished_.notify_all();
      lock.unlock();
      bool made_room = false;
      try {
        made_room = serve_one(*client);
      } catch (...) {
        std::lock_guard failed(mutex_);
        if (!failure_) failure_ = std::current_exception();
        finished_.notify_all();
      }
      lock.lock();
      if (made_room) {
        --shedding_;
        finished_.notify_all();
      }
    }
  }

  // Counts a request whose head was read, or forgets a connection that had none.
  void settle_unread(bool counted) {
    std::lock_guard lock(mutex_);
    --unread_;
    if (counted) {
      ++outcome_.requests;
      if (done()) finished_.notify_all();
    } else {
      accept_turn_.notify_one();
    }
  }

  void record_mismatch(const http::HttpInput& request, std::vector<model::Problem> problems) {
    model::Failure failure = shadow_failure(request, std::move(problems));
    std::lock_guard lock(mutex_);
    log_shadow_mismatch(settings_.files, failure, request);
    if (events_) events_(ShadowMismatch{failure});
    outcome_.mismatches.push_back(std::move(failure));
  }

  // The build's turn of the request holding `ticket`: it waits for every earlier one to have
  // been written to the build, and passes the turn on when it is written or given up.
  class BuildTurn {
   public:
    BuildTurn(ShadowServer& server, std::uint64_t ticket) : server_(server), ticket_(ticket) {
      std::unique_lock lock(server_.mutex_);
      server_.turn_changed_.wait(lock, [&] { return server_.next_turn_ == ticket_; });
    }
    ~BuildTurn() { pass(); }
    BuildTurn(const BuildTurn&) = delete;
    BuildTurn& operator=(const BuildTurn&) = delete;
    void pass() {
      if (passed_) return;
      passed_ = true;
      {
        std::lock_guard lock(server_.mutex_);
        server_.next_turn_ = ticket_ + 1;
      }
      server_.turn_changed_.notify_all();
    }

   private:
    ShadowServer& server_;
    std::uint64_t ticket_;
    bool passed_ = false;
  };

  // Reads the client's request within the time-out, listed among the connections that wait
  // for theirs; none when it could not be read, the client then answered (400, or 408 when the
  // time ran out or the connection was closed to make room; nothing when it sent nothing) and
  // its connection closed. `made_room` tells whether it was closed to make room.
  std::optional<http::HttpInput> read_request(http::TcpStream& client, bool& made_room) {
    Reading reading;
    reading.fd = client.fd();
    std::list<Reading*>::iterator listed;
    bool stopped = false;
    {
      std::lock_guard lock(mutex_);
      listed = reading_.insert(reading_.end(), &reading);
      reading.shed = stopped = stopping_;
    }
    const http::Deadline deadline = http::Clock::now() + settings_.timeout;
    RequestStream stream(client, deadline, reading.heard);
    std::optional<http::HttpInput> request;
    try {
      if (!stopped) request = http::read_request_head(stream);
    } catch (const std::exception&) {
    }
    bool shed = false;
    {
      std::lock_guard lock(mutex_);
      reading_.erase(listed);
      shed = reading.shed;
      made_room = reading.made_room;
      if (request && made_room) {
        // The request was complete before its reading side closed: no room was made.
        --shedding_;
        made_room = false;
        finished_.notify_all();
      }
    }
    if (request) return request;
    if (reading.heard.load(std::memory_order_relaxed)) {
      if (shed) {
        // What it sent is read; its worker is wanted at once.
        write_ignoring_failure(client, kRequestTimeoutReply);
        client.close();
        return std::nullopt;
      }
      const bool late = http::Clock::now() >= deadline;
      write_ignoring_failure(client, late ? kRequestTimeoutReply : kBadRequestReply);
      close_after_answer(client);
    } else {
      client.close();
    }
    return std::nullopt;
  }

  // Serves one connection; true when it was closed to make room for another.
  bool serve_one(http::TcpStream& client) {
    try {
      client.set_read_timeout(settings_.timeout);
      client.set_write_timeout(settings_.timeout);
    } catch (...) {
      settle_unread(false);
      throw;
    }
    bool made_room = false;
    const std::optional<http::HttpInput> read = read_request(client, made_room);
    settle_unread(read.has_value());
    if (!read) return made_room;
    const http::HttpInput& request = *read;

    const std::optional<http::ForwardedResponse> original =
        try_forward(targets_.original, request, settings_.timeout);
    if (!original) {
      write_ignoring_failure(client, kBadGatewayReply);
      close_after_answer(client);
      // An original that ended answers nothing more: the run ends, this is no mismatch.
      check_original();
      {
        std::lock_guard lock(mutex_);
        if (failure_) return false;
      }
      record_mismatch(request, {original_no_response_problem()});
      return false;
    }
    std::uint64_t ticket = 0;
    {
      std::lock_guard lock(mutex_);
      ticket = next_ticket_++;
    }
    write_ignoring_failure(client, answer_with_connection_close(original->raw));
    finish_answer(client);

    std::optional<http::ForwardedResponse> build;
    {
      BuildTurn turn(*this, ticket);
      try {
        build = http::forward_http_request(targets_.build, request, settings_.timeout,
                                           [&] { turn.pass(); });
      } catch (const std::exception&) {
      }
    }
    std::vector<model::Problem> problems =
        build ? compare_shadow_responses(settings_.rules, settings_.wildcard_headers,
                                         original->response, build->response)
              : std::vector<model::Problem>{build_no_response_problem()};
    if (targets_.discard_build_effects) {
      std::lock_guard lock(effects_mutex_);
      targets_.discard_build_effects();
    }
    if (problems.empty()) {
      std::lock_guard lock(mutex_);
      ++outcome_.matched;
    } else {
      record_mismatch(request, std::move(problems));
    }
    // By now the client has most likely read its answer and closed its side.
    close_after_answer(client);
    return false;
  }

  const sinks::LoopbackListener& listener_;
  const ShadowTargets& targets_;
  const ShadowServeSettings& settings_;
  const ShadowEvents& events_;

  std::mutex mutex_;
  // Wakes the worker whose turn it is to accept, and every worker at the end.
  std::condition_variable accept_turn_;
  // Wakes the thread that waits for the run to end.
  std::condition_variable finished_;
  std::condition_variable turn_changed_;
  std::vector<std::thread> workers_;
  // Workers waiting for their turn to accept.
  std::size_t waiting_ = 0;
  // Whether a worker waits for a connection.
  bool accepting_ = false;
  // Connections taken (or being waited for) whose request head is not read yet.
  std::uint64_t unread_ = 0;
  // The connections whose request is being read, oldest first.
  std::list<Reading*> reading_;
  // Connections closed to make room whose workers are not back yet.
  std::size_t shedding_ = 0;
  std::mutex original_mutex_;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t next_turn_ = 0;
  AppShadowOutcome outcome_;
  std::mutex effects_mutex_;
};

}  // namespace

AppShadowOutcome serve_shadow(const sinks::LoopbackListener& listener, const ShadowTargets& targets,
                              const ShadowServeSettings& settings, const ShadowEvents& events) {
  ShadowServer server(listener, targets, settings, events);
  return server.serve();
}

namespace {

// Whether the dump command `dump` only reads the fresh copies `fresh`: a plain command (no shell
// operator) with a word naming a fresh copy and none naming another file of the repository
// (`sqlite3 app.db .dump` with `--fresh app.db`). Each server of a shadow run has its own copy,
// so such a dump reads nothing the two share.
bool dump_reads_fresh_copy(const std::filesystem::path& root, const std::vector<std::string>& fresh,
                           std::string_view dump) {
  std::vector<std::string> words;
  try {
    words = process::split_command_words(dump);
  } catch (const std::exception&) {
    return false;
  }
  bool reads_copy = false;
  for (const std::string& word : words) {
    if (names_fresh_copy(root, fresh, word))
      reads_copy = true;
    else if (resolve_program_path(root, word) != word)
      return false;
  }
  return reads_copy;
}

// A database the recording resets, or dumps from outside the fresh copies, lies outside them:
// both servers would write it.
void refuse_shared_database(const std::filesystem::path& root, const model::Config& config) {
  const std::optional<model::EffectsConfig>& effects = config.effects;
  if (!effects) return;
  const std::vector<std::string>& fresh = config.http->fresh;
  std::vector<std::string> commands;
  if (effects->db_reset) commands.push_back(fmt::format("`--db-reset {}`", *effects->db_reset));
  if (effects->db_dump &&
      (effects->db_reset || !dump_reads_fresh_copy(root, fresh, *effects->db_dump)))
    commands.push_back(fmt::format("`--db-dump {}`", *effects->db_dump));
  if (commands.empty()) return;
  throw Error(fmt::format(
      "`app shadow` cannot keep apart the database this app was recorded with ({}): the "
      "original and the build, which falls back to the original, would both write it, so a side "
      "effect would happen twice. Nothing was started; check the build against the recording "
      "with `zelvane app replay` instead{}",
      join(commands, " and "),
      effects->db_reset ? ""
                        : " (a `--db-dump` that only reads a `--fresh` copy, such as `sqlite3 "
                          "app.db .dump` with `--fresh app.db`, is kept apart)"));
}

// A build inside the front door's folder whose `src/original.rs` still hands the original the
// repository's path of a fresh file: the original it starts would write the user's data.
void refuse_stale_front_door(const std::filesystem::path& root, const model::Config& config,
                             const std::vector<std::string>& build) {
  const std::filesystem::path program{resolve_program_path(root, build.front())};
  const std::filesystem::path app = root / "rust" / "app";
  const std::filesystem::path inside = program.lexically_relative(app);
  if (!program.is_absolute() || inside.empty() || inside.string().starts_with("..")) return;
  const std::optional<std::string> word =
      stale_front_door_word(root, config.http->fresh, config.run);
  if (!word) return;
  throw Error(fmt::format(
      "`app shadow` would let the front door write the repository's `{0}`: its "
      "`rust/app/src/original.rs` turns `{0}` in the original's command into the repository's "
      "path, though `{0}` was recorded with `--fresh`. Nothing was started; scaffold the front "
      "door again (a new one leaves `--fresh` paths to the working folder) or make its "
      "`resolve` return that word as it is, and build it again",
      *word));
}

}  // namespace

ShadowStart begin_shadow(const ShadowOptions& options) {
  if (options.timeout && *options.timeout == 0) throw Error("--timeout must be at least 1 second");
  if (options.requests && *options.requests == 0) throw Error("--requests must be at least 1");
  ShadowStart start;
  start.root = with_file_context(FileAction::NoFolder, options.repo,
                                 [&] { return paths::canonical_path(options.repo); });
  start.cases_dir = app_cases_dir(start.root);
  std::optional<model::Config> config = read_app_config(start.root);
  if (!config)
    throw Error(
        fmt::format("no zelvane.json in {}: record the server first (`zelvane app record --http`)",
                    display_path(start.cases_dir)));
  if (!config->http)
    throw Error(fmt::format("the recording in {} is a CLI's: `app shadow` covers servers only",
                            display_path(start.cases_dir)));
  start.config = std::move(*config);
  refuse_shared_database(start.root, start.config);
  start.build = process::split_command_words(options.build);
  if (start.build.empty()) throw Error("the build command is empty");
  refuse_stale_front_door(start.root, start.config, start.build);
  start.serve.rules = compile_normalizers(start.config);
  const std::uint64_t seconds = options.timeout.value_or(start.config.timeout_secs);
  if (seconds == 0)
    throw Error("--timeout must be at least 1 second (saved timeout_secs in zelvane.json is 0)");
  // Seconds beyond what a duration holds wait as long as it can.
  constexpr std::uint64_t kMaxSeconds = 1'000'000'000;
  start.serve.timeout = std::chrono::seconds(std::min(seconds, kMaxSeconds));
  start.serve.requests = options.requests;
  start.serve.wildcard_headers = wildcard_header_names(start.root);
  start.listener =
      with_context([&] { return sinks::bind_loopback_listener(options.listen.value_or(0)); },
                   [&] { return fmt::format("listening on port {}", options.listen.value_or(0)); });
  if (options.upstream) start.upstream = parse_upstream(*options.upstream);
  return start;
}

AppShadowOutcome app_shadow_proxy(const ShadowOptions& options, const ShadowEvents& events) {
  ShadowStart start = begin_shadow(options);
  const model::HttpConfig& http = *start.config.http;

  // Declared in the order they end in: the build first, then the original, the temporary
  // folder, and last the listener (inside `start`).
  std::optional<ShadowTempDir> temp;
  std::optional<RunningServer> original;
  http::SocketAddress original_address;
  // The original started here and the build each work on their own copy of the fresh paths,
  // made from the same files, so that neither writes the repository's and no write happens
  // twice in one place.
  temp.emplace();
  const std::optional<std::filesystem::path> fresh =
      fresh_copies(start.root, http.fresh, temp->path() / "files");
  const std::optional<std::filesystem::path> fresh_source =
      http.fresh.empty() ? std::nullopt : fresh;
  if (start.upstream) {
    original_address = *start.upstream;
  } else {
    original.emplace(with_context(
        [&] {
          const ServerRunOptions run = shadow_run_options(http, std::nullopt, fresh_source);
          return http.port ? run_fallback_server(start.config.run, run, start.root, *http.port)
                           : start_server_on_free_port(start.config.run, run, start.root);
        },
        [] {
          return std::string("starting the original (--upstream uses one that is already running)");
        }));
    original_address = original->address();
  }

  RunningServer build = with_context(
      [&] {
        return start_server_on_free_port(
            start.build,
            shadow_run_options(http, shadow_build_effects(start.config.effects), fresh_source),
            start.root);
      },
      [] { return std::string("starting the build"); });

  start.serve.files = prepare_shadow_files(start.cases_dir, options.keep);
  if (events) events(ShadowListening{listening_address(start.listener)});
  ShadowTargets targets{
      original_address, build.address(), [&] { build.discard_effects(start.root); }, {}};
  if (original) targets.original_ended = [&] { return original->ended(); };
  return serve_shadow(start.listener, targets, start.serve, events);
}

ShadowFiles prepare_shadow_files(const std::filesystem::path& cases_dir, bool keep) {
  const std::filesystem::path folder = cases_dir / "shadow";
  with_file_context(FileAction::Creating, folder,
                    [&] { std::filesystem::create_directories(folder); });
  ShadowFiles files{folder / "mismatches.jsonl", std::nullopt};
  if (keep) files.inputs = folder / "inputs.jsonl";
  return files;
}

}  // namespace zelvane::app_record
