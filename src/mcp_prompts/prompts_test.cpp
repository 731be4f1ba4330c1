/*
 * Checks the prompt list and the built prompt texts against a small set of documents, and the
 * front matter rule on its own. `prompt_text` folds both outcomes of `get_prompt` into one string,
 * so refusals and prompts are compared alike. The full-text test works in a scratch directory and
 * depends on its order: the rules file is written partway through, and the prompt built after it
 * must show the rules.
 */
#include "mcp_prompts/prompts.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <variant>

#include "json/read.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::mcp_prompts {
namespace {

namespace fs = std::filesystem;

// Front matter in the first document and blank lines around the Python guide give the trimming
// something to remove. The order counts too: python stands before go, and the expected messages
// list them that way.
constexpr PromptDocument kDocuments[] = {
    {"SKILL.md", "---\nname: zelvane\n---\n\n# Loop\n\nStep by step.\n"},
    {"whole-app.md", "# Whole app\n\nGrill first.\n"},
    {"languages/python.md", "\n# Python\n\nTraps.\n\n"},
    {"languages/go.md", "# Go\n"},
};

// The prompt's text, or "error: <message>".
std::string prompt_text(std::string_view name, std::string_view arguments) {
  auto got = get_prompt(name, json::parse(arguments), kDocuments);
  // The prefix keeps a refusal from being mistaken for a prompt text. Once the string alternative
  // is ruled out, `std::get` finds the JSON value.
  if (auto* message = std::get_if<std::string>(&got)) return "error: " + *message;
  const json::Value& value = std::get<json::Value>(got);
  const json::Value& message = value.find("messages")->as_array().at(0);
  EXPECT_EQ(message.find("role")->as_string(), "user");
  return message.find("content")->find("text")->as_string();
}

// Looks for two fragments of the compact list, so member order and wording are fixed for those
// entries while the rest of the list may change.
TEST(Prompts, TheListNamesTheLanguageGuides) {
  const std::string list = json::to_string(list_prompts(kDocuments));
  EXPECT_NE(
      list.find(
          R"({"name":"language","description":"The unit's language (python or go): adds how its constructs map to Rust and the traps that make cases differ.","required":false})"),
      std::string::npos)
      << list;
  EXPECT_NE(
      list.find(
          R"({"name":"port_whole_app","title":"Port a whole app to Rust","description":"Rewrite a whole app (CLI, server or library) as a pure Rust app: grill the decisions, record the app, front door, port every unit, lift.","arguments":[{"name":"path","description":"Repository root.","required":true}]})"),
      std::string::npos)
      << list;
}

TEST(Prompts, ArgumentsAreCheckedInOrder) {
  // These names are tried with empty arguments, so a missing path is there as well. The expected
  // text shows that the name is refused first, and that a capital letter is enough to miss.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Port_unit",
       "error: unknown prompt `Port_unit`: the prompts are `port_unit` and `port_whole_app`"},
      {"", "error: unknown prompt ``: the prompts are `port_unit` and `port_whole_app`"},
  };
  for (const auto& [name, want] : cases)
    EXPECT_EQ(prompt_text(name, "{}"), want);
  // An absent path, a number, white space and arguments that are not an object all end in the same
  // refusal.
  for (const std::string_view arguments : {"{}", R"({"path": 5})", R"({"path": "  "})", "null"})
    EXPECT_EQ(prompt_text("port_unit", arguments),
              "error: prompt `port_unit` needs the `path` argument");
  // The path is valid here so that the check reaches the language. Neither a leading space nor a
  // capital is forgiven, and the refusal quotes the value as it was sent.
  EXPECT_EQ(prompt_text("port_unit", R"({"path": "r", "language": " python"})"),
            "error: `language` is one of python, go, not ` python`");
  EXPECT_EQ(prompt_text("port_unit", R"({"path": "r", "language": "Python"})"),
            "error: `language` is one of python, go, not `Python`");
}

TEST(Prompts, TheTextIsTheTaskTheGuidesAndTheRules) {
  testing::ScratchDir scratch;
  // The space in the name makes the plain path differ from its shell-quoted form, which the
  // whole-app case below relies on.
  const std::string repo = (scratch.path() / "my repo").string();
  // The unit of two spaces counts as omitted. No rules file has been written yet, so the text ends
  // with the skill guide.
  EXPECT_EQ(prompt_text("port_unit", fmt::format(R"({{"path": "{}", "unit": "  "}})", repo)),
            fmt::format("Port one unit of the repository at {} to Rust with zelvane: run analyze "
                        "on it first and take the best first port from `start_here`. Call the "
                        "port done only when gate passes.\n\nFollow this guide:\n\n# Loop\n\nStep "
                        "by step.",
                        repo));
  // The language guide follows the skill after one blank line, with its own outer blank lines
  // gone.
  EXPECT_EQ(
      prompt_text("port_unit",
                  fmt::format(R"({{"path": "{}", "unit": "src/a", "language": "python"}})", repo)),
      fmt::format("Port the unit `src/a` of the repository at {} to Rust with zelvane. Call "
                  "the port done only when gate passes.\n\nFollow this guide:\n\n# Loop\n\n"
                  "Step by step.\n\n# Python\n\nTraps.",
                  repo));

  // Must stay below the two prompts above, whose expected texts have no rules. The heading and
  // "-not a rule", which lacks the space after its dash, are to be dropped. The double space
  // inside the first rule survives, while its trailing space and the indent of the last one do
  // not.
  testing::write_file(scratch.path() / "my repo/rust/RULES.md",
                      "# Port rules\n\n- keep  trailing zeros \n-not a rule\n  - sort by name\n");
  // The format uses the path twice through `{0}`, bare and in single quotes. A language of "nope"
  // would be refused for a single unit, and here it must have no effect.
  EXPECT_EQ(
      prompt_text("port_whole_app", fmt::format(R"({{"path": "{}", "language": "nope"}})", repo)),
      fmt::format("Rewrite the app at {0} as a pure Rust app with zelvane, keeping the "
                  "original only as reference. The port is done only when `zelvane "
                  "obligations '{0}' --check` lists nothing (the obligations_check tool "
                  "says the same) and `app lift` has passed: passing every recorded case is "
                  "not enough while an obligation has no case. Waiving an obligation, "
                  "attesting a family or binding cases to an obligation by hand is the "
                  "user's decision, never yours.\n\nFollow this guide:\n\n# Whole "
                  "app\n\nGrill first.\n\nEach unit goes through the per-unit loop:\n\n# "
                  "Loop\n\nStep by step.\n\n## Project rules\n\nFrom `rust/RULES.md`: "
                  "behavior the port must keep exactly, learned from corrections. Follow "
                  "every one.\n\n- keep  trailing zeros\n- sort by name",
                  repo));
}

TEST(Prompts, DocumentBodyDropsOnlyAClosedFrontMatter) {
  // Covers both line endings, an opening line that is never closed, and a text without front
  // matter. The third case keeps its "---" and loses only the final line break.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"---\nname: x\n---\n\n# Body\n", "# Body"},
      {"---\r\nname: x\r\n---\r\n# Body\r\n", "# Body"},
      {"---\nname: x\n# never closed\n", "---\nname: x\n# never closed"},
      {"\n  # No front matter\n\n", "# No front matter"},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(document_body(text), want) << text;
}

}  // namespace
}  // namespace zelvane::mcp_prompts
