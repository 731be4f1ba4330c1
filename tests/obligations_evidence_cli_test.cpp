// The evidence of the obligations on a recording of a real command-line program, python-slugify's
// `slugify`, whose sources are part of the repository: `app record` names the obligations that
// its cases leave without a recorded case.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

bool slugify_available() {
  return find_program("python3") && fs::exists(source_path("deps/python-packages/slugify"));
}

// A repository holding slugify's package, a launcher that runs it and a README with examples.
fs::path slugify_repo(const ScratchDir& scratch) {
  const fs::path repo = fs::canonical(scratch.path()) / "repo";
  fs::create_directories(repo / "slugify");
  for (const fs::directory_entry& entry :
       fs::directory_iterator(source_path("deps/python-packages/slugify"))) {
    if (entry.path().extension() == ".py")
      fs::copy_file(entry.path(), repo / "slugify" / entry.path().filename());
  }
  write_file(repo / "slugify-cli", "#!/bin/sh\nPYTHONPATH=\"$(dirname \"$0\")\":'" +
                                       source_path("deps/python-packages").string() +
                                       "' exec python3 -m slugify \"$@\"\n");
  fs::permissions(repo / "slugify-cli", fs::perms::owner_exec, fs::perm_options::add);
  write_file(repo / "README.md",
             "# slugify\n\n```sh\nslugify-cli \"Hello World\"\nslugify-cli --separator _ \"Cafe "
             "au lait\"\n```\n");
  return repo;
}

TEST(ObligationsEvidenceCli, AppRecordNamesTheObligationsWithoutACase) {
  if (!slugify_available()) GTEST_SKIP() << "needs python3 and scripts/install-deps";
  const ScratchDir scratch;
  const fs::path repo = slugify_repo(scratch);

  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--no-traps", "--", "./slugify-cli"});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  const std::size_t hint = record.out.find("Obligations without a recorded case: ");
  ASSERT_NE(hint, std::string::npos) << record.out;
  EXPECT_TRUE(record.out.starts_with("Recorded 2 cases in ")) << record.out;
  // slugify's flags are declared in slugify/__main__.py; its examples pass only --separator.
  EXPECT_NE(record.out.find("  flag:slugify/__main__.py#--max-length\n", hint), std::string::npos)
      << record.out;
  EXPECT_TRUE(record.out.ends_with("run `zelvane obligations --evidence` for candidates\n"))
      << record.out;

  // The JSON form stays one JSON document.
  const BinaryRun json_record =
      run_zelvane({"app", "record", repo.string(), "--no-traps", "--json", "--", "./slugify-cli"});
  ASSERT_EQ(json_record.exit_code, 0) << json_record.err;
  EXPECT_TRUE(json::parse(json_record.out).is_object()) << json_record.out;
}

}  // namespace
}  // namespace zelvane::testing
