// `record --sandbox` and `fuzz --sandbox` seen from outside: in every language whose driver runs
// here, an original that connects to a port open on this machine's loopback, one that writes
// into its repository, one that allocates more than the memory limit and one that spins past
// the CPU limit are each stopped, and the record goes on with the rest. Without bubblewrap, or
// with a limit that does not read, `--sandbox` fails before anything runs.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// A TCP port listening on 127.0.0.1 for the life of the test; connections wait in its backlog.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw Error::last_os_error();
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// One language's copy of the confined unit (tests/fixtures/confined/<fixture>).
struct Unit {
  std::string_view fixture;
  std::string_view source;  // the unit's file, relative to the repository
  std::vector<std::string_view> tools;
  std::string_view probe_net, write_repo, hog, spin;
};

const Unit kUnits[] = {
    {"python", "confined.py", {"python3"}, "probe_net", "write_repo", "hog", "spin"},
    {"js", "src/confined.js", {"node"}, "probeNet", "writeRepo", "hog", "spin"},
    {"go", "confined.go", {"go"}, "ProbeNet", "WriteRepo", "Hog", "Spin"},
    {"java",
     "src/main/java/com/acme/Confined.java",
     {"javac", "java"},
     "probeNet",
     "writeRepo",
     "hog",
     "spin"},
    {"php", "src/Confined.php", {"php"}, "probeNet", "writeRepo", "hog", "spin"},
    {"ruby", "confined.rb", {"ruby"}, "probe_net", "write_repo", "hog", "spin"},
    {"c", "confined.c", {"cc"}, "probe_net", "write_repo", "hog", "spin"},
};

// The limits of the sandboxed runs: a CPU second or three is what a driver needs to start and
// run the other cases, a GiB is more than any runtime needs to start, and the per-case time-out
// is far enough away that only the CPU limit can stop the spinning case in time.
BinaryOptions sandbox_options() {
  BinaryOptions options;
  options.env["ZELVANE_SANDBOX_CPU"] = "3";
  options.env["ZELVANE_SANDBOX_MEMORY_MB"] = "1024";
  options.env["ZELVANE_CASE_TIMEOUT"] = "120";
  options.env["GOPROXY"] = "off";
  options.env["GOFLAGS"] = "-mod=mod";
  return options;
}

// Copies the unit's fixture into `repo` and bridges it; the crate folder.
fs::path bridge_unit(const Unit& unit, const fs::path& repo) {
  fs::copy(source_path("tests/fixtures/confined") / unit.fixture, repo,
           fs::copy_options::recursive);
  const std::string name = fmt::format("confined-{}", unit.fixture);
  // The C unit calls the system's socket API, for which bridge keeps a unit in C unless forced.
  const BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), std::string(unit.source), "--name", name, "--force"});
  EXPECT_EQ(bridge.exit_code, 0) << bridge.err;
  return repo / "rust" / name;
}

// The recorded lines of `crate` by function name.
std::map<std::string, json::Value> recorded_by_fn(const fs::path& crate) {
  std::map<std::string, json::Value> lines;
  if (!fs::exists(crate / "cases.jsonl")) return lines;
  std::istringstream text(read_file(crate / "cases.jsonl"));
  for (std::string line; std::getline(text, line);) {
    if (line.empty()) continue;
    json::Value value = json::parse(line);
    lines.emplace(value.find("fn")->as_string(), std::move(value));
  }
  return lines;
}

bool has_ok(const std::map<std::string, json::Value>& lines, std::string_view fn,
            std::int64_t want) {
  const auto found = lines.find(std::string(fn));
  if (found == lines.end()) return false;
  const json::Value* ok = found->second.find("ok");
  return ok != nullptr && ok->is_i64() && ok->as_i64() == want;
}

TEST(SandboxCli, RecordStopsTheNetworkTheRepositoryMemoryAndCpuInEveryLanguage) {
  const std::optional<fs::path> bwrap = find_program("bwrap");
  if (!bwrap) GTEST_SKIP() << "bubblewrap is not installed";
  const Listener listener;
  int ran = 0;
  for (const Unit& unit : kUnits) {
    SCOPED_TRACE(unit.fixture);
    bool missing = false;
    for (const std::string_view tool : unit.tools)
      missing = missing || !find_program(tool);
    if (missing) {
      std::cout << "skipping " << unit.fixture << ": its toolchain is not installed\n";
      continue;
    }
    ScratchDir scratch;
    const fs::path repo = scratch.path() / "repo";
    const fs::path crate = bridge_unit(unit, repo);
    const fs::path escaped = repo / "escaped.txt";
    write_file(scratch.path() / "in.jsonl",
               fmt::format("{{\"fn\": \"{}\", \"args\": [{}]}}\n"
                           "{{\"fn\": \"{}\", \"args\": [\"{}\"]}}\n"
                           "{{\"fn\": \"{}\", \"args\": [2048]}}\n"
                           "{{\"fn\": \"{}\", \"args\": [1]}}\n",
                           unit.probe_net, listener.port(), unit.write_repo, escaped.string(),
                           unit.hog, unit.spin));

    const BinaryRun run =
        run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                     (scratch.path() / "in.jsonl").string(), "--sandbox", "--allow-dropped", "2"},
                    sandbox_options());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::map<std::string, json::Value> lines = recorded_by_fn(crate);
    // The connection was refused inside the sandbox's own network.
    EXPECT_TRUE(has_ok(lines, unit.probe_net, 0)) << read_file(crate / "cases.jsonl");
    // The repository could not be written.
    EXPECT_TRUE(has_ok(lines, unit.write_repo, 0)) << read_file(crate / "cases.jsonl");
    EXPECT_FALSE(fs::exists(escaped));
    // The allocation failed: an error, a failure the original reports, or the process ended.
    EXPECT_FALSE(has_ok(lines, unit.hog, 1)) << read_file(crate / "cases.jsonl");
    // The CPU limit ended the spinning process long before its time-out.
    EXPECT_FALSE(lines.contains(std::string(unit.spin)));
    EXPECT_EQ(read_file(crate / ".zelvane/timed-out.json"), "[]");
    const std::string dropped = read_file(crate / ".zelvane/dropped.json");
    EXPECT_NE(dropped.find(fmt::format("\"function\":\"{}\"", unit.spin)), std::string::npos)
        << dropped;
    EXPECT_NE(dropped.find("ended the process"), std::string::npos) << dropped;
    ++ran;
  }
  std::cout << "recorded sandboxed in " << ran << " languages\n";
}

// A function none of whose inputs could run to the end (here: each timed out) has no line, and
// the PHP and Ruby recordings take that for what it is instead of an unencodable result.
TEST(SandboxCli, PhpAndRubyRecordWhenEveryInputOfAFunctionIsLeftOut) {
  for (const Unit& unit : {kUnits[4], kUnits[5]}) {
    SCOPED_TRACE(unit.fixture);
    if (!find_program(unit.tools[0])) {
      std::cout << "skipping " << unit.fixture << ": its toolchain is not installed\n";
      continue;
    }
    ScratchDir scratch;
    const fs::path repo = scratch.path() / "repo";
    const fs::path crate = bridge_unit(unit, repo);
    write_file(scratch.path() / "in.jsonl",
               fmt::format("{{\"fn\": \"{}\", \"args\": [\"{}\"]}}\n"
                           "{{\"fn\": \"{}\", \"args\": [1]}}\n",
                           unit.write_repo, (repo / "written.txt").string(), unit.spin));
    BinaryOptions options;
    options.env["ZELVANE_CASE_TIMEOUT"] = "1";
    const BinaryRun run = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                       (scratch.path() / "in.jsonl").string()},
                                      options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::map<std::string, json::Value> lines = recorded_by_fn(crate);
    EXPECT_TRUE(has_ok(lines, unit.write_repo, 1));
    EXPECT_FALSE(lines.contains(std::string(unit.spin)));
    EXPECT_NE(read_file(crate / ".zelvane/timed-out.json").find(std::string(unit.spin)),
              std::string::npos);
  }
}

// An interpreter installed under the temporary folder (a virtual environment, an unpacked
// runtime) is seen inside the sandbox, whose own /tmp would otherwise hide it.
TEST(SandboxCli, RecordRunsAnInterpreterInstalledUnderTheTemporaryFolder) {
  if (!find_program("bwrap")) GTEST_SKIP() << "bubblewrap is not installed";
  const std::optional<fs::path> python = find_program("python3");
  if (!python) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path bin = scratch.path() / "env/bin";
  fs::create_directories(bin);
  fs::create_symlink(fs::canonical(*python), bin / "python3");
  const fs::path repo = scratch.path() / "repo";
  const fs::path crate = bridge_unit(kUnits[0], repo);
  write_file(scratch.path() / "in.jsonl", "{\"fn\": \"probe_net\", \"args\": [1]}\n");
  BinaryOptions options = sandbox_options();
  options.env["PATH"] = bin.string() + ":" + std::getenv("PATH");
  const BinaryRun run = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                     (scratch.path() / "in.jsonl").string(), "--sandbox"},
                                    options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(has_ok(recorded_by_fn(crate), "probe_net", 0)) << read_file(crate / "cases.jsonl");
}

// A crate named through `..` from a folder outside the repository records as it does named
// plainly: the sandbox binds the folder's real path, and the driver is named by that path too.
TEST(SandboxCli, RecordTakesACrateNamedThroughParentFolders) {
  if (!find_program("bwrap")) GTEST_SKIP() << "bubblewrap is not installed";
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  const fs::path crate = bridge_unit(kUnits[0], repo);
  fs::create_directories(scratch.path() / "elsewhere");
  write_file(scratch.path() / "in.jsonl", "{\"fn\": \"probe_net\", \"args\": [1]}\n");
  BinaryOptions options = sandbox_options();
  options.cwd = scratch.path() / "elsewhere";
  const BinaryRun run =
      run_zelvane({"record", (fs::path("..") / fs::relative(crate, scratch.path())).string(),
                   "--count", "0", "--inputs", "../in.jsonl", "--sandbox"},
                  options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(has_ok(recorded_by_fn(crate), "probe_net", 0)) << read_file(crate / "cases.jsonl");
}

// Unsandboxed, the same unit reaches the listener and writes its file: what the sandbox stops
// is real.
TEST(SandboxCli, WithoutTheSandboxTheSameOriginalReachesTheNetworkAndTheRepository) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const Listener listener;
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  const fs::path crate = bridge_unit(kUnits[0], repo);
  write_file(scratch.path() / "in.jsonl",
             fmt::format("{{\"fn\": \"probe_net\", \"args\": [{}]}}\n"
                         "{{\"fn\": \"write_repo\", \"args\": [\"{}\"]}}\n",
                         listener.port(), (repo / "escaped.txt").string()));
  const BinaryRun run = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                     (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::map<std::string, json::Value> lines = recorded_by_fn(crate);
  EXPECT_TRUE(has_ok(lines, "probe_net", 1));
  EXPECT_TRUE(has_ok(lines, "write_repo", 1));
  EXPECT_TRUE(fs::exists(repo / "escaped.txt"));
}

// Without bwrap on the PATH, or with a limit that does not read, `record --sandbox` and
// `fuzz --sandbox` fail before the original runs, and the recording is left as it was.
TEST(SandboxCli, SandboxFailsClearlyWithoutBubblewrapOrWithABadLimit) {
  // Nothing runs, so no toolchain is needed; fuzz asks for a built port first, which a stand-in
  // file satisfies.
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  const fs::path crate = bridge_unit(kUnits[6], repo);
  write_file(crate / "target/release/libconfined_c.so", "");
  const fs::path escaped = repo / "escaped.txt";
  write_file(scratch.path() / "in.jsonl",
             fmt::format("{{\"fn\": \"write_repo\", \"args\": [\"{}\"]}}\n", escaped.string()));
  const std::string kept = "{\"fn\":\"hog\",\"args\":[0],\"ok\":0,\"post\":true}\n";
  write_file(crate / "cases.jsonl", kept);
  const std::vector<std::string> record = {"record",   crate.string(),
                                           "--count",  "0",
                                           "--inputs", (scratch.path() / "in.jsonl").string(),
                                           "--sandbox"};
  const std::vector<std::string> fuzz = {"fuzz", crate.string(), "--cases", "1", "--sandbox"};

  BinaryOptions no_bwrap;
  no_bwrap.env["PATH"] = (scratch.path() / "empty").string();
  fs::create_directories(scratch.path() / "empty");
  const std::string missing =
      "`--sandbox` confines the original with bubblewrap, and `bwrap` is not on the PATH: install "
      "it (`apt-get install bubblewrap` on Debian and Ubuntu, `dnf install bubblewrap` on Fedora) "
      "or run without `--sandbox`. Nothing was run";
  for (const auto& args : {record, fuzz}) {
    SCOPED_TRACE(args[0]);
    const BinaryRun run = run_zelvane(args, no_bwrap);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, fmt::format("error: {}\n", missing));
  }

  struct Bad {
    std::string name, value, unit, why;
  };
  const Bad bad[] = {
      {"ZELVANE_SANDBOX_CPU", "ten", "seconds", "invalid digit found in string"},
      {"ZELVANE_SANDBOX_CPU", "0", "seconds", "0 would stop the original at once"},
      {"ZELVANE_SANDBOX_MEMORY_MB", "0x400", "megabytes", "invalid digit found in string"},
      {"ZELVANE_SANDBOX_MEMORY_MB", " 512", "megabytes", "invalid digit found in string"},
      {"ZELVANE_SANDBOX_MEMORY_MB", "", "megabytes", "cannot parse integer from empty string"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name + "=" + b.value);
    BinaryOptions options;
    options.env[b.name] = b.value;
    const BinaryRun run = run_zelvane(record, options);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, fmt::format("error: {} must be a whole number of {}, 1 or more, and it is "
                                   "`{}` ({})\n",
                                   b.name, b.unit, b.value, b.why));
  }
  EXPECT_EQ(read_file(crate / "cases.jsonl"), kept);
  EXPECT_FALSE(fs::exists(escaped));
}

}  // namespace
}  // namespace zelvane::testing
