/*
 * Checks the case writer and reader against real files in scratch folders. The first tests write
 * recordings and look at the text, the files read back, the digest and what happens to files
 * linked from another folder. The later ones put hand-written case files in place through
 * `HandCase` and compare the parsed values or the error text. The refusals matter as much as the
 * results: paths and links that lead out of the cases folder must give an error.
 */
#include "case_files/trycmd_case.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include "case_files/cases_folder.h"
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

// Compares whole texts, so the order of the lines is fixed as well. The first case has only the
// lines that are always written; the second switches on the optional ones.
TEST(TrycmdCase, WritesTheSimpleCaseAsTrycmdReadsIt) {
  model::Input input;
  input.args = {"world"};
  EXPECT_EQ(trycmd_case_text("hello", "c", input, RecordedResult{}),
            "bin.name = \"hello\"\nargs = [\"world\"]\nstatus.code = 0\nfs.sandbox = true\n");
  input.args = {};
  // Given out of order on purpose: the map sorts "A B" before "B", and the key with a space must
  // come out quoted.
  input.env = {{"B", "2"}, {"A B", "1"}};
  input.files = {{"f", "x"}};
  input.remove = {"gone.txt"};
  RecordedResult result;
  result.interrupted = true;
  result.binary = true;
  EXPECT_EQ(trycmd_case_text("hello", "c", input, result),
            "bin.name = \"hello\"\nargs = []\nenv.add.\"A B\" = \"1\"\nenv.add.B = \"2\"\n"
            "status = \"interrupted\"\nfs.sandbox = true\nfs.base = \"c.in\"\n"
            "fs.remove = [\"gone.txt\"]\nbinary = true\n");
}

// Writes a case that uses every side file and both folders, then an empty one under the same name,
// so whatever the second does not own must vanish.
TEST(TrycmdCase, WrittenCaseReadsBackAndRewriteDropsStaleSideFiles) {
  ScratchDir dir;
  const fs::path cases = dir.path();
  model::Input input;
  input.args = {"--name", "two words", "quote\"d"};
  input.stdin = "in\n";
  input.env = {{"LANG", "C"}};
  // One file lies in a subfolder and one is empty, so both the creation of parent folders and the
  // keeping of empty files are covered.
  input.files = {{"data/a.txt", "A"}, {"b.txt", ""}};
  input.remove = {"old.txt"};
  RecordedResult result;
  result.stdout = "out\n";
  result.stderr = "";
  result.removed = {"old.txt", "sub/x"};
  result.effects = "POST /x\n";
  result.exit_code = 3;
  // The length is given because the text starts with a NUL, at which a plain C string would end.
  result.files = {{"new/z.bin", std::string("\0\1", 2)}};
  write_trycmd_case(cases, "tool", "full", input, result);

  const TrycmdCase tc = read_trycmd_case(cases, cases / "full.toml");
  EXPECT_EQ(tc.name, "full");
  EXPECT_EQ(tc.input.args, input.args);
  EXPECT_EQ(tc.input.stdin, "in\n");
  EXPECT_EQ(tc.input.env, input.env);
  EXPECT_EQ(tc.input.files, input.files);
  EXPECT_EQ(tc.input.remove, input.remove);
  EXPECT_EQ(tc.status, CaseStatus::exit_code(3));
  // The empty standard error is still an entry here, since its side file is written even without
  // content.
  EXPECT_EQ(tc.expected, (std::map<std::string, std::string>{
                             {"effects", "POST /x\n"}, {"stderr", ""}, {"stdout", "out\n"}}));
  EXPECT_EQ(tc.removed, result.removed);
  EXPECT_EQ(tc.out_dir, cases / "full.out");
  EXPECT_EQ(read_file(cases / "full.out/new/z.bin"), std::string("\0\1", 2));

  write_trycmd_case(cases, "tool", "full", model::Input{}, RecordedResult{});
  for (const char* stale : {"full.stdin", "full.removed", "full.effects", "full.in", "full.out"})
    EXPECT_FALSE(fs::exists(cases / stale)) << stale;
  // The old text was "out\n": the file is overwritten with nothing, not removed.
  EXPECT_EQ(read_file(cases / "full.stdout"), "");
  const TrycmdCase again = read_trycmd_case(cases, cases / "full.toml");
  EXPECT_TRUE(again.input.files.empty());
  EXPECT_FALSE(again.removed);

  // Given the names that stand in the folder, the writer looks only for those, and still drops
  // every stale side file among them.
  write_trycmd_case(cases, "tool", "full", input, result);
  // Collected after the full case was written again, so the set holds every stale name. A set that
  // missed one would make the writer leave that file alone.
  std::set<std::string> present;
  for (const fs::directory_entry& entry : fs::directory_iterator(cases))
    present.insert(entry.path().filename().native());
  write_trycmd_case(cases, "tool", "full", model::Input{}, RecordedResult{}, &present);
  for (const char* stale : {"full.stdin", "full.removed", "full.effects", "full.in", "full.out"})
    EXPECT_FALSE(fs::exists(cases / stale)) << stale;
  EXPECT_EQ(read_file(cases / "full.stdout"), "");
}

// The writer gives the digest without reading the case back: it must be the one read back, for
// every shape of case, a body file left beside it included.
TEST(TrycmdCase, WrittenDigestIsTheDigestReadBack) {
  model::Input plain;
  plain.args = {"x"};
  model::Input fed = plain;
  fed.stdin = "in\n";
  model::Input with_files = plain;
  // The two names differ only in "." and "/". As text "a.b" sorts first, while by path components
  // "a/b" does, so a digest that mixed the two orders would show here.
  with_files.files = {{"a.b", "1"}, {"a/b", "2"}};
  RecordedResult printed;
  printed.stdout = "out\n";
  printed.stderr = "err\n";
  RecordedResult full = printed;
  full.removed = {"gone.txt"};
  full.effects = "POST /x\n";
  RecordedResult wrote = printed;
  wrote.files = {{"new/z", "z"}};
  // The references point at the locals above, which outlive the array.
  const struct {
    const char* label;
    const model::Input& input;
    const RecordedResult& result;
    bool body;
  } shapes[] = {{"plain", plain, printed, false},
                {"stdin", fed, full, false},
                {"input files", with_files, printed, false},
                {"written files", plain, wrote, false},
                {"body beside", plain, printed, true}};
  // Each shape gets a fresh folder, so no side file of one can enter the digest of the next.
  for (const auto& shape : shapes) {
    ScratchDir dir;
    // Must be there before the writer runs, because the writer looks for the body file when it
    // computes the digest.
    if (shape.body) write_file(dir.path() / "c.body", "left by hand");
    const std::string digest =
        write_trycmd_case(dir.path(), "tool", "c", shape.input, shape.result);
    EXPECT_EQ(digest, case_digest(dir.path(), "c")) << shape.label;
  }
}

// A staged folder links the files of the folder in place; writing a case into it replaces them
// and never writes through the link, and leaves a file that already holds its bytes as it is.
TEST(TrycmdCase, WriterReplacesLinkedFilesAndKeepsUnchangedOnes) {
  ScratchDir dir;
  const fs::path in_place = dir.path() / "cases";
  const fs::path staged = dir.path() / "staged";
  RecordedResult result;
  result.stdout = "same\n";
  result.stderr = "old\n";
  write_trycmd_case(in_place, "tool", "c", model::Input{}, result);
  fs::create_directories(staged);
  // Hard links make both names the same file, so a write through one would show in the other.
  for (const char* file : {"c.toml", "c.stdout", "c.stderr"})
    fs::create_hard_link(in_place / file, staged / file);

  result.stderr = "new\n";
  write_trycmd_case(staged, "tool", "c", model::Input{}, result);
  // The changed file was replaced under its own name only, so the copy in place keeps the old
  // text.
  EXPECT_EQ(read_file(in_place / "c.stderr"), "old\n");
  EXPECT_EQ(read_file(staged / "c.stderr"), "new\n");
  // `equivalent` tells whether two names are one file: the unchanged output is still shared, the
  // changed one no longer is.
  EXPECT_TRUE(fs::equivalent(in_place / "c.stdout", staged / "c.stdout"));
  EXPECT_FALSE(fs::equivalent(in_place / "c.stderr", staged / "c.stderr"));

  // Even when told that nothing of the case stands there, a linked file found in its place is
  // replaced, never written through.
  const fs::path unlisted = dir.path() / "unlisted";
  fs::create_directories(unlisted);
  fs::create_hard_link(in_place / "c.stderr", unlisted / "c.stderr");
  // An empty set is not the same as no set: it tells the writer that nothing of the case stands in
  // the folder, which is untrue here because of the link.
  const std::set<std::string> none;
  write_trycmd_case(unlisted, "tool", "c", model::Input{}, result, &none);
  EXPECT_EQ(read_file(in_place / "c.stderr"), "old\n");
  EXPECT_EQ(read_file(unlisted / "c.stderr"), "new\n");
}

// The three refusals are the case name, an input file and a written file, the last one with an
// absolute path.
TEST(TrycmdCase, WriterRefusesPathsLeavingTheCasesFolder) {
  ScratchDir dir;
  EXPECT_EQ(error_of([&] { write_trycmd_case(dir.path(), "t", "../x", {}, {}); }),
            "case name `../x` must be a plain file name");
  model::Input input;
  input.files = {{"../escape.txt", "x"}};
  EXPECT_EQ(error_of([&] { write_trycmd_case(dir.path(), "t", "c", input, {}); }),
            "input file `../escape.txt` must be a relative path inside the case directory");
  RecordedResult result;
  result.files = {{"/tmp/abs", "x"}};
  EXPECT_EQ(error_of([&] { write_trycmd_case(dir.path(), "t", "c", {}, result); }),
            "written file `/tmp/abs` must be a relative path inside the case directory");
  // The checks run before any writing, so not even the case file exists after a refusal.
  EXPECT_FALSE(fs::exists(dir.path() / "c.toml"));
}

// Reads the hand-written case `c.toml` holding `toml` in a fresh cases folder.
struct HandCase {
  // Members are initialised in this order, and each path is built from the one before it.
  ScratchDir dir;
  fs::path cases = dir.path() / "cases";
  fs::path file = cases / "c.toml";

  TrycmdCase read(std::string_view toml) {
    write_file(file, toml);
    return read_trycmd_case(cases, file);
  }
  // Drops a leading "<case file>: " so that expectations can leave out the scratch path. Messages
  // that begin otherwise, such as "parsing <case file>: ", come back whole.
  std::string error(std::string_view toml) {
    write_file(file, toml);
    std::string text = error_of([&] { read_trycmd_case(cases, file); });
    const std::string prefix = file.string() + ": ";
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
    return text;
  }
};

TEST(TrycmdCase, ReadsHandWrittenHeads) {
  HandCase hand;
  // The empty text expects exit code 0 by default. The last code is beyond 32 bits and is held at
  // the largest value, 2147483647.
  const struct {
    const char* toml;
    CaseStatus want;
  } statuses[] = {
      {"", CaseStatus::exit_code(0)},
      {"status = \"success\"", CaseStatus::exit_code(0)},
      {"status = \"failed\"", {CaseStatus::Kind::Failed}},
      {"status = \"skipped\"", {CaseStatus::Kind::Skipped}},
      {"status.code = -2", CaseStatus::exit_code(-2)},
      {"status = { code = 4294967296 }", CaseStatus::exit_code(2147483647)},
  };
  for (const auto& c : statuses) {
    SCOPED_TRACE(c.toml);
    EXPECT_EQ(hand.read(c.toml).status, c.want);
  }
  // One case for each way to fail: a word that is not known, a value that is neither string nor
  // table, and a table without `code`.
  for (const char* bad : {"status = \"odd\"", "status = 3", "status.kode = 1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(hand.error(bad), "unknown `status`");
  }

  // Several values have the wrong type on purpose: the number in `env.add` becomes an empty text,
  // the one in `env.remove` is dropped, and a `binary` that is not a boolean reads as false.
  TrycmdCase tc = hand.read(
      "args = \"greet --name 'Ada Lovelace'\"\nenv.inherit = false\n"
      "env.add = { A = \"1\", B = 2 }\nenv.remove = [\"HOME\", 3]\nbinary = \"yes\"\n");
  EXPECT_EQ(tc.input.args, (std::vector<std::string>{"greet", "--name", "Ada Lovelace"}));
  EXPECT_FALSE(tc.input.env_inherit);
  EXPECT_EQ(tc.input.env, (std::map<std::string, std::string>{{"A", "1"}, {"B", ""}}));
  EXPECT_EQ(tc.input.env_remove, (std::vector<std::string>{"HOME"}));
  EXPECT_FALSE(tc.binary);
  EXPECT_EQ(hand.read("args = [\"a\", 5, true]").input.args,
            (std::vector<std::string>{"a", "5", "true"}));
  // The quote is never closed, so the text cannot be split into words.
  EXPECT_EQ(hand.error("args = \"a 'b\""), "cannot split `a 'b`");
  EXPECT_TRUE(hand.error("args = [").starts_with("parsing " + hand.file.string() + ": "));
}

TEST(TrycmdCase, ChannelsComeInlineOrFromSideFiles) {
  HandCase hand;
  write_file(hand.cases / "c.stdin", "from file");
  write_file(hand.cases / "c.stdout", "file out");
  write_file(hand.cases / "c.removed", "a.txt\r\n\r\nsub/b.txt\r\n");
  // Both channels also have a side file. The inline string wins for `stdin`, while the number
  // given for `stdout` does not count and the file is used.
  TrycmdCase tc = hand.read("stdin = \"x\"\nstdout = 5\n");
  EXPECT_EQ(tc.input.stdin, "x");
  EXPECT_EQ(tc.expected, (std::map<std::string, std::string>{{"stdout", "file out"}}));
  // The file has "\r\n" ends and an empty line; neither may show up in the paths.
  EXPECT_EQ(tc.removed, (std::vector<std::string>{"a.txt", "sub/b.txt"}));
  fs::remove(hand.cases / "c.stdout");
  // With the side file gone the channel has no entry at all, not an empty one.
  EXPECT_FALSE(hand.read("").expected.contains("stdout"));
  EXPECT_EQ(hand.read("removed = \"a\\n\"").removed, (std::vector<std::string>{"a"}));
}

TEST(TrycmdCase, InputFolderMustStayInsideTheCasesFolder) {
  HandCase hand;
  write_file(hand.dir.path() / "elsewhere/secret.txt", "s");
  write_file(hand.cases / "shared/x.txt", "X");
  EXPECT_EQ(hand.read("fs.base = \"shared\"").input.files,
            (std::map<std::string, std::string>{{"x.txt", "X"}}));
  // A base folder that does not exist is no error as long as its name is plain; the case just
  // starts without files.
  EXPECT_TRUE(hand.read("fs.base = \"missing\"").input.files.empty());
  // This folder exists, so it is resolved and found outside. The next one does not exist and is
  // refused for its text alone, hence the other wording.
  EXPECT_EQ(hand.error("fs.base = \"../elsewhere\""),
            "`fs.base` `../elsewhere` escapes the cases folder");
  EXPECT_EQ(hand.error("fs.base = \"../missing\""),
            "`fs.base` `../missing` must be a relative path inside the cases folder");
  // The name is plain and lies in the cases folder, so only resolving the link shows where it
  // leads.
  fs::create_directory_symlink(hand.dir.path() / "elsewhere", hand.cases / "link");
  EXPECT_EQ(hand.error("fs.base = \"link\""), "`fs.base` `link` escapes the cases folder");
  // The default input folder, and side files, may not lead out through a link either.
  fs::create_directory_symlink(hand.dir.path() / "elsewhere", hand.cases / "c.in");
  EXPECT_EQ(hand.error(""), "`c.in` escapes the cases folder");
  // The link has to go first, or its error would be raised before the side file is read.
  fs::remove(hand.cases / "c.in");
  fs::create_symlink(hand.dir.path() / "elsewhere/secret.txt", hand.cases / "c.stdout");
  EXPECT_NE(hand.error("").find("reading " + (hand.cases / "c.stdout").string()),
            std::string::npos);
}

// Covers each form `is_plain_relative_path` turns down: a leading dash, a leading ".", the empty
// text, a root, ".." at the start or in the middle, and a drive.
TEST(TrycmdCase, RemovedBeforeRunMustBePlainRelativePaths) {
  HandCase hand;
  for (const char* bad : {"-rf", "./a", "", "/etc", "../a", "a/../b", "C:\\x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(
        hand.error(fmt::format("fs.remove = ['{}']", bad)),
        fmt::format("`fs.remove` `{}` must be a relative path inside the case directory", bad));
  }
  // The number is skipped without an error, and a string in place of the array counts as no list.
  EXPECT_EQ(hand.read("fs.remove = [\"a/b\", 3, \"dir/sub\"]").input.remove,
            (std::vector<std::string>{"a/b", "dir/sub"}));
  EXPECT_TRUE(hand.read("fs.remove = \"a\"").input.remove.empty());
}

TEST(TrycmdCase, ReadAllCasesInPathOrder) {
  ScratchDir dir;
  const fs::path cases = dir.path();
  // Files with another extension do not make the folder count as having cases.
  write_file(cases / "zelvane.json", "{}");
  write_file(cases / "zelvane.cases.json", "{}");
  const std::string none =
      fmt::format("no cases in {}: run `zelvane app record` first", cases.string());
  // A folder that can be listed gives the plain message; the missing one below has the system's
  // reason after it.
  EXPECT_EQ(error_of([&] { read_all_cases(cases); }), none);
  EXPECT_TRUE(error_of([&] { read_all_cases(cases / "missing"); })
                  .starts_with(fmt::format("no cases in {}: run `zelvane app record` first: ",
                                           (cases / "missing").string())));
  // Written in reverse order, so the result shows the sorting and not the order of creation.
  write_file(cases / "b.toml", "args = [\"b\"]");
  write_file(cases / "a.toml", "args = [\"a\"]");
  // Its content does not parse, so the reading would fail if the upper-case extension were
  // accepted.
  write_file(cases / "A.TOML", "args = [");
  const std::vector<TrycmdCase> all = read_all_cases(cases);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "a");
  EXPECT_EQ(all[1].name, "b");
  // One case that cannot be parsed fails the whole reading, though "a" and "b" before it are good.
  write_file(cases / "c.toml", "args = [");
  EXPECT_TRUE(error_of([&] {
                read_all_cases(cases);
              }).starts_with("parsing " + (cases / "c.toml").string() + ": "));
}

}  // namespace
}  // namespace zelvane::app_record
