/*
 * Runs the scan of recorded app cases over small trees written to a scratch folder. The first test
 * compares the complete list of ids, so it catches extra items as well as missing ones; the second
 * covers unreadable sources and the limit on folder depth.
 */
#include "obligations/evidence/wildcards.h"

#include <gtest/gtest.h>

#include "base/hash.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::obligations::evidence {
namespace {

namespace fs = std::filesystem;
using standing::WildcardItem;
using testing::ScratchDir;
using testing::write_file;

std::vector<std::string> ids_of(const std::vector<WildcardItem>& items) {
  std::vector<std::string> ids;
  for (const WildcardItem& item : items)
    ids.push_back(item.id);
  return ids;
}

TEST(AppCaseWildcards, FindsWildcardLinesWhereTheIndexAllows) {
  const ScratchDir scratch;
  // Resolves links in the scratch path itself, so that `root` is the folder's real location.
  const fs::path root = fs::canonical(scratch.path());
  const std::string wild = "a\n...\nb\n";
  const fs::path cases = root / "rust/app-cases";
  write_file(cases / "a.toml", "args = []\n");
  write_file(cases / "a.stdout", wild);
  write_file(cases / "a.stderr", wild);
  // The doubled backslashes leave `\n` for the TOML parser to turn into line breaks, hence the
  // expected hash of the text with real ones.
  write_file(cases / "b.toml", "args = []\nstderr = \"x\\n...\\n\"\n");
  write_file(cases / "b.stdout", wild);
  // The binary flag hides `c.stdout` but not the file under `c.out`.
  write_file(cases / "c.toml", "args = []\nbinary = true\n");
  write_file(cases / "c.stdout", wild);
  write_file(cases / "c.out/deep/f.txt", wild);
  write_file(cases / "d.toml", "args = []\n");
  // Near misses: an indented "..." and four dots must give nothing.
  write_file(cases / "d.stdout", "  ...\n....\n");
  // Only `a` has an entry, and it lists `stderr` alone, so the wildcard in `a.stdout` goes
  // unreported while the other cases are examined in full.
  write_file(
      cases / "zelvane.cases.json",
      R"({"schema": "zelvane/app-cases@1", "cases": {"a": {"digest": "", "wild": ["stderr"]}}})");
  write_file(cases / "http/h.toml", "[request]\npath = \"/\"\n[response]\nstatus = 200\n");
  write_file(cases / "http/h.body", wild);

  RecordedCaseSources sources;
  for (const char* name : {"a", "b", "c", "d"})
    sources.cli_cases.push_back({name, {}, {}, {}, {}});
  sources.http_cases.push_back({"h", "GET", "/", "/", {}, 200});
  // The second entry lies outside `rust/app-cases` and must be dropped.
  sources.refused = {"rust/app-cases/x.toml: a link to nothing",
                     "rust/u/zelvane.json: could not be read"};
  const std::string hash = fnv1a64_hex(wild);
  EXPECT_EQ(ids_of(read_app_cases_evidence(root, sources)),
            (std::vector<std::string>{
                "wildcard:cli:a#stderr@" + hash, "wildcard:cli:b#stderr@" + fnv1a64_hex("x\n...\n"),
                "wildcard:cli:b#stdout@" + hash, "wildcard:cli:c#out/deep/f.txt@" + hash,
                "wildcard:http:h#body@" + hash, "wildcard:unread:rust/app-cases/x.toml"}));
}

TEST(AppCaseWildcards, UnreadSourcesAndDepthBound) {
  const ScratchDir scratch;
  const fs::path root = fs::canonical(scratch.path());
  const fs::path cases = root / "rust/app-cases";
  write_file(cases / "bad.toml", "args = [");
  write_file(cases / "deep.toml", "args = []\n");
  fs::path folder = cases / "deep.out";
  // Leaves `f` 33 folders below `deep.out`, one past the limit, and `g` in its parent, the last
  // folder that is listed.
  for (int i = 0; i < 33; ++i)
    folder /= "d";
  write_file(folder / "f", "...\n");
  write_file(folder.parent_path() / "g", "...\n");

  RecordedCaseSources sources;
  sources.cli_cases = {{"bad", {}, {}, {}, {}}, {"deep", {}, {}, {}, {}}};
  // The same refusal twice must end up as one item, which is why four items are expected and not
  // five.
  sources.refused = {"rust/app-cases/x.toml: gone", "rust/app-cases/x.toml: gone"};
  const std::vector<WildcardItem> items = read_app_cases_evidence(root, sources);
  ASSERT_EQ(items.size(), 4u);
  // The file in the 32nd subfolder is examined; the 33rd subfolder is not walked.
  std::string thirty_two;
  for (int i = 0; i < 32; ++i)
    thirty_two += "d/";
  EXPECT_EQ(items[0].id, "wildcard:cli:deep#out/" + thirty_two + "g@" + fnv1a64_hex("...\n"));
  EXPECT_EQ(items[1].id, "wildcard:unread:rust/app-cases/bad.toml");
  EXPECT_TRUE(items[1].unread->starts_with("does not parse: "));
  EXPECT_TRUE(items[2].id.starts_with("wildcard:unread:rust/app-cases/deep.out/d/"));
  EXPECT_EQ(items[2].field, "out");
  EXPECT_EQ(items[2].unread, "too deep to be a folder of written files");
  EXPECT_EQ(items[3].id, "wildcard:unread:rust/app-cases/x.toml");
}

}  // namespace
}  // namespace zelvane::obligations::evidence
