/*
 * Checks the scan for curl examples from files on disk to the final lists, and the comparison of
 * examples with recorded cases. The first test builds a tree in which each file or block shows one
 * rule of the walk or of the command cutting. The second runs over a copied set of real
 * documentation, and the third works on requests built in memory.
 */
#include "app_cases/doc_curl_examples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Turns requests into their JSON form, so that a mismatch prints readable text and method, headers
// and body are compared in one go.
std::vector<std::string> identities(const std::vector<HttpInput>& examples) {
  std::vector<std::string> out;
  for (const HttpInput& example : examples)
    out.push_back(http_input_to_json(example));
  return out;
}

TEST(DocCurlExamples, TakesTheCurlLinesOfShellBlocksAndScripts) {
  ScratchDir scratch("doc-curl");
  const fs::path root = scratch.path();
  // The prose line and the json block give nothing. The console block counts only through its "$ "
  // prompt. "~~~Shell" and "``` bash title=example" are shell blocks, since the first word is
  // compared in lower case, but "{bash}" and "sh,copy" match no known word. The last line is
  // indented yet directly follows a fence, so it does not open an indented block either.
  write_file(root / "README.md",
             "curl -s http://localhost:3000/outside\n"
             "```bash\n"
             "curl -s http://localhost:3000/health\n"
             "curl -s localhost:3000/items | jq .\n"
             "wget localhost:3000/items\n"
             "```\n"
             "```json\n"
             "curl -s http://localhost:3000/json-block\n"
             "```\n"
             "```console\n"
             "$ curl -s http://localhost:3000/prompted\n"
             "```\n"
             "~~~Shell\n"
             "curl -X POST localhost:3000/a \\\n"
             "  -H 'X-A: 1' \\\n"
             "  -d 'v=1'\n"
             "curl localhost:3000/two-backslashes \\\\\n"
             "curl localhost:3000/dropped \\\n"
             "~~~\n"
             "``` bash title=example\n"
             "   curl localhost:3000/titled\n"
             "```\n"
             "```{bash}\n"
             "curl localhost:3000/braced\n"
             "```\n"
             "```sh,copy\n"
             "curl localhost:3000/copy\n"
             "```\n"
             "    curl localhost:3000/indented\n");
  // Script lines need no fence, and a "$ " prompt is dropped there too.
  write_file(root / "docs" / "setup.sh", "#!/bin/sh\n$ curl -X POST localhost:8080/reset\n");
  write_file(root / "docs" / "notes.txt", "```bash\ncurl localhost/txt\n```\n");
  write_file(root / "docs" / "guide.rst", "```bash\ncurl localhost/rst\n```\n");
  // The first three are excluded by the walk's own list, "rust" by a check on the path relative to
  // the root.
  for (const char* skipped : {"node_modules/m", "vendor", "target", "rust"})
    write_file(root / skipped / "README.md", "```bash\ncurl localhost/skipped\n```\n");
  // Only a top-level "rust" is left out, so this nested one is read; its upper-case extension
  // counts as Markdown.
  write_file(root / "docs" / "rust" / "README.MARKDOWN",
             "```sh\ncurl localhost/nested-rust\n```\n");
  // The block is well formed, but the final 0xff byte is not valid UTF-8, so the whole file is
  // passed over.
  write_file(root / "bad.md", std::string("```bash\ncurl localhost/bad\n```\n") + '\xff');

  DocExamples found = doc_curl_examples_with_skipped(root);
  // The order is that of the walk by name: "README.md" before "docs", and within it "rust" before
  // "setup.sh".
  EXPECT_EQ(
      identities(found.examples),
      (std::vector<std::string>{
          R"({"method":"GET","path":"/health"})",
          R"({"method":"GET","path":"/prompted"})",
          R"({"method":"POST","path":"/a","headers":{"Content-Type":"application/x-www-form-urlencoded","X-A":"1"},"body":"v=1"})",
          R"({"method":"GET","path":"/titled"})",
          R"({"method":"GET","path":"/nested-rust"})",
          R"({"method":"POST","path":"/reset"})",
      }));
  // Two trailing backslashes do not continue a line, so that command stands alone. The "dropped"
  // line after it ends in one backslash and is cut off by the fence, so it shows up in neither
  // list.
  EXPECT_EQ(found.skipped, (std::vector<std::string>{"curl -s localhost:3000/items | jq .",
                                                     "curl localhost:3000/two-backslashes \\\\"}));
  EXPECT_EQ(identities(doc_curl_examples(root)), identities(found.examples));
}

TEST(DocCurlExamples, ReadsTheExamplesOfARealServersDocumentation) {
  ScratchDir scratch("doc-curl-gin");
  const fs::path root = scratch.path();
  // Works on a copy, so that the image below can be added without touching the source tree.
  fs::copy(fs::path(ZELVANE_SOURCE_DIR) / "src/app_record/testdata/gin_docs", root,
           fs::copy_options::recursive);
  // The byte 0x89 cannot start a UTF-8 character, which forces the upload into `body_base64`.
  write_file(root / "docs" / "avatar.png", std::string("\x89PNG", 4));

  DocExamples found = doc_curl_examples_with_skipped(root);
  std::vector<std::string> lines;
  // Each line reads "<method> <path> <header count> <body>", with "-" when there is no body of
  // either kind.
  for (const HttpInput& example : found.examples)
    lines.push_back(example.method + " " + example.path + " " +
                    std::to_string(example.headers.size()) + " " +
                    (example.body ? *example.body : example.body_base64.value_or("-")));
  // The `/profile` line takes its body from the result itself, so it pins only method, path and
  // header count. The indexes 0 and 7 used here and below rely on this order.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"(POST /loginJSON 1 { "user": "manu" })",
                       "GET /bookable?check_in=2030-04-16&check_out=2030-04-17 0 -",
                       "GET /bookable?check_in=2030-03-10&check_out=2030-03-09 0 -",
                       "GET /bookable?check_in=2000-03-09&check_out=2000-03-10 0 -",
                       "GET /testing?name=appleboy&address=xyz&birthday=1992-03-15&createTime="
                       "1562400033000000123&unixTime=1562400033 0 -",
                       "GET /thinkerou/987fbc97-4bed-5078-9f07-9141ba07c9f3 0 -",
                       "GET /thinkerou/not-uuid 0 -",
                       "POST /profile 1 " + found.examples[7].body_base64.value_or("?"),
                       "GET /getb?field_a=hello&field_b=world 0 -",
                       "GET /getc?field_a=hello&field_c=world 0 -",
                       "GET /getd?field_x=hello&field_d=world 0 -",
                   }));
  // Header names keep the case written in the documentation, and the lookup distinguishes case.
  EXPECT_EQ(found.examples[0].headers.at("content-type"), "application/json");
  // The uploaded file is binary, so the multipart body is kept as base64.
  EXPECT_TRUE(found.examples[7].body_base64.has_value());
  EXPECT_EQ(found.examples[7].headers.at("Content-Type"),
            "multipart/form-data; boundary=----ZelvaneFormBoundary7MA4YWxkTrZu0gW");
  // An upload of a file outside the repository cannot be sent as documented.
  EXPECT_EQ(found.skipped,
            (std::vector<std::string>{"curl -X POST http://localhost:8080/upload   -F "
                                      "\"file=@/Users/appleboy/test.zip\"   -H \"Content-Type: "
                                      "multipart/form-data\""}));
}

TEST(DocCurlExamples, ListsTheExamplesNoRecordedCaseCovers) {
  HttpInput health{.path = "/health"};
  HttpInput post{.method = "POST", .path = "/items", .body = "x"};
  // Differs from `health` only in its name, to show that the name is no part of an example's
  // identity.
  HttpInput named = health;
  named.name = "again";
  std::vector<HttpInput> examples = {health, post, named, post};
  // The recorded `health` also covers `named`, and the second `post` repeats the first, which
  // leaves one line.
  EXPECT_EQ(uncovered_doc_examples(examples, {http_input_to_json(health)}),
            (std::vector<std::string>{"POST /items"}));
  // With nothing recorded, only repeats are dropped: four examples give two lines.
  EXPECT_EQ(uncovered_doc_examples(examples, {}),
            (std::vector<std::string>{"GET /health", "POST /items"}));
}

}  // namespace
}  // namespace zelvane::app_record
