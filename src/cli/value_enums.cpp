/*
 * Holds the words that select each enum's variants on the command line, one function-local static
 * list per enum, built on first use. Variants are turned into words by index, so the order of each
 * list must follow the declaration order of its enum; a word inserted in the wrong place would
 * shift the meaning of those after it.
 */
#include "cli/value_enums.h"

#include <fmt/format.h>

namespace zelvane::cli {

template <>
const ValueEnum& value_enum<Language>() {
  // Built in a lambda because the words come from the language table rather than from literals.
  static const ValueEnum values = [] {
    ValueEnum out;
    // The index rule holds here only as long as kLanguages lists the languages in the order of
    // their enum values.
    for (const Language language : kLanguages)
      out.words.push_back({.name = language_name(language)});
    return out;
  }();
  return values;
}

template <>
const ValueEnum& value_enum<TargetProfile>() {
  static const ValueEnum values{{
      {.name = "host", .help = "Run on this machine"},
      {.name = "android",
       .help = "Run on Android: the JNI library for the ABIs in `jniLibs/`, and on a connected "
               "device when replaying"},
  }};
  return values;
}

template <>
const ValueEnum& value_enum<TsBindingKind>() {
  static const ValueEnum values{{{.name = "napi"}, {.name = "wasm"}}};
  return values;
}

template <>
const ValueEnum& value_enum<Allocator>() {
  // The listed word has an underscore; the alias lets the hyphenated spelling select the same
  // variant.
  static const ValueEnum values{{
      {.name = "mimalloc",
       .help = "mimalloc, built from C with `cc`. Wasm crates keep Rust's default allocator"},
      {.name = "rusty_alloc",
       .help = "rusty_alloc, a pure-Rust remake of mimalloc: no C compiler, and wasm crates get "
               "it too",
       .aliases = {"rusty-alloc"}},
  }};
  return values;
}

template <>
const ValueEnum& value_enum<EndState>() {
  static const ValueEnum values{{
      {.name = "replace",
       .help = "The Rust replaces the original, which is deleted after cut-over"},
      {.name = "bindings",
       .help =
           "Callers keep importing the unit through the bindings for good: they are public API"},
      {.name = "scaffold", .help = "The bindings are temporary and are deleted at cut-over"},
  }};
  return values;
}

template <>
const ValueEnum& value_enum<CaseSelection>() {
  // `mismatches` has index 0 and `all` index 1, as in CaseSelection.
  static const ValueEnum values{{
      {.name = "mismatches", .help = "Only the cases where the port differs from the original"},
      {.name = "all", .help = "Every fresh case"},
  }};
  return values;
}

template <>
const ValueEnum& value_enum<Agent>() {
  static const ValueEnum values{{
      {.name = "claude", .help = "Claude Code: `~/.claude.json`, skill in `~/.claude/skills`"},
      {.name = "codex",
       .help = "OpenAI Codex CLI: `~/.codex/config.toml`, skill in `~/.codex/skills`"},
      {.name = "cursor", .help = "Cursor: `~/.cursor/mcp.json`"},
      {.name = "gemini", .help = "Gemini CLI: `~/.gemini/settings.json`"},
      {.name = "opencode",
       .help = "OpenCode: `~/.config/opencode/opencode.json`, skill in "
               "`~/.config/opencode/skills`"},
  }};
  return values;
}

template <>
const ValueEnum& value_enum<Family>() {
  // The second member is a function that words the refusal for this enum. It is only stored here,
  // not called, so its own use of this list cannot re-enter the initialisation.
  static const ValueEnum values{
      {
          {.name = "export"},
          {.name = "command"},
          {.name = "flag"},
          {.name = "route"},
          {.name = "env"},
          {.name = "error-path"},
      },
      family_refusal,
  };
  return values;
}

std::string family_refusal(std::string_view word) {
  std::string names;
  // The names come from the list itself, so a new family shows up in the message: "one of export,
  // command, ...". The separator is left out before the first name.
  for (const ValueWord& family : value_enum<Family>().words)
    names += (names.empty() ? "" : ", ") + std::string(family.name);
  return fmt::format("unknown family `{}` (one of {})", word, names);
}

}  // namespace zelvane::cli
