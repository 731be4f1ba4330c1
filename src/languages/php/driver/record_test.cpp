#include "languages/php/driver/record.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "base/error.h"
#include "harness/case_runner.h"
#include "harness/drivers/shared_steps.h"
#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

std::vector<json::Value> inputs_of(std::string_view text) {
  const json::Value parsed = json::parse(text);
  return parsed.as_array();
}

// The inputs as the record hands them on while they are read: objects with their module.
std::vector<json::Object> objects_of(std::span<const json::Value> inputs) {
  std::vector<json::Object> out;
  for (const json::Value& input : inputs) {
    json::Object object = input.as_object();
    object.insert_or_assign("module", "src/lib.php");
    out.push_back(std::move(object));
  }
  return out;
}

// Waits until the driver blocks on its input, where a driver that loaded the original first
// would have loaded it.
void wait_for_reading(pid_t pid) {
  const fs::path wchan = fmt::format("/proc/{}/wchan", pid);
  for (int i = 0; i < 500 && testing::read_file(wchan).find("pipe") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A unit whose loading leaves a mark beside it: whether anything of the original ran.
class PhpEarlyDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::find_program("php")) GTEST_SKIP() << "php is not installed";
    testing::write_file(scratch_.path() / "repo/src/lib.php", R"(<?php
file_put_contents(__DIR__ . '/loaded', 'yes');
function twice(int $x): int { return 2 * $x; }
function thrice(int $x): int { return 3 * $x; }
)");
    manifest_.root = scratch_.path() / "repo";
    manifest_.unit = "src/lib.php";
    manifest_.language = Language::Php;
    manifest_.crate_name = "lib-rs";
    model::ExportedFn fn;
    fn.name = "twice";
    fn.file = "src/lib.php";
    fn.prototype = "twice(int $x)";
    manifest_.exports.push_back(fn);
    fn.name = "thrice";
    fn.prototype = "thrice(int $x)";
    manifest_.exports.push_back(fn);
  }
  fs::path crate() const { return scratch_.path() / "crate"; }
  fs::path mark() const { return manifest_.root / "src/loaded"; }

  testing::ScratchDir scratch_;
  model::Manifest manifest_;
};

// Started before its inputs, the driver records them as a run that reads them from the inputs
// file does, and the inputs file is still written.
TEST_F(PhpEarlyDriverTest, RecordsTheInputsItIsHandedLater) {
  std::shared_ptr<EarlyDriver> early = start_php_record_early(crate(), manifest_);
  ASSERT_NE(early, nullptr);
  const std::vector<json::Value> inputs =
      inputs_of(R"([{"fn": "twice", "args": [2]}, {"fn": "twice", "args": [-7]}])");
  const fs::path cases = record_php(
      crate(), manifest_, inputs, std::nullopt,
      [&](std::span<const json::Value> given, const fs::path& work_dir, const fs::path& out,
          const std::optional<fs::path>& sandbox, const BuildDriverCommand& build) {
        run_cases_php(given, work_dir, out, sandbox, build, {}, early);
      });
  EXPECT_EQ(testing::read_file(cases),
            "{\"fn\":\"twice\",\"args\":[2],\"ok\":4,\"post\":true}\n"
            "{\"fn\":\"twice\",\"args\":[-7],\"ok\":-14,\"post\":true}\n");
  EXPECT_EQ(testing::read_file(crate() / ".zelvane/record-inputs.json"),
            R"([{"fn":"twice","args":[2]},{"fn":"twice","args":[-7]}])");
  EXPECT_EQ(early->spawned, nullptr);
}

// A record that fails before the inputs are ready ends the waiting driver: nothing of the
// original has run, and no process is left.
TEST_F(PhpEarlyDriverTest, DroppedUnusedItRunsNothingOfTheOriginal) {
  std::shared_ptr<EarlyDriver> early = start_php_record_early(crate(), manifest_);
  ASSERT_NE(early, nullptr);
  const pid_t pid = static_cast<pid_t>(early->spawned->child.id());
  wait_for_reading(pid);
  early.reset();
  EXPECT_FALSE(fs::exists(mark()));
  EXPECT_NE(::kill(pid, 0), 0);
}

// Handed its inputs ahead in runs of calls of one function and of other inputs, with a text or
// without, the driver records them as one handed the batch does, and the inputs file is the
// same; handed other inputs than the batch, it is ended and the run starts its own, which
// records the batch.
TEST_F(PhpEarlyDriverTest, FedAheadItRecordsTheBatchOrMakesWayForADriverThatDoes) {
  const std::vector<json::Value> inputs = inputs_of(
      R"([{"fn": "twice", "args": [2]}, {"fn": "thrice", "args": [1]}, {"fn": "thrice",
          "args": [4]}, {"fn": "twice", "args": [-7]}, {"args": [5], "fn": "twice"},
          {"fn": "twice", "args": [6]}])");
  const std::vector<json::Object> objects = objects_of(inputs);
  // The fourth is written out again; the fifth names its arguments first.
  const std::vector<std::string> texts = {
      R"({"fn":"twice","args":[2]})",  R"({"fn":"thrice","args":[1]})",
      R"({"fn":"thrice","args":[4]})", "",
      R"({"args":[5],"fn":"twice"})",  R"({"fn":"twice","args":[6]})"};
  const std::string want =
      "{\"fn\":\"twice\",\"args\":[2],\"ok\":4,\"post\":true}\n"
      "{\"fn\":\"thrice\",\"args\":[1],\"ok\":3,\"post\":true}\n"
      "{\"fn\":\"thrice\",\"args\":[4],\"ok\":12,\"post\":true}\n"
      "{\"fn\":\"twice\",\"args\":[-7],\"ok\":-14,\"post\":true}\n"
      "{\"fn\":\"twice\",\"args\":[5],\"ok\":10,\"post\":true}\n"
      "{\"fn\":\"twice\",\"args\":[6],\"ok\":12,\"post\":true}\n";
  const std::string want_inputs =
      R"([{"fn":"twice","args":[2]},{"fn":"thrice","args":[1]},{"fn":"thrice","args":[4]},)"
      R"({"fn":"twice","args":[-7]},{"args":[5],"fn":"twice"},{"fn":"twice","args":[6]}])";
  // How many of the inputs go ahead, in two runs split after the first: all, none, some.
  for (const std::size_t ahead : {inputs.size(), std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE(ahead);
    fs::remove_all(crate());
    std::shared_ptr<EarlyDriver> early = start_php_record_early(crate(), manifest_);
    ASSERT_NE(early, nullptr);
    if (ahead > 0) {
      early->feed(std::span(objects).first(1), std::span(texts).first(1), kPhpBatchOmits);
      early->feed(std::span(objects).subspan(1, ahead - 1), std::span(texts).subspan(1, ahead - 1),
                  kPhpBatchOmits);
    }
    std::string kept;
    const fs::path cases = record_php(
        crate(), manifest_, inputs, std::nullopt,
        [&](std::span<const json::Value> given, const fs::path& work_dir, const fs::path& out,
            const std::optional<fs::path>& sandbox, const BuildDriverCommand& build) {
          run_cases_php(given, work_dir, out, sandbox, build, texts, early, &kept);
        });
    EXPECT_EQ(testing::read_file(cases), want);
    EXPECT_EQ(kept, want);
    EXPECT_EQ(testing::read_file(crate() / ".zelvane/record-inputs.json"), want_inputs);
    EXPECT_EQ(early->spawned, nullptr);
  }
}

// A record that fails after some of the inputs went ahead ends the driver before any of the
// original has run, and leaves no process.
TEST_F(PhpEarlyDriverTest, FedPartlyAndDroppedItRunsNothingOfTheOriginal) {
  std::shared_ptr<EarlyDriver> early = start_php_record_early(crate(), manifest_);
  ASSERT_NE(early, nullptr);
  const pid_t pid = static_cast<pid_t>(early->spawned->child.id());
  const std::vector<json::Object> objects =
      objects_of(inputs_of(R"([{"fn": "twice", "args": [2]}])"));
  early->feed(objects, {}, kPhpBatchOmits);
  wait_for_reading(pid);
  early.reset();
  EXPECT_FALSE(fs::exists(mark()));
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(PhpRecord, TheFirstFunctionByNameWithoutALineIsNamed) {
  const std::vector<json::Value> inputs =
      inputs_of(R"([{"fn": "zeta"}, {"fn": "kept"}, {"fn": "alpha"}, {"fn": 3}, {"fn": "zeta"}])");
  EXPECT_EQ(function_without_line(inputs, "{\"fn\":\"kept\"}\n"), "alpha");
  EXPECT_EQ(function_without_line(inputs, "{\"fn\":\"kept\"}\nnot json\n{\"fn\":\"alpha\"}\n"),
            "zeta");
  EXPECT_EQ(function_without_line(inputs,
                                  "{\"fn\":\"kept\"}\n{\"fn\":\"alpha\"}\n{\"fn\":"
                                  "\"zeta\"}\n"),
            std::nullopt);
  EXPECT_EQ(function_without_line(inputs, ""), "alpha");
}

// A recording that lacks a function is refused and the previous cases stay.
TEST(PhpRecord, RefusesToPublishARecordingThatLostAFunction) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  testing::write_file(crate / "cases.jsonl", "previous\n");
  model::Manifest manifest;
  const std::vector<json::Value> inputs = inputs_of(R"([{"fn": "bin"}, {"fn": "ok"}])");
  const auto runner = [](std::span<const json::Value>, const fs::path&, const fs::path& out,
                         const std::optional<fs::path>&, const BuildDriverCommand&) {
    testing::write_file(out, "{\"fn\":\"ok\",\"args\":[],\"ok\":1,\"post\":true}\n");
  };
  try {
    record_php(crate, manifest, inputs, std::nullopt, runner);
    FAIL() << "the recording was published";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(),
              "cannot encode recorded result for bin: no case could be written as JSON (a binary "
              "string result?); kept the previous cases.jsonl");
  }
  EXPECT_EQ(testing::read_file(crate / "cases.jsonl"), "previous\n");

  const std::vector<json::Value> only_ok = inputs_of(R"([{"fn": "ok"}])");
  EXPECT_EQ(record_php(crate, manifest, only_ok, std::nullopt, runner), crate / "cases.jsonl");
  EXPECT_EQ(testing::read_file(crate / "cases.jsonl"),
            "{\"fn\":\"ok\",\"args\":[],\"ok\":1,\"post\":true}\n");
}

// The recording is read only as far as it takes, but a function whose first line comes late,
// across the reads, is still found.
TEST(PhpRecord, FindsAFunctionWhoseFirstLineComesLate) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  model::Manifest manifest;
  const std::vector<json::Value> inputs = inputs_of(R"([{"fn": "ok"}, {"fn": "late"}])");
  std::string many;
  for (int i = 0; i < 5000; ++i)
    many += "{\"fn\":\"ok\",\"args\":[],\"ok\":1,\"post\":true}\n";
  for (const std::string_view last :
       {"{\"fn\":\"late\",\"args\":[],\"ok\":1}\n", "{\"fn\":\"late\",\"args\":[],\"ok\":1}"}) {
    const std::string recording = many + std::string(last);
    const auto runner = [&](std::span<const json::Value>, const fs::path&, const fs::path& out,
                            const std::optional<fs::path>&,
                            const BuildDriverCommand&) { testing::write_file(out, recording); };
    EXPECT_EQ(record_php(crate, manifest, inputs, std::nullopt, runner), crate / "cases.jsonl");
    EXPECT_EQ(testing::read_file(crate / "cases.jsonl"), recording);
  }
  const auto without = [&](std::span<const json::Value>, const fs::path&, const fs::path& out,
                           const std::optional<fs::path>&,
                           const BuildDriverCommand&) { testing::write_file(out, many); };
  EXPECT_THROW(record_php(crate, manifest, inputs, std::nullopt, without), Error);
}

}  // namespace
}  // namespace zelvane::harness
