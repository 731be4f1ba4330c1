/*
 * Checks how the command lines in a repository's documents turn into recorded inputs. The
 * DocsExamples tests put documents into a scratch folder and run docs_examples over it for a
 * program name. describe renders the inputs it returns as text, so a table row can state a whole
 * expected result, order included. The later tests call read_example_file, has_shell_comment,
 * echo_words and operator_positions directly, where one rule can be tried without a document
 * around it.
 */
#include "app_cases/doc_examples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_compare/command_names.h"
#include "base/scratch.h"
#include "json/value.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/golden.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;

// One line per input, for readable failures: args, then stdin, env and files when present.
std::string describe(const std::vector<model::Input>& inputs) {
  std::string out;
  for (const model::Input& input : inputs) {
    json::Array args;
    for (const std::string& arg : input.args)
      args.push_back(arg);
    // The args key is written even when the list is empty, so a bare command still shows as
    // {"args":[]} and cannot be mistaken for no input. The other keys appear only when there is
    // something to show.
    json::Object line{{"args", std::move(args)}};
    if (input.stdin) line.insert_or_assign("stdin", *input.stdin);
    json::Object env;
    for (const auto& [name, value] : input.env)
      env.insert_or_assign(name, value);
    if (!env.empty()) line.insert_or_assign("env", std::move(env));
    json::Object files;
    for (const auto& [path, bytes] : input.files)
      files.insert_or_assign(path, bytes);
    if (!files.empty()) line.insert_or_assign("files", std::move(files));
    out += json::to_string(line) + "\n";
  }
  return out;
}

// docs_examples takes its names as a span, which does not own them. Passing this result directly
// as an argument is fine, because the temporary vector lives until the whole call expression ends;
// a span kept longer than that would dangle.
std::vector<std::string> names_of(std::string name) {
  return {std::move(name)};
}

TEST(DocsExamples, ReadmesOfRealCommandLineTools) {
  struct Case {
    const char* folder;
    const char* name;
    const char* want;
  } cases[] = {
      // The `npm install` line names another program; the output lines of the bash blocks are
      // taken and dropped for their program word; a four-backquote fence closes a block.
      {"semver", "semver",
       R"({"args":["-h"]}
{"args":["1.2.3","-i","prerelease","--preid","beta"]}
{"args":["1.2.4-beta.0","-i","prerelease"]}
{"args":["1.2.3","-i","prerelease","--preid","beta","-n","1"]}
{"args":["1.2.3","-i","prerelease","--preid","beta","-n","false"]}
)"},
      // `printf ... | python -m slugify` runs python, which is not the tool's name.
      {"slugify", "slugify",
       R"({"args":["Hello, world!"]}
{"args":["--regex-pattern","[^-a-z0-9_]+","___This is a test___"]}
)"},
  };
  for (const Case& c : cases) {
    ScratchDir repo("docs");
    // Without the recursive option fs::copy takes the files directly in the folder and passes over
    // its subfolders, so a sample's documents must lie at its top level to take part.
    fs::copy(testing::source_path(std::string("src/app_record/testdata/") + c.folder), repo.path());
    EXPECT_EQ(describe(docs_examples(repo.path(), names_of(c.name))), c.want) << c.folder;
  }
}

// The whole published package, as scripts/install-deps installs it: its name comes from its
// package.json, its examples from its README.
TEST(DocsExamples, InstalledPackageNamesItselfAndFindsItsExamples) {
  fs::path package = testing::source_path("deps/npm-samples/node_modules/semver");
  // GTEST_SKIP returns from the test, so the copy below never runs on a missing folder.
  if (!fs::is_directory(package)) GTEST_SKIP() << "run scripts/install-deps";
  ScratchDir repo("docs");
  fs::copy(package, repo.path(), fs::copy_options::recursive);
  std::vector<std::string> words = {"node", "bin/semver.js"};
  std::vector<std::string> names = app_command_names(repo.path(), words, std::nullopt);
  ASSERT_EQ(names, std::vector<std::string>{"semver"});
  std::vector<model::Input> examples = docs_examples(repo.path(), names);
  // An ASSERT rather than an EXPECT, since it ends the test on a wrong count and so keeps
  // examples[0] from being read out of an empty vector.
  ASSERT_EQ(examples.size(), 5u);
  EXPECT_EQ(examples[0].args, std::vector<std::string>{"-h"});
}

// The console block is not a shell block, so only its prompted line counts and the unprompted
// repeat adds no second input. In the echo row, -n takes away the final newline, while -e is
// dropped even after a word: "echo hi -e there" gives "hi there\n". The printf row holds a
// backslash and a letter in the document, which become a real newline and tab in stdin. In the
// DEBUG row the later setting wins, X=1 after the program word stays an argument, and a line of
// settings alone gives no input.
TEST(DocsExamples, LinesOfMarkdownBlocks) {
  struct Case {
    const char* document;
    const char* want;
  } cases[] = {
      {"```console\n$ mytool greet Bob\nmytool greet Bob\n```\n", R"({"args":["greet","Bob"]}
)"},
      {"$ mytool outside\n```\n  $ mytool indented\n```\n", R"({"args":["indented"]}
)"},
      {"~~~ Shell extra\nmytool a\n~~~\nmytool not-in-block\n", R"({"args":["a"]}
)"},
      {"```bash\nmytool build \\\n  --release\n```\n", R"({"args":["build","--release"]}
)"},
      // A fence drops a pending continuation.
      {"```sh\nmytool a \\\n```\n```sh\n--b\n```\n", ""},
      // A comment keeps a trailing backslash from continuing the line.
      {"```sh\nmytool a # note \\\nmytool b\n```\n", R"({"args":["a"]}
{"args":["b"]}
)"},
      {"```sh\necho -n hi | mytool\necho hi -e there | mytool\necho | mytool\n```\n",
       R"({"args":[],"stdin":"hi"}
{"args":[],"stdin":"hi there\n"}
{"args":[],"stdin":"\n"}
)"},
      {"```sh\nprintf 'a\\nb\\tc' | mytool x\n```\n", R"({"args":["x"],"stdin":"a\nb\tc"}
)"},
      {"```sh\nmytool > out.txt\nmytool a && mytool b\nmytool a | grep x\nmytool $(date)\n```\n",
       ""},
      {"```sh\nDEBUG=1 A_B=x DEBUG=2 mytool run X=1\nDEBUG=1\n```\n",
       R"({"args":["run","X=1"],"env":{"A_B":"x","DEBUG":"2"}}
)"},
      {"```sh\n./bin/MyTool.py --help\nother --help\n```\n", R"({"args":["--help"]}
)"},
  };
  for (const Case& c : cases) {
    // Each row gets a folder of its own, so the README of one row cannot add inputs to the next.
    ScratchDir repo("docs");
    testing::write_file(repo.path() / "README.md", c.document);
    EXPECT_EQ(describe(docs_examples(repo.path(), names_of("mytool"))), c.want) << c.document;
  }
}

// The tab row also shows that an indented block may open the document with no blank line before
// it. Joining drops the backslash and only the tab of the next line: "curl -X POST " and "
// localhost/x" meet with three spaces between them.
TEST(IndentedBlockCommands, OnlyLinesOfIndentedCodeBlocks) {
  struct Case {
    std::string_view document;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Try it:\n\n    curl localhost:8080/a\n    $ curl localhost:8080/b\n",
       {"curl localhost:8080/a", "curl localhost:8080/b"}},
      {"\tcurl -X POST \\\n\t  localhost/x\n", {"curl -X POST   localhost/x"}},
      // An indented line that continues a paragraph is no code block.
      {"Some text\n    curl localhost/p\n", {}},
      // Fenced blocks are read elsewhere, however they are indented.
      {"```sh\n    curl localhost/f\n```\n", {}},
      {"\n  curl localhost/two-spaces\n", {}},
  };
  for (const Case& c : cases) {
    // Holds strings, not views, so the comparison does not depend on how long the text handed to
    // the callback stays valid.
    std::vector<std::string> got;
    indented_block_commands(c.document, [&](std::string_view line) { got.emplace_back(line); });
    EXPECT_EQ(got, c.want) << c.document;
  }
}

TEST(DocsExamples, InputFilesAndStandardInputFromTheRepository) {
  ScratchDir repo("docs");
  testing::write_file(repo.path() / "input.json", "{\"a\":1}");
  testing::write_file(repo.path() / "examples/a.csv", "x,y\n");
  testing::write_file(repo.path() / "docs/data.txt", "beside the document");
  // One byte over the limit, the smallest size that has to be refused.
  testing::write_file(repo.path() / "big.txt", std::string(kMaxExampleFileBytes + 1, 'x'));
  testing::write_file(repo.path() / "docs/guide.md",
                      "```sh\n"
                      "cat input.json | mytool check\n"
                      "cat missing.json | mytool check\n"
                      "mytool < data.txt\n"
                      "mytool < big.txt\n"
                      "mytool convert examples/a.csv ./examples/a.csv\n"
                      "```\n");
  // Five command lines give three inputs. Where the file for standard input is missing or too
  // large, the line is dropped whole instead of being kept without stdin. data.txt is not at the
  // root, so the copy beside guide.md is used. Of the two spellings of a.csv both stay arguments,
  // but only the one without "./" brings a file along.
  EXPECT_EQ(describe(docs_examples(repo.path(), names_of("mytool"))),
            R"({"args":["check"],"stdin":"{\"a\":1}"}
{"args":[],"stdin":"beside the document"}
{"args":["convert","examples/a.csv","./examples/a.csv"],"files":{"examples/a.csv":"x,y\n"}}
)");
}

TEST(DocsExamples, WhichDocumentsAreRead) {
  ScratchDir repo("docs");
  const char* block = "```sh\nmytool {}\n```\n";
  // Writes a document whose one command has `arg` as its argument, so the argument in the output
  // tells which file was read.
  auto doc = [&](const std::string& relative, const std::string& arg) {
    std::string text = block;
    text.replace(text.find("{}"), 2, arg);
    testing::write_file(repo.path() / relative, text);
  };
  doc("a/b/c/README.md", "depth-4");
  doc("a/b/c/d/README.md", "depth-5");
  doc("GUIDE.MARKDOWN", "markdown");
  doc("notes.txt", "text-file");
  doc("README", "no-extension");
  // The scratch folder has no .gitignore, so these folders are left out by name alone.
  for (const char* skipped : {"node_modules", "vendor", "target", "rust"})
    doc(std::string(skipped) + "/README.md", skipped);
  testing::write_file(
      repo.path() / "scripts/demo.sh",
      "#!/bin/sh\n# mytool in a comment\nmytool run \\\n  --fast\n  $ mytool two\n");
  // The byte 0xff cannot occur in UTF-8, so the document is not text and its otherwise usable
  // command is passed over.
  testing::write_file(repo.path() / "bad.md", "```sh\nmytool not-utf8 \xff\n```\n");
  // The order is by bytes of the path: "GUIDE.MARKDOWN" sorts before "a/b/c/README.md" since
  // capitals precede small letters, and "scripts/demo.sh" comes last. The depth counts the file
  // itself, so a/b/c/README.md is at level 4 and is read, while a/b/c/d/README.md is at level 5
  // and is not. The script's last line shows that a prompt is stripped there too.
  EXPECT_EQ(describe(docs_examples(repo.path(), names_of("mytool"))),
            R"({"args":["markdown"]}
{"args":["depth-4"]}
{"args":["run","--fast"]}
{"args":["two"]}
)");
  EXPECT_EQ(docs_examples(repo.path(), {}).size(), 0u);
}

// in.txt exists in both folders, and the one at the root wins; only.txt is found beside the
// document because the root has none. "./in.txt" and "../in.txt" would both lead to real files, so
// they are refused for how they are written.
TEST(ReadExampleFile, OnlyPlainRelativePathsToSmallRegularFiles) {
  ScratchDir repo("docs");
  ScratchDir outside("docs-outside");
  testing::write_file(repo.path() / "in.txt", "root");
  testing::write_file(repo.path() / "docs/in.txt", "beside");
  testing::write_file(repo.path() / "docs/only.txt", "only beside");
  testing::write_file(outside.path() / "secret.txt", "secret");
  // The link's target is a small regular file, so leaving the root is the only reason to refuse
  // it.
  fs::create_symlink(outside.path() / "secret.txt", repo.path() / "leak.txt");
  fs::create_directories(repo.path() / "folder");
  fs::path docs = repo.path() / "docs";
  struct Case {
    const char* word;
    std::optional<std::string> want;
  } cases[] = {
      {"in.txt", "root"},          {"only.txt", "only beside"}, {"./in.txt", std::nullopt},
      {"../in.txt", std::nullopt}, {"-in.txt", std::nullopt},   {"", std::nullopt},
      {"folder", std::nullopt},    {"leak.txt", std::nullopt},  {"missing", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_example_file(repo.path(), docs, c.word), c.want) << c.word;
  // This path is known only at run time, hence its place outside the table. It names a readable
  // file inside the root and is still refused for being absolute.
  std::string absolute = (repo.path() / "in.txt").string();
  EXPECT_EQ(read_example_file(repo.path(), docs, absolute), std::nullopt);
}

TEST(HasShellComment, OnlyAHashStartingAWordOutsideQuotes) {
  struct Case {
    const char* line;
    bool want;
  } cases[] = {
      {"# whole line", true},    {"mytool a # note", true},
      {"mytool a#b", false},     {"mytool '# x'", false},
      {"mytool \"# x\"", false}, {"mytool \\# x", false},
      {"mytool \"a\" #c", true}, {"mytool 'it''s' x", false},
      {"mytool\u00a0#x", true},  {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(has_shell_comment(c.line), c.want) << c.line;
}

// Flags are dropped at any position, as "-e" after "a" shows, but the combined "-ne" matches
// neither flag and stays as text.
TEST(EchoWords, DropsOnlyExactFlagWords) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(echo_words(Words{"-n", "a", "-e", "b"}), (Words{"a", "b"}));
  EXPECT_EQ(echo_words(Words{"-ne", "a"}), (Words{"-ne", "a"}));
}

// The positions count from the start of the whole list, not of the range: from 1 to 4 the result
// is 1 and 3, not 0 and 2. The end is exclusive, so the range from 2 to 3 covers "b" alone and
// misses the operator at 3.
TEST(OperatorPositions, WithinTheGivenRange) {
  std::vector<process::ShellToken> words = {
      {"a", false}, {"|", true}, {"b", false}, {">", true}, {"c", false}};
  EXPECT_EQ(operator_positions(words, 0, 5), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(operator_positions(words, 2, 3), (std::vector<std::size_t>{}));
  EXPECT_EQ(operator_positions(words, 1, 4), (std::vector<std::size_t>{1, 3}));
}

}  // namespace
}  // namespace zelvane::app_record
