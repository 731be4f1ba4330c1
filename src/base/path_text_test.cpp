// The text of a path's bytes: readable, on one line, and different for different paths.
#include "base/path_text.h"

#include <gtest/gtest.h>

#include <set>

namespace zelvane {
namespace {

TEST(PathText, EscapesWhatIsNotPlainText) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Bad bytes are escaped one by one, so the sequence cut short gives two escapes. The NUL case
  // passes its length of 5, because a plain literal would stop at the NUL.
  const Case cases[] = {
      {"src/app.py", "src/app.py"},
      {"caf\xC3\xA9/\xE6\x97\xA5\xF0\x9F\x98\x80.py",
       "caf\xC3\xA9/\xE6\x97\xA5\xF0\x9F\x98\x80.py"},
      {"a\xFF.py", "a\\xff.py"},
      {"a\xFE.py", "a\\xfe.py"},
      {"\xC3(.py", "\\xc3(.py"},                  // a lead byte without its continuation
      {"\xE6\x97/x", "\\xe6\\x97/x"},             // a sequence cut short
      {"\xC0\xAF.py", "\\xc0\\xaf.py"},           // an overlong '/'
      {"\xED\xA0\x80.py", "\\xed\\xa0\\x80.py"},  // a surrogate
      {"a\\xff.py", "a\\\\xff.py"},
      {"back\\slash", "back\\\\slash"},
      {"l\nm\r\t.py", "l\\nm\\r\\t.py"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"bell\x07\x7F", "bell\\x07\\x7f"},
      {"p|q `r`.py", "p|q `r`.py"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_path_text(c.bytes), c.text) << c.text;
    EXPECT_EQ(unescape_path_text(c.text), c.bytes) << c.text;
  }
}

TEST(PathText, KeepsDifferentPathsApart) {
  // The close pairs set a raw byte against the spelling of its escape: byte FF becomes a\xff.py,
  // while a path already spelled that way has its backslash doubled and becomes a\\xff.py.
  const std::string paths[] = {"a\xFF.py", "a\xFE.py", "a\\xff.py", "a\\\\xff.py", "a\\\xFF.py",
                               "a\n.py",   "a\\n.py",  "a\\\n.py",  "a.py"};
  std::set<std::string> texts;
  for (const std::string& path : paths) {
    const std::string text = escape_path_text(path);
    // The insert reports false for a text already in the set, which would mean that two paths
    // share it.
    EXPECT_TRUE(texts.insert(text).second) << text;
    EXPECT_EQ(unescape_path_text(text), path) << text;
  }
}

TEST(PathText, UnescapeLeavesUnknownEscapesAlone) {
  // No escape is written as \q, and \x4 has one digit where two are needed, so both stay.
  EXPECT_EQ(unescape_path_text("a\\q\\x4"), "a\\q\\x4");
  EXPECT_EQ(unescape_path_text("end\\"), "end\\");
}

}  // namespace
}  // namespace zelvane
