/*
 * Pins how one documented curl line turns into a request, through two tables run against a small
 * repository on disk. One table pairs each line with the exact JSON of its request, the other
 * lists lines that must give nothing. The fixture writes the files that `@file` references name
 * and folds both outcomes into one string, so a row is a plain comparison. No server is contacted.
 */
#include "app_cases/curl_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/scratch.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// GoogleTest builds a new fixture for each test, so both tests start from their own scratch folder
// with the same three files.
class CurlLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // One CRLF and one LF ending tell the data options apart: `-d @payload.txt` drops both line
    // breaks and gives "line oneline two", while `--data-binary` keeps every byte.
    write_file(root / "payload.txt", "line one\r\nline two\n");
    // The explicit length keeps the trailing NUL, which a plain literal would lose. The five bytes
    // encode to the "iVBORwA=" expected for the binary upload.
    write_file(root / "image.png", std::string("\x89PNG\0", 5));
    write_file(root / "x.txt", "xx");
  }

  // The request as its JSON form, or "unreadable".
  std::string read(std::string_view line) {
    // The repository root doubles as the document's folder, so `@payload.txt` resolves directly in
    // it and `@../outside` leaves it.
    std::optional<HttpInput> input = parse_curl_case(line, root, root);
    return input ? http_input_to_json(*input) : "unreadable";
  }

  // Must stay declared before `root`, whose initializer calls `scratch.path()`; members are
  // initialized in declaration order.
  ScratchDir scratch{"curl-line"};
  // A subfolder of the scratch folder, so that a path with ".." leaves the repository.
  fs::path root = scratch.path() / "repo";
};

TEST_F(CurlLine, ReadsTheRequestALineSends) {
  // The views point at string literals, which outlive the table.
  struct Case {
    std::string_view line;
    std::string_view want;
  };
  // Rows worth knowing: `-d a=1 -d b=2` joins to "a=1&b=2", turns GET into POST and adds the form
  // content type, while `-X PUT` keeps its own method. A content type given by `-H` replaces the
  // one implied by `-d`, but next to `--json` a lower-case `content-type` stands beside the
  // implied header. Of two URLs the last wins, a "#" fragment is cut, and "/a/../b%20c" stays as
  // written.
  const Case cases[] = {
      {"curl http://localhost:3000/api/items?page=2",
       R"({"method":"GET","path":"/api/items?page=2"})"},
      {R"(curl -sS -X POST localhost:8080/users -H 'Content-Type: application/json' -d '{"name":"a"}')",
       R"({"method":"POST","path":"/users","headers":{"Content-Type":"application/json"},"body":"{\"name\":\"a\"}"})"},
      {"curl -d a=1 -d b=2 http://127.0.0.1/f",
       R"({"method":"POST","path":"/f","headers":{"Content-Type":"application/x-www-form-urlencoded"},"body":"a=1&b=2"})"},
      {"curl -X PUT -d x http://localhost/",
       R"({"method":"PUT","path":"/","headers":{"Content-Type":"application/x-www-form-urlencoded"},"body":"x"})"},
      {"curl -X get http://localhost/", R"({"method":"get","path":"/"})"},
      {"curl -XDELETE -HAccept:text/plain https://0.0.0.0:1/a",
       R"({"method":"DELETE","path":"/a","headers":{"Accept":"text/plain"}})"},
      {"curl -H 'content-type: text/plain' -d x http://localhost/",
       R"({"method":"POST","path":"/","headers":{"content-type":"text/plain"},"body":"x"})"},
      {"curl -H 'content-type: text/plain' --json '{}' http://localhost/",
       R"({"method":"POST","path":"/","headers":{"Accept":"application/json","Content-Type":"application/json","content-type":"text/plain"},"body":"{}"})"},
      {"curl --json '{}' -H 'Content-Type: text/plain' http://localhost/",
       R"({"method":"POST","path":"/","headers":{"Accept":"application/json","Content-Type":"text/plain"},"body":"{}"})"},
      {R"(curl --json '{"a":1}' -d b=2 http://localhost/)",
       R"({"method":"POST","path":"/","headers":{"Accept":"application/json","Content-Type":"application/json"},"body":"{\"a\":1}&b=2"})"},
      {"curl -A 'agent 1' -b 'k=v' -e ' ref ' -H 'X-Empty:' localhost/",
       R"({"method":"GET","path":"/","headers":{"Cookie":"k=v","Referer":" ref ","User-Agent":"agent 1","X-Empty":""}})"},
      {"curl http://[::1]:8000/x", R"({"method":"GET","path":"/x"})"},
      {"curl http://localhost#top", R"({"method":"GET","path":"/"})"},
      {"curl localhost:8000", R"({"method":"GET","path":"/"})"},
      {"curl localhost?q=1", R"({"method":"GET","path":"/?q=1"})"},
      {"curl localhost/a/../b%20c", R"({"method":"GET","path":"/a/../b%20c"})"},
      {"curl localhost/x -o out.json -w '%{http_code}' -m 5 --connect-timeout 2 --silent -fsSL",
       R"({"method":"GET","path":"/x"})"},
      {"curl localhost/a # fetch", R"({"method":"GET","path":"/a"})"},
      {"curl 'localhost/a#b'", R"({"method":"GET","path":"/a"})"},
      {"curl localhost/first localhost/second", R"({"method":"GET","path":"/second"})"},
      {"curl -d @payload.txt localhost/",
       R"({"method":"POST","path":"/","headers":{"Content-Type":"application/x-www-form-urlencoded"},"body":"line oneline two"})"},
      {"curl --data-binary @payload.txt localhost/",
       R"({"method":"POST","path":"/","headers":{"Content-Type":"application/x-www-form-urlencoded"},"body":"line one\r\nline two\n"})"},
      {"curl --data-raw @literal localhost/",
       R"({"method":"POST","path":"/","headers":{"Content-Type":"application/x-www-form-urlencoded"},"body":"@literal"})"},
      {"curl --data-binary @image.png -H 'Content-Type: image/png' localhost/up",
       R"({"method":"POST","path":"/up","headers":{"Content-Type":"image/png"},"body_base64":"iVBORwA="})"},
      {"curl -F 'f=@x.txt' -H 'content-type: multipart/mixed; boundary=z' localhost/",
       R"({"method":"POST","path":"/","headers":{"content-type":"multipart/mixed; boundary=----ZelvaneFormBoundary7MA4YWxkTrZu0gW"},"body":"------ZelvaneFormBoundary7MA4YWxkTrZu0gW\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.txt\"\r\nContent-Type: text/plain\r\n\r\nxx\r\n------ZelvaneFormBoundary7MA4YWxkTrZu0gW--\r\n"})"},
      {"curl -Fa=1 localhost/",
       R"({"method":"POST","path":"/","headers":{"Content-Type":"multipart/form-data; boundary=----ZelvaneFormBoundary7MA4YWxkTrZu0gW"},"body":"------ZelvaneFormBoundary7MA4YWxkTrZu0gW\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n------ZelvaneFormBoundary7MA4YWxkTrZu0gW--\r\n"})"},
  };
  // The streamed line names the failing row, and later rows still run because EXPECT does not stop
  // the test.
  for (const Case& c : cases)
    EXPECT_EQ(read(c.line), c.want) << c.line;
}

// Guessing here would record a request that the documentation never sends, so each of these lines
// must give nothing at all, not a partial request.
TEST_F(CurlLine, RefusesWhatItCannotReadFaithfully) {
  // Hosts are compared as spelled: "LOCALHOST" and "127.1" are refused though they can name the
  // same machine. A pipe, redirect or ";" refuses the whole line, even where its curl part alone
  // would be readable. `-dname=value` is refused although `-XDELETE` and `-Fa=1` are accepted in
  // the table above.
  for (std::string_view line : {
           "curl http://example.com/x",
           "curl https://LOCALHOST/x",
           "curl ftp://localhost/x",
           "curl http://user@localhost/x",
           "curl http://127.1/x",
           "curl localhost/x | jq .",
           "curl localhost/x > out.json",
           "curl localhost/x; echo done",
           "curl -G -d q=1 localhost/search",
           "curl -u a:b localhost/",
           "curl -I localhost/",
           "curl --data-urlencode a=b localhost/",
           "curl -dname=value localhost/",
           "curl -- localhost/",
           "curl - localhost/",
           "curl -d a=1 -F f=@x.txt localhost/",
           "curl -X POST",
           "curl localhost/ -H",
           "curl -H NoColon localhost/",
           "curl a b",
           "curl -d @missing.txt localhost/",
           "curl -d @../outside localhost/",
           "curl --json @missing.json localhost/",
           "curl -F novalue localhost/",
           "curl 'localhost/unclosed",
           "curl $(echo localhost/)",
           "/usr/bin/curl localhost/",
           "wget localhost/",
           "",
       })
    EXPECT_EQ(read(line), "unreadable") << line;
}

}  // namespace
}  // namespace zelvane::app_record
