// Reads of the user's files that could otherwise never end or fill memory: a FIFO, a device and
// an over-long file given where the commands read a file whole are refused at once, with the
// reason, before anything is run.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(UserFileBoundsCli, FifosDevicesAndOverLongFilesAreRefusedNotWaitedOn) {
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path());
  const fs::path fifo = repo / "in.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Sparse: it takes no room on the disk.
  const fs::path huge = repo / "huge.jsonl";
  write_file(huge, "");
  fs::resize_file(huge, (std::uintmax_t{256} << 20) + 1);
  const fs::path big_body = repo / "body.json";
  write_file(big_body, "");
  fs::resize_file(big_body, (std::uintmax_t{64} << 20) + 1);

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<std::string> record = {"app", "record", "."};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = record;
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"--", "true"});
    return args;
  };
  const std::string respond = "--effect-response";
  const Case cases[] = {
      {with({"--inputs", fifo.string()}),
       "error: reading " + fifo.string() + ": not a regular file\n"},
      {with({"--inputs", "/dev/zero"}), "error: reading /dev/zero: not a regular file\n"},
      {with({"--inputs", huge.string()}),
       "error: reading " + huge.string() +
           ": 268435457 bytes, more than the 256 MiB that are read\n"},
      {with({"--effects", "http", respond, "GET /x=200 @/dev/zero"}),
       "error: --effect-response `GET /x=200 @/dev/zero`: cannot read `/dev/zero`: not a regular "
       "file\n"},
      {with({"--effects", "http", respond, "GET /x=200 @in.fifo"}),
       "error: --effect-response `GET /x=200 @in.fifo`: cannot read `./in.fifo`: not a regular "
       "file\n"},
      {with({"--effects", "http", respond, "GET /x=200 @body.json"}),
       "error: --effect-response `GET /x=200 @body.json`: cannot read `./body.json`: 67108865 "
       "bytes, more than the 64 MiB that are read\n"},
  };
  BinaryOptions options;
  options.cwd = repo;
  for (const Case& c : cases) {
    const BinaryRun run = run_zelvane(c.args, options);
    EXPECT_EQ(run.exit_code, 2) << fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_EQ(run.err, c.err);
  }

  // The port map of a repository is a file of its own: a FIFO standing there is not written to.
  fs::create_directories(repo / "rust");
  ASSERT_EQ(::mkfifo((repo / "rust/PORT_MAP.md").c_str(), 0600), 0);
  const BinaryRun map = run_zelvane({"map", ".", "--write"}, options);
  EXPECT_EQ(map.exit_code, 2);
  EXPECT_EQ(map.err,
            "error: writing " + (repo / "rust/PORT_MAP.md").string() + ": not a regular file\n");
}

}  // namespace
}  // namespace zelvane::testing
