/*
 * Starts `<program> mcp` with piped input and output, writes three newline-separated JSON-RPC
 * messages at once, then reads lines until the answers with ids 1 and 2 are both held.
 * `probe_mcp_server` calls `run_selftest`, which hands back a failure text or nothing, and turns
 * that into the row. The child is killed and waited for before the answers are judged, so good and
 * bad answers leave by the same path.
 */
#include "setup/mcp_selftest.h"

#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/utf8.h"
#include "cli/definition.h"
#include "json/read.h"
#include "json/write.h"
#include "process/child.h"
#include "process/command.h"
#include "process/probes.h"

namespace zelvane::setup {

namespace {

using Clock = std::chrono::steady_clock;

// Writes `text` to the child's input; a child that already went away is not an error here (the
// reading step reports it), and its SIGPIPE is taken back rather than left to end the program.
void write_ignoring_failure(int fd, std::string_view text) {
  // SIGPIPE is blocked for this thread first, so a write to a closed pipe fails with EPIPE and
  // leaves the signal pending instead of delivered.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  // The zero timeout takes a pending SIGPIPE if there is one and does not wait for one. This must
  // come before the old mask is restored, since unblocking would deliver the signal.
  const timespec now{0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Reads the child's output line by line until both answers are held; returns the failure text,
// or nothing when both arrived.
std::optional<std::string> read_answers(int fd, Clock::time_point deadline,
                                        std::optional<json::Value>& initialize,
                                        std::optional<json::Value>& tools,
                                        std::chrono::milliseconds limit) {
  std::string pending;
  bool ended = false;
  for (;;) {
    // Every complete line first; at the end of the output, the last unfinished one too.
    for (;;) {
      size_t end = pending.find('\n');
      // Text without a newline is kept for the next read, unless the output has ended: then a last
      // `{"id":2}` with no newline still counts as a line.
      if (end == std::string::npos && !(ended && !pending.empty())) break;
      std::string line = end == std::string::npos ? pending : pending.substr(0, end);
      pending.erase(0, end == std::string::npos ? pending.size() : end + 1);
      if (line.ends_with('\r')) line.pop_back();
      if (!is_valid_utf8(line)) return "exited before answering";
      json::Value answer;
      try {
        answer = json::parse(line);
      } catch (const Error&) {
        return fmt::format("printed a line that is not JSON: {}", line);
      }
      // Answers are matched by integer id, so they may come in either order; an object without an
      // id, such as a notification, or with the string id "1" is skipped.
      const json::Value* id = answer.find("id");
      if (id != nullptr && id->is_i64()) {
        if (id->as_i64() == 1)
          initialize = std::move(answer);
        else if (id->as_i64() == 2)
          tools = std::move(answer);
      }
      if (initialize && tools) return std::nullopt;
    }
    if (ended) return "exited before answering";
    // The time left is worked out anew on each pass, so a server that keeps printing unrelated
    // lines does not extend the limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return fmt::format("no answer within {}s",
                         std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    // The next pass works out the time left again and reports the timeout there.
    if (polled == 0) continue;
    char buffer[8192];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      pending.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // End of output and a read error are treated alike: one more pass handles what is still
      // pending, and the failure is returned if that does not complete both answers.
      ended = true;
    }
  }
}

std::optional<std::string> run_selftest(std::string_view program, std::chrono::milliseconds limit,
                                        size_t& tool_count) {
  process::Command command{std::string(program)};
  command.arg("mcp")
      .set_stdin(process::Stdio::piped())
      .set_stdout(process::Stdio::piped())
      .set_stderr(process::Stdio::null());
  std::optional<process::Child> child;
  try {
    child.emplace(process::start_child(command));
  } catch (const Error& error) {
    return fmt::format("could not start: {}", error.render());
  } catch (const std::system_error& error) {
    return fmt::format("could not start: {}", Error::from_code(error.code()).render());
  }
  {
    // The end of this block closes the pipe; a server that reads to the end of its input before
    // answering would otherwise wait until the deadline.
    UniqueFd input = child->take_stdin();
    write_ignoring_failure(
        input.get(),
        fmt::format(
            "{{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{{"
            "\"protocolVersion\":\"2025-06-18\",\"capabilities\":{{}},\"clientInfo\":{{\"name\":"
            "\"zelvane-doctor\",\"version\":\"{}\"}}}}}}\n"
            "{{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}}\n"
            "{{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}}\n",
            cli::kProgramVersion));
  }
  const UniqueFd output = child->take_stdout();
  std::optional<json::Value> initialize;
  std::optional<json::Value> tools;
  // The clock starts after the messages are written, and both answers share the one deadline.
  std::optional<std::string> failure =
      read_answers(output.get(), Clock::now() + limit, initialize, tools, limit);
  child->kill();
  try {
    child->wait();
  } catch (const std::exception&) {
  }
  // Past this check both optionals hold a value, since `read_answers` returns nothing only when
  // both answers arrived.
  if (failure) return failure;
  const json::Value* result = initialize->find("result");
  const json::Value* version = result != nullptr ? result->find("protocolVersion") : nullptr;
  if (version == nullptr || !version->is_string()) {
    return fmt::format("`initialize` gave no protocol version: {}", json::to_string(*initialize));
  }
  const json::Value* listed = tools->find("result");
  const json::Value* list = listed != nullptr ? listed->find("tools") : nullptr;
  // An empty list is a failure, so a success reports at least one tool.
  if (list == nullptr || !list->is_array() || list->as_array().empty()) {
    return fmt::format("`tools/list` listed no tools: {}", json::to_string(*tools));
  }
  tool_count = list->as_array().size();
  return std::nullopt;
}

}  // namespace

DoctorCheck probe_mcp_server(std::string_view program, std::chrono::milliseconds limit) {
  DoctorCheck row;
  row.name = "mcp server";
  row.required = true;
  size_t tools = 0;
  if (const std::optional<std::string> failure = run_selftest(program, limit, tools)) {
    row.status = DoctorStatus::Missing;
    row.detail = fmt::format("`{} mcp`: {}", program, *failure);
    row.fix = fmt::format(
        "run `{} mcp` by hand and look at what it prints; reinstall with `cargo install zelvane`",
        process::quote_if_spaces(program));
  } else {
    row.detail = fmt::format("`{} mcp` answered with {} tools", program, tools);
  }
  return row;
}

}  // namespace zelvane::setup
