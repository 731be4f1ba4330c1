#include "mcp/server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include "base/console.h"
#include "base/error.h"
#include "process/cancel.h"

namespace zelvane::mcp {
namespace {

using namespace std::chrono_literals;

// What the fake commands saw and when they may go on.
struct Stage {
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
};

// A gate whose crate says how it behaves: "block" runs until its call is cancelled, "wait"
// until the test releases it, "boom" fails with a fault of the program; any other crate
// passes.
CommandRunner fake_gate(Stage& stage) {
  return [&stage](std::string_view, const cli::Commands& command) {
    const std::string crate = std::get<cli::Gate>(command).crate_dir.filename().string();
    ++stage.started;
    if (crate == "block") {
      while (!process::current_call_cancelled())
        std::this_thread::sleep_for(5ms);
      bail("gate was stopped: the call was cancelled");
    }
    if (crate == "wait") {
      while (!stage.release.load())
        std::this_thread::sleep_for(5ms);
    }
    if (crate == "boom") throw std::logic_error("a fault");
    print_out("{\"passed\": true}\n");
    return 0;
  };
}

// A server on pipes, fed and read by the test.
class PipeServer {
 public:
  explicit PipeServer(CommandRunner run) {
    int in[2];
    int out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    to_server_ = in[1];
    from_server_ = out[0];
    server_in_ = in[0];
    server_out_ = out[1];
    thread_ = std::thread([this, run = std::move(run)] {
      try {
        serve_mcp(server_in_, server_out_, run);
      } catch (const Error& e) {
        error_ = e.render();
      }
      ::close(server_out_);
    });
  }
  ~PipeServer() {
    close_input();
    thread_.join();
    ::close(server_in_);
    ::close(from_server_);
  }

  void send(std::string_view line) {
    std::string text(line);
    text += '\n';
    ASSERT_EQ(::write(to_server_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  void close_input() {
    if (to_server_ >= 0) ::close(to_server_);
    to_server_ = -1;
  }

  // The next line the server wrote, or "" when none came within `limit`.
  std::string read_line(std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd fd{from_server_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[4096];
      const ssize_t n = ::read(from_server_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Everything left after the server ended.
  std::string rest() {
    close_input();
    std::string all;
    for (std::string line = read_line(); !line.empty(); line = read_line())
      all += line + "\n";
    return all;
  }

  const std::string& error() const { return error_; }

 private:
  int to_server_ = -1;
  int from_server_ = -1;
  int server_in_ = -1;
  int server_out_ = -1;
  std::string buffer_;
  std::string error_;
  std::thread thread_;
};

std::string gate_call(std::string_view id, std::string_view crate, std::string_view meta = "") {
  return fmt::format(
      R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"gate","arguments":{{"crate":"{}"}}{}}}}})",
      id, crate, meta);
}

std::string cancel(std::string_view id) {
  return fmt::format(
      R"({{"jsonrpc":"2.0","method":"notifications/cancelled","params":{{"requestId":{}}}}})", id);
}

void wait_started(const Stage& stage, int count) {
  for (int i = 0; i < 1000 && stage.started.load() < count; ++i)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(stage.started.load(), count);
}

TEST(McpServer, ProgressBracketsTheAnswerAndFailuresStillAnswer) {
  Stage stage;
  PipeServer server(fake_gate(stage));
  server.send(gate_call("1", "ok", R"(,"_meta":{"progressToken":"p"})"));
  EXPECT_EQ(
      server.read_line(),
      R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":"p","progress":0,"total":1,"message":"running gate"}})");
  EXPECT_EQ(
      server.read_line(),
      R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":"p","progress":1,"total":1,"message":"gate finished"}})");
  const std::string answer = server.read_line();
  EXPECT_TRUE(answer.starts_with(R"({"jsonrpc":"2.0","id":1,"result":{"content":)")) << answer;
  EXPECT_NE(
      answer.find(
          R"("structuredContent":{"passed":true,"verdict":"pass","ok":true},"isError":false})"),
      std::string::npos)
      << answer;

  // A fault of the program inside a call answers as a failed call, with -3 as the token; the
  // server goes on.
  server.send(gate_call("2", "boom", R"(,"_meta":{"progressToken":-3})"));
  EXPECT_NE(server.read_line().find(R"("progressToken":-3,"progress":0)"), std::string::npos);
  EXPECT_NE(server.read_line().find(R"("message":"gate failed")"), std::string::npos);
  EXPECT_NE(
      server.read_line().find(
          R"("structuredContent":{"code":"failed","message":"internal failure: a fault","retryable":false,"next":null},"isError":true)"),
      std::string::npos);

  // Tokens that are neither strings nor integers ask for no progress.
  server.send(gate_call("3", "ok", R"(,"_meta":{"progressToken":1.5})"));
  EXPECT_TRUE(server.read_line().starts_with(R"({"jsonrpc":"2.0","id":3,"result")"));
  EXPECT_EQ(server.rest(), "");
  EXPECT_EQ(server.error(), "");
}

TEST(McpServer, ACancelledCallIsNeverAnsweredAndOthersAre) {
  Stage stage;
  PipeServer server(fake_gate(stage));
  // Two calls under the id 7 and one under "7": the cancellation of 7 reaches the later one.
  server.send(gate_call("7", "wait"));
  wait_started(stage, 1);
  server.send(gate_call("7", "block", R"(,"_meta":{"progressToken":"t"})"));
  EXPECT_NE(server.read_line().find("running gate"), std::string::npos);
  server.send(gate_call(R"("7")", "wait"));
  wait_started(stage, 3);
  server.send(cancel("7"));
  // The cancelled call ends by itself; a cancellation for no running call does nothing.
  server.send(cancel("99"));
  server.send(R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
  EXPECT_EQ(server.read_line(), R"({"jsonrpc":"2.0","id":8,"result":{}})");
  stage.release = true;
  server.close_input();
  std::string first = server.read_line();
  std::string second = server.read_line();
  if (first > second) std::swap(first, second);
  EXPECT_TRUE(first.starts_with(R"({"jsonrpc":"2.0","id":"7","result")")) << first;
  EXPECT_TRUE(second.starts_with(R"({"jsonrpc":"2.0","id":7,"result")")) << second;
  EXPECT_EQ(server.rest(), "");
  EXPECT_EQ(server.error(), "");
}

TEST(McpServer, EndOfInputWaitsForRunningCallsAndAbandonsACancelledOneThatHangs) {
  // Shared with the abandoned call, which outlives the server.
  auto stage = std::make_shared<Stage>();
  auto forever = std::make_shared<std::atomic<bool>>(false);
  CommandRunner hangs = [stage, forever](std::string_view, const cli::Commands& command) {
    ++stage->started;
    const bool ignores_cancel = std::get<cli::Gate>(command).crate_dir.filename() == "forever";
    while (!(ignores_cancel ? forever->load() : stage->release.load()))
      std::this_thread::sleep_for(5ms);
    print_out("{}");
    return 0;
  };
  PipeServer server(hangs);
  server.send(gate_call("1", "x"));
  server.send(gate_call("2", "forever"));
  wait_started(*stage, 2);
  server.send(cancel("2"));
  server.close_input();
  // The call that was not cancelled is waited for, however long it takes.
  EXPECT_EQ(server.read_line(300ms), "");
  const auto released = std::chrono::steady_clock::now();
  stage->release = true;
  EXPECT_TRUE(server.read_line().starts_with(R"({"jsonrpc":"2.0","id":1,"result")"));
  // The cancelled one gets five seconds more, then the server ends without it.
  EXPECT_EQ(server.rest(), "");
  const auto waited = std::chrono::steady_clock::now() - released;
  EXPECT_GT(waited, 4500ms);
  EXPECT_LT(waited, 15s);
  EXPECT_EQ(server.error(), "");
  *forever = true;
}

}  // namespace
}  // namespace zelvane::mcp
