/*
 * Checks the mail renderer from the outside in: whole messages against their exact summaries, then
 * the header, parameter, byte and charset decoders on single values. Most tests loop over a table
 * with EXPECT checks, so a failing row is reported and the remaining rows still run. The last test
 * renders a directory of messages and compares each result with the output of a Python script,
 * which guards against expectations that merely repeat this decoder's own reading.
 */
#include "mime/mail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/hash.h"
#include "mime/charset.h"
#include "process/process.h"
#include "support/cargo_shim.h"
#include "support/golden.h"

namespace zelvane::mime {
namespace {

struct RenderCase {
  const char* name;
  std::string message;
  std::string expected;
};

// Nested multipart containers `levels` deep around one text part.
std::string nested(int levels) {
  // Each container's body opens with its delimiter, and the next container's headers follow at
  // once as the first part. With one level the text is the b0 headers, "--b0", the text part and
  // "--b0--".
  std::string message;
  for (int i = 0; i < levels; ++i)
    message += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" +
               std::to_string(i) + "\n";
  message += "Content-Type: text/plain\n\ninner\n";
  // Closing delimiters go innermost first, so every container ends inside the one around it.
  for (int i = levels - 1; i >= 0; --i)
    message += "--b" + std::to_string(i) + "--\n";
  return message;
}

TEST(ParseMail, RendersHeadersAndParts) {
  // The digests come from the same sha256_hex the renderer uses. The rows thus check which bytes
  // are hashed, not the hash function.
  const std::string one_byte_digest = sha256_hex("A");
  const std::string empty_digest = sha256_hex("");
  // Some rows hinge on small details. The second Cc is an encoded word with empty data, so neither
  // Cc value has text and the line vanishes. In "two delimiters in a row" the first part is empty
  // and, having no headers, defaults to text/plain, which explains the extra "part" line. A
  // container with a boundary but no delimiter lines yields nothing, while one without a boundary
  // is itself an attachment.
  const RenderCase cases[] = {
      {"plain", "From: a@x\r\nSubject: hi\r\n\r\nhello\r\n",
       "From: a@x\nSubject: hi\npart text/plain\nhello\n"},
      {"repeated and empty headers",
       "To: a@x\nTo: b@x\nCc: \nCc: =?utf-8?q?"
       "?=\n\nbody",
       "To: a@x, b@x\npart text/plain\nbody\n"},
      {"headers in table order", "Subject: s\nDate: today\nFrom: f\nX-Priority: 1\n\n",
       "From: f\nSubject: s\nX-Priority: 1\npart text/plain\n"},
      {"folded header", "Subject: one\n  two\n\tthree\n\nx",
       "Subject: one two three\npart text/plain\nx\n"},
      {"trailing line ends", "Subject: s\n\ntext\n\n\n\n", "Subject: s\npart text/plain\ntext\n"},
      {"empty message", "", "part text/plain\n"},
      {"no blank line, first line not a header", "just text\nmore: text",
       "part text/plain\njust text\nmore: text\n"},
      {"no blank line, first line a header", "Subject: only\nFrom: me",
       "From: me\nSubject: only\npart text/plain\n"},
      {"invalid utf-8 body", "\n\xff\x41", "part text/plain\n[utf-8 bytes: ff41]\n"},
      {"one-byte base64 attachment",
       "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nQQ==\n",
       "attachment unnamed (application/octet-stream, 1 byte, sha256:" + one_byte_digest + ")\n"},
      {"empty attachment", "Content-Type: image/png\n\n",
       "attachment unnamed (image/png, 0 bytes, sha256:" + empty_digest + ")\n"},
      {"inline text with filename",
       "Content-Type: text/plain\nContent-Disposition: inline; filename=\"a b.txt\"\n\nA",
       "attachment a b.txt (text/plain, 1 byte, sha256:" + one_byte_digest + ")\n"},
      {"attachment without name", "Content-Disposition: attachment\n\nA",
       "attachment unnamed (text/plain, 1 byte, sha256:" + one_byte_digest + ")\n"},
      {"name from content type", "Content-Type: application/pdf; name=r.pdf\n\nA",
       "attachment r.pdf (application/pdf, 1 byte, sha256:" + one_byte_digest + ")\n"},
      {"quoted-printable latin-1",
       "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: "
       "Quoted-Printable\n\ncaf=E9 soft=  \r\nbreak =zz end=",
       "part text/plain\ncafé softbreak =zz end=\n"},
      {"alternative renders every part",
       "Content-Type: multipart/alternative; boundary=\"XX\"\n\npreamble\n--XX\nContent-Type: "
       "text/plain\n\nplain\n--XX\nContent-Type: text/html\n\n<p>html</p>\n--XX--\nepilogue\n",
       "part text/plain\nplain\npart text/html\n<p>html</p>\n"},
      {"two delimiters in a row",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\n--b\nContent-Type: text/plain\n\nx\n"
       "--b--",
       "part text/plain\npart text/plain\nx\n"},
      {"delimiter with trailing blanks, closing without LF, wrong case ignored",
       "Content-Type: multipart/mixed; boundary=b\n\n--b \t\n\nfirst\n--B\nstill first\n--b--",
       "part text/plain\nfirst\n--B\nstill first\n"},
      {"no closing delimiter keeps the open part",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntail", "part text/plain\ntail\n"},
      {"no delimiter lines gives no parts", "Content-Type: multipart/mixed; boundary=b\n\nx\n", ""},
      {"missing boundary is a leaf", "Content-Type: multipart/mixed\n\nx",
       "attachment unnamed (multipart/mixed, 1 byte, sha256:" + sha256_hex("x") + ")\n"},
      {"sixteen levels are walked", nested(16), "part text/plain\ninner\n"},
  };
  for (const RenderCase& c : cases)
    EXPECT_EQ(parse_mail(c.message), c.expected) << c.name;
}

// With 17 levels the innermost container is reached at depth 16, where it is no longer opened. It
// has no file name and isn't text, so it shows as "unnamed". Only the start of the line is
// compared, because size and digest depend on the text nested() builds.
TEST(ParseMail, SeventeenthLevelIsAnAttachment) {
  const std::string rendered = parse_mail(nested(17));
  EXPECT_TRUE(rendered.starts_with("attachment unnamed (multipart/mixed, ")) << rendered;
}

TEST(DecodeHeaderValue, EncodedWords) {
  // In the first row C3 and A9 are each invalid alone; they form "é" only because both words are
  // joined before decoding, with charset labels that differ in case. The second row keeps the
  // blanks around "x", since they don't stand between two encoded words. In the sixth row one word
  // has an unknown encoding letter and the other a space in its data, so both stay literal.
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"=?utf-8?q?=C3?= =?UTF-8?Q?=A9?=", "\u00e9"},
      {"=?utf-8?q?a?= x =?utf-8?q?b?=", "a x b"},
      {"=?unknown?q?ab?=", "[unknown bytes: 6162]"},
      {"=?utf-8?B?aMOpbGxv?= world", "h\u00e9llo world"},
      {"pre =?iso-8859-1?q?caf=E9_au_lait?=", "pre caf\u00e9 au lait"},
      {"=?utf-8?x?abc?= and =?utf-8?q?a b?=", "=?utf-8?x?abc?= and =?utf-8?q?a b?="},
      {"=?iso-2022-jp?B?GyRCJEYkOSRIGyhC?=", "\u3066\u3059\u3068"},
      {"=?koi8-r?b?8NLJ18XU?=", "\u041f\u0440\u0438\u0432\u0435\u0442"},
      {"  plain  ", "plain"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_header_value(c.value), c.expected) << c.value;
}

TEST(ParseHeaderParams, QuotingSectionsAndExtendedValues) {
  // Covers a value in two sections of which only the first is percent-encoded, and a quoted value
  // whose ";" and escaped quote must not end it.
  HeaderParams p = parse_header_params(
      "Attachment; filename*0*=utf-8''%E2%82%AC; filename*1=.txt; FOO=\"a;b\\\"c\"; bare");
  EXPECT_EQ(p.value, "attachment");
  EXPECT_EQ(p.params["filename"], "\u20ac.txt");
  EXPECT_EQ(p.params["foo"], "a;b\"c");
  // Uses count because operator[] would insert the missing key and hide that "bare", having no
  // "=", was never stored.
  EXPECT_EQ(p.params.count("bare"), 0u);

  // The extended form wins over the plain one, the language "en" is dropped, and the malformed
  // "%zz" stays as written.
  p = parse_header_params("inline; filename=plain.txt; filename*=iso-8859-1'en'caf%E9%zz");
  EXPECT_EQ(p.params["filename"], "caf\u00e9%zz");

  // The quotes are removed first and the encoded word decoded after, with ".txt" following it as
  // literal text.
  p = parse_header_params("text/plain; name=\"=?utf-8?q?r=C3=A9sum=C3=A9?=.txt\"");
  EXPECT_EQ(p.params["name"], "r\u00e9sum\u00e9.txt");
}

TEST(SplitParamSection, AcceptsOnlyDecimalSuffixes) {
  EXPECT_EQ(split_param_section("filename*0"),
            (std::pair<std::string, std::uint64_t>{"filename", 0}));
  EXPECT_EQ(split_param_section("a*+12"), (std::pair<std::string, std::uint64_t>{"a", 12}));
  EXPECT_FALSE(split_param_section("filename"));
  // The star at the very start leaves no base name, so this isn't a section.
  EXPECT_FALSE(split_param_section("*1"));
  EXPECT_FALSE(split_param_section("a*x"));
  // Twenty nines exceed the largest 64-bit value, 18446744073709551615, so the parse reports
  // overflow instead of wrapping round.
  EXPECT_FALSE(split_param_section("a*99999999999999999999"));
}

TEST(ByteDecoders, LenientAndQ) {
  // The line end and the blank are skipped, leaving seven characters, or 42 bits: five bytes and
  // two spare bits that are dropped. Decoding stops at "=", so "trailing" adds nothing.
  EXPECT_EQ(decode_base64_lenient("aGV\nsb G8=trailing"), "hello");
  EXPECT_EQ(decode_base64_lenient("!!!"), "");
  // Only "=41" is a complete escape. "=4=", "=zz" and the final "=" keep their equals sign and the
  // characters after it.
  EXPECT_EQ(decode_q_encoding("a_b=41=4=zzc="), "a bA=4=zzc=");
}

TEST(DecodeCharset, LabelsAndFallbacks) {
  // The label "latin1" maps 0x80 to the control character of that number, while "l1" below goes
  // through the WHATWG lookup to Windows-1252 and gives the euro sign.
  EXPECT_EQ(decode_charset("\x80", "latin1"), "\u0080");
  EXPECT_EQ(decode_charset("\x80", " ISO-8859-1 "), "\u0080");
  EXPECT_EQ(decode_charset("\x80\x81\x9f", "windows-1252"), "\u20ac\u0081\u0178");
  EXPECT_EQ(decode_charset("\x80", "l1"), "\u20ac");
  EXPECT_EQ(decode_charset("\xff", "us-ascii"), "[utf-8 bytes: ff]");
  EXPECT_EQ(decode_charset("ab", ""), "[ bytes: 6162]");
  EXPECT_EQ(decode_charset("ab", "iso-2022-kr"), "[iso-2022-kr bytes: 6162]");
  // The byte order mark FE FF overrides the little-endian label, so 00 41 is read big-endian as
  // "A". The explicit length is needed because the literal contains a zero byte.
  EXPECT_EQ(decode_charset(std::string("\xfe\xff\x00\x41", 4), "utf-16le"), "A");
  // WHATWG treats plain "utf-16" as little-endian, so 41 00 is "A" without a byte order mark.
  EXPECT_EQ(decode_charset(std::string("\x41\x00", 2), "utf-16"), "A");
  // 0x81 is a lead byte with no second byte, and one undecodable sequence turns the whole input
  // into the hex form.
  EXPECT_EQ(decode_charset("\x81", "shift_jis"), "[shift_jis bytes: 81]");
  EXPECT_EQ(latin1_to_string("A\xe9"), "A\u00e9");
}

// Every encoding the label table reaches opens and decodes its own text.
TEST(DecodeCharset, EveryTableEncodingDecodes) {
  // `bytes` is a std::string because the UTF-16 row holds a zero byte, which would end a plain C
  // string. Nearly all rows expect a character outside ASCII, where the encodings differ; ASCII
  // bytes would pass with almost any table.
  const struct {
    const char* label;
    std::string bytes;
    const char* text;
  } cases[] = {
      {"unicode-1-1-utf-8", "\xc3\xa9", "\u00e9"},
      {"ibm866", "\x8f", "\u041f"},
      {"latin2", "\xb1", "\u0105"},
      {"iso-8859-3", "\xa1", "\u0126"},
      {"iso-8859-4", "\xa1", "\u0104"},
      {"cyrillic", "\xbf", "\u041f"},
      {"arabic", "\xc7", "\u0627"},
      {"greek", "\xe1", "\u03b1"},
      {"hebrew", "\xe0", "\u05d0"},
      {"latin6", "\xa1", "\u0104"},
      {"iso-8859-13", "\xa1", "\u201d"},
      {"iso-8859-14", "\xa1", "\u1e02"},
      {"latin9", "\xa4", "\u20ac"},
      {"koi8-r", "\xf0", "\u041f"},
      {"koi8-u", "\xa4", "\u0454"},
      {"macintosh", "\x8e", "\u00e9"},
      {"windows-874", "\xa1", "\u0e01"},
      {"cp1250", "\x8a", "\u0160"},
      {"cp1251", "\xcf", "\u041f"},
      {"cp1253", "\xe1", "\u03b1"},
      {"latin5", "\xfd", "\u0131"},
      {"cp1255", "\xe0", "\u05d0"},
      {"cp1256", "\xc7", "\u0627"},
      {"cp1257", "\xe0", "\u0105"},
      {"cp1258", "\x80", "\u20ac"},
      {"gb2312", "\xc4\xe3", "\u4f60"},
      {"gb18030", "\xc4\xe3", "\u4f60"},
      {"big5", "\xa4\xa4", "\u4e2d"},
      {"euc-jp", "\xa4\xa2", "\u3042"},
      {"shift_jis", "\x82\xa0", "\u3042"},
      {"euc-kr", "\xb0\xa1", "\uac00"},
      {"utf-16be", std::string("\x00\x41", 2), "A"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_charset(c.bytes, c.label), c.text) << c.label;
}

// Messages composed with Python's email package (testdata/make_corpus.py) decode to the same
// headers, texts and attachment digests with this decoder as with Python's (testdata/render.py).
TEST(ParseMail, AgreesWithPythonOnComposedMessages) {
  namespace fs = std::filesystem;
  if (!testing::find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const fs::path testdata = testing::source_path("src/mime/testdata");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(testdata / "corpus"))
    if (entry.path().extension() == ".eml") files.push_back(entry.path());
  // Without a minimum count, a missing or emptied corpus would let the comparison loop pass
  // without checking anything.
  ASSERT_GE(files.size(), 8u);
  // Directory iteration has no specified order; sorting makes the argument order, and so the order
  // of the renderings, the same on each run.
  std::ranges::sort(files);
  process::Command command("python3");
  command.arg(testdata / "render.py");
  for (const fs::path& file : files)
    command.arg(file);
  const process::CapturedOutput python =
      process::run_with_capture(command, process::kShortRunTimeout);
  ASSERT_TRUE(python.status.success()) << python.stderr;
  // The loop relies on the script writing one rendering per argument, in argument order, each
  // ended by a zero byte. A line end couldn't serve as the separator because the summaries contain
  // many.
  std::string_view renderings = python.stdout;
  for (const fs::path& file : files) {
    const size_t end = renderings.find('\0');
    ASSERT_NE(end, std::string_view::npos) << file.filename();
    // Binary mode keeps the CRLF line ends and raw bytes on every platform, so parse_mail sees the
    // message exactly as stored.
    std::ifstream in(file, std::ios::binary);
    std::stringstream message;
    message << in.rdbuf();
    EXPECT_EQ(parse_mail(message.str()), renderings.substr(0, end)) << file.filename();
    renderings.remove_prefix(end + 1);
  }
}

}  // namespace
}  // namespace zelvane::mime
