// `enable` and `disable` against marked blocks a user damaged or edited by hand, files whose
// owner, mode, byte-order mark or line ends must survive a switch, and the leftovers of a run
// killed part way. The unit's Rust module is a stand-in Python or JS module of the same name, so
// nothing is built.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPricingStandIn =
    "def total(*a): return 0\n"
    "def apply_discount(*a): return 0\n"
    "def split_evenly(*a): return 0\n"
    "def sku(*a): return 0\n";

// A unit of an example app, bridged, with a stand-in module the load probe accepts in place of
// the built port.
struct StandInUnit {
  ScratchDir scratch;
  fs::path repo = scratch.path() / "repo";
  fs::path crate;
  fs::path source;

  StandInUnit(std::string_view app, const std::string& file, const std::string& crate_name,
              const std::string& stand_in, std::string_view stand_in_text)
      : crate(repo / "rust" / crate_name), source(repo / file) {
    fs::copy(source_path(app), repo, fs::copy_options::recursive);
    const BinaryRun bridge = run_zelvane({"bridge", repo.string(), file});
    if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
    write_file(crate / stand_in, stand_in_text);
  }

  BinaryRun zelvane(std::vector<std::string> args) const {
    BinaryOptions options;
    options.env["PYTHONDONTWRITEBYTECODE"] = "1";
    options.unset_env = {"ZELVANE_MODE"};
    return run_zelvane(args, options);
  }

  BinaryRun enable_forced() const { return zelvane({"enable", crate.string(), "--force"}); }
  BinaryRun disable() const { return zelvane({"disable", crate.string()}); }
};

// The pricing unit of the Python example app.
struct PricingUnit : StandInUnit {
  PricingUnit()
      : StandInUnit("examples/python-app", "pricing.py", "pricing-rs",
                    "python/pricing_rs/_native.py", kPricingStandIn) {}
};

// The 1-based number of the first line of `text` that contains `part`.
size_t line_of(const std::string& text, std::string_view part) {
  const size_t at = text.find(part);
  if (at == std::string::npos) return 0;
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

// `text` without the whole line that contains `part`.
std::string without_line(const std::string& text, std::string_view part) {
  const size_t at = text.find(part);
  const size_t start = text.rfind('\n', at) + 1;
  const size_t end = text.find('\n', at);
  return text.substr(0, start) + text.substr(end + 1);
}

constexpr std::string_view kUserCode = "\n\ndef user_code():\n    return 42\n";

TEST(SwitchBlocksCli, DamagedOrRepeatedBlockIsRefusedAndKeepsUserCode) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  struct Damage {
    const char* name;
    std::string (*apply)(const std::string& switched, const std::string& block);
    const char* fault;  // the fault's text after "pricing.py:<line>: "
    const char* at;     // the text of the line at fault
  };
  const std::vector<Damage> damages = {
      {"begin deleted",
       [](const std::string& switched, const std::string&) {
         return without_line(switched, ">>> zelvane: pricing-rs is on.");
       },
       "end line without its begin line", "<<< zelvane: pricing-rs"},
      {"end deleted",
       [](const std::string& switched, const std::string&) {
         return without_line(switched, "<<< zelvane: pricing-rs");
       },
       "begin line without its end line", ">>> zelvane: pricing-rs is on."},
      {"duplicated",
       [](const std::string& switched, const std::string& block) { return switched + block; },
       "a second block", "user_code"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"enable"}, {"enable", "--force"}, {"disable"}};
  for (const Damage& damage : damages) {
    PricingUnit unit;
    const std::string original = read_file(unit.source);
    ASSERT_EQ(unit.enable_forced().exit_code, 0);
    const std::string switched = read_file(unit.source);
    const std::string block = switched.substr(original.size());
    const std::string damaged = damage.apply(switched + std::string(kUserCode), block);
    write_file(unit.source, damaged);
    // The line at fault: for a repeated block, the begin line of the second copy.
    size_t line = line_of(damaged, damage.at);
    if (std::string_view(damage.name) == "duplicated") {
      line = line_of(damaged.substr(damaged.find("user_code")), ">>> zelvane:") +
             line_of(damaged, "user_code") - 1;
    }
    for (const std::vector<std::string>& command : commands) {
      std::vector<std::string> args = {command[0], unit.crate.string()};
      args.insert(args.end(), command.begin() + 1, command.end());
      const BinaryRun run = unit.zelvane(args);
      const std::string label =
          std::string(damage.name) + " / " + args[0] + " " + (command.size() > 1 ? command[1] : "");
      EXPECT_EQ(run.exit_code, 2) << label << "\n" << run.out << run.err;
      EXPECT_NE(
          run.err.find(unit.source.string() + ":" + std::to_string(line) + ": " + damage.fault),
          std::string::npos)
          << label << "\n"
          << run.err;
      EXPECT_EQ(read_file(unit.source), damaged) << label;
    }
    // Nothing was logged as switched: the log still ends with the one enable.
    const std::string log = read_file(unit.repo / "rust" / "audit.jsonl");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << damage.name;
  }
}

TEST(SwitchBlocksCli, BlockEditedByHandIsKeptUnlessForced) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  PricingUnit unit;
  const std::string original = read_file(unit.source);
  ASSERT_EQ(unit.enable_forced().exit_code, 0);
  std::string edited = read_file(unit.source);
  const std::string call = "\n_zelvane_pricing_rs()\n";
  edited.insert(edited.find(call) + call.size(), "print(\"mine\")\n");
  write_file(unit.source, edited);
  const size_t line = line_of(edited, "print(\"mine\")");

  // Switching on again would replace the block, and disable would remove it.
  for (const std::string command : {"enable", "disable"}) {
    const BinaryRun refused = unit.zelvane({command, unit.crate.string()});
    EXPECT_EQ(refused.exit_code, 2) << command;
    EXPECT_EQ(refused.err,
              "error: the marked block in " + unit.source.string() +
                  " is not what `enable` wrote, so no file was changed:\n  " +
                  unit.source.string() + ":" + std::to_string(line) +
                  ": not written by enable: print(\"mine\")\nMove your lines out of the block, "
                  "or pass --force to remove the block with them\n")
        << command;
    EXPECT_EQ(read_file(unit.source), edited) << command;
  }

  const BinaryRun forced = unit.zelvane({"disable", unit.crate.string(), "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(read_file(unit.source), original);
}

struct stat stat_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(SwitchBlocksCli, SwitchingKeepsTheOwnerAndModeOfAFile) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  PricingUnit unit;
  ASSERT_EQ(::chown(unit.source.c_str(), 1234, 1234), 0);
  ASSERT_EQ(::chmod(unit.source.c_str(), 0640), 0);
  const std::string original = read_file(unit.source);
  for (const bool on : {true, false}) {
    const BinaryRun run = on ? unit.enable_forced() : unit.disable();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const struct stat st = stat_of(unit.source);
    EXPECT_EQ(st.st_uid, 1234u) << on;
    EXPECT_EQ(st.st_gid, 1234u) << on;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << on;
  }
  EXPECT_EQ(read_file(unit.source), original);
}

TEST(SwitchBlocksCli, ReadOnlyFileIsNamedAndLeftAsItIs) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  PricingUnit unit;
  const std::string refusal =
      "error: this file is read-only, so no file was changed: " + unit.source.string() + "\n";
  ASSERT_EQ(::chmod(unit.source.c_str(), 0444), 0);
  const std::string original = read_file(unit.source);
  const BinaryRun enable = unit.enable_forced();
  EXPECT_EQ(enable.exit_code, 2);
  EXPECT_EQ(enable.err, refusal);
  EXPECT_EQ(read_file(unit.source), original);

  ASSERT_EQ(::chmod(unit.source.c_str(), 0644), 0);
  ASSERT_EQ(unit.enable_forced().exit_code, 0);
  const std::string switched = read_file(unit.source);
  ASSERT_EQ(::chmod(unit.source.c_str(), 0444), 0);
  const BinaryRun disable = unit.disable();
  EXPECT_EQ(disable.exit_code, 2);
  EXPECT_EQ(disable.err, refusal);
  EXPECT_EQ(read_file(unit.source), switched);
  EXPECT_EQ(stat_of(unit.source).st_mode & 07777, 0444u);
}

// `text` with every line ending in "\r\n".
std::string with_crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(SwitchBlocksCli, BlockFollowsTheByteOrderMarkAndTheLineEndsOfTheFile) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  struct Case {
    std::string name;
    std::function<std::unique_ptr<StandInUnit>()> make;
    bool final_newline;
    std::string_view program;
  };
  const std::vector<Case> cases = {
      {"python, no final line end",
       [] { return std::unique_ptr<StandInUnit>(std::make_unique<PricingUnit>()); }, false,
       "python3"},
      {"js",
       [] {
         return std::make_unique<StandInUnit>(
             "examples/ts-app", "src/text/slug.ts", "slug-rs", "index.cjs",
             "module.exports = { slugify() {}, titleCase() {}, countWords() {} };\n");
       },
       true, "node"},
  };
  for (const Case& c : cases) {
    if (!find_program(c.program)) continue;
    const std::unique_ptr<StandInUnit> unit = c.make();
    std::string original = std::string(kBom) + with_crlf(read_file(unit->source));
    if (!c.final_newline) original.resize(original.size() - 2);
    write_file(unit->source, original);

    const BinaryRun on = unit->enable_forced();
    ASSERT_EQ(on.exit_code, 0) << c.name << "\n" << on.err;
    const std::string switched = read_file(unit->source);
    EXPECT_TRUE(switched.starts_with(kBom)) << c.name;
    EXPECT_NE(switched.find(">>> zelvane:"), std::string::npos) << c.name;
    for (size_t at = switched.find('\n'); at != std::string::npos; at = switched.find('\n', at + 1))
      EXPECT_EQ(switched[at - 1], '\r') << c.name << ": a bare line end at byte " << at;

    const BinaryRun off = unit->disable();
    EXPECT_EQ(off.exit_code, 0) << c.name << "\n" << off.err;
    EXPECT_EQ(read_file(unit->source), original) << c.name;
  }
}

// `text` without its last line.
std::string without_last_line(const std::string& text) {
  const size_t end = text.rfind('\n', text.size() < 2 ? 0 : text.size() - 2);
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The id of a process that has ended.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(SwitchBlocksCli, TemporaryFilesOfAKilledSwitchAreRemovedByTheNextOne) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  PricingUnit unit;
  const fs::path live = unit.repo / ("pricing.py.zelvane." + std::to_string(::getpid()) + ".0.tmp");
  const fs::path other = unit.repo / "pricing.py.zelvane.x.0.tmp";
  write_file(live, "still being written\n");
  write_file(other, "not ours\n");
  for (const bool enable : {true, false}) {
    const fs::path dead =
        unit.repo / ("pricing.py.zelvane." + std::to_string(dead_pid()) + ".7.tmp");
    write_file(dead, "# >>> zelvane: pricing-rs is on.\n");
    const BinaryRun run = enable ? unit.enable_forced() : unit.disable();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(fs::exists(dead)) << enable;
    EXPECT_NE(
        run.err.find("note: removed " + dead.string() + ", left by a switch that was cut off"),
        std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
  }
}

TEST(SwitchBlocksCli, LogRecordsASwitchCutOffBeforeItsEntry) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  PricingUnit unit;
  ASSERT_EQ(unit.enable_forced().exit_code, 0);
  // The switch was killed after the file was renamed into place, before its entry was appended.
  const fs::path audit = unit.repo / "rust" / "audit.jsonl";
  write_file(audit, without_last_line(read_file(audit)));

  const BinaryRun shown = unit.zelvane({"log", unit.repo.string()});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find("  enable  rust/pricing-rs  switched on\n"
                           "    in Rust: total, apply_discount, split_evenly, sku\n"
                           "    note: recorded by `zelvane log`: the sources show pricing-rs "
                           "switched on but the log had no entry for it (a switch cut off before "
                           "it was logged)\n"),
            std::string::npos)
      << shown.out;
  // Recorded once: a second look finds the log and the sources agreeing.
  const BinaryRun again = unit.zelvane({"log", unit.repo.string()});
  EXPECT_EQ(again.out, shown.out);

  // A disable cut off the same way is recorded by the next enable.
  ASSERT_EQ(unit.disable().exit_code, 0);
  write_file(audit, without_last_line(read_file(audit)));
  const BinaryRun enable = unit.enable_forced();
  EXPECT_NE(enable.err.find("note: recorded by `zelvane enable`: the sources show pricing-rs "
                            "switched off"),
            std::string::npos)
      << enable.err;
}

// `log` while an `enable` has written the sources but not yet its entry (held up here by a lock
// on the audit log): the switch under way is not taken for one cut off, so the log gains only
// the enable's own entry.
TEST(SwitchBlocksCli, LogDuringAnEnableLeavesOneEntry) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  PricingUnit unit;
  const fs::path audit = unit.repo / "rust" / "audit.jsonl";
  write_file(audit);
  const int held = ::open(audit.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::future<BinaryRun> enable =
      std::async(std::launch::async, [&] { return unit.enable_forced(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (read_file(unit.source).find(">>> zelvane: pricing-rs is on.") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::future<BinaryRun> log = std::async(std::launch::async, [&] {
    return unit.zelvane({"log", unit.repo.string()});
  });
  // A log that waits for the audit lock is let go after a while, so the test ends either way.
  log.wait_for(std::chrono::seconds(5));
  ::close(held);
  const BinaryRun looked = log.get();
  const BinaryRun enabled = enable.get();
  EXPECT_EQ(enabled.exit_code, 0) << enabled.err;
  EXPECT_EQ(looked.exit_code, 0) << looked.err;
  const std::string entries = read_file(audit);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), '\n'), 1) << entries;
  EXPECT_EQ(entries.find("recorded by"), std::string::npos) << entries;
}

}  // namespace
}  // namespace zelvane::testing
