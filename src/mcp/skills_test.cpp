/*
 * Holds the embedded skill documents to fixed expectations: their order, text form, front matter,
 * opening words, headings, links and the tools they name. The tests either walk `SKILL_FILES` or
 * fetch one document through `text_of`, which goes by way of `find_skill_file`, so both ways of
 * reaching the documents are exercised. Text is cut up by `lines_of`, and `sections_of` builds on
 * that to collect headings. Many expectations are literal copies, so editing a title, a section
 * heading or a quoted opening means editing the matching text here too.
 */
#include "mcp/skills.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "mcp/catalogue.h"

namespace zelvane::mcp {
namespace {

// Splits at newlines and drops them. A final newline adds no empty last line, while blank lines
// inside the text are kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The "## " headings outside fenced blocks, in order.
std::vector<std::string> sections_of(std::string_view text) {
  std::vector<std::string> sections;
  bool fenced = false;
  for (const std::string& line : lines_of(text)) {
    // A line starting with three backticks flips the state, whether it opens or closes a block and
    // whatever language tag follows. Without this, a "## " comment in a shell example would count
    // as a heading. "### " headings do not match either, as the third character must be a space.
    if (line.starts_with("```")) {
      fenced = !fenced;
    } else if (!fenced && line.starts_with("## ")) {
      sections.push_back(line);
    }
  }
  return sections;
}

std::string_view text_of(std::string_view path) {
  const std::optional<SkillFile> file = find_skill_file(path);
  // A wrong path ends the calling test with an exception that names it, instead of reading an
  // empty optional.
  if (!file) {
    throw std::runtime_error("no skill file " + std::string(path));
  }
  return file->text;
}

// Pins the table order as a whole, then the guide names derived from it, so adding or moving a
// document needs both lists changed.
TEST(SkillFiles, FourteenDocumentsInTheirFixedOrder) {
  std::vector<std::string_view> paths;
  for (const SkillFile& file : SKILL_FILES) {
    paths.push_back(file.path);
  }
  EXPECT_EQ(paths,
            (std::vector<std::string_view>{
                "SKILL.md", "whole-app.md", "new-app.md", "languages/typescript.md",
                "languages/python.md", "languages/go.md", "languages/ruby.md", "languages/java.md",
                "languages/kotlin.md", "languages/c.md", "languages/php.md", "languages/csharp.md",
                "languages/powershell.md", "languages/swift.md"}));
  std::vector<std::string_view> guides;
  for (const SkillFile& file : SKILL_FILES) {
    if (const auto name = language_guide_name(file.path)) {
      guides.push_back(*name);
    }
  }
  EXPECT_EQ(guides,
            (std::vector<std::string_view>{"typescript", "python", "go", "ruby", "java", "kotlin",
                                           "c", "php", "csharp", "powershell", "swift"}));
  // Near misses of a guide path: an empty name, a path too short to hold prefix and suffix, a
  // prefix that is not at the start, a wrong extension, and a document outside the folder.
  for (std::string_view path :
       {"languages/.md", "languages.md", "x/languages/go.md", "languages/go.txt", "SKILL.md"}) {
    EXPECT_FALSE(language_guide_name(path)) << path;
  }
  EXPECT_FALSE(find_skill_file("languages/rust.md"));
}

TEST(SkillFiles, TextFormOfEveryDocument) {
  for (const SkillFile& file : SKILL_FILES) {
    const std::string_view text = file.text;
    // An assertion rather than an expectation, so an empty document ends this test at once, before
    // the checks on its first and last characters.
    ASSERT_FALSE(text.empty()) << file.path;
    EXPECT_TRUE(text.ends_with("\n")) << file.path;
    EXPECT_FALSE(text.ends_with("\n\n")) << file.path;
    EXPECT_EQ(text.find('\r'), std::string_view::npos) << file.path;
    // Comparing two truth values checks both directions: SKILL.md must open with front matter, and
    // no other document may.
    EXPECT_EQ(text.starts_with("---"), file.path == "SKILL.md") << file.path;
    if (file.path != "SKILL.md") {
      EXPECT_TRUE(text.starts_with("# ")) << file.path;
    }
    std::size_t fences = 0;
    for (const std::string& line : lines_of(text)) {
      if (line.starts_with("```")) {
        ++fences;
        // Language guides may hold no fenced block at all; the other documents may, as long as
        // each one is closed.
        if (language_guide_name(file.path)) {
          ADD_FAILURE() << file.path << " holds a fenced block";
        }
      }
    }
    // Opening and closing fences look alike here, so an odd count means one was left without its
    // partner.
    EXPECT_EQ(fences % 2, 0U) << file.path << " leaves a fenced block open";
  }
}

// Reads the front matter as the skill resources do: `key: value` lines between two "---".
TEST(SkillFiles, FrontMatterOfTheEntryDocument) {
  const std::string_view text = text_of("SKILL.md");
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_GE(lines.size(), 5U);
  EXPECT_EQ(lines[0], "---");
  EXPECT_EQ(lines[1], "name: zelvane");
  EXPECT_EQ(lines[2],
            "description: Port or migrate TypeScript/JavaScript, Python, C, Go, Ruby, Java, "
            "Kotlin, PHP, C#, PowerShell and Swift to Rust with the zelvane CLI or MCP tools, "
            "from one hot function up to a whole app rewritten as a pure Rust app - profile, "
            "plan, bridge one unit at a time, record the original's behavior, port, diff, bench, "
            "shadow and gate; batch hot loops so they run in Rust on all cores. Also writes a new "
            "CLI app in Rust spec first, checked against cases the user approved. Use when asked "
            "to rewrite, port or migrate code or an app to Rust, to plan such a migration, to "
            "make slow code faster with Rust, or to build a new command-line tool in Rust.");
  // The single colon is the one after the key. A second one inside the description could mislead a
  // reader that splits the line at colons.
  EXPECT_EQ(std::count(lines[2].begin(), lines[2].end(), ':'), 1);
  EXPECT_EQ(lines[3], "---");
  EXPECT_EQ(lines[4], "");
  // The opening "---" has no newline before it, so the search lands on the closing one. Adding 5
  // steps over "\n---\n", and the body then begins with the blank line before the title.
  const std::size_t body = text.find("\n---\n") + 5;
  EXPECT_TRUE(text.substr(body).starts_with(
      "\n# Migration to Rust with zelvane\n\n"
      "zelvane gives you ground truth; you write the Rust. Port one unit at a time, even when "
      "the\ngoal is the whole app, and call a unit's port done only when `gate` passes. A whole "
      "app is done\nonly when `zelvane obligations <repo> --check` also lists nothing and `app "
      "lift` has passed.\n\n"));
}

// The quoted openings include their line breaks, so rewrapping a paragraph fails this test even
// when no word changes.
TEST(SkillFiles, OpeningsQuotedWordForWord) {
  struct Case {
    std::string_view path;
    std::string_view start;
  };
  const Case cases[] = {
      {"whole-app.md",
       "# Whole app to a pure Rust app\n\nThe goal: a standalone Rust app that does what the "
       "original does, with the original kept only as\nreference. The app stays runnable at "
       "every step: a Rust **front door** owns the entry point early\nand hands whatever is not "
       "ported yet to the original, units move to Rust one at a time through\nsteps 1 to 5 of "
       "[SKILL.md](SKILL.md), and the **lift** at the end removes the fallback. The user\nmakes "
       "the decisions; you find the facts.\n\n"},
      {"new-app.md",
       "# A new app in Rust, spec first\n\nThere is no original to record, so the user's "
       "approved examples are the ground truth. You write\nthe cases and the code; `spec check` "
       "decides when the app is done, and only the user approves\ncases. CLIs today; libraries "
       "and servers come later.\n\n"},
      {"languages/kotlin.md",
       "# Kotlin ports\n\nKotlin crosses through the Java bridge, so read [java.md](java.md) as "
       "well: its errors, number\nwidths, UTF-16 strings, rounding and printing apply here too. A "
       "unit is a Gradle module of\ntop-level functions and `@JvmStatic` members; `record` and "
       "`diff` need `kotlinc` on `PATH`.\n\n"},
      {"languages/powershell.md",
       "# PowerShell ports\n\nThe bridge is a JSON dispatcher over P/Invoke, in a generated "
       "`ps/<crate>.ps1` that redeclares each\nfunction with its original `param()` block; "
       "`enable` dot-sources it at the end of the original\nfile. Filters, `begin`/`process` "
       "blocks, pipeline input, `[scriptblock]`, `[ref]` and other .NET\ntypes stay in "
       "PowerShell. There is no `shadow`, `--batch` or `profile`. Each call costs about\n0.1 ms, "
       "so only functions doing more work than that get faster; when a tool is slow because "
       "it\nstarts a new `pwsh` per command, no port fixes that. Needs PowerShell 7.4 or "
       "later.\n\n"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(text_of(c.path).starts_with(c.start)) << c.path;
  }
}

TEST(SkillFiles, TitlesAndSectionsInOrder) {
  struct Case {
    std::string_view path;
    std::string_view title;
    std::vector<std::string> sections;
  };
  // Section lists shared by several language guides. Kotlin uses neither and spells out its own.
  const std::vector<std::string> typed = {"## Constructs", "## Traps", "## Recording"};
  const std::vector<std::string> plain = {"## Constructs", "## Traps"};
  const Case cases[] = {
      {"SKILL.md",
       "# Migration to Rust with zelvane",
       {"## Only the slow part: `go`", "## 0. Profile: find what is worth moving",
        "## 1. Plan, then stop", "## 2. Port one unit", "## 2b. Batch a hot loop", "## 3. Prove it",
        "## 4. Ship it safely", "## 5. Done means gate passes"}},
      {"whole-app.md",
       "# Whole app to a pure Rust app",
       {"## The map", "## 1. Grill the user", "## 2. Research, in the background",
        "## 3. Record the whole app", "## 4. Build the front door", "## 5. Port every unit",
        "## 6. Lift to a pure Rust app", "## 7. Prove the app, then cut over", "## Rules"}},
      {"new-app.md",
       "# A new app in Rust, spec first",
       {"## 1. Start it", "## 2. Write the spec with the user",
        "## 3. Write the cases, then stop for approval",
        "## 4. Write the app until `spec check` says done", "## 5. Report"}},
      {"languages/typescript.md", "# TypeScript and JavaScript ports", typed},
      {"languages/python.md", "# Python ports", typed},
      {"languages/go.md", "# Go ports", typed},
      {"languages/ruby.md", "# Ruby ports", plain},
      {"languages/java.md", "# Java ports", typed},
      {"languages/kotlin.md", "# Kotlin ports", {"## Constructs", "## Android"}},
      {"languages/c.md", "# C ports", typed},
      {"languages/php.md", "# PHP ports", plain},
      {"languages/csharp.md", "# C# ports", plain},
      {"languages/powershell.md", "# PowerShell ports", plain},
      {"languages/swift.md", "# Swift ports", plain},
  };
  // Ties the number of rows to the number of documents, so a new document cannot be added without
  // stating its title and sections here.
  ASSERT_EQ(std::size(cases), kSkillFileCount);
  for (const Case& c : cases) {
    const std::string_view text = text_of(c.path);
    // Used for SKILL.md alone, whose title follows the front matter; the `+ 1` skips the newline
    // that was matched. If no title is found, `npos + 1` wraps to 0, the text starts with "---"
    // and the expectation fails. The other documents must have their title at the very start.
    const std::size_t title = text.find("\n# ");
    const std::string_view from_title = c.path == "SKILL.md" ? text.substr(title + 1) : text;
    EXPECT_TRUE(from_title.starts_with(std::string(c.title) + "\n\n")) << c.path;
    // Compares the whole list, so a missing, extra, renamed or reordered section fails.
    EXPECT_EQ(sections_of(text), c.sections) << c.path;
  }
}

// Every relative link `](target)` names a document of the table or the guides' folder, read
// from the linking document's folder.
TEST(SkillFiles, RelativeLinksResolve) {
  // The folder itself is allowed as a target, with its trailing slash, beside the document paths
  // added below.
  std::set<std::string> targets = {"languages/"};
  for (const SkillFile& file : SKILL_FILES) {
    targets.insert(std::string(file.path));
  }
  std::size_t links = 0;
  for (const SkillFile& file : SKILL_FILES) {
    const std::string_view text = file.text;
    // Links are relative to the document that holds them: `java.md` inside `languages/kotlin.md`
    // becomes `languages/java.md`. Documents at the top have an empty folder, so their targets
    // stay as written.
    const std::filesystem::path folder = std::filesystem::path(file.path).parent_path();
    for (std::size_t at = text.find("]("); at != std::string_view::npos;
         at = text.find("](", at + 2)) {
      const std::size_t end = text.find(')', at);
      ASSERT_NE(end, std::string_view::npos) << file.path;
      // Takes what lies between the parentheses: for "](java.md)" found at 0, `end` is 9 and the
      // length is 9 - 0 - 2 = 7.
      const std::string target(text.substr(at + 2, end - at - 2));
      // Absolute web addresses are neither resolved nor counted.
      if (target.find("://") != std::string::npos) {
        continue;
      }
      ++links;
      // Normalising folds parent steps, so `languages/../SKILL.md` becomes `SKILL.md`. A
      // `#section` suffix is not removed and would make the lookup fail.
      std::string resolved = (folder / target).lexically_normal().generic_string();
      EXPECT_TRUE(targets.count(resolved)) << file.path << " links to " << target;
    }
  }
  // A lower bound on the links seen, so the test cannot pass merely because the search stopped
  // finding any.
  EXPECT_GE(links, 15U);
}

// The documents of this repository a guide points to (`docs/....md` in backticks) exist.
TEST(SkillFiles, RepositoryDocumentsTheyNameExist) {
  // The root comes from a macro set at build time, and the files are looked up on disk, so this
  // test needs the source tree to be present when it runs.
  const std::filesystem::path root(ZELVANE_SOURCE_DIR);
  std::size_t named = 0;
  for (const SkillFile& file : SKILL_FILES) {
    const std::string_view text = file.text;
    for (std::size_t at = text.find("`docs/"); at != std::string_view::npos;
         at = text.find("`docs/", at + 1)) {
      // Searching from `at + 1` skips the opening backtick. Everything up to the closing one is
      // taken as the path, so the span must hold a bare file path without arguments.
      const std::size_t end = text.find('`', at + 1);
      ASSERT_NE(end, std::string_view::npos) << file.path;
      const std::string target(text.substr(at + 1, end - at - 1));
      ++named;
      EXPECT_TRUE(std::filesystem::is_regular_file(root / target))
          << file.path << " names " << target;
    }
  }
  // Keeps the test from passing on no matches at all.
  EXPECT_GE(named, 2U);
}

// Ties the tool list in SKILL.md to `TOOL_ANNOTATIONS`: adding or renaming a tool there needs the
// same change in the document.
TEST(SkillFiles, EntryDocumentNamesEveryToolOnce) {
  const std::string_view text = text_of("SKILL.md");
  const std::size_t start = text.find("\nTools: ");
  ASSERT_NE(start, std::string_view::npos);
  // Limits the count to the paragraph that starts with "Tools: ", up to the next blank line, since
  // tools may be named again elsewhere. Without a blank line the view runs to the end of the text.
  const std::string_view tools = text.substr(start, text.find("\n\n", start + 1) - start);
  for (const ToolAnnotation& row : TOOL_ANNOTATIONS) {
    // The backticks are part of the search, so a name that begins another tool's name is not
    // counted inside the longer one.
    const std::string name = "`" + std::string(row.name) + "`";
    std::size_t count = 0;
    for (std::size_t at = tools.find(name); at != std::string_view::npos;
         at = tools.find(name, at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 1U) << row.name;
  }
}

}  // namespace
}  // namespace zelvane::mcp
