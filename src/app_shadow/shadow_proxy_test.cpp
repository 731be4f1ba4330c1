/*
 * Checks the shadow proxy from its small helpers up to whole serving runs over loopback sockets.
 * The helper tests compare exact problem texts, log lines and error messages. The serving tests
 * put two FakeServer objects in the roles of original and build, run serve_shadow on a thread of
 * its own, and play the clients through raw TCP streams. Settings, targets and results live in the
 * test body and are shared with that thread by reference, so each test joins it before reading the
 * outcome or the error it left.
 */
#include "app_shadow/shadow_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/error.h"
#include "base/scratch.h"
#include "case_files/cases_folder.h"
#include "http/message_reader.h"
#include "json/write.h"

namespace zelvane::app_record {
namespace {

using namespace std::chrono_literals;

// Reads in binary mode so that the comparison covers the exact bytes written. A file that cannot
// be opened gives an empty text, not an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

http::HttpResponse response(std::uint16_t status, std::map<std::string, std::string> headers,
                            std::string body) {
  return http::HttpResponse{status, std::move(headers), std::move(body)};
}

TEST(ShadowCompare, ReportsOnlyShapesOfRealDifferences) {
  const CompareRules rules;
  // A header named here is checked for presence only: the build's "2" against the original's "1"
  // passes in the first case, while leaving the header out is reported in the third.
  const std::set<std::string> wildcard{"x-request-id"};
  const http::HttpResponse original =
      response(200, {{"date", "Mon"}, {"server", "a"}, {"x-id", "abc"}, {"x-request-id", "1"}},
               "hello secret\n");
  struct Case {
    const char* name;
    http::HttpResponse build;
    std::vector<std::pair<std::string, std::string>> problems;  // field, detail
  };
  // The positions in the last case follow from the texts. "abc" and "abd" part at their third
  // character, which is column 3 counted from 1 and char 2 counted from 0. "hello secret" and
  // "hello other" share six characters, hence column 7 and char 6.
  const Case cases[] = {
      {"volatile headers and extra headers are ignored",
       response(200,
                {{"date", "Tue"},
                 {"server", "b"},
                 {"x-id", "abc"},
                 {"x-request-id", "2"},
                 {"x-new", "1"}},
                "hello secret\n"),
       {}},
      {"status",
       response(500, {{"x-id", "abc"}, {"x-request-id", "1"}}, "hello secret\n"),
       {{"status", "status (200\u2192500)\n"}}},
      {"missing headers, wildcard ones included",
       response(200, {}, "hello secret\n"),
       {{"header x-id", "header x-id (missing key)\n"},
        {"header x-request-id", "header x-request-id (missing key)\n"}}},
      {"header value and body",
       response(200, {{"x-id", "abd"}, {"x-request-id", "1"}}, "hello other\n"),
       {{"header x-id", "header x-id (text), line 1, column 3, char 2"},
        {"body", "body (text), line 1, column 7, char 6"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<model::Problem> problems =
        compare_shadow_responses(rules, wildcard, original, c.build);
    // Stops the test on a wrong count, because the loop below uses one index for both lists.
    ASSERT_EQ(problems.size(), c.problems.size());
    for (size_t i = 0; i < problems.size(); ++i) {
      EXPECT_EQ(problems[i].field, c.problems[i].first);
      // rfind with position 0 can match only at the start, so this is a prefix test: an expected
      // detail may leave out how the text goes on.
      EXPECT_EQ(problems[i].detail.rfind(c.problems[i].second, 0), 0u) << problems[i].detail;
      // No value of the exchange reaches the log.
      ASSERT_TRUE(problems[i].at);
      EXPECT_FALSE(problems[i].at->context);
      // The two words come from different sides: "secret" is in the original's body and "abd" in
      // the build's header, so neither answer may leak into the detail.
      EXPECT_EQ(problems[i].detail.find("secret"), std::string::npos);
      EXPECT_EQ(problems[i].detail.find("abd"), std::string::npos);
    }
  }
}

TEST(ShadowCompare, HeaderValuesMatchTheOriginalAsAPattern) {
  // The original's value acts as the pattern: `[..]` takes the "9" of "t=9;z", while "u=9" already
  // fails on the fixed "t=" in front of it.
  const http::HttpResponse original = response(200, {{"x-at", "t=[..];z"}}, "");
  EXPECT_TRUE(
      compare_shadow_responses({}, {}, original, response(200, {{"x-at", "t=9;z"}}, "")).empty());
  const auto problems =
      compare_shadow_responses({}, {}, original, response(200, {{"x-at", "u=9"}}, ""));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].field, "header x-at");
}

TEST(ShadowFailure, HashesThePathAndKeepsNoValue) {
  // With no input byte FNV-1a performs no round, so the empty path yields the algorithm's starting
  // value. The path "a" then checks exactly one round of xor and multiply.
  EXPECT_EQ(path_hash(""), "cbf29ce484222325");
  EXPECT_EQ(path_hash("a"), "af63dc4c8601ec8c");
  http::HttpInput request;
  request.method = "POST";
  // The query is part of the path and goes into the hash with it, so the token does not show in
  // the case name or the arguments.
  request.path = "/users/42?token=x";
  const model::Failure failure = shadow_failure(request, {original_no_response_problem()});
  const std::string hash = path_hash(request.path);
  EXPECT_EQ(failure.case_, "POST " + hash);
  EXPECT_EQ(failure.args, (std::vector<std::string>{"POST", hash}));
  EXPECT_EQ(failure.problems[0].field, "original");
  EXPECT_EQ(failure.problems[0].detail,
            "original (no response): the build was not sent this request, so its later answers "
            "can start from another state\n");
}

TEST(ShadowLog, AppendsShapesAndKeepsRequestsWithoutSensitiveHeaders) {
  // The pairs separate the two ways a name can match. "Hostname" is kept although it begins with
  // "host", so that name must match as a whole, whereas "X-ApiKey-2" is caught by a word inside
  // it. The mixed upper and lower case shows that case does not matter.
  for (const auto& [name, sensitive] :
       std::vector<std::pair<std::string, bool>>{{"Host", true},
                                                 {"COOKIE", true},
                                                 {"Set-Cookie", true},
                                                 {"Authorization", true},
                                                 {"Proxy-Authorization", true},
                                                 {"X-Api-Key", true},
                                                 {"X-ApiKey-2", true},
                                                 {"X-Session-Id", true},
                                                 {"X-CSRF", true},
                                                 {"X-Auth-Token", true},
                                                 {"Db-Password", true},
                                                 {"Client-Secret", true},
                                                 {"X-Trace", false},
                                                 {"Hostname", false},
                                                 {"Accept", false}})
    EXPECT_EQ(is_sensitive_header(name), sensitive) << name;

  const ScratchDir dir("shadow-log-test");
  const ShadowFiles files{dir.path() / "mismatches.jsonl", dir.path() / "inputs.jsonl"};
  // A line written beforehand shows that later writes go after what an earlier run left and do not
  // replace it.
  append_json_line(files.log, "{\"earlier\":1}");
  http::HttpInput request;
  // The expected inputs line below has no name key, so setting a name here proves that it is
  // dropped.
  request.name = "ignored";
  request.method = "GET";
  request.path = "/private/alice";
  request.headers = {{"Host", "h"},      {"Authorization", "Bearer x"}, {"Cookie", "c=1"},
                     {"X-Api-Key", "k"}, {"X-Session-Id", "s"},         {"X-Trace", "t1"}};
  request.body = "";
  const model::Failure failure =
      shadow_failure(request, {shadow_mismatch_text("status", model::At{.kind = "200→500"})});
  log_shadow_mismatch(files, failure, request);
  // The same failure is logged again on purpose: repeats are not merged, and each call adds one
  // line to both files.
  log_shadow_mismatch(files, failure, request);

  // The line break that ends the detail is escaped inside the JSON string, so a record stays on
  // one physical line and the real line break at the end is what separates records.
  const std::string line =
      "{\"case\":\"GET " + path_hash(request.path) + "\",\"args\":[\"GET\",\"" +
      path_hash(request.path) +
      "\"],\"problems\":[{\"field\":\"status\",\"detail\":\"status "
      "(200→500)\\n\",\"at\":{\"channel\":\"status\",\"kind\":\"200→500\"}}]}\n";
  EXPECT_EQ(read_file(files.log), "{\"earlier\":1}\n" + line + line);
  // Unlike the log, the inputs file holds the path in plain text, since the request has to be
  // repeatable. Of the six headers only X-Trace remains.
  const std::string kept =
      "{\"method\":\"GET\",\"path\":\"/private/alice\",\"headers\":{\"X-Trace\":\"t1\"},"
      "\"body\":\"\"}\n";
  EXPECT_EQ(read_file(*files.inputs), kept + kept);

  // Appending creates a missing file but not a missing folder, so the failure comes from the
  // opening step and not from the write.
  const ShadowFiles unwritable{dir.path() / "missing" / "mismatches.jsonl", std::nullopt};
  try {
    log_shadow_mismatch(unwritable, failure, request);
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.outermost(), "opening " + display_path(unwritable.log));
  }
}

TEST(ShadowStart, UpstreamAndBuildEffects) {
  EXPECT_EQ(parse_upstream("127.0.0.1:8080"), (http::SocketAddress{"127.0.0.1", 8080}));
  // The brackets keep the colons of an IPv6 address apart from the one before the port, and they
  // are not part of the resulting address.
  EXPECT_EQ(parse_upstream("[::1]:81"), (http::SocketAddress{"::1", 81}));
  // Each text breaks the form differently: no colon, an empty host, a port above 65535, or a port
  // that is not a number. They share one message that quotes the text as given.
  for (const char* bad : {"80x", "localhost", ":80", "127.0.0.1:99999", "127.0.0.1:x"}) {
    try {
      parse_upstream(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.outermost(), fmt::format("--upstream `{}`: give HOST:PORT", bad));
    }
  }

  model::EffectsConfig saved;
  saved.env = {{"HOOK_URL", "http-url"}};
  // Both database commands are set so that the result can show them removed, while the environment
  // entry has to come through unchanged.
  saved.db_reset = "reset.sh";
  saved.db_dump = "dump.sh";
  const model::EffectsConfig effects = shadow_build_effects(saved);
  EXPECT_TRUE(effects.http && effects.smtp && effects.smtp_parts);
  EXPECT_EQ(effects.env, saved.env);
  EXPECT_FALSE(effects.db_reset || effects.db_dump);
  // Taking mail apart is switched on only where the saved settings do not capture mail. Here they
  // do, so the flag is not turned on, in contrast to the settings above.
  model::EffectsConfig mail;
  mail.smtp = true;
  EXPECT_FALSE(shadow_build_effects(mail).smtp_parts);
  EXPECT_TRUE(shadow_build_effects(std::nullopt).http);
}

// A server on a loopback port that answers each request by `answer` (the raw reply; empty:
// close without answering) and notes the paths it was sent.
class FakeServer {
 public:
  // `concurrent`: each connection is answered on a thread of its own, else one after another.
  explicit FakeServer(std::function<std::string(const http::HttpInput&)> answer,
                      bool concurrent = false)
      : listener_(sinks::bind_loopback_listener()),
        answer_(std::move(answer)),
        concurrent_(concurrent) {
    // Started in the constructor's body, when the members that run() uses have all been
    // initialised.
    thread_ = std::thread([this] { run(); });
  }
  ~FakeServer() {
    // The order matters: the flag ends the accept loop, and joining that thread first guarantees
    // that nothing is added to connections_ while it is walked. That vector has no lock and relies
    // on this.
    stop_ = true;
    thread_.join();
    for (std::thread& connection : connections_)
      connection.join();
  }
  http::SocketAddress address() const { return {"127.0.0.1", listener_.port}; }
  std::vector<std::string> paths() {
    // Tests call this while requests are still arriving, so it returns a copy taken under the lock
    // and not a reference.
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  void run() {
    while (!stop_) {
      pollfd waiting{listener_.fd.get(), POLLIN, 0};
      // Waiting at most 20 ms at a time lets the loop notice stop_ even when no connection comes.
      // A time-out and an error are treated alike: look at the flag and try again.
      if (::poll(&waiting, 1, 20) <= 0) continue;
      UniqueFd fd(::accept4(listener_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!fd) continue;
      // The lambda owns the descriptor and is mutable because it moves that descriptor on into
      // answer(). Without `concurrent`, the next connection is accepted only once this one has
      // been answered.
      if (concurrent_)
        connections_.emplace_back([this, fd = std::move(fd)]() mutable { answer(std::move(fd)); });
      else
        answer(std::move(fd));
    }
  }
  void answer(UniqueFd fd) {
    http::TcpStream stream(std::move(fd));
    // Bounds each read, so a connection that never sends its request cannot hold up the joins in
    // the destructor for good.
    stream.set_read_timeout(2s);
    // An exception that left a thread's function would end the whole test process, so a broken
    // connection just ends this one answer.
    try {
      const http::HttpInput request = http::read_request_head(stream);
      {
        // The path is noted before answer_ runs, so a test can see that a request has arrived
        // while its answer is still held back. The lock is released before that call, which keeps
        // paths() usable during a slow answer.
        std::lock_guard lock(mutex_);
        paths_.push_back(request.path);
      }
      const std::string reply = answer_(request);
      if (!reply.empty()) stream.write_all(reply);
    } catch (const std::exception&) {
    }
  }
  sinks::LoopbackListener listener_;
  std::function<std::string(const http::HttpInput&)> answer_;
  bool concurrent_;
  std::vector<std::thread> connections_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> paths_;
  std::thread thread_;
};

// Sends the bytes, shuts down the sending side and reads until the other end closes. It therefore
// returns a full reply only from a server that closes after answering, which the proxy does for
// each connection.
std::string exchange(std::uint16_t port, std::string_view bytes) {
  http::TcpStream stream = http::TcpStream::connect({"127.0.0.1", port}, 5s);
  stream.write_all(bytes);
  ::shutdown(stream.fd(), SHUT_WR);
  std::string reply;
  char buffer[4096];
  while (const size_t count = stream.read_some(buffer, sizeof buffer, std::nullopt))
    reply.append(buffer, count);
  return reply;
}

TEST(ShadowServe, ClientsGetTheOriginalsBytesAndMismatchesAreLogged) {
  // "Connection: close" is already the last header here, so replacing it changes nothing and
  // clients can be expected to receive exactly these bytes.
  const std::string ok =
      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX-Kind: a\r\nConnection: close\r\n\r\nyes";
  FakeServer original(
      [&](const http::HttpInput& request) { return request.path == "/drop" ? std::string() : ok; });
  // The answer to "/same" has no Connection header although the original's has one, and it still
  // counts as matched: that header takes no part in the comparison. For other paths only the
  // status differs.
  FakeServer build([](const http::HttpInput& request) {
    return request.path == "/same"
               ? std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX-Kind: a\r\n\r\nyes")
               : std::string("HTTP/1.1 500 Oops\r\nContent-Length: 3\r\nX-Kind: a\r\n\r\nyes");
  });
  const ScratchDir dir("shadow-serve-test");
  const sinks::LoopbackListener listener = sinks::bind_loopback_listener();
  ShadowServeSettings settings;
  settings.timeout = 5s;
  // Four exchanges follow, but the unreadable one is not counted, so the run ends after "/same",
  // "/drop" and "/differs".
  settings.requests = 3;
  settings.files = {dir.path() / "mismatches.jsonl", std::nullopt};
  int discarded = 0;
  const ShadowTargets targets{original.address(), build.address(), [&] { ++discarded; }, {}};
  std::vector<std::string> events;
  AppShadowOutcome outcome;
  std::thread proxy([&] {
    outcome = serve_shadow(listener, targets, settings, [&](const ShadowEvent& event) {
      // std::get would throw on a ShadowListening event, so this also relies on serve_shadow
      // reporting nothing but mismatches.
      events.push_back(std::get<ShadowMismatch>(event).failure.case_);
    });
  });
  const std::uint16_t port = listener.port;
  EXPECT_EQ(exchange(port, "garbage\r\n\r\n"),
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(exchange(port, "GET /same HTTP/1.1\r\nHost: x\r\n\r\n"), ok);
  EXPECT_EQ(exchange(port, "GET /drop HTTP/1.1\r\nHost: x\r\n\r\n"),
            "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(exchange(port, "GET /differs HTTP/1.1\r\nHost: x\r\n\r\n"), ok);
  // The last client has its reply before the build is asked, so only the join guarantees that the
  // comparison, the log line and the event are done.
  proxy.join();

  EXPECT_EQ(outcome.requests, 3u);
  // "/same" is the one match. "/drop" counts as a mismatch because the original gave no answer,
  // and "/differs" because of its status: 1 + 2 = 3 requests.
  EXPECT_EQ(outcome.matched, 1u);
  ASSERT_EQ(outcome.mismatches.size(), 2u);
  EXPECT_EQ(outcome.mismatches[0].problems.at(0).field, "original");
  EXPECT_EQ(outcome.mismatches[1].case_, "GET " + path_hash("/differs"));
  ASSERT_EQ(outcome.mismatches[1].problems.size(), 1u);
  EXPECT_EQ(outcome.mismatches[1].problems[0].detail, "status (200\u2192500)\n");
  EXPECT_FALSE(outcome.groups.empty());
  EXPECT_EQ(events,
            (std::vector<std::string>{outcome.mismatches[0].case_, outcome.mismatches[1].case_}));
  // The build never saw the request the original dropped.
  EXPECT_EQ(build.paths(), (std::vector<std::string>{"/same", "/differs"}));
  // Effects are discarded once for each request the build was sent, so "/drop" adds nothing to the
  // count.
  EXPECT_EQ(discarded, 2);
  const std::string log = read_file(settings.files.log);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_EQ(log.find("differs"), std::string::npos);
}

// A slow answer of the original holds up no other client, the build gets the requests in the
// order the original answered them, and the run ends with exactly `--requests` counted.
TEST(ShadowServe, ASlowAnswerHoldsUpNoOtherClient) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  std::atomic<bool> fast_answered{false};
  // The original answers connections concurrently, as otherwise this fake itself would keep
  // "/fast" waiting behind "/slow" and the test would say nothing about the proxy.
  FakeServer original(
      [&](const http::HttpInput& request) {
        // Holds only "/slow", until the fast client has its answer or 500 × 10 ms = 5 s have
        // passed. That limit lies below the 10 s time-out of the run, so a proxy that served one
        // client at a time would fail the check on slow_done and not hang.
        for (int i = 0; request.path == "/slow" && i < 500 && !fast_answered; ++i)
          std::this_thread::sleep_for(10ms);
        return ok;
      },
      true);
  FakeServer build([&](const http::HttpInput&) { return ok; });
  const ScratchDir dir("shadow-serve-test");
  const sinks::LoopbackListener listener = sinks::bind_loopback_listener();
  ShadowServeSettings settings;
  settings.timeout = 10s;
  settings.requests = 2;
  settings.files = {dir.path() / "mismatches.jsonl", std::nullopt};
  const ShadowTargets targets{original.address(), build.address(), {}, {}};
  AppShadowOutcome outcome;
  std::thread proxy([&] { outcome = serve_shadow(listener, targets, settings, {}); });

  std::atomic<bool> slow_done{false};
  std::string slow_reply;
  std::thread slow([&] {
    slow_reply = exchange(listener.port, "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
    slow_done = true;
  });
  // The fast request may start only once the original has received "/slow". Without this wait the
  // two could arrive in either order.
  while (original.paths().empty())
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(exchange(listener.port, "GET /fast HTTP/1.1\r\nHost: x\r\n\r\n"),
            answer_with_connection_close(ok));
  EXPECT_FALSE(slow_done) << "the fast client waited for the slow one";
  fast_answered = true;
  slow.join();
  proxy.join();

  EXPECT_EQ(slow_reply, answer_with_connection_close(ok));
  EXPECT_EQ(outcome.requests, 2u);
  EXPECT_EQ(outcome.matched, 2u);
  // "/slow" reached the original first but was answered second, so the build must see "/fast"
  // before it.
  EXPECT_EQ(build.paths(), (std::vector<std::string>{"/fast", "/slow"}));
}

// A log that cannot be written ends the run with its error, though more requests were asked
// for; the client was answered first.
TEST(ShadowServe, AFailedLogWriteEndsTheRun) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  FakeServer original([&](const http::HttpInput&) { return ok; });
  FakeServer build([](const http::HttpInput&) {
    return std::string("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n");
  });
  const ScratchDir dir("shadow-serve-test");
  const sinks::LoopbackListener listener = sinks::bind_loopback_listener();
  ShadowServeSettings settings;
  settings.timeout = 5s;
  settings.requests = 5;
  settings.files = {dir.path() / "missing/mismatches.jsonl", std::nullopt};
  const ShadowTargets targets{original.address(), build.address(), {}, {}};
  std::string failure;
  // The error is caught on the proxy's own thread, because leaving the thread's function with it
  // would end the process. The text is read after the join.
  std::thread proxy([&] {
    try {
      serve_shadow(listener, targets, settings, {});
    } catch (const Error& e) {
      failure = e.render();
    }
  });
  EXPECT_EQ(exchange(listener.port, "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"),
            answer_with_connection_close(ok));
  // Only one of the five allowed requests is ever sent, so this join returns only because the
  // failed write ends the run.
  proxy.join();
  EXPECT_TRUE(failure.starts_with("opening " + (dir.path() / "missing/mismatches.jsonl").string()))
      << failure;
}

TEST(ShadowAnswer, TheFinalHeadSaysConnectionClose) {
  struct Case {
    const char* name;
    std::string raw;
    std::string want;
  };
  // The second case mixes in "X-Connection", which must stay: header names are compared whole,
  // though without regard to case, as "connection" shows. In the third, the 100 head is interim
  // and passes untouched, the 204 head is the final one, and the blank line inside the body is not
  // taken for the end of another head.
  const Case cases[] = {
      {"added", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"},
      {"keep-alive replaced, other headers kept in their order",
       "HTTP/1.1 200 OK\r\nconnection: Keep-Alive\r\nX-A: 1\r\nKeep-Alive: timeout=5\r\n"
       "X-Connection: kept\r\n\r\n",
       "HTTP/1.1 200 OK\r\nX-A: 1\r\nX-Connection: kept\r\nConnection: close\r\n\r\n"},
      {"interim heads and the body are left alone",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\nnot\r\n\r\na head",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"
       "not\r\n\r\na head"},
      {"no complete head", "HTTP/1.1 200 OK\r\nContent-", "HTTP/1.1 200 OK\r\nContent-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer_with_connection_close(c.raw), c.want);
  }
}

// Bytes the proxy sent on a connection until it closed it, or "(open)" when it is still open
// and silent.
std::string received(const http::TcpStream& stream) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    // MSG_DONTWAIT separates the outcomes: EAGAIN means that the connection is open with nothing
    // queued, 0 means that the proxy closed it, and any other error, such as a reset, counts as
    // closed too.
    const ssize_t got = ::recv(stream.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      bytes.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EAGAIN) return bytes + "(open)";
    return bytes;
  }
}

// With every place taken by connections whose requests do not come, a new client is served
// long before their time-out: the one that sent nothing is closed first, without an answer, then
// the one that sent half a request, with a 408.
TEST(ShadowServe, ConnectionsWaitingForTheirRequestMakeRoom) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  FakeServer original([&](const http::HttpInput&) { return ok; });
  FakeServer build([&](const http::HttpInput&) { return ok; });
  const ScratchDir dir("shadow-serve-test");
  const sinks::LoopbackListener listener = sinks::bind_loopback_listener();
  ShadowServeSettings settings;
  // Far longer than the client below waits: only making room lets it through.
  settings.timeout = 600s;
  // A single allowed request also keeps the number of connections held at once small, so these few
  // clients are enough to fill every place.
  settings.requests = 1;
  settings.files = {dir.path() / "mismatches.jsonl", std::nullopt};
  const ShadowTargets targets{original.address(), build.address(), {}, {}};
  AppShadowOutcome outcome;
  std::thread proxy([&] { outcome = serve_shadow(listener, targets, settings, {}); });

  http::TcpStream idle = http::TcpStream::connect({"127.0.0.1", listener.port}, 60s);
  http::TcpStream partial = http::TcpStream::connect({"127.0.0.1", listener.port}, 60s);
  // The text stops inside a header name, so the head is neither complete nor wrong yet. That is
  // why the answer is a 408 and not a 400.
  partial.write_all("GET /partial HTTP/1.1\r\nHo");
  http::TcpStream client = http::TcpStream::connect({"127.0.0.1", listener.port}, 60s);
  client.write_all("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string answer;
  char buffer[4096];
  while (const size_t count = client.read_some(buffer, sizeof buffer, std::nullopt))
    answer.append(buffer, count);
  client.close();
  proxy.join();

  EXPECT_EQ(answer, answer_with_connection_close(ok));
  EXPECT_EQ(outcome.requests, 1u);
  // Read after the join, when the proxy has finished with both connections. An empty result
  // without "(open)" means closed without a single byte.
  EXPECT_EQ(received(idle), "");
  EXPECT_EQ(received(partial),
            "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(original.paths(), std::vector<std::string>{"/a"});
}

// A listener that only this test's clients reach: one on 127.0.0.2, or on 127.0.0.1 where that
// address is missing. A port on 127.0.0.1 can be one another process has just been given as free
// and then connects to, to learn whether it is in use; while the proxy holds all the
// connections the run allows, such a connection is one it rightly closes an idle client for.
struct PrivateListener {
  sinks::LoopbackListener listener;
  // Clients have to connect to this address, as it depends on which of the two listeners could be
  // set up.
  std::string ip;
};

PrivateListener bind_private_listener() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
  socklen_t length = sizeof address;
  // The port is still 0, so bind picks a free one and getsockname writes it back into `address`,
  // in network byte order. The steps run left to right and stop at the first failure, which leads
  // to the shared helper below, while `fd` closes the unused socket.
  if (fd && ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(fd.get(), 128) == 0 &&
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
    return {{std::move(fd), ntohs(address.sin_port)}, "127.0.0.2"};
  return {sinks::bind_loopback_listener(), "127.0.0.1"};
}

// Connections that `--requests` allows, taken at once and written to only then, are all served:
// the watch, which saw them wait, closes none of them to make room once workers have taken them.
// No one else may connect meanwhile: that connection would wait, and one of them would rightly be
// closed to make room for it.
TEST(ShadowServe, ConnectionsTheRunAllowsAreNotClosedToMakeRoomForThemselves) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  FakeServer original([&](const http::HttpInput&) { return ok; }, true);
  FakeServer build([&](const http::HttpInput&) { return ok; }, true);
  const ScratchDir dir("shadow-serve-test");
  // The outcome depends on how the threads interleave, so the scenario is repeated with a fresh
  // listener and a fresh run each time.
  for (int run = 0; run < 5; ++run) {
    const PrivateListener bound = bind_private_listener();
    const sinks::LoopbackListener& listener = bound.listener;
    ShadowServeSettings settings;
    settings.timeout = 600s;
    settings.requests = 3;
    settings.files = {dir.path() / "mismatches.jsonl", std::nullopt};
    const ShadowTargets targets{original.address(), build.address(), {}, {}};
    AppShadowOutcome outcome;
    std::thread proxy([&] { outcome = serve_shadow(listener, targets, settings, {}); });
    std::vector<http::TcpStream> clients;
    for (int i = 0; i < 3; ++i)
      clients.push_back(http::TcpStream::connect({bound.ip, listener.port}, 60s));
    // Gives the proxy time to see all three connections waiting without a request, the state in
    // which one could be closed to make room.
    std::this_thread::sleep_for(50ms);
    for (http::TcpStream& client : clients)
      client.write_all("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
    std::vector<std::string> answers;
    char buffer[4096];
    for (http::TcpStream& client : clients) {
      std::string answer;
      while (const size_t count = client.read_some(buffer, sizeof buffer, std::nullopt))
        answer.append(buffer, count);
      client.close();
      answers.push_back(answer);
    }
    // Keeps a failing run from hanging. A connection closed early leaves the run one request short
    // of its three, and the join below would wait for it, so a replacement request is sent for
    // each empty answer and the comparison afterwards reports the failure.
    for (const std::string& answer : answers)
      if (answer.empty()) {
        // A connection was closed before its request: the run still waits for one.
        http::TcpStream more = http::TcpStream::connect({bound.ip, listener.port}, 60s);
        more.write_all("GET /b HTTP/1.1\r\nHost: x\r\n\r\n");
        while (more.read_some(buffer, sizeof buffer, std::nullopt) > 0) {
        }
      }
    // Comes before the ASSERT, which returns from the test when it fails: destroying a thread that
    // has not been joined would end the process.
    proxy.join();
    const std::string served = answer_with_connection_close(ok);
    ASSERT_EQ(answers, (std::vector<std::string>{served, served, served})) << "run " << run;
    EXPECT_EQ(outcome.requests, 3u);
  }
}

// Hundreds of idle and half-sent connections, more than there are workers, keep out no new
// client; an original that ends then ends the run with its reason, and no connection is left
// waiting for its request.
TEST(ShadowServe, ManyIdleClientsKeepOutNoOneAndAnEndedOriginalEndsTheRun) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  FakeServer original([&](const http::HttpInput&) { return ok; });
  FakeServer build([&](const http::HttpInput&) { return ok; });
  const ScratchDir dir("shadow-serve-test");
  const sinks::LoopbackListener listener = sinks::bind_loopback_listener();
  ShadowServeSettings settings;
  // No number of requests is set, so only the report that the original has ended can finish this
  // run.
  settings.timeout = 600s;
  settings.files = {dir.path() / "mismatches.jsonl", std::nullopt};
  // Atomic because the test thread sets it while the proxy calls the function below that reads it.
  std::atomic<bool> ended{false};
  const ShadowTargets targets{original.address(), build.address(), {}, [&] {
                                return ended ? std::optional<std::string>("`app` exited (1)")
                                             : std::nullopt;
                              }};
  std::string failure;
  std::thread proxy([&] {
    try {
      serve_shadow(listener, targets, settings, {});
    } catch (const Error& e) {
      failure = e.render();
    }
  });
  std::vector<http::TcpStream> waiting;
  for (int i = 0; i < 300; ++i)
    waiting.push_back(http::TcpStream::connect({"127.0.0.1", listener.port}, 60s));
  // Together with the 300 silent connections this makes 350, which is 94 more than the 256
  // workers. The blank line that would end the head is never sent, so these stay half-read
  // requests.
  for (int i = 0; i < 50; ++i) {
    waiting.push_back(http::TcpStream::connect({"127.0.0.1", listener.port}, 60s));
    waiting.back().write_all("GET /slow HTTP/1.1\r\n");
  }
  http::TcpStream client = http::TcpStream::connect({"127.0.0.1", listener.port}, 60s);
  client.write_all("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string answer;
  char buffer[4096];
  while (const size_t count = client.read_some(buffer, sizeof buffer, std::nullopt))
    answer.append(buffer, count);
  EXPECT_EQ(answer, answer_with_connection_close(ok));
  client.close();
  // Set only after the client has its full answer, so the end of the original cannot be what cut
  // that exchange short.
  ended = true;
  proxy.join();
  EXPECT_EQ(failure, "the original can answer no more requests: `app` exited (1)");
  for (const http::TcpStream& stream : waiting)
    EXPECT_NE(received(stream), "(open)");
}

TEST(ShadowStart, RefusesBadStartsInOrderAndWritesNothing) {
  const ScratchDir dir("shadow-start-test");
  const std::filesystem::path none = dir.path() / "none";
  const std::filesystem::path cli = dir.path() / "cli";
  const std::filesystem::path server = dir.path() / "server";
  write_app_config(app_cases_dir(cli), model::Config::new_app("cli"));
  model::Config config = model::Config::new_app("server");
  config.http = model::HttpConfig{};
  write_app_config(app_cases_dir(server), config);
  // Changed after the server's configuration was written, so the same object serves for both
  // folders and only "zero" is saved with a time-out of 0.
  config.timeout_secs = 0;
  const std::filesystem::path zero = dir.path() / "zero";
  write_app_config(app_cases_dir(zero), config);
  std::filesystem::create_directories(none);
  // The messages name the folder with its links resolved, so the expected text resolves it as
  // well. This works only for folders that exist, which is why the "gone" case uses the path as
  // given.
  const auto cases_of = [](const std::filesystem::path& root) {
    return display_path(app_cases_dir(std::filesystem::canonical(root)));
  };

  struct Case {
    ShadowOptions options;
    std::string message;
  };
  // The first case is wrong in three ways at once and must report the time-out. The next two each
  // drop the problem just reported, so together they pin down the order: time-out, number of
  // requests, folder.
  const Case cases[] = {
      {{.repo = dir.path() / "gone", .build = "b", .requests = 0, .timeout = 0},
       "--timeout must be at least 1 second"},
      {{.repo = dir.path() / "gone", .build = "b", .requests = 0}, "--requests must be at least 1"},
      {{.repo = dir.path() / "gone", .build = "b"},
       "no folder " + display_path(dir.path() / "gone")},
      {{.repo = none, .build = "b"},
       "no zelvane.json in " + cases_of(none) +
           ": record the server first (`zelvane app record --http`)"},
      {{.repo = cli, .build = "b"},
       "the recording in " + cases_of(cli) + " is a CLI's: `app shadow` covers servers only"},
      {{.repo = server, .build = "  "}, "the build command is empty"},
      {{.repo = zero, .build = "b"},
       "--timeout must be at least 1 second (saved timeout_secs in zelvane.json is 0)"},
      {{.repo = server, .build = "b", .upstream = "80x"}, "--upstream `80x`: give HOST:PORT"},
  };
  for (const Case& c : cases) {
    try {
      begin_shadow(c.options);
      ADD_FAILURE() << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.outermost(), c.message);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(app_cases_dir(cli) / "shadow"));

  // Held until the end of the test, so the port stays occupied while begin_shadow tries to listen
  // on it.
  const sinks::LoopbackListener taken = sinks::bind_loopback_listener();
  try {
    begin_shadow({.repo = server, .build = "b", .listen = taken.port});
    ADD_FAILURE() << "the port is taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.outermost(), fmt::format("listening on port {}", taken.port));
  }

  const ShadowStart start =
      begin_shadow({.repo = server, .build = "./app --port 1", .upstream = "127.0.0.1:9"});
  EXPECT_EQ(start.build, (std::vector<std::string>{"./app", "--port", "1"}));
  EXPECT_EQ(start.serve.timeout, std::chrono::seconds(30));
  EXPECT_EQ(start.upstream, (http::SocketAddress{"127.0.0.1", 9}));
  EXPECT_NE(start.listener.port, 0);
  // The folder appears only through this call. begin_shadow above writes nothing, so a start that
  // is refused leaves the recording as it was.
  const ShadowFiles files = prepare_shadow_files(start.cases_dir, true);
  EXPECT_TRUE(std::filesystem::is_directory(start.cases_dir / "shadow"));
  EXPECT_EQ(files.inputs, start.cases_dir / "shadow" / "inputs.jsonl");
}

TEST(ShadowOutcome, JsonLeavesOutEmptyGroupsAndAbsentInputs) {
  AppShadowOutcome outcome;
  outcome.requests = 2;
  outcome.matched = 2;
  outcome.log = "/c/shadow/mismatches.jsonl";
  // An empty list of mismatches is still written as [], whereas empty groups and absent inputs
  // leave out their keys altogether.
  EXPECT_EQ(json::to_string(app_shadow_outcome_json(outcome)),
            "{\"requests\":2,\"matched\":2,\"mismatches\":[],\"log\":\"/c/shadow/"
            "mismatches.jsonl\"}");
  outcome.inputs = "/c/shadow/inputs.jsonl";
  EXPECT_EQ(json::to_string(app_shadow_outcome_json(outcome)),
            "{\"requests\":2,\"matched\":2,\"mismatches\":[],\"log\":\"/c/shadow/"
            "mismatches.jsonl\",\"inputs\":\"/c/shadow/inputs.jsonl\"}");
}

}  // namespace
}  // namespace zelvane::app_record
