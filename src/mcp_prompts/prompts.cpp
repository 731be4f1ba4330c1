/*
 * Lists the prompts and builds the text of the one that is asked for. `get_prompt` checks the
 * name, then the path and, for a single unit, the language, and returns a refusal as a plain
 * string. The message grows from a task sentence, the guides found among the given documents and
 * the rules of the repository at the path. The language names in the list and in the refusal both
 * come from the document paths, so adding a guide updates both.
 */
#include "mcp_prompts/prompts.h"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "harness/common/protocol.h"
#include "json/read.h"
#include "rules/port_rules.h"

namespace zelvane::mcp_prompts {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPortUnit = "port_unit";
constexpr std::string_view kPortWholeApp = "port_whole_app";

// Gives the first document with exactly this path. An absent one yields an empty view, which
// leaves a gap in the prompt rather than causing a refusal.
std::string_view document(std::span<const PromptDocument> documents, std::string_view path) {
  for (const PromptDocument& doc : documents)
    if (doc.path == path) return doc.text;
  return {};
}

// The member `key` of `arguments` when it is a string holding more than white space.
std::optional<std::string> filled_string(const json::Value& arguments, std::string_view key) {
  const json::Value* value = arguments.find(key);
  if (value == nullptr || !value->is_string() || trim(value->as_string()).empty())
    return std::nullopt;
  // The white space test does not change the value: it is returned untrimmed, so a language of "
  // python" later matches no guide.
  return value->as_string();
}

json::Value argument_entry(std::string_view name, std::string description, bool required) {
  return json::Object{
      {"name", name}, {"description", std::move(description)}, {"required", required}};
}

}  // namespace

// Cuts the 10 characters of "languages/" and the 3 of ".md", so "languages/go.md" gives "go". The
// results are views into the document paths and must not outlive them.
std::vector<std::string_view> skill_language_names(std::span<const PromptDocument> documents) {
  std::vector<std::string_view> names;
  for (const PromptDocument& doc : documents) {
    std::string_view path = doc.path;
    if (path.starts_with("languages/") && path.ends_with(".md")) {
      path.remove_prefix(10);
      path.remove_suffix(3);
      names.push_back(path);
    }
  }
  return names;
}

json::Value list_prompts(std::span<const PromptDocument> documents) {
  std::vector<std::string_view> names = skill_language_names(documents);
  std::string last;
  // The last name is split off so that python, go and ruby read as "python, go or ruby". The test
  // for empty is needed because `back` and `pop_back` are undefined on an empty vector.
  if (!names.empty()) {
    last = names.back();
    names.pop_back();
  }
  const std::string language = fmt::format(
      "The unit's language ({} or {}): adds how its constructs map to Rust and the traps that "
      "make cases differ.",
      join(names, ", "), last);
  json::Array prompts;
  prompts.push_back(json::Object{
      {"name", kPortUnit},
      {"title", "Port one unit to Rust"},
      {"description",
       "Port one unit of a repository to Rust: analyze, bridge, record, port, build, diff, "
       "shadow, gate."},
      {"arguments", json::Array{argument_entry("path", "Repository root.", true),
                                argument_entry("unit",
                                               "Unit id from analyze; the best first port from "
                                               "`start_here` when omitted.",
                                               false),
                                argument_entry("language", language, false)}},
  });
  prompts.push_back(json::Object{
      {"name", kPortWholeApp},
      {"title", "Port a whole app to Rust"},
      {"description",
       "Rewrite a whole app (CLI, server or library) as a pure Rust app: grill the decisions, "
       "record the app, front door, port every unit, lift."},
      {"arguments", json::Array{argument_entry("path", "Repository root.", true)}},
  });
  return json::Object{{"prompts", std::move(prompts)}};
}

// The alternative held by the variant tells the outcome: a JSON value is the prompt, a string is
// the refusal. Arguments are checked one after another, so the first problem is the one reported.
std::variant<json::Value, std::string> get_prompt(std::string_view name,
                                                  const json::Value& arguments,
                                                  std::span<const PromptDocument> documents) {
  // The comparison is exact and case-sensitive, and it comes before any look at the arguments.
  if (name != kPortUnit && name != kPortWholeApp) {
    return fmt::format("unknown prompt `{}`: the prompts are `{}` and `{}`", name, kPortUnit,
                       kPortWholeApp);
  }
  const std::optional<std::string> path = filled_string(arguments, "path");
  if (!path) return fmt::format("prompt `{}` needs the `path` argument", name);
  const std::string_view skill = document_body(document(documents, "SKILL.md"));
  std::string text;
  // The whole-app prompt reads no argument but the path; a `unit` or `language` sent along is
  // ignored, even one that would be refused below.
  if (name == kPortWholeApp) {
    // The path goes in twice: plain in the sentence, and shell-quoted inside the command, so that
    // a path with a space still works when the agent runs it.
    text = fmt::format(
        "Rewrite the app at {} as a pure Rust app with zelvane, keeping the original only as "
        "reference. The port is done only when `zelvane obligations {} --check` lists nothing "
        "(the obligations_check tool says the same) and `app lift` has passed: passing every "
        "recorded case is not enough while an obligation has no case. Waiving an obligation, "
        "attesting a family or binding cases to an obligation by hand is the user's decision, "
        "never yours.\n\nFollow this guide:\n\n{}\n\nEach unit goes through the per-unit "
        "loop:\n\n{}",
        *path, harness::shell_quote_path(fs::path(*path)),
        document_body(document(documents, "whole-app.md")), skill);
  } else {
    // A blank unit counts as omitted, and the agent is then told to pick the first port itself.
    const std::optional<std::string> unit = filled_string(arguments, "unit");
    const std::string first =
        unit ? fmt::format("Port the unit `{}` of the repository at {} to Rust with zelvane.",
                           *unit, *path)
             : fmt::format(
                   "Port one unit of the repository at {} to Rust with zelvane: run analyze on "
                   "it first and take the best first port from `start_here`.",
                   *path);
    std::string section;
    if (const std::optional<std::string> language = filled_string(arguments, "language")) {
      const std::string guide_path = fmt::format("languages/{}.md", *language);
      bool found = false;
      // The guide is matched on the full path built from the argument. The loop runs to the end,
      // so of two documents with the same path the later one is used. The text is just trimmed
      // here, not passed through `document_body`, so front matter in a language guide would stay.
      for (const PromptDocument& doc : documents) {
        if (doc.path == guide_path) {
          section = fmt::format("\n\n{}", trim(doc.text));
          found = true;
        }
      }
      if (!found) {
        return fmt::format("`language` is one of {}, not `{}`",
                           join(skill_language_names(documents), ", "), *language);
      }
    }
    // `section` brings its own leading blank line, so without a language nothing follows the skill
    // text.
    text = fmt::format("{} Call the port done only when gate passes.\n\nFollow this guide:\n\n{}{}",
                       first, skill, section);
  }
  // Rules come last, after the guides, for both prompts. An empty text adds nothing, not even the
  // blank line.
  const std::string rules = rules::project_rules_prompt(*path);
  if (!rules.empty()) text = fmt::format("{}\n\n{}", text, trim_end(rules));
  return json::Value(json::Object{
      {"description", name == kPortUnit ? "Port one unit to Rust" : "Port a whole app to Rust"},
      {"messages", json::Array{json::Object{
                       {"role", "user"},
                       {"content", json::Object{{"type", "text"}, {"text", std::move(text)}}},
                   }}},
  });
}

// Front matter counts only if the text opens with a line of exactly "---" and a later such line
// closes it. The result is a view into `text`, so it is valid no longer than the characters behind
// it.
std::string_view document_body(std::string_view text) {
  std::string_view rest;
  if (text.starts_with("---\r\n")) {
    rest = text.substr(5);
  } else if (text.starts_with("---\n")) {
    rest = text.substr(4);
  } else {
    return trim(text);
  }
  // The four markers cover both line endings on either side of the closing line. For "---\nname:
  // x\n---\n\n# Body\n", `rest` starts at "name", the marker "\n---\n" is found at 7, and the text
  // from 7 + 5 = 12 on trims to "# Body".
  constexpr std::array<std::string_view, 4> kMarkers = {"\r\n---\r\n", "\n---\n", "\r\n---\n",
                                                        "\n---\r\n"};
  for (const std::string_view marker : kMarkers) {
    const size_t at = rest.find(marker);
    if (at != std::string_view::npos) return trim(rest.substr(at + marker.size()));
  }
  // Without a closing line, the opening "---" is taken as content and the whole text is kept.
  return trim(text);
}

}  // namespace zelvane::mcp_prompts
