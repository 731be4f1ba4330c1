// Edits of a document, as before and after texts: what changes is written in the document's own
// layout, and every other byte, comment and blank line stays.
#include <gtest/gtest.h>

#include <functional>

#include "base/error.h"
#include "toml/document.h"

namespace zelvane::toml {
namespace {

using Edit = std::function<void(Document&)>;

// One edit scenario. The views point at string literals, so they stay valid for the whole test,
// and `edit` gets a document freshly parsed from `before`, so no case sees the result of another.
struct Case {
  std::string_view name;
  std::string_view before;
  Edit edit;
  std::string_view after;
};

// Runs one case and compares whole texts, so a stray space or line break fails as surely as a
// wrong value. An Error from the edit becomes a non-fatal failure and the caller's loop goes on to
// the next case. Parsing sits outside the try, so a `before` text that does not parse throws out
// of here and ends the test.
void check(const Case& c) {
  Document doc = Document::parse(c.before);
  try {
    c.edit(doc);
  } catch (const Error& e) {
    ADD_FAILURE() << c.name << ": " << e.what();
    return;
  }
  // Kept in a local because it is compared twice: with the expected text, and with what a second
  // parse writes back. The second comparison also fails, by an exception, when an edit has
  // produced text the parser refuses.
  const std::string text = doc.to_string();
  EXPECT_EQ(text, c.after) << c.name;
  // What an edit writes reads back as the same document.
  EXPECT_EQ(Document::parse(text).to_string(), text) << c.name;
}

// Takes the text without quotes or escapes; those are added when the value is written, as the case
// with `"q"` and a line break shows.
Value str(std::string_view text) {
  return Value::string(text);
}

// Builds the array element by element, so it has no source layout to keep. It comes out in the
// default one: `["add", "2", "3"]`, a space after each comma and none inside the brackets.
Value strings(std::vector<std::string_view> texts) {
  Value array = Value::array();
  for (const std::string_view text : texts)
    array.push(str(text));
  return array;
}

TEST(DocumentEdit, Set) {
  const Case cases[] = {
      {"a value that exists keeps its key, spacing and comment",
       "[package]\nversion   =  \"0.1.0\"   # bump me\nname = \"x\"\n",
       [](Document& d) {
         // Only the value between the two spaces and the comment is exchanged; the three spaces
         // before `=` stay, so hand-aligned columns survive.
         d.set({"package", "version"}, str("0.2.0"));
       },
       "[package]\nversion   =  \"0.2.0\"   # bump me\nname = \"x\"\n"},
      {"a new key goes after the last key of its table, before the blank line and comments",
       "[dependencies]\nserde = \"1\"\n\n# Tools\n[dev-dependencies]\n",
       [](Document& d) {
         // The insertion point is the end of the `serde` line, not the start of the next header.
         // Put just before `[dev-dependencies]`, the key would land below `# Tools` and part that
         // comment from its table.
         d.set({"dependencies", "rayon"}, str("1"));
       },
       "[dependencies]\nserde = \"1\"\nrayon = \"1\"\n\n# Tools\n[dev-dependencies]\n"},
      {"a new key takes the indentation of the line before", "[a]\n  x = 1\n  y = 2\n[b]\n",
       [](Document& d) {
         d.set({"a", "z"}, Value::integer(3));
       },
       "[a]\n  x = 1\n  y = 2\n  z = 3\n[b]\n"},
      {"a missing table is appended with a header", "[package]\nname = \"x\"\n",
       [](Document& d) {
         // No table style is passed here, so the missing table gets a header of its own, with one
         // blank line before it.
         d.set({"dependencies", "serde"}, str("1"));
       },
       "[package]\nname = \"x\"\n\n[dependencies]\nserde = \"1\"\n"},
      {"a document without a final line break keeps it that way", "[package]\nname = \"x\"",
       [](Document& d) {
         // The text ends without a line break, so the first edit has to break the line after
         // `name` before it writes, and leave its own line open. The second edit meets the same
         // situation, this time with a blank line and a header to add.
         d.set({"package", "edition"}, str("2024"));
         d.set({"lib", "crate-type"}, strings({"cdylib"}));
       },
       "[package]\nname = \"x\"\nedition = \"2024\"\n\n[lib]\ncrate-type = [\"cdylib\"]"},
      {"tables above a new header stay implicit", "[other]\nk = 1\n",
       [](Document& d) {
         // The first call creates the table and its header; the second finds that table and only
         // adds a line. `[mcp_servers]` gets no header because no key is set directly in it.
         d.set({"mcp_servers", "zelvane", "command"}, str("z"));
         d.set({"mcp_servers", "zelvane", "args"}, strings({"mcp"}));
       },
       "[other]\nk = 1\n\n[mcp_servers.zelvane]\ncommand = \"z\"\nargs = [\"mcp\"]\n"},
      {"a new table goes after the last sub-table of its parent",
       "[request]\nmethod = \"GET\"\n\n[request.headers]\nhost = \"a\"\n\n[response]\nstatus = "
       "200\n",
       [](Document& d) {
         // The new table goes after `[request.headers]` rather than straight after the lines of
         // `[request]`, and still before `[response]`, so everything below `request` stays
         // together.
         d.set({"request", "query", "q"}, str("1"));
       },
       "[request]\nmethod = \"GET\"\n\n[request.headers]\nhost = \"a\"\n\n[request.query]\nq = "
       "\"1\"\n\n[response]\nstatus = 200\n"},
      {"a key of an implicit table gives it a header before its first sub-table",
       "a = 0\n\n[t.sub]\nx = 1\n",
       [](Document& d) {
         // Until now `t` exists only through `[t.sub]`. Its key needs a header to stand under:
         // written below `[t.sub]` it would belong to `sub`, and written below `a = 0` without a
         // header it would be a top-level key.
         d.set({"t", "y"}, Value::integer(2));
       },
       "a = 0\n\n[t]\ny = 2\n\n[t.sub]\nx = 1\n"},
      {"dotted keys: a case file built key by key", "",
       [](Document& d) {
         // With this option missing tables are spelled as dotted keys instead of headers, so later
         // top-level keys such as `args` can still follow them.
         const auto dotted = Document::NewTables::Dotted;
         d.set({"bin", "name"}, str("calc"), dotted);
         d.set({"args"}, strings({"add", "2", "3"}), dotted);
         d.set({"env", "add", "LANG"}, str("C"), dotted);
         d.set({"status", "code"}, Value::integer(0), dotted);
         d.set({"fs", "sandbox"}, Value::boolean(true), dotted);
         d.set({"binary"}, Value::boolean(true), dotted);
         // Set after `binary` but written before it: `fs` already has a line, `fs.sandbox`, and
         // its new key joins that line instead of going to the end.
         d.set({"fs", "base"}, str("add.in"), dotted);
       },
       "bin.name = \"calc\"\nargs = [\"add\", \"2\", \"3\"]\nenv.add.LANG = \"C\"\nstatus.code = "
       "0\nfs.sandbox = true\nfs.base = \"add.in\"\nbinary = true\n"},
      {"a key of a dotted table goes after that table's last line",
       "[fruit]\napple.color = \"red\"\nbanana = 1\n",
       [](Document& d) {
         // The path names three parts but the line holds two, `apple.taste`, because the `[fruit]`
         // header already supplies the first.
         d.set({"fruit", "apple", "taste"}, str("sweet"));
       },
       "[fruit]\napple.color = \"red\"\napple.taste = \"sweet\"\nbanana = 1\n"},
      {"a key of an inline table is written inside it",
       "[dependencies]\nserde = { version = \"1\" }\n",
       [](Document& d) {
         // The new entry goes in before the space that precedes the closing brace, so the padding
         // inside the braces stays even on both sides.
         d.set({"dependencies", "serde", "features"}, strings({"derive"}));
       },
       "[dependencies]\nserde = { version = \"1\", features = [\"derive\"] }\n"},
      {"an element of an array is replaced in place", "a = [ 1,  2 ]  # two\n",
       [](Document& d) {
         // Indexes count from zero, so 1 is the second element. The two spaces before it belong to
         // the array's layout and stay.
         d.set({"a", 1}, Value::integer(5));
       },
       "a = [ 1,  5 ]  # two\n"},
      {"a key set on a document of comments only goes below them", "# Settings\n\n",
       [](Document& d) { d.set({"a"}, Value::integer(1)); }, "# Settings\n\na = 1\n"},
      {"a first top-level key stands apart from the first table", "[t]\nx = 1\n",
       [](Document& d) { d.set({"a"}, Value::integer(1)); }, "a = 1\n\n[t]\nx = 1\n"},
      {"new lines use the document's line break", "[a]\r\nx = 1\r\n",
       [](Document& d) {
         // A line break is needed in three kinds of place here: after a key in an existing table,
         // in the blank line before a new header, and after that header. Each must be `\r\n`, or
         // the file would end up with mixed endings.
         d.set({"a", "y"}, Value::integer(2));
         d.set({"b", "z"}, Value::integer(3));
       },
       "[a]\r\nx = 1\r\ny = 2\r\n\r\n[b]\r\nz = 3\r\n"},
      {"keys that cannot be bare are quoted", "",
       [](Document& d) {
         // Parentheses and spaces are not allowed in bare keys, so those two parts get quotes
         // while `target` stays bare. In the value, the inner quotes and the line break must be
         // escaped to keep the string on one line.
         d.set({"target", "cfg(unix)", "a b"}, str("\"q\"\n"));
       },
       "[target.\"cfg(unix)\"]\n\"a b\" = \"\\\"q\\\"\\n\"\n"},
      {"a table replaced by a value", "[a]\nx = 1\n\n[a.b]\ny = 2\n\n[c]\n",
       [](Document& d) { d.set({"a"}, Value::integer(1)); }, "a = 1\n\n[c]\n"},
  };
  for (const Case& c : cases)
    check(c);
}

TEST(DocumentEdit, SetEditsAValueReadFromTheDocument) {
  // A dependency gets a feature: a version string becomes an inline table; a second run
  // changes nothing.
  const auto add_feature = [](Document& d) {
    // Dereferenced below without a null check, so each case must contain `dependencies.napi`. All
    // reads through this pointer come before `d.set` replaces the entry at the end.
    const Value* napi = d.value({"dependencies", "napi"});
    Value table = Value::inline_table();
    if (napi->as_string() != nullptr) {
      // The version is passed on as the value read from the document, so `"3"` becomes `version =
      // "3"` inside the new table.
      table.set("version", *napi);
    } else {
      // Starting from the existing table keeps its layout: `{version="3", ...}` stays tight,
      // without spaces around `=` or inside the braces.
      table = *napi;
    }
    // Missing features and features that are not an array both start from an empty array; in the
    // second case the `set` below replaces the old value.
    Value features = table.find("features") && table.find("features")->is_array()
                         ? *table.find("features")
                         : Value::array();
    // The scan is what makes the edit repeatable. On a second run it finds `serde-json`, nothing
    // is pushed, and the same list is written back.
    bool present = false;
    for (const Value& feature : features.items()) {
      present = present || (feature.as_string() && *feature.as_string() == "serde-json");
    }
    if (!present) features.push(str("serde-json"));
    table.set("features", features);
    d.set({"dependencies", "napi"}, table);
  };
  const Case cases[] = {
      {"from a version string", "[dependencies]\nnapi = \"3\"  # the binding\n", add_feature,
       "[dependencies]\nnapi = { version = \"3\", features = [\"serde-json\"] }  # the binding\n"},
      {"from an inline table", "[dependencies]\nnapi = {version=\"3\", features=[\"async\"]}\n",
       add_feature,
       "[dependencies]\nnapi = {version=\"3\", features=[\"async\", \"serde-json\"]}\n"},
      {"twice", "[dependencies]\nnapi = \"3\"\n",
       [&](Document& d) {
         // The two calls take different branches: the first sees a string and builds a table, the
         // second sees that table and must leave it as it is.
         add_feature(d);
         add_feature(d);
       },
       "[dependencies]\nnapi = { version = \"3\", features = [\"serde-json\"] }\n"},
  };
  for (const Case& c : cases)
    check(c);
}

TEST(DocumentEdit, Remove) {
  const Case cases[] = {
      {"a key goes with the comment above it; the blank line before it stays",
       "[a]\nx = 1\n\n# about y\ny = 2  # y\nz = 3\n",
       [](Document& d) {
         // Both the comment line above the key and the one at the end of its line go. The blank
         // line parts `x` from what follows, so it remains and now stands before `z`.
         EXPECT_TRUE(d.remove({"a", "y"}));
       },
       "[a]\nx = 1\n\nz = 3\n"},
      {"a table goes with its sub-tables and dotted keys",
       "[package]\nname = \"x\"\n\n[lib]\ncrate-type = [\"cdylib\"]\n\n[lib.extra]\na = 1\n\n"
       "[dependencies]\n",
       [](Document& d) { EXPECT_TRUE(d.remove({"lib"})); },
       "[package]\nname = \"x\"\n\n[dependencies]\n"},
      {"removing the last key, then the empty table",
       "[lib]\ncrate-type = [\"cdylib\"]\n\n[build-dependencies]\nnapi-build = \"2\"\n",
       [](Document& d) {
         // Removing the only key leaves the `[lib]` header in place as an empty table, which the
         // next check still finds. The table itself takes a removal of its own, and after both
         // tables are gone no blank line may be left over.
         EXPECT_TRUE(d.remove({"lib", "crate-type"}));
         EXPECT_TRUE(d.get({"lib"})->entries().empty());
         EXPECT_TRUE(d.remove({"lib"}));
         EXPECT_TRUE(d.remove({"build-dependencies", "napi-build"}));
         EXPECT_TRUE(d.remove({"build-dependencies"}));
       },
       ""},
      {"comments a blank line parts from a removed table stay; those right above it go",
       "[a]\nx = 1\n\n# about the rest\n\n# about b\n[b]\ny = 2\n\n# end\n\n[c]\n",
       [](Document& d) {
         // `# about b` touches the header, so it goes with it. `# end` is parted from `[c]` by a
         // blank line, so it stays, but that blank line goes, since nothing follows it any more.
         EXPECT_TRUE(d.remove({"b"}));
         EXPECT_TRUE(d.remove({"c"}));
       },
       "[a]\nx = 1\n\n# about the rest\n\n# end\n"},
      {"a table added after closing comments and removed again gives the text back",
       "[a]\nx = 1\n\n# closing note\n",
       [](Document& d) {
         // Adding `[z]` also adds a blank line after the closing note. Removal has to take that
         // line back without taking the note, which was there before.
         d.set({"z", "k"}, Value::string("v"));
         EXPECT_TRUE(d.remove({"z"}));
       },
       "[a]\nx = 1\n\n# closing note\n"},
      {"a dotted table removes its lines only", "fs.sandbox = true\nargs = []\nfs.base = \"x\"\n",
       [](Document& d) { EXPECT_TRUE(d.remove({"fs"})); }, "args = []\n"},
      {"a key of an inline table", "t = { a = 1, b = 2, c = 3 }\n",
       [](Document& d) {
         // Covers both ends of the table: removing `c` must drop the comma before it, removing `a`
         // the comma after it. Otherwise `{ b = 2 }` would keep a stray comma.
         EXPECT_TRUE(d.remove({"t", "c"}));
         EXPECT_TRUE(d.remove({"t", "a"}));
       },
       "t = { b = 2 }\n"},
      {"an element of an array and a table of an array of tables",
       "a = [1, 2, 3]\n\n[[bin]]\nname = \"a\"\n\n[[bin]]\nname = \"b\"\n",
       [](Document& d) {
         // The same index form works on both kinds of array: in `a` it drops one element and its
         // comma, in `bin` a whole `[[bin]]` block with its lines.
         EXPECT_TRUE(d.remove({"a", 0}));
         EXPECT_TRUE(d.remove({"bin", 0}));
       },
       "a = [2, 3]\n\n[[bin]]\nname = \"b\"\n"},
      {"the last line of a text without a final line break", "a = 1\nb = 2",
       [](Document& d) { EXPECT_TRUE(d.remove({"b"})); }, "a = 1"},
      {"nothing there", "a = 1\n",
       [](Document& d) {
         // Removing something absent is no error. That holds for a missing key and for a path that
         // runs through the integer `a`, where `set` would throw.
         EXPECT_FALSE(d.remove({"b"}));
         EXPECT_FALSE(d.remove({"a", "b"}));
       },
       "a = 1\n"},
  };
  for (const Case& c : cases)
    check(c);
}

TEST(DocumentEdit, Tables) {
  const Case cases[] = {
      {"an empty table at the end", "a = 1\n# end\n",
       [](Document& d) { d.ensure_table({"workspace"}); }, "a = 1\n# end\n\n[workspace]\n"},
      {"an existing table, dotted or inline table is left alone", "d.x = 1\ni = {}\n[t]\n",
       [](Document& d) {
         // Any of the three spellings counts as a table already there, so no header is added and
         // none is rewritten.
         d.ensure_table({"t"});
         d.ensure_table({"d"});
         d.ensure_table({"i"});
       },
       "d.x = 1\ni = {}\n[t]\n"},
      {"a table of an array of tables appended after the last one and its sub-tables",
       "[[bin]]\nname = \"a\"\n\n[bin.meta]\nx = 1\n\n[dependencies]\n",
       [](Document& d) {
         // The inline table only carries the entries and their order; they are written as separate
         // lines below the new `[[bin]]` header.
         Value entries = Value::inline_table();
         entries.set("name", str("b"));
         entries.set("path", str("src/b.rs"));
         // The result is the index of the new table: one `[[bin]]` exists, so this is 1.
         // `[bin.meta]` belongs to that first table, so the new block must come after it; placed
         // before it, the new table would take `meta` over.
         EXPECT_EQ(d.append_array_table({"bin"}, entries), 1u);
       },
       "[[bin]]\nname = \"a\"\n\n[bin.meta]\nx = 1\n\n[[bin]]\nname = \"b\"\npath = "
       "\"src/b.rs\"\n\n[dependencies]\n"},
      {"a new array of tables at the end", "# Decisions\n",
       [](Document& d) {
         Value waiver = Value::inline_table();
         waiver.set("adr", str("ADR-001"));
         waiver.set("items", strings({"export:f"}));
         // The first call creates the array and returns 0. The second appends a table without
         // entries, which the path with -1, the last element, then fills.
         EXPECT_EQ(d.append_array_table({"waive"}, waiver), 0u);
         EXPECT_EQ(d.append_array_table({"waive"}), 1u);
         d.set({"waive", -1, "adr"}, str("ADR-002"));
       },
       "# Decisions\n\n[[waive]]\nadr = \"ADR-001\"\nitems = [\"export:f\"]\n\n[[waive]]\nadr = "
       "\"ADR-002\"\n"},
      {"an inline table becomes a [header] table right after its table's lines",
       "[mcp_servers]\n# ours\nzelvane = { command = \"z\", args = [\"mcp\"] }\nother = 1\n\n"
       "[mcp_servers.b]\nx = 1\n",
       [](Document& d) {
         // The new header has to go below `other = 1`; left where the inline table stood, it would
         // pull `other` into `zelvane`. The comment `# ours` moves along with the table.
         d.to_standard_table({"mcp_servers", "zelvane"});
       },
       "[mcp_servers]\nother = 1\n\n# ours\n[mcp_servers.zelvane]\ncommand = \"z\"\nargs = "
       "[\"mcp\"]\n\n[mcp_servers.b]\nx = 1\n"},
      {"a [header] table becomes an inline table of the table above it",
       "[dependencies]\nrand = \"0.8\"\n\n# Serialization\n[dependencies.serde]\nversion = "
       "\"1\"\nfeatures = [\"derive\"]\n\n[dev-dependencies]\n",
       [](Document& d) {
         // The table turns into an ordinary key line after `rand`. The blank line that set the
         // header apart is dropped, while the comment above it is kept.
         d.to_inline_table({"dependencies", "serde"});
       },
       "[dependencies]\nrand = \"0.8\"\n# Serialization\nserde = { version = \"1\", features = "
       "[\"derive\"] }\n\n[dev-dependencies]\n"},
      {"a table of an array of tables, named by its index",
       "[[bin]]\nname = \"a\"\n\n[[bin]]\nname = \"b\"\n",
       [](Document& d) {
         // A header such as `[bin.meta]` carries no index and belongs to the nearest `[[bin]]`
         // above it. For element 0 it must therefore stand before the second `[[bin]]`.
         d.set({"bin", 0, "path"}, str("src/a.rs"));
         d.ensure_table({"bin", 0, "meta"});
       },
       "[[bin]]\nname = \"a\"\npath = \"src/a.rs\"\n\n[bin.meta]\n\n[[bin]]\nname = \"b\"\n"},
      {"an inline table inside an array", "a = [{b = 1}]\n",
       [](Document& d) {
         d.set({"a", 0, "c"}, Value::integer(2));
       },
       "a = [{b = 1, c = 2}]\n"},
      {"and back", "[a]\nb = { c = 1, d.e = 2 }\n",
       [](Document& d) {
         // Both conversions run on the same table, and the dotted entry `d.e` must come through
         // them still dotted, on one line with `c`.
         d.to_standard_table({"a", "b"});
         d.to_inline_table({"a", "b"});
       },
       "[a]\nb = { c = 1, d.e = 2 }\n"},
  };
  for (const Case& c : cases)
    check(c);
}

TEST(DocumentEdit, RefusesEditsThatBreakTheDocumentAndChangesNothing) {
  // An edit that must throw. `message` is compared with the whole rendered error, so a change of
  // wording in the library has to be repeated here.
  struct Refusal {
    std::string_view text;
    Edit edit;
    std::string_view message;
  };
  const Refusal refusals[] = {
      {"a = \"x\"\n",
       [](Document& d) {
         d.set({"a", "b"}, str("y"));
       },
       "cannot set `a.b`: `a` is a string"},
      {"[[bin]]\n",
       [](Document& d) {
         // Without an index the path does not say which `[[bin]]` is meant, even when there is
         // only one.
         d.set({"bin", "name"}, str("y"));
       },
       "cannot set `bin.name`: `bin` is an array of tables"},
      {"a = [1]\n",
       [](Document& d) {
         // Setting by index replaces an existing element and never extends the array: with one
         // element, only index 0 would do from the front.
         d.set({"a", 3}, Value::integer(2));
       },
       "cannot set `a[3]`: there is no element 3 in `a`"},
      {"[[a]]\n",
       [](Document& d) {
         d.set({"a", 0}, Value::integer(1));
       },
       "cannot set `a[0]`: an array of tables holds tables only"},
      {"a = [1]\n", [](Document& d) { d.append_array_table({"a"}); },
       "cannot append to the static array `a`"},
      {"[a]\nx = 1 # one\n", [](Document& d) { d.to_inline_table({"a"}); },
       "cannot make `a` an inline table: its lines hold comments, which an inline table cannot "
       "keep"},
      {"[a]\n[a.b]\n", [](Document& d) { d.to_inline_table({"a"}); },
       "cannot make `a` an inline table: it has tables below it"},
      {"a = [{b = 1}]\n",
       [](Document& d) {
         // A header can only name a table reached through tables, and this one is an element of an
         // array value.
         d.to_standard_table({"a", 0});
       },
       "cannot make `a[0]` a [header] table: it sits inside another value"},
      {"a = 1\n", [](Document& d) { d.ensure_table({"a"}); },
       "cannot make `a` a table: it is an integer"},
  };
  for (const Refusal& r : refusals) {
    Document doc = Document::parse(r.text);
    try {
      r.edit(doc);
      // Reached only when the edit did not throw, so an accepted edit is reported before the text
      // is compared.
      ADD_FAILURE() << r.text << ": accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), r.message);
    }
    // Compared after the failure too: an edit that changed something before it found its reason to
    // refuse would show here.
    EXPECT_EQ(doc.to_string(), r.text);
    EXPECT_EQ(Document::parse(doc.to_string()).to_string(), r.text);
  }
}

}  // namespace
}  // namespace zelvane::toml
