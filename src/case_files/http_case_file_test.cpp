/*
 * Checks that HTTP cases survive the trip to disk and back, and pins the exact TOML text and the
 * error messages. The fixture tests share one cases folder below a scratch directory: a test puts
 * files there by hand or through `write_http_cases`, then reads them with `read_http_case` or
 * `read_http_case_dir`. A sidecar placed for a case name is picked up by later reads of that name
 * in the same test, so the order of steps inside a test matters. The last two tests need no
 * folder, since they work on a parsed document and on path text alone.
 */
#include "case_files/http_case_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "support/error_text.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::read_file;
using testing::write_file;

// Each test gets a fresh fixture object. The fixture itself does not create `folder`, and the
// secret test relies on that when it checks that the folder is still missing.
class HttpCaseFiles : public ::testing::Test {
 protected:
  // Writes `toml` as `<name>.toml` in the cases folder and reads it back.
  HttpCase read(std::string_view toml, const std::string& name = "c") {
    write_file(folder / (name + ".toml"), toml);
    return read_http_case(folder, folder / (name + ".toml"));
  }
  // Reads under the default name "c", which is why expected messages can be built from `file`.
  std::string failure(std::string_view toml) {
    return error_of([&] { read(toml); });
  }

  // Declaration order matters here: `folder` is built from `scratch`, and `file` from `folder`.
  ScratchDir scratch{"http-case-files"};
  fs::path folder = scratch.path() / "http";
  std::string file = (folder / "c.toml").string();
};

TEST_F(HttpCaseFiles, WritesTheLeastCaseAsTwoSectionsAndAnEmptyBody) {
  HttpCase least{.name = "get-root", .request = {.path = "/"}, .status = 204};
  // The empty third argument is the environment to search for secrets, so the variables of the
  // machine running the test cannot change the result.
  write_http_cases(folder, std::vector<HttpCase>{least}, {});
  EXPECT_EQ(read_file(folder / "get-root.toml"),
            "[request]\n"
            "method = \"GET\"\n"
            "path = \"/\"\n"
            "\n"
            "[response]\n"
            "status = 204\n"
            "optional_headers = []\n");
  EXPECT_EQ(read_file(folder / "get-root.body"), "");
  // Absent effects leave no file, while an absent body leaves an empty one. A case without a body
  // therefore reads back with `body` set to "".
  EXPECT_FALSE(fs::exists(folder / "get-root.effects"));
}

TEST_F(HttpCaseFiles, ReadsBackWhatItWrites) {
  // Quotes, a newline and a non-ASCII letter test the string escaping, and the space and dot in `X
  // Odd.Name` force a quoted TOML key. The response body passes its length of 3 because it
  // contains a zero byte, at which a plain C string would end.
  HttpCase full{
      .name = "post-items",
      .request = {.method = "POST",
                  .path = "/items?q=\"1\"",
                  .headers = {{"Content-Type", "application/json"}, {"X Odd.Name", "v"}},
                  .body = "{\"a\":\"é\\n\"}\n"},
      .status = 201,
      .headers = {{"content-type", "application/octet-stream"}, {"x-id", "[..]"}},
      .optional_headers = std::vector<std::string>{"date", "x-trace"},
      .body = std::string("\xff\x00\x01", 3),
      .effects = "http POST http://sink/hook\n",
      .binary = true,
  };
  // The base64 text stands for the bytes FF 00. `optional_headers` and `body` are set to empty
  // values rather than left out, because absent ones are written as an empty array and an empty
  // file and would not compare equal after reading.
  HttpCase binary_request{.name = "put-blob",
                          .request = {.method = "PUT", .path = "/b", .body_base64 = "/wA="},
                          .status = 200,
                          .optional_headers = std::vector<std::string>{},
                          .body = ""};
  // Older effects must not leak into a new recording: the first file has to be overwritten, the
  // second removed because its case has no effects.
  write_file(folder / "post-items.effects", "stale");
  write_file(folder / "put-blob.effects", "stale");
  write_http_cases(folder, std::vector<HttpCase>{full, binary_request}, {});
  EXPECT_EQ(read_file(folder / "post-items.toml"),
            "[request]\n"
            "method = \"POST\"\n"
            "path = \"/items?q=\\\"1\\\"\"\n"
            "body = \"{\\\"a\\\":\\\"é\\\\n\\\"}\\n\"\n"
            "\n"
            "[request.headers]\n"
            "Content-Type = \"application/json\"\n"
            "\"X Odd.Name\" = \"v\"\n"
            "\n"
            "[response]\n"
            "status = 201\n"
            "binary = true\n"
            "optional_headers = [\"date\", \"x-trace\"]\n"
            "\n"
            "[response.headers]\n"
            "content-type = \"application/octet-stream\"\n"
            "x-id = \"[..]\"\n");
  EXPECT_FALSE(fs::exists(folder / "put-blob.effects"));
  // The reader sorts by name and "post-items" comes before "put-blob", so the expected order
  // equals the order of writing.
  EXPECT_EQ(read_http_case_dir(folder), (std::vector<HttpCase>{full, binary_request}));
}

TEST_F(HttpCaseFiles, RefusesACaseNameThatLeavesTheFolder) {
  // Covers a parent step, a separator, an empty name and a bare "..", which contains no separator.
  // The folder does not exist here, so the name has to be refused before a file operation fails
  // with another message.
  for (std::string name : {"../up", "a/b", "", ".."}) {
    HttpCase bad{.name = name, .request = {.path = "/"}, .status = 200};
    EXPECT_EQ(error_of([&] { write_http_case(folder, bad); }),
              "invalid HTTP case name `" + name + "`");
  }
}

TEST_F(HttpCaseFiles, RefusesToWriteAnyCaseThatCarriesASecret) {
  // `HOME` is the counterexample: its value appears in the path of `clean`, yet the name does not
  // sound secret, so that case is not reported. `service_secret` shows that lower-case names count
  // too.
  const std::vector<EnvVar> environment = {
      {"API_TOKEN", "s3cr3t-value"}, {"service_secret", "q-value-8"}, {"HOME", "/home/user"}};
  HttpCase clean{.name = "clean", .request = {.path = "/home/user"}, .status = 200, .body = "ok"};
  // One secret sits in a response header, the other only in the decoded request body. A search of
  // the base64 text as written would miss the second.
  HttpCase echoed{.name = "echo",
                  .request = {.path = "/", .body_base64 = "cS12YWx1ZS04"},  // "q-value-8"
                  .status = 200,
                  .headers = {{"x-token", "Bearer s3cr3t-value"}}};
  std::string message = error_of([&] {
    write_http_cases(folder, std::vector<HttpCase>{clean, echoed}, environment);
  });
  EXPECT_EQ(message,
            "the recording holds the value of an environment variable whose name says it is a "
            "secret, in echo ($API_TOKEN), echo ($service_secret): it would be committed with the "
            "cases. Record with `env -u NAME` for each variable named, or change the inputs. "
            "Nothing was written");
  // Although `clean` comes first and has nothing to hide, not even the folder is made: all cases
  // are searched before the first write.
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(HttpCaseFiles, ReadsLenientlyWhereTheFormatAllows) {
  HttpCase least = read("[request]\npath = \"/x\"\n[response]\nstatus = 200\n");
  // Without sidecars, `body`, `effects` and `optional_headers` stay absent, and the method falls
  // back to GET.
  EXPECT_EQ(least, (HttpCase{.name = "c", .request = {.path = "/x"}, .status = 200}));

  // An existing but empty sidecar gives an empty body, not an absent one. It stays in place for
  // the later reads of this test.
  write_file(folder / "c.body", "");
  // Values of the wrong type fall back instead of failing: the method becomes GET, the header
  // value becomes empty, the text "true" does not set `binary`, and the number in
  // `optional_headers` is dropped. Status 0 is the lowest one accepted.
  HttpCase loose = read(
      "[request]\nmethod = 5\npath = \"/x\"\nheaders = { accept = 5, B = \"b\" }\n"
      "[response]\nstatus = 0\nbinary = \"true\"\nbody = \"ignored\"\n"
      "optional_headers = [\"X-Trace\", 3, \"date\"]\nunknown = 1\n"
      "[response.headers]\nContent-Type = \"text/plain\"\n");
  EXPECT_EQ(loose.request.method, "GET");
  // `B` comes before `accept` because the map orders by byte, where capitals precede small
  // letters.
  EXPECT_EQ(loose.request.headers,
            (std::map<std::string, std::string>{{"B", "b"}, {"accept", ""}}));
  EXPECT_EQ(loose.status, 0);
  EXPECT_FALSE(loose.binary);
  EXPECT_EQ(loose.body, "");
  EXPECT_EQ(loose.optional_headers, (std::vector<std::string>{"x-trace", "date"}));
  EXPECT_EQ(loose.headers.at("Content-Type"), "text/plain");

  // Inline tables must read like sections. The explicit empty array gives an empty list, unlike a
  // missing key, which gives no list.
  HttpCase inline_tables = read(
      "request = { path = \"/i\", headers = { a = \"1\" } }\n"
      "response = { status = 302, headers = { location = \"/\" }, optional_headers = [] }\n");
  EXPECT_EQ(inline_tables.request.headers.at("a"), "1");
  EXPECT_EQ(inline_tables.status, 302);
  EXPECT_EQ(inline_tables.headers.at("location"), "/");
  EXPECT_EQ(inline_tables.optional_headers, std::vector<std::string>{});

  // TOML drops the newline right after the opening quotes, leaving `/w`, newline, `A=`, newline.
  // That is six characters, so line breaks cannot count towards the multiple of 4, and the text is
  // kept as written.
  HttpCase single = read(
      "[request]\npath = \"/\"\nbody_base64 = \"\"\"\n/w\nA=\n\"\"\"\n"
      "[response]\nstatus = 1\noptional_headers = \"date\"\n");
  EXPECT_EQ(single.optional_headers, std::nullopt);
  EXPECT_EQ(single.request.body_base64, "/w\nA=\n");
}

TEST_F(HttpCaseFiles, RefusesBrokenCaseFilesWithTheirMessages) {
  struct Case {
    std::string_view toml;
    std::string message;
  };
  // Several rows pin the order of the checks. `request = 1` counts as a request and fails only at
  // the path, and the row with two broken body keys reports their number before looking at either
  // value. 70000 and -1 lie on both sides of the 0 to 65535 range.
  const Case cases[] = {
      {"[response]\nstatus = 200\n", "no [request]"},
      {"[request]\npath = \"/\"\n", "no [response]"},
      {"request = 1\n[response]\nstatus = 200\n", file + ": no request.path"},
      {"[request]\npath = 1\n[response]\nstatus = 200\n", file + ": no request.path"},
      {"[request]\npath = \"/\"\n[response]\nstatus = 70000\n", file + ": no response.status"},
      {"[request]\npath = \"/\"\n[response]\nstatus = -1\n", file + ": no response.status"},
      {"[request]\npath = \"/\"\n[response]\nstatus = \"200\"\n", file + ": no response.status"},
      {"[request]\npath = \"/\"\nbody = 5\nbody_base64 = \"@\"\n[response]\nstatus = 200\n",
       file + ": [request] may specify at most one of body, body_base64, or body_file"},
      {"[request]\npath = \"/\"\nbody = 5\n[response]\nstatus = 200\n",
       file + ": request.body must be a string"},
      {"[request]\npath = \"/\"\nbody_base64 = [1]\n[response]\nstatus = 200\n",
       file + ": request.body_base64 must be a string"},
      {"[request]\npath = \"/\"\nbody_base64 = \"abcde\"\n[response]\nstatus = 200\n",
       file + ": invalid request.body_base64: base64 length must be a multiple of 4"},
      {"[request]\npath = \"/\"\nbody_file = true\n[response]\nstatus = 200\n",
       file + ": request.body_file must be a string"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure(c.toml), c.message) << c.toml;
  // Finding the text at position 0 checks the prefix only, leaving the parser's own wording free
  // to change.
  EXPECT_EQ(failure("[request\n").find("parsing " + file + ": TOML parse error"), 0u);
  EXPECT_EQ(error_of([&] {
              read_http_case(folder, folder / "none.toml");
            }).find("reading " + (folder / "none.toml").string() + ": "),
            0u);
  // Opening a FIFO for reading can block until a writer appears, so the reader has to look at the
  // file type first; otherwise this test could hang.
  ASSERT_EQ(mkfifo((folder / "c.effects").c_str(), 0600), 0);
  EXPECT_EQ(failure("[request]\npath = \"/\"\n[response]\nstatus = 200\n"),
            "reading " + (folder / "c.effects").string() + ": not a regular file");
  // Must happen before the next read, which would otherwise meet the FIFO as well as the
  // directory.
  fs::remove(folder / "c.effects");
  fs::create_directories(folder / "c.body");
  EXPECT_EQ(failure("[request]\npath = \"/\"\n[response]\nstatus = 200\n")
                .find("reading " + (folder / "c.body").string() + ": "),
            0u);
}

TEST_F(HttpCaseFiles, ReadsBodyFilesOnlyFromInsideTheFolder) {
  write_file(folder / "data" / "x.json", "{\"é\":1}");
  write_file(folder / "data" / "raw.bin", std::string("\xff\xfe", 2));
  write_file(scratch.path() / "outside.txt", "secret");
  // This link lies inside the folder but leads out of it, while the next one stays inside, so only
  // the resolved target tells them apart.
  fs::create_symlink(scratch.path() / "outside.txt", folder / "data" / "out.txt");
  fs::create_symlink(folder / "data" / "x.json", folder / "data" / "in.json");
  // The value is pasted unescaped into a TOML string. A backslash must therefore be doubled for
  // TOML and again for C++, as in the `C:` row below.
  auto with_file = [](std::string_view value) {
    return "[request]\npath = \"/\"\nbody_file = \"" + std::string(value) +
           "\"\n[response]\nstatus = 200\n";
  };
  EXPECT_EQ(read(with_file("./data/x.json")).request.body, "{\"é\":1}");
  EXPECT_EQ(read(with_file("data/./in.json")).request.body, "{\"é\":1}");
  HttpCase raw = read(with_file("data/raw.bin"));
  EXPECT_EQ(raw.request.body, std::nullopt);
  // FF FE is not valid UTF-8, so the bytes land in `body_base64` and `body` stays absent.
  EXPECT_EQ(raw.request.body_base64, "//4=");

  struct Case {
    std::string_view value;
    std::string_view tail;
  };
  // The first four rows are refused by their text alone, whether or not a file exists.
  // `data/out.txt` looks harmless as text and fails once its link is followed; `data` is a
  // directory.
  const Case cases[] = {
      {"../secret.txt", "must be a relative path under http/"},
      {"data/../../x", "must be a relative path under http/"},
      {"C:\\\\x.bin", "must be a relative path under http/"},
      {"/x.bin", "must be a relative path under http/"},
      {"data/out.txt", "escapes http/"},
      {"data", "is not a regular file"},
  };
  for (const Case& c : cases) {
    std::string message = failure(with_file(c.value));
    EXPECT_EQ(message.rfind(file + ": request.body_file `", 0), 0u) << message;
    EXPECT_NE(message.find(c.tail), std::string::npos) << message;
  }
  EXPECT_EQ(failure(with_file("data/missing.json"))
                .rfind(file + ": reading request.body_file `data/missing.json`: ", 0),
            0u);
}

TEST_F(HttpCaseFiles, ReadsTheFolderInNameOrder) {
  for (std::string name : {"b", "a", "ab"})
    write_file(folder / (name + ".toml"),
               "[request]\npath = \"/" + name + "\"\n[response]\nstatus = 200\n");
  // None of these may be opened, since their text is not TOML and would throw. The extension match
  // is case-sensitive, and `.toml` counts as a file name without an extension.
  write_file(folder / "c.TOML", "not read");
  write_file(folder / "notes.txt", "not read");
  write_file(folder / ".toml", "not read");
  fs::create_directories(folder / "dir.toml");
  fs::create_symlink(folder / "a.toml", folder / "link.toml");
  std::vector<std::string> names;
  for (const HttpCase& c : read_http_case_dir(folder))
    names.push_back(c.name + "=" + c.request.path);
  // The linked case takes its name from the link and its content from the target.
  EXPECT_EQ(names, (std::vector<std::string>{"a=/a", "ab=/ab", "b=/b", "link=/a"}));

  // One broken case fails the whole listing. The file lacks a path as well, so the message also
  // shows that both sections are looked for before the path.
  write_file(folder / "z.toml", "[request]\n");
  EXPECT_EQ(error_of([&] { read_http_case_dir(folder); }), "no [response]");

  const fs::path empty = scratch.path() / "empty";
  fs::create_directories(empty);
  EXPECT_EQ(error_of([&] { read_http_case_dir(empty); }), "no HTTP cases in " + empty.string());
  EXPECT_EQ(error_of([&] { read_http_case_dir(scratch.path() / "none"); })
                .rfind("no HTTP cases in " + (scratch.path() / "none").string() +
                           ": run `zelvane app record` first: ",
                       0),
            0u);
}

// The core reader does not throw over a body it cannot use but marks it `Unreadable`, including
// inputs that `read_http_case` refuses.
TEST(HttpCaseCore, TakesTheRequestBodyLeniently) {
  using Kind = LenientBody::Kind;
  struct Case {
    std::string_view request_lines;
    LenientBody want;
  };
  // A `body_file` is unreadable here even when well formed, and so are two body keys that agree,
  // as "YQ==" decodes to "a". "/w==" decodes to the single byte FF.
  const Case cases[] = {
      {"", {}},
      {"body = \"text\"", {Kind::Bytes, "text"}},
      {"body_base64 = \"/w==\"", {Kind::Bytes, "\xff"}},
      {"body_base64 = \"abcde\"", {Kind::Unreadable, ""}},
      {"body_file = \"x.json\"", {Kind::Unreadable, ""}},
      {"body = 5", {Kind::Unreadable, ""}},
      {"body = \"a\"\nbody_base64 = \"YQ==\"", {Kind::Unreadable, ""}},
  };
  for (const Case& c : cases) {
    toml::Document document =
        toml::Document::parse("[request]\nmethod = \"PUT\"\npath = \"/p\"\n" +
                              std::string(c.request_lines) + "\n[response]\nstatus = 404\n");
    HttpCaseCore core = read_http_case_core(document, "c.toml");
    EXPECT_EQ(core.body, c.want) << c.request_lines;
    EXPECT_EQ(core.method + " " + core.path + " " + std::to_string(core.status), "PUT /p 404");
  }
}

TEST(HttpCasePaths, TellsRootsPrefixesAndParents) {
  // `C:x` has a drive but no root and still counts. Backslashes separate on every platform, so
  // `a\..\b` contains a parent step.
  for (std::string_view yes : {"/x", "\\x", "C:x", "c:\\x", "..", "a/../b", "a\\..\\b"})
    EXPECT_TRUE(path_has_root_or_parent(yes)) << yes;
  // Only a component that is exactly ".." counts, so `..x` and `a/..b` pass, as does the empty
  // path.
  for (std::string_view no : {"x", "./x", "a/./b", "..x", "a/..b", ""})
    EXPECT_FALSE(path_has_root_or_parent(no)) << no;
}

}  // namespace
}  // namespace zelvane::app_record
