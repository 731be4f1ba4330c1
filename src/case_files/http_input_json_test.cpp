/*
 * Runs the JSON reader and writer of one HTTP request, then the reader of a whole inputs file, and
 * compares results and error texts. The single-request tests feed `parse_http_input` a text and
 * compare what `http_input_to_json` gives back, so reading and writing are checked as a pair. The
 * file tests share a fixture with its own scratch folder, in which each test writes its inputs
 * before it reads them.
 */
#include "case_files/http_input_json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/scratch.h"
#include "support/error_text.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::write_file;

TEST(HttpInputJson, ReadsAndWritesBackTheCompactForm) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  // A null body reads as an absent one, and the method keeps its letter case. Of two "A" headers
  // the later one wins, so "2" then "3" leaves "3", and headers come out sorted by name. The last
  // case holds two body fields: the parser accepts that, and only `read_inputs_file` refuses it.
  const Case cases[] = {
      {R"({"path":"/"})", R"({"method":"GET","path":"/"})"},
      {R"( {"path":"/","comment":"anything","x":[1,{"y":[2]}]} )",
       R"({"method":"GET","path":"/"})"},
      {R"({"path":"/","body":null})", R"({"method":"GET","path":"/"})"},
      {R"({"name":"n","method":"post","path":"/a?b=1","body":"x\n\"y\""})",
       R"({"method":"post","path":"/a?b=1","body":"x\n\"y\""})"},
      {R"({"path":"/","headers":{"B":"1","A":"2","A":"3"}})",
       R"({"method":"GET","path":"/","headers":{"A":"3","B":"1"}})"},
      {R"({"body_file":"f.bin","body_base64":"AA==","path":"/"})",
       R"({"method":"GET","path":"/","body_base64":"AA==","body_file":"f.bin"})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(http_input_to_json(parse_http_input(c.text)), c.written) << c.text;
}

TEST(HttpInputJson, RefusesWrongShapesWithTheReadersWording) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"method":"POST"})", "missing field `path`"},
      {R"({"path":"/","path":"/x"})", "duplicate field `path`"},
      {R"({"path":"/","method":null})", "invalid type: null, expected a string"},
      {R"({"path":"/","headers":{"A":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"path":"/","headers":null})", "invalid type: null"},
      {R"([ "GET", "/" ])", "invalid type: sequence, expected struct HttpInput at line 1 column 1"},
      {R"("GET /")", "expected struct HttpInput"},
      {R"({"path":"/"} x)", "trailing characters"},
  };
  // Looks for the wording anywhere in the message, because most cases leave out the line and
  // column that follow it.
  for (const Case& c : cases)
    EXPECT_NE(error_of([&] { parse_http_input(c.text); }).find(c.message), std::string::npos)
        << c.text << " gave " << error_of([&] { parse_http_input(c.text); });
}

TEST(HttpInputJson, IdentityIgnoresTheNameAndTheOrderHeadersWereGivenIn) {
  HttpInput a = parse_http_input(R"({"name":"one","path":"/","headers":{"X":"1","A":"2"}})");
  HttpInput b = parse_http_input(R"({"name":"two","headers":{"A":"2","X":"1"},"path":"/"})");
  EXPECT_EQ(http_input_to_json(a), http_input_to_json(b));
  b.headers["A"] = "3";
  EXPECT_NE(http_input_to_json(a), http_input_to_json(b));
}

// The inputs file lies in `given` and the root is `repo`, so a relative body file found in one
// cannot be mistaken for one found in the other. `scratch` must stay the first member, since the
// other two are built from its path.
class InputsFile : public ::testing::Test {
 protected:
  ScratchDir scratch{"http-inputs"};
  fs::path root = scratch.path() / "repo";
  fs::path inputs = scratch.path() / "given" / "inputs.jsonl";

  std::string failure(std::string_view text) {
    write_file(inputs, text);
    return error_of([&] { read_inputs_file(inputs, root); });
  }
};

TEST_F(InputsFile, NamesTheFileAndLineOfTheFirstBadLine) {
  const std::string at = inputs.string();
  struct Case {
    std::string_view text;
    std::string message;
  };
  const Case cases[] = {
      {"{\"path\":\"/\"}\n\n{\"method\":\"POST\"}\n",
       at + ":3: expected {\"method\", \"path\", \"headers\": {...}, "
            "\"body\"|\"body_base64\"|\"body_file\"}: missing field `path` at line 1 column 17"},
      {"{\"path\":\"items\"}\n", at + ":1: `path` must start with /"},
      {"\r\n{\"path\":\"\"}\r\n", at + ":2: `path` must start with /"},
      {"{\"path\":\"/\",\"body\":\"x\",\"body_file\":\"f\"}\n",
       at + ":1: specify at most one of `body`, `body_base64`, or `body_file`"},
      {"{\"path\":\"/\",\"body_base64\":\"@@@\"}",
       at + ":1: invalid `body_base64`: base64 length must be a multiple of 4"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure(c.text), c.message) << c.text;
  // Only the start is compared, since the system's own reason follows. No such file lies beside
  // the inputs file, so the path named is the one under `root`.
  EXPECT_EQ(failure("{\"path\":\"/\",\"body_file\":\"missing.bin\"}")
                .find(at + ":1: reading `body_file` `" + (root / "missing.bin").string() + "`: "),
            0u);
  EXPECT_EQ(error_of([&] {
              read_inputs_file(scratch.path() / "none.jsonl", root);
            }).find("reading " + (scratch.path() / "none.jsonl").string() + ": "),
            0u);
}

TEST_F(InputsFile, ResolvesBodyFilesIntoTextOrBase64) {
  // The same name exists in both folders with different text, which shows that the folder of the
  // inputs file is tried before `root`.
  write_file(inputs.parent_path() / "note.txt", "héllo\n");
  write_file(root / "note.txt", "from the root");
  // The byte 0x89 cannot start a UTF-8 character, so this body must come back as base64: 8 bytes
  // give 12 characters.
  write_file(root / "img" / "logo.png", std::string("\x89PNG\r\n\x1a\n", 8));
  write_file(scratch.path() / "abs.txt", "absolute");
  write_file(inputs,
             "{\"name\":\"a\",\"path\":\"/a\",\"body_file\":\"note.txt\"}\n"
             "   \n"
             "{\"path\":\"/b\",\"method\":\"PUT\",\"body_file\":\"img/logo.png\"}\n"
             "{\"path\":\"/c\",\"body_file\":\"" +
                 (scratch.path() / "abs.txt").string() + "\"}\n");
  std::vector<HttpInput> read = read_inputs_file(inputs, root);
  ASSERT_EQ(read.size(), 3u);
  // The name is checked on the struct because the JSON form leaves it out.
  EXPECT_EQ(read[0].name, "a");
  EXPECT_EQ(http_input_to_json(read[0]), R"({"method":"GET","path":"/a","body":"héllo\n"})");
  EXPECT_EQ(http_input_to_json(read[1]),
            R"({"method":"PUT","path":"/b","body_base64":"iVBORw0KGgo="})");
  EXPECT_EQ(http_input_to_json(read[2]), R"({"method":"GET","path":"/c","body":"absolute"})");
}

}  // namespace
}  // namespace zelvane::app_record
