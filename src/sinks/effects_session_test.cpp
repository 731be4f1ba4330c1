#include "sinks/effects_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/stream.h"
#include "paths/file_io.h"
#include "process/process.h"
#include "support/cargo_shim.h"
#include "support/error_text.h"
#include "support/run_binary.h"

namespace zelvane::sinks {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(EffectsSession, EnvironmentOfTheSinks) {
  model::EffectsConfig http_only;
  http_only.http = true;
  http_only.env = {{"HOOK", "http-url"}, {"MAIL", "smtp-host"}};
  EffectSinks sinks = start_effect_sinks(http_only);
  ASSERT_TRUE(sinks.http);
  EXPECT_FALSE(sinks.smtp);
  const std::string url = "http://127.0.0.1:" + std::to_string(sinks.http->port());
  EXPECT_EQ(sink_env_vars(sinks), (Pairs{{"ZELVANE_HTTP_SINK", url},
                                         {"HTTP_PROXY", url},
                                         {"http_proxy", url},
                                         {"HTTPS_PROXY", url},
                                         {"https_proxy", url},
                                         {"ALL_PROXY", url},
                                         {"all_proxy", url},
                                         {"NO_PROXY", ""},
                                         {"no_proxy", ""},
                                         {"HOOK", url}}));

  model::EffectsConfig smtp_only;
  smtp_only.smtp = true;
  smtp_only.env = {{"B", "smtp-port"}, {"A", "smtp-host"}, {"C", "smtp-url"}, {"D", "http-url"}};
  EffectSinks smtp_sinks = start_effect_sinks(smtp_only);
  const std::string port = std::to_string(smtp_sinks.smtp->port());
  EXPECT_EQ(sink_env_vars(smtp_sinks), (Pairs{{"SMTP_HOST", "127.0.0.1"},
                                              {"SMTP_PORT", port},
                                              {"ZELVANE_SMTP_SINK", "smtp://127.0.0.1:" + port},
                                              {"A", "127.0.0.1"},
                                              {"B", port},
                                              {"C", "smtp://127.0.0.1:" + port}}));

  model::EffectsConfig dump_only;
  dump_only.db_dump = "dump";
  dump_only.env = {{"X", "http-url"}};
  EffectSinks no_sinks = start_effect_sinks(dump_only);
  EXPECT_FALSE(no_sinks.http || no_sinks.smtp);
  EXPECT_TRUE(sink_env_vars(no_sinks).empty());
}

TEST(EffectsSession, RefusesSavedResponsesWithInvalidStatus) {
  model::EffectsConfig config;
  config.http_responses = {{"GET", "/ok", 200, std::nullopt, "", false},
                           {"POST", "/bad", 700, std::nullopt, "", false}};
  EXPECT_NO_THROW(start_effect_sinks(config));  // unchecked without the HTTP sink
  config.http = true;
  EXPECT_EQ(testing::error_of([&] { start_effect_sinks(config); }),
            "saved effect response `POST /bad` has invalid HTTP status 700 (expected 200-599)");
}

// A Python child, pointed at the sinks by their environment only, posts to a web hook through
// the proxy variables and sends a mail; the finish returns both entries in order, then nothing.
TEST(EffectsSession, CapturesWhatAChildSends) {
  if (!testing::find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  model::EffectsConfig config;
  config.http = true;
  config.smtp = true;
  config.smtp_parts = true;
  config.env = {{"MAIL_URL", "smtp-url"}};
  EffectSinks sinks = start_effect_sinks(config);
  process::Command command("python3");
  command.arg("-c").arg(R"(
import os, smtplib, urllib.request
request = urllib.request.Request("http://hooks.example/notify", data=b'{"id":7}',
                                 headers={"Content-Type": "application/json"})
print(urllib.request.urlopen(request, timeout=10).read().decode())
host, port = os.environ["MAIL_URL"][len("smtp://"):].split(":")
with smtplib.SMTP(host, int(port), timeout=10) as s:
    s.sendmail("<app@example.com>", ["<user@example.com>"],
               "Subject: =?utf-8?q?Bestellung_best=C3=A4tigt?=\r\n\r\nDanke!\r\n")
)");
  for (auto& [name, value] : sink_env_vars(sinks))
    command.set_env(name, value);
  const process::CapturedOutput run = process::run_with_capture(command, process::kShortRunTimeout);
  ASSERT_TRUE(run.status.success()) << run.stderr;
  EXPECT_EQ(run.stdout, "{}\n");
  EXPECT_EQ(effects_session_finish(sinks, ".", "."),
            "http POST http://hooks.example/notify\ncontent-type: application/json\n\n{\"id\":7}\n"
            "smtp from <app@example.com> to <user@example.com>\nSubject: Bestellung "
            "best\u00e4tigt\npart text/plain\nDanke!\n");
  EXPECT_EQ(effects_session_finish(sinks, ".", "."), "");
}

// A mail whose connection is still being served when the finish starts is waited for, so its
// entry belongs to this finish and not to the next one.
TEST(EffectsSession, FinishWaitsForConnectionsStillBeingServed) {
  model::EffectsConfig config;
  config.smtp = true;
  EffectSinks sinks = start_effect_sinks(config);
  http::TcpStream client =
      http::TcpStream::connect({"127.0.0.1", sinks.smtp->port()}, std::chrono::seconds(5));
  client.write_all("DATA\r\nlate line\r\n");
  for (int i = 0; i < 500 && sinks.in_flight->load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(sinks.in_flight->load(), 1u);
  std::thread finisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.write_all(".\r\nQUIT\r\n");
  });
  const std::string effects = effects_session_finish(sinks, ".", ".");
  finisher.join();
  EXPECT_EQ(effects, "smtp from  to \nlate line\n");
}

// The reset runs before and the dump after, in the run folder, with the sinks' variables; a
// failing dump becomes a line of the effects text that always starts a line of its own.
TEST(EffectsSession, DatabaseResetAndDump) {
  testing::ScratchDir scratch;
  const std::filesystem::path run = scratch.path();
  model::EffectsConfig config;
  config.smtp = true;
  config.db_reset = "echo reset > state; echo \"$SMTP_HOST\" >> state";
  EffectSinks sinks = start_effect_sinks(config);
  run_db_reset(sinks, run, run);
  EXPECT_EQ(paths::read_file_bytes(run / "state"), "reset\n127.0.0.1\n");

  const struct {
    const char* dump;
    const char* effects;
  } dumps[] = {
      {"printf 'a\\r\\nb\\r\\n'", "db\na\nb\n"},
      {"exit 3", "db\n(db dump failed: exit status: 3)\n"},
      {"printf x; exit 1", "db\nx\n(db dump failed: exit status: 1)\n"},
      {"cat state", "db\nreset\n127.0.0.1\n"},
  };
  for (const auto& d : dumps) {
    config.db_dump = d.dump;
    EffectSinks dumping = start_effect_sinks(config);
    EXPECT_EQ(effects_session_finish(dumping, run, run), d.effects) << d.dump;
  }

  config.db_reset = "echo '  table locked ' >&2; exit 1";
  EffectSinks failing = start_effect_sinks(config);
  EXPECT_EQ(
      testing::error_of([&] { run_db_reset(failing, run, run); }),
      "--db-reset `echo '  table locked ' >&2; exit 1` failed (exit status: 1): table locked");
  config.db_reset.reset();
  EXPECT_NO_THROW(run_db_reset(start_effect_sinks(config), run, run));
}

// After a running server's answer the dump is read until two reads in a row agree: a dump whose
// data is still being written (here the second read is the first to see it) is taken once it has
// settled, where a single read takes the old state. A dump that never agrees with itself is
// taken as last read when the wait is over, and that session's later dumps are read once.
TEST(EffectsSession, SettledDumpWaitsUntilTwoReadsAgree) {
  testing::ScratchDir scratch;
  const std::filesystem::path run = scratch.path();
  model::EffectsConfig config;
  // Prints "old" on its first read, then "new" for good.
  config.db_dump =
      "n=$(cat reads 2>/dev/null || echo 0); echo $((n + 1)) > reads; "
      "if [ \"$n\" -lt 1 ]; then echo old; else echo new; fi";
  EffectSinks once = start_effect_sinks(config);
  EXPECT_EQ(effects_session_finish(once, run, run), "db\nold\n");
  std::filesystem::remove(run / "reads");
  EffectSinks settled = start_effect_sinks(config);
  EXPECT_EQ(effects_session_finish(settled, run, run, DumpWait::settled), "db\nnew\n");
  EXPECT_EQ(paths::read_file_bytes(run / "reads"), "3\n");
  EXPECT_TRUE(settled.dump_settles);

  config.db_dump = "n=$(cat count 2>/dev/null || echo 0); echo $((n + 1)) | tee count";
  EffectSinks moving = start_effect_sinks(config);
  const std::string last = effects_session_finish(moving, run, run, DumpWait::settled);
  EXPECT_FALSE(moving.dump_settles);
  EXPECT_EQ(last, "db\n" + paths::read_file_bytes(run / "count"));
  const std::string next = paths::read_file_bytes(run / "count");
  effects_session_finish(moving, run, run, DumpWait::settled);
  EXPECT_EQ(std::stoi(paths::read_file_bytes(run / "count")), std::stoi(next) + 1);

  // A dump that fails the same way twice has settled on its failure.
  config.db_dump = "exit 3";
  EffectSinks failing = start_effect_sinks(config);
  EXPECT_EQ(effects_session_finish(failing, run, run, DumpWait::settled),
            "db\n(db dump failed: exit status: 3)\n");
}

}  // namespace
}  // namespace zelvane::sinks
