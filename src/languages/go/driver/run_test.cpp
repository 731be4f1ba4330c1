#include "languages/go/driver/run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "base/error.h"
#include "harness/case_runner.h"
#include "harness/dropped.h"
#include "harness/record_driver.h"
#include "json/read.h"
#include "json/write.h"
#include "languages/go/driver/build.h"
#include "support/cargo_shim.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The inputs as the record hands them on while they are read: checked, with their module.
std::vector<json::Object> objects_of(std::string_view text) {
  const json::Value parsed = json::parse(text);
  std::vector<json::Object> out;
  for (const json::Value& input : parsed.as_array())
    out.push_back(input.as_object());
  return out;
}

// The inputs as the record gives them to the driver: their "fn" and "args" alone.
std::vector<json::Value> batch_of(std::span<const json::Object> objects) {
  std::vector<json::Value> values(objects.begin(), objects.end());
  return go_record_inputs(values);
}

// Waits until the driver blocks on its input.
void wait_for_reading(pid_t pid) {
  const fs::path wchan = fmt::format("/proc/{}/wchan", pid);
  for (int i = 0; i < 500 && testing::read_file(wchan).find("pipe") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A module whose calls leave a mark beside it: whether any case ran. Step hangs on 7 and ends
// the process on 13.
class GoEarlyDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::find_program("go")) GTEST_SKIP() << "go is not installed";
    testing::write_file(repo() / "go.mod", "module example.com/step\n\ngo 1.21\n");
    write_source("");
    manifest_.root = repo();
    manifest_.unit = "step.go";
    manifest_.crate_name = "step-go";
    const auto fn = [](std::string name, std::string type) {
      model::ExportedFn out;
      out.name = std::move(name);
      out.file = "step.go";
      out.params = {{.name = "v", .native_type = type}};
      out.native_return = fmt::format("({})", type);
      return out;
    };
    manifest_.exports = {fn("Twice", "int"), fn("Thrice", "int"), fn("Echo", "string"),
                         fn("Step", "int")};
    fs::create_directories(crate());
  }

  // The unit's source, with `extra` after its functions.
  void write_source(std::string_view extra) {
    testing::write_file(
        repo() / "step.go",
        fmt::format("package step\n\nimport (\n\t\"os\"\n\t\"time\"\n)\n\n"
                    "func mark() {{ os.WriteFile({}, []byte(\"ran\"), 0o644) }}\n\n"
                    "func Twice(v int) int {{ mark(); return 2 * v }}\n\n"
                    "func Thrice(v int) int {{ return 3 * v }}\n\n"
                    "func Echo(v string) string {{ return v + \"!\" }}\n\n"
                    "func Step(v int) int {{\n\tif v == 7 {{\n\t\ttime.Sleep(time.Hour)\n\t}}\n"
                    "\tif v == 13 {{\n\t\tos.Exit(3)\n\t}}\n\treturn v\n}}\n{}",
                    json::quote(mark().string()), extra));
  }

  fs::path repo() const { return scratch_.path() / "step"; }
  fs::path crate() const { return repo() / "rust/step-go"; }
  fs::path mark() const { return scratch_.path() / "ran"; }
  fs::path work() const { return crate() / ".zelvane"; }

  testing::ScratchDir scratch_;
  model::Manifest manifest_;
};

// Handed its inputs ahead in runs of calls of one function and of inputs the batch holds in
// another form, the driver records them as one that reads the batch does, and the inputs file is
// the same; handed fewer than the batch, it is ended and the run starts its own, which records
// the batch.
TEST_F(GoEarlyDriverTest, FedAheadItRecordsTheBatchOrMakesWayForADriverThatDoes) {
  // Calls of one function and of another; one naming its arguments first, one with empty
  // keyword arguments, one with its module first; a string that needs escapes.
  const std::vector<json::Object> objects = objects_of(R"([
      {"fn": "Twice", "args": [2], "module": "m"},
      {"fn": "Thrice", "args": [1], "module": "m"}, {"fn": "Thrice", "args": [4], "module": "m"},
      {"args": [5], "fn": "Twice", "module": "m"},
      {"fn": "Twice", "args": [6], "kwargs": {}, "module": "m"},
      {"module": "m", "fn": "Twice", "args": [-7]},
      {"fn": "Echo", "args": ["a\"b\n\u00e9"], "module": "m"},
      {"fn": "Echo", "args": [3], "module": "m"}])");
  const std::vector<json::Value> batch = batch_of(objects);
  const std::string want =
      "{\"fn\":\"Twice\",\"args\":[2],\"ok\":4,\"post\":true}\n"
      "{\"fn\":\"Thrice\",\"args\":[1],\"ok\":3,\"post\":true}\n"
      "{\"fn\":\"Thrice\",\"args\":[4],\"ok\":12,\"post\":true}\n"
      "{\"fn\":\"Twice\",\"args\":[5],\"ok\":10,\"post\":true}\n"
      "{\"fn\":\"Twice\",\"args\":[6],\"ok\":12,\"post\":true}\n"
      "{\"fn\":\"Twice\",\"args\":[-7],\"ok\":-14,\"post\":true}\n"
      "{\"fn\":\"Echo\",\"args\":[\"a\\\"b\\n\u00e9\"],\"ok\":\"a\\\"b\\n\u00e9!\",\"post\":true}"
      "\n";
  // The batch as a driver reading it from its file has it.
  const fs::path cases = record_go(crate(), manifest_, batch, std::nullopt);
  ASSERT_EQ(testing::read_file(cases), want);
  const std::string want_inputs = testing::read_file(work() / "record-inputs.json");
  const std::string want_dropped = testing::read_file(work() / "dropped.json");

  // How many of the inputs go ahead, in two runs split after the first: all, none, some.
  for (const std::size_t ahead : {objects.size(), std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE(ahead);
    fs::remove_all(work());
    fs::remove(cases);
    std::shared_ptr<EarlyDriver> early = start_go_record_early(crate(), manifest_);
    ASSERT_NE(early, nullptr);
    ASSERT_FALSE(early->start_error);
    if (ahead > 0) {
      feed_go_record_inputs(*early, std::span(objects).first(1));
      feed_go_record_inputs(*early, std::span(objects).subspan(1, ahead - 1));
    }
    std::string kept;
    EXPECT_EQ(record_go(crate(), manifest_, batch, std::nullopt, early, &kept), cases);
    EXPECT_EQ(testing::read_file(cases), want);
    EXPECT_EQ(kept, want);
    EXPECT_EQ(testing::read_file(work() / "record-inputs.json"), want_inputs);
    EXPECT_EQ(testing::read_file(work() / "dropped.json"), want_dropped);
    EXPECT_EQ(early->spawned, nullptr);
  }
}

// A record that fails before its inputs are all handed on ends the waiting driver, fed or not:
// no case has run, and no process is left.
TEST_F(GoEarlyDriverTest, DroppedUnusedItRunsNoCase) {
  for (const bool fed : {false, true}) {
    SCOPED_TRACE(fed);
    std::shared_ptr<EarlyDriver> early = start_go_record_early(crate(), manifest_);
    ASSERT_NE(early, nullptr);
    ASSERT_NE(early->spawned, nullptr);
    const pid_t pid = static_cast<pid_t>(early->spawned->child.id());
    if (fed) feed_go_record_inputs(*early, objects_of(R"([{"fn": "Twice", "args": [2]}])"));
    wait_for_reading(pid);
    early.reset();
    EXPECT_FALSE(fs::exists(mark()));
    EXPECT_NE(::kill(pid, 0), 0);
  }
}

// A driver that does not build starts nothing: the record throws the build's error, as a record
// that builds it itself does, and leaves the lock for the next one.
TEST_F(GoEarlyDriverTest, ABuildThatFailsIsTheRecordsError) {
  write_source("\nfunc Broken() int { return \"no\" }\n");
  const std::vector<json::Value> batch = batch_of(objects_of(R"([{"fn": "Twice", "args": [2]}])"));
  std::string alone;
  try {
    record_go(crate(), manifest_, batch, std::nullopt);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    alone = error.render();
  }
  EXPECT_NE(alone.find("go build (driver over the original package) failed"), std::string::npos)
      << alone;

  std::shared_ptr<EarlyDriver> early = start_go_record_early(crate(), manifest_);
  ASSERT_NE(early, nullptr);
  EXPECT_TRUE(early->start_error);
  EXPECT_EQ(early->spawned, nullptr);
  EXPECT_FALSE(early->lock);
  try {
    record_go(crate(), manifest_, batch, std::nullopt, early);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.render(), alone);
  }
  EXPECT_FALSE(fs::exists(mark()));
}

// After a time-out and an exit inside a call, the later runs start the driver the early one was
// built into, and the record is the one a driver started late makes.
TEST_F(GoEarlyDriverTest, RunsAfterATimeOutOrAnExitStartTheBuiltDriver) {
  testing::EnvGuard env;
  env.set("ZELVANE_CASE_TIMEOUT", "1");
  const std::vector<json::Object> objects = objects_of(R"([
      {"fn": "Step", "args": [1]}, {"fn": "Step", "args": [7]}, {"fn": "Step", "args": [2]},
      {"fn": "Step", "args": ["x"]}, {"fn": "Step", "args": [13]}, {"fn": "Step", "args": [3]}])");
  const std::vector<json::Value> batch = batch_of(objects);
  const std::string want =
      "{\"fn\":\"Step\",\"args\":[1],\"ok\":1,\"post\":true}\n"
      "{\"fn\":\"Step\",\"args\":[2],\"ok\":2,\"post\":true}\n"
      "{\"fn\":\"Step\",\"args\":[3],\"ok\":3,\"post\":true}\n";
  const fs::path cases = record_go(crate(), manifest_, batch, std::nullopt);
  ASSERT_EQ(testing::read_file(cases), want);
  const std::string want_timed_out = testing::read_file(work() / "timed-out.json");
  const std::string want_dropped = testing::read_file(work() / "dropped.json");
  EXPECT_NE(want_timed_out.find(R"("args":[7])"), std::string::npos) << want_timed_out;

  std::shared_ptr<EarlyDriver> early = start_go_record_early(crate(), manifest_);
  ASSERT_NE(early, nullptr);
  const fs::path built = early->built_program;
  ASSERT_TRUE(fs::is_regular_file(built));
  feed_go_record_inputs(*early, objects);
  EXPECT_EQ(record_go(crate(), manifest_, batch, std::nullopt, early), cases);
  EXPECT_EQ(testing::read_file(cases), want);
  EXPECT_EQ(testing::read_file(work() / "timed-out.json"), want_timed_out);
  EXPECT_EQ(testing::read_file(work() / "dropped.json"), want_dropped);
  const std::optional<DroppedFile> dropped = read_dropped_cases(work());
  ASSERT_TRUE(dropped.has_value());
  ASSERT_EQ(dropped->dropped.size(), 2u);
  EXPECT_EQ(dropped->dropped[1].kind, kDroppedEndedProcess);
  EXPECT_EQ(dropped->dropped[1].input, make_dropped_case(kDroppedUnfit, batch[4]).input);
  // The runs after the first started the driver that was built, which is still the one kept.
  EXPECT_EQ(build_go_drivers(crate(), manifest_, GoSide::Measured), built);
}

}  // namespace
}  // namespace zelvane::harness
