/*
 * These tests run the cases folder functions on real files in scratch folders, building a small
 * tree, calling the function and comparing the result or the full error text. They cover the
 * choice of folder, the JSON files, the digest, the listings, the snapshot swap and the ignore
 * file. Several tests change one tree step by step, so their blocks depend on the order they stand
 * in. Links that lead out of a folder appear throughout, to show that they are refused or skipped.
 */
#include "case_files/cases_folder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>

#include "base/hash.h"
#include "case_files/fresh_files.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(CasesFolder, SpecCasesOnlyWithoutRustAppCases) {
  ScratchDir dir;
  const fs::path root = dir.path();
  EXPECT_EQ(app_cases_dir(root), root / "rust/app-cases");
  write_file(root / "spec/cases/zelvane.json", "{}");
  EXPECT_EQ(app_cases_dir(root), root / "spec/cases");
  // Even an empty `rust/app-cases` takes precedence over a configured `spec/cases`.
  fs::create_directories(root / "rust/app-cases");
  EXPECT_EQ(app_cases_dir(root), root / "rust/app-cases");
}

TEST(CasesFolder, ConfigAndIndexReadWriteAndErrors) {
  ScratchDir dir;
  const fs::path root = dir.path();
  const fs::path cases = root / "rust/app-cases";
  // Before anything is written both reads return nothing instead of throwing.
  EXPECT_FALSE(read_app_config(root));
  EXPECT_FALSE(read_cases_index(cases));

  model::Config config = model::Config::new_app("tool");
  config.run = {"tool"};
  write_app_config(cases, config);
  EXPECT_EQ(read_app_config(root), config);

  model::CaseMeta index;
  // A schema other than the current one shows that the write replaces it.
  index.schema = "old";
  index.cases["a"] = {.digest = "d", .wild = {}};
  write_cases_index(index, cases);
  EXPECT_EQ(read_file(cases / "zelvane.cases.json"),
            "{\n  \"schema\": \"zelvane-cases/1\",\n  \"cases\": {\n    \"a\": {\n"
            "      \"digest\": \"d\",\n      \"wild\": []\n    }\n  }\n}\n");
  EXPECT_EQ(read_cases_index(cases)->cases.at("a").digest, "d");

  // Column 12 is the closing brace, where the parser learns that the field is missing.
  write_file(cases / "zelvane.json", R"({"name":"n"})");
  EXPECT_EQ(error_of([&] { read_app_config(root); }),
            "parsing " + (cases / "zelvane.json").string() +
                ": missing field `schema` at line 1 column 12");
  // Column 16 is the brace that closes the entry "a", not the end of the text.
  write_file(cases / "zelvane.cases.json", R"({"cases":{"a":{}}})");
  EXPECT_EQ(error_of([&] { read_cases_index(cases); }),
            "parsing " + (cases / "zelvane.cases.json").string() +
                ": record again with `zelvane app record`: missing field `digest` at line 1 "
                "column 16");

  // A configuration that is a link out of the cases folder is not read.
  write_file(root / "outside.json", R"({"schema":"x","name":"n","run":[]})");
  // The old file has to go first, since a link cannot be created over an existing name.
  fs::remove(cases / "zelvane.json");
  fs::create_symlink(root / "outside.json", cases / "zelvane.json");
  // "reading" instead of "parsing" shows that the link was refused before its text reached the
  // parser.
  EXPECT_NE(error_of([&] { read_app_config(root); }).find("reading "), std::string::npos);
}

// The digest of the given pieces, fed as the case digest feeds them.
std::string digest_of(std::initializer_list<std::pair<std::string_view, std::string_view>> pieces) {
  // The framing is written out again here instead of going through CaseDigest, so that a change to
  // the format in the code under test shows up as a mismatch.
  Sha256 hash;
  const auto length = [&](std::uint64_t n) {
    std::array<char, 8> bytes{};
    for (std::size_t i = 0; i < 8; ++i)
      bytes[i] = static_cast<char>(n >> (8 * i));
    hash.update(std::string_view(bytes.data(), 8));
  };
  for (const auto& [label, content] : pieces) {
    length(label.size());
    hash.update(label);
    length(content.size());
    hash.update(content);
  }
  return hash.finish_hex();
}

TEST(CasesFolder, CaseDigestCoversExactlyTheCaseFiles) {
  ScratchDir dir;
  const fs::path cases = dir.path() / "cases";
  // With no files at all nothing is fed, and the digest is that of empty input.
  EXPECT_EQ(case_digest(cases, "c"), digest_of({}));
  write_file(cases / "c.toml", "args = []\n");
  write_file(cases / "c.stdout", "hi\n");
  // This name begins with the case's name but belongs to case "cc", so it must not count.
  write_file(cases / "cc.stdout", "another case\n");
  EXPECT_EQ(case_digest(cases, "c"), digest_of({{"toml", "args = []\n"}, {"stdout", "hi\n"}}));
  // An empty file still adds its piece: the label and a zero length.
  write_file(cases / "c.stderr", "");
  // Paths are sorted by component, so `a/b.txt` comes before `a.txt` because "a" is less than
  // "a.txt". As plain strings they would be the other way round, "." being less than "/".
  write_file(cases / "c.in/a/b.txt", "B");
  write_file(cases / "c.in/a.txt", "A");
  EXPECT_EQ(case_digest(cases, "c"), digest_of({{"toml", "args = []\n"},
                                                {"stdout", "hi\n"},
                                                {"stderr", ""},
                                                {"in/a/b.txt", "B"},
                                                {"in/a.txt", "A"}}));
  // A side file that links out of the cases folder is hashed as empty, never read.
  write_file(dir.path() / "outside.txt", "secret");
  // The link takes the place of a file that was hashed before, so the digest keeps the "stdout"
  // label and loses only its content.
  fs::remove(cases / "c.stdout");
  fs::create_symlink(dir.path() / "outside.txt", cases / "c.stdout");
  EXPECT_EQ(case_digest(cases, "c"), digest_of({{"toml", "args = []\n"},
                                                {"stdout", ""},
                                                {"stderr", ""},
                                                {"in/a/b.txt", "B"},
                                                {"in/a.txt", "A"}}));
}

TEST(CasesFolder, ListFilesSortedComparesComponentsAndSkipsLinks) {
  ScratchDir dir;
  const fs::path top = dir.path();
  // As plain strings "a-c" and "a.b" would come before "a/b", since "-" and "." are less than "/";
  // by component the folder "a" comes first.
  for (const char* name : {"a-c", "a.b", "a/b", "a/z/y", "b"})
    write_file(top / name, name);
  // One link to a file and one to a folder; neither may appear in the listing, nor may the files
  // of "a" appear twice.
  fs::create_symlink(top / "b", top / "link");
  fs::create_directory_symlink(top / "a", top / "dirlink");
  const std::vector<fs::path> want = {top / "a/b", top / "a/z/y", top / "a-c", top / "a.b",
                                      top / "b"};
  EXPECT_EQ(list_files_sorted(top), want);
  EXPECT_TRUE(list_files_sorted(top / "missing").empty());
}

TEST(CasesFolder, FreshSnapshotIsReplacedWholeOrNotAtAll) {
  ScratchDir dir;
  const fs::path root = dir.path() / "repo";
  const fs::path target = dir.path() / "cases/files";
  write_file(root / "data/one.txt", "1");
  write_file(root / "top.txt", "t");

  // No fresh paths: nothing staged, nothing changed.
  {
    FreshFilesStage stage = stage_fresh_files(root, {}, target);
    EXPECT_FALSE(stage.pending());
    // Committing a stage without a pending folder returns at once, so the target is not even
    // created.
    commit_fresh_files(stage);
    EXPECT_FALSE(fs::exists(target));
  }
  // First commit without an earlier snapshot.
  {
    // The final "/" copies the contents of `data` to the top of the snapshot, hence `one.txt`
    // below; the later "data" without it gives `data/one.txt`.
    FreshFilesStage stage = stage_fresh_files(root, {"data/", "top.txt"}, target);
    EXPECT_TRUE(fs::is_directory(target.string() + ".pending"));
    commit_fresh_files(stage);
  }
  EXPECT_EQ(read_file(target / "one.txt"), "1");
  EXPECT_EQ(read_file(target / "top.txt"), "t");
  EXPECT_FALSE(fs::exists(target.string() + ".pending"));
  // The folder set aside must be gone after the commit, or it would stay beside the snapshot.
  EXPECT_FALSE(fs::exists(target.string() + ".old"));
  // A stage dropped before its commit leaves the snapshot as it was.
  write_file(root / "data/one.txt", "changed");
  { FreshFilesStage stage = stage_fresh_files(root, {"data"}, target); }
  // The destructor removed the pending copy at the end of the block.
  EXPECT_FALSE(fs::exists(target.string() + ".pending"));
  EXPECT_EQ(read_file(target / "one.txt"), "1");
  // A later commit replaces the whole snapshot.
  {
    FreshFilesStage stage = stage_fresh_files(root, {"data"}, target);
    commit_fresh_files(stage);
  }
  EXPECT_EQ(read_file(target / "data/one.txt"), "changed");
  // `top.txt` was in the earlier snapshot only, so its absence shows that the folders are swapped
  // and not merged.
  EXPECT_FALSE(fs::exists(target / "top.txt"));
  EXPECT_FALSE(fs::exists(target.string() + ".old"));
  // A failed copy stages nothing.
  EXPECT_EQ(error_of([&] { stage_fresh_files(root, {"missing"}, target); }),
            "--fresh `missing`: no such file or folder");
  // The stage exists before the copy starts, so its destructor also clears up when the copy
  // throws.
  EXPECT_FALSE(fs::exists(target.string() + ".pending"));
}

TEST(FreshCopies, RefusesPathsOutsideTheRepository) {
  ScratchDir dir;
  const fs::path root = dir.path() / "repo";
  write_file(dir.path() / "outside/secret.txt", "s");
  write_file(root / "in.txt", "i");
  fs::create_directory_symlink(dir.path() / "outside", root / "out");
  // In turn: a path that climbs out, one with a "." component, an absolute path, one with ".."
  // although it would end inside, and one that passes through a link leading out.
  for (const char* entry :
       {"../outside", "./in.txt", "/etc/passwd", "a/../in.txt", "out/secret.txt"}) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(
        error_of([&] { fresh_copies(root, {entry}, dir.path() / "fresh"); }),
        fmt::format("--fresh `{}`: give a path inside the repository, relative to it", entry));
  }
  // A link named itself is found but not copied.
  EXPECT_EQ(fresh_copies(root, {"out"}, dir.path() / "fresh"), dir.path() / "fresh");
  EXPECT_FALSE(fs::exists(dir.path() / "fresh/out"));
}

TEST(CasesFolder, RecordGitignoreGetsItsThreeLines) {
  ScratchDir dir;
  const fs::path path = dir.path() / ".gitignore";
  ensure_record_gitignore(path);
  const std::string full = "/.gitignore\n/app-record.lock\n/.gitignore.zelvane.[0-9]*.[0-9]*.tmp\n";
  EXPECT_EQ(read_file(path), full);
  // The second call finds its three lines and adds no repeats.
  ensure_record_gitignore(path);
  EXPECT_EQ(read_file(path), full);

  // The line ending in "\r\n" counts as present, so only the other two are added, and the
  // unfinished "mine" first gets its newline.
  write_file(path, "/app-record.lock\r\nmine");
  ensure_record_gitignore(path);
  EXPECT_EQ(read_file(path),
            "/app-record.lock\r\nmine\n/.gitignore\n/.gitignore.zelvane.[0-9]*.[0-9]*.tmp\n");

  fs::remove(path);
  // A folder at the path makes the exclusive creation fail as "already exists", which leads to the
  // check of the entry's type.
  fs::create_directory(path);
  EXPECT_EQ(error_of([&] { ensure_record_gitignore(path); }),
            path.string() + " must be a regular file");
}

TEST(CasesFolder, CaseFilesBasesAndIndexEntries) {
  ScratchDir dir;
  const fs::path cases = dir.path();
  // Left out because the extension is compared with its case; the folder `b.toml` is left out
  // because it is not a regular file.
  write_file(cases / "a.TOML");
  fs::create_directory(cases / "b.toml");
  write_file(cases / "c.toml", "fs.base = \"shared\"\n");
  write_file(cases / "d.toml", "fs.base = \"shared\"\n");
  // No folder of this name exists, so it has no canonical form and appears once, as joined.
  write_file(cases / "e.toml", "fs.base = \"gone\"\n");
  write_file(cases / "f.toml", "not = [toml\n");
  write_file(cases / "zelvane.json", "{}");
  fs::create_directory(dir.path() / "real");
  // `shared` leads to `real`, so this base is reported in both forms. Cases "c" and "d" both name
  // it, and the set keeps one of each form.
  fs::create_directory_symlink(dir.path() / "real", cases / "shared");
  EXPECT_EQ(list_case_files(cases), (std::vector<fs::path>{cases / "c.toml", cases / "d.toml",
                                                           cases / "e.toml", cases / "f.toml"}));
  EXPECT_EQ(other_case_bases(cases, {}), (std::set<fs::path>{fs::canonical(dir.path() / "real"),
                                                             cases / "gone", cases / "shared"}));
  // Both cases that name `shared` are skipped, so its canonical form goes as well.
  EXPECT_EQ(other_case_bases(cases, {"c", "d"}), (std::set<fs::path>{cases / "gone"}));

  // "b" has only a folder at `b.toml` and "x" has nothing, so "c" alone remains.
  std::map<std::string, model::CaseEntry> index = {{"b", {}}, {"c", {}}, {"x", {}}};
  drop_missing_index_entries(index, cases);
  EXPECT_EQ(index.size(), 1u);
  EXPECT_TRUE(index.contains("c"));
}

}  // namespace
}  // namespace zelvane::app_record
