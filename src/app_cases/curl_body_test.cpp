/*
 * Pins down how form fields are read, which files they may name, and the exact bytes of the
 * multipart body. The CurlFiles fixture lays out a small repository with one file outside it, and
 * its tests call the reader and the field parser through a shared context. The remaining tests
 * need no files and check the text helpers and the body layout directly. Expected values are
 * spelled out byte by byte, so a change in spacing, quoting or line ends fails here.
 */
#include "app_cases/curl_body.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/scratch.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class CurlFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The explicit length keeps the trailing NUL, which shows that file contents pass through as
    // bytes and are not cut like a C string.
    write_file(root / "docs" / "logo.png", std::string("\x89PNG\0", 5));
    write_file(root / "data.bin", "bin");
    write_file(root / "report.CSV", "a,b");
    write_file(root / "archive.tar.gz", "gz");
    write_file(root / "Makefile", "all:");
    write_file(root / "notes.txt", "the notes");
    write_file(root / "docs" / "api" / "body.json", "{\"in\":\"docs\"}");
    write_file(root / "docs" / "api" / "both.json", "docs copy");
    write_file(root / "both.json", "root copy");
    // This file sits beside the repo folder, so both "../secret.txt" and the link leak.txt lead
    // out of the repository.
    write_file(scratch.path() / "secret.txt", "outside");
    fs::create_symlink(scratch.path() / "secret.txt", root / "leak.txt");
  }

  std::optional<FormPart> form(std::string_view spec, bool literal = false) {
    return parse_form_field(context, spec, literal);
  }

  ScratchDir scratch{"curl-body"};
  fs::path root = scratch.path() / "repo";
  // Members are initialised before SetUp runs, when the repo folder does not exist yet. Making the
  // root canonical therefore fails and canonical_root holds root as given, so the scratch path
  // must already be free of links for the reads to succeed.
  RequestFileContext context = request_file_context(root, root / "docs" / "api");
};

TEST_F(CurlFiles, ReadsNamedFilesOnlyInsideTheRepositoryRootFirst) {
  EXPECT_EQ(read_request_file(context, "both.json"), "root copy");
  EXPECT_EQ(read_request_file(context, "body.json"), "{\"in\":\"docs\"}");
  EXPECT_EQ(read_request_file(context, "./notes.txt"), "the notes");
  // "docs/../notes.txt" would end inside the repository but is refused for its ".." component. The
  // empty name resolves to the folders themselves, which are not regular files.
  for (std::string_view refused :
       {"../secret.txt", "docs/../notes.txt", "leak.txt", "docs", "missing.txt", ""})
    EXPECT_EQ(read_request_file(context, refused), std::nullopt) << refused;
  // An absolute path is refused even when it points to a file inside the repository.
  EXPECT_EQ(read_request_file(context, (root / "notes.txt").string()), std::nullopt);
}

TEST_F(CurlFiles, ParsesFormFields) {
  struct Case {
    std::string_view spec;
    bool literal;
    FormPart want;
  };
  // Each row covers one rule: a filename defaults to the last path component, an extension is
  // matched without regard to case, "<" drops a given filename, an unknown parameter stays in the
  // value or joins the type before it, and a literal field is kept untouched.
  const Case cases[] = {
      {"file=@docs/logo.png",
       false,
       {"file", std::string("\x89PNG\0", 5), "logo.png", "image/png"}},
      {"file=@data.bin;type=application/x-thing;filename=upload.bin",
       false,
       {"file", "bin", "upload.bin", "application/x-thing"}},
      {"f=@report.CSV", false, {"f", "a,b", "report.CSV", "text/plain"}},
      {"f=@archive.tar.gz", false, {"f", "gz", "archive.tar.gz", "application/octet-stream"}},
      {"f=@Makefile", false, {"f", "all:", "Makefile", "application/octet-stream"}},
      {"f=@\"notes.txt\"; filename=\"a \\\"b\\\"\"",
       false,
       {"f", "the notes", "a \"b\"", "text/plain"}},
      {"note=<notes.txt;filename=x", false, {"note", "the notes", std::nullopt, std::nullopt}},
      {"msg=\"hello; world\"", false, {"msg", "hello; world", std::nullopt, std::nullopt}},
      {"msg=a;b", false, {"msg", "a;b", std::nullopt, std::nullopt}},
      {"msg=a;type=text/plain", false, {"msg", "a", std::nullopt, "text/plain"}},
      {"msg=a; type=text/plain;charset=utf-8",
       false,
       {"msg", "a", std::nullopt, "text/plain;charset=utf-8"}},
      {"x=@not-a-file;type=y", true, {"x", "@not-a-file;type=y", std::nullopt, std::nullopt}},
      {" sp ace =v", false, {" sp ace ", "v", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(form(c.spec, c.literal), c.want) << c.spec;

  // The refusals come from three sources: a headers= or encoder= parameter, a missing or empty
  // name, and a file that read_request_file will not return.
  for (std::string_view refused :
       {"x=1;headers=X-A: 1", "x=1;encoder=quoted-printable", "=v", "novalue", "f=@../secret.txt",
        "f=@/etc/hosts", "f=@docs", "f=@leak.txt", "n=<missing.txt"})
    EXPECT_EQ(form(refused), std::nullopt) << refused;
}

TEST(CurlFormText, SplitsAndUnquotesParameters) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(split_form_params("a;"), (Pieces{"a", ""}));
  EXPECT_EQ(split_form_params(""), (Pieces{""}));
  EXPECT_EQ(split_form_params(R"("x;\";y";z)"), (Pieces{R"("x;\";y")", "z"}));
  // Outside quotes a backslash has no meaning, so the semicolon after it still splits.
  EXPECT_EQ(split_form_params(R"(a\;b)"), (Pieces{R"(a\)", "b"}));

  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // Text with no closing quote, with bytes after the closing quote, or with an escaped last quote
  // comes back unchanged, quotes included.
  const Case cases[] = {
      {R"("a")", "a"},          {R"("a\"b\\c\d")", R"(a"b\c\d)"}, {R"(plain)", "plain"},
      {R"("open)", R"("open)"}, {R"("a"b)", R"("a"b)"},           {R"("a\)", R"("a\)"},
      {R"(")", R"(")"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unquote_form_value(c.text), c.want) << c.text;

  EXPECT_EQ(escape_disposition_value("a\"b\\c\r\nd"), R"(a\"b\\cd)");
  EXPECT_EQ(content_type_for_path("dir.v2/IMAGE.JPEG"), "image/jpeg");
  // The dot belongs to the folder name, so the file itself has no extension.
  EXPECT_EQ(content_type_for_path("dir.json/noext"), "application/octet-stream");
}

TEST(CurlMultipart, LaysOutPartsWithABoundaryTheDataDoesNotHold) {
  // The delimiter is two dashes plus the boundary, which itself begins with four, hence six in a
  // row.
  EXPECT_EQ(build_multipart_body({{"a", "1"}}).bytes,
            "------ZelvaneFormBoundary7MA4YWxkTrZu0gW\r\n"
            "Content-Disposition: form-data; name=\"a\"\r\n"
            "\r\n"
            "1\r\n"
            "------ZelvaneFormBoundary7MA4YWxkTrZu0gW--\r\n");

  // The first part holds the default boundary and the second holds number 1, so number 2 is the
  // first one free. The line breaks in the name, filename and type must vanish, while both
  // contents stay as they are.
  MultipartBody body = build_multipart_body(
      {{"q\"\n", "x ----ZelvaneFormBoundary7MA4YWxkTrZu0gW y", "f\r.txt", "text/pl\nain"},
       {"b", "----ZelvaneFormBoundary1"}});
  EXPECT_EQ(body.boundary, "----ZelvaneFormBoundary2");
  EXPECT_EQ(body.bytes,
            "------ZelvaneFormBoundary2\r\n"
            "Content-Disposition: form-data; name=\"q\\\"\"; filename=\"f.txt\"\r\n"
            "Content-Type: text/plain\r\n"
            "\r\n"
            "x ----ZelvaneFormBoundary7MA4YWxkTrZu0gW y\r\n"
            "------ZelvaneFormBoundary2\r\n"
            "Content-Disposition: form-data; name=\"b\"\r\n"
            "\r\n"
            "----ZelvaneFormBoundary1\r\n"
            "------ZelvaneFormBoundary2--\r\n");
}

TEST(CurlMultipart, RewritesAGivenContentTypeToCarryTheBoundary) {
  EXPECT_EQ(multipart_content_type("multipart/mixed; boundary=abc; charset=utf-8", "B"),
            "multipart/mixed; charset=utf-8; boundary=B");
  // The empty media type gets the default, "BOUNDARY =x" is recognised despite its case and the
  // space, and the empty pieces disappear.
  EXPECT_EQ(multipart_content_type(" ; BOUNDARY =x;;", "B"), "multipart/form-data; boundary=B");
  EXPECT_EQ(multipart_content_type("text/plain", "B"), "text/plain; boundary=B");
}

}  // namespace
}  // namespace zelvane::app_record
