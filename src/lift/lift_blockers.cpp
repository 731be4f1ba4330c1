/*
 * Searches crates for ties to the original program by matching text, without parsing Rust. The
 * command line is first reduced to a footprint of entry points and program stems; the scan then
 * takes a crate's manifest, its files under `src` and its `build.rs`. A source is scrubbed of
 * comments in two forms that share line numbers, one with string contents and one without, and the
 * patterns run on whichever form suits them. Findings that tie the crate to the original, or that
 * cannot be ruled out, become blockers; other named processes become notes.
 */
#include "lift/lift_blockers.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "paths/file_io.h"
#include "toml/document.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

// Compared with the dependency key as a whole and with its case, so `pyo3-log` does not count as
// `pyo3`.
constexpr std::array<std::string_view, 18> kInterpreterDependencies{
    "v8",        "pyo3",       "mlua",       "rlua",       "duct",         "rutie",
    "magnus",    "wasmer",     "xshell",     "cmd_lib",    "rquickjs",     "wasmtime",
    "deno_core", "boa_engine", "rustpython", "subprocess", "deno_runtime", "rustpython-vm"};

// Entries are lower-case and carry no extension, because they are compared with the result of
// `program_stem`.
constexpr std::array<std::string_view, 24> kInterpreterPrograms{
    "py",   "sh",   "php",    "bun",    "tsx",    "zsh",     "cmd",     "env",
    "npx",  "npm",  "node",   "ruby",   "java",   "deno",    "bash",    "dash",
    "pwsh", "perl", "nodejs", "python", "dotnet", "python3", "ts-node", "powershell"};

// The prefix test catches versioned names that the list does not hold, such as `python311`. A name
// like `python3.12` arrives as `python3`, since the stem drops `.12`.
bool is_interpreter_program(const std::string& stem) {
  if (std::find(kInterpreterPrograms.begin(), kInterpreterPrograms.end(), stem) !=
      kInterpreterPrograms.end()) {
    return true;
  }
  return stem.size() >= 6 && stem.starts_with("python");
}

// The byte length of the UTF-8 character that starts at `i` (1 past the end or on a stray byte).
size_t char_length(std::string_view text, size_t i) {
  if (i >= text.size()) return 1;
  const auto c = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length, for example 0xC3 gives 2. The minimum below keeps a character
  // cut off at the end of the text from reaching past it.
  size_t n = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
  return std::min(n, text.size() - i);
}

bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The lines are views into `text`, which must outlive them. A final line break does not open
// another line: `a\n` gives one line, and an empty text gives none.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Gives text such as `app/src/main.rs:4`, with the crate's folder name in front. A file that does
// not lie under `crate` keeps its path as passed in.
std::string location(const fs::path& crate, const fs::path& file, size_t line) {
  const fs::path relative = file.lexically_relative(crate);
  const bool under = !relative.empty() && *relative.begin() != "..";
  return utf8_lossy(crate.filename().native()) + "/" +
         utf8_lossy((under ? relative : file).native()) + ":" + std::to_string(line);
}

// Appends to `out` and keeps what was gathered before an error. `top` is true for the outermost
// call alone, so a deeper folder named `target`, such as a module, is still listed.
void collect_files(const fs::path& folder, bool top, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (top && (name == "target" || name == ".git")) continue;
    std::error_code status_ec;
    // Reads the entry itself, not what a link points to. Following links could leave the crate or
    // loop without end.
    const fs::file_status status = fs::symlink_status(path, status_ec);
    if (status_ec || fs::is_symlink(status)) continue;
    if (fs::is_directory(status))
      collect_files(path, false, out);
    else if (fs::is_regular_file(status))
      out.push_back(path);
  }
}

}  // namespace

std::optional<std::string> program_stem(std::string_view text) {
  const fs::path path(text);
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // Drops the last extension only: `Python3.12` becomes `Python3`, and a leading dot is part of
  // the stem, so `.bashrc` stays whole.
  const fs::path stem = name.stem();
  if (stem.empty()) return std::nullopt;
  return to_lower(utf8_lossy(stem.native()));
}

OriginalFootprint original_footprint(const fs::path& root, const std::vector<std::string>& words) {
  OriginalFootprint footprint;
  footprint.repo = root.string();
  for (const std::string& word : words) {
    if (word.empty() || word.starts_with('-')) continue;
    // A word without a dot or slash, such as `node`, is taken as a command name and is not looked
    // up in the repository. The link status is used so that a link counts even when its target is
    // missing.
    if (word.find_first_of("./") != std::string::npos) {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(root / word, ec))) footprint.entry_points.push_back(word);
    }
    // Runs for entry points too, so `dist/cli.js` also yields the program `cli`. An option's
    // separate value, such as `3000` after `--port`, is kept as well.
    if (std::optional<std::string> stem = program_stem(word))
      footprint.programs.push_back(std::move(*stem));
  }
  return footprint;
}

std::vector<fs::path> list_crate_files(const fs::path& folder) {
  std::vector<fs::path> files;
  collect_files(folder, true, files);
  // Directory iteration has no defined order; sorting keeps the order of findings the same from
  // run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// Walks the text once and lets the construct that starts at `i` consume itself whole, so a `//`
// inside a string or a quote inside a comment is not taken for an opener. Whatever matches no
// branch is copied byte by byte. A branch that drops text must still emit its line breaks, because
// callers report line numbers from the result.
std::string scrub_rust_source(std::string_view text, bool keep_strings) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      // Stops in front of the line break, which the main loop then copies.
      while (i < n && text[i] != '\n')
        ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      int depth = 1;
      i += 2;
      while (i < n && depth > 0) {
        if (text[i] == '/' && i + 1 < n && text[i + 1] == '*') {
          ++depth;
          i += 2;
        } else if (text[i] == '*' && i + 1 < n && text[i + 1] == '/') {
          --depth;
          i += 2;
        } else {
          if (text[i] == '\n') out += '\n';
          ++i;
        }
      }
      continue;
    }
    if (c == '"') {
      out += '"';
      ++i;
      while (i < n && text[i] != '"') {
        // Takes the backslash and the byte after it together, so `\"` does not end the string. An
        // escaped line break is still written when contents are dropped.
        if (text[i] == '\\' && i + 1 < n) {
          if (keep_strings)
            out.append(text.substr(i, 2));
          else if (text[i + 1] == '\n')
            out += '\n';
          i += 2;
          continue;
        }
        if (keep_strings || text[i] == '\n') out += text[i];
        ++i;
      }
      // A string that is never closed runs to the end of the text and gets no closing quote.
      if (i < n) {
        out += '"';
        ++i;
      }
      continue;
    }
    if (c == '\'') {
      if (i + 1 < n && text[i + 1] == '\\') {
        // An escape: the literal runs to the first quote among the ten characters after the
        // escaped one.
        size_t j = i + 2;
        j += char_length(text, j);
        size_t end = std::string_view::npos;
        for (int k = 0; k < 10 && j < n; ++k) {
          if (text[j] == '\'') {
            end = j;
            break;
          }
          j += char_length(text, j);
        }
        if (end != std::string_view::npos) {
          out.append(text.substr(i, end + 1 - i));
          i = end + 1;
        } else {
          out += '\'';
          ++i;
        }
        continue;
      }
      // Tells a character from a lifetime: `'a'` has a quote right after one character, `'a>` has
      // not. Copying `'"'` whole matters, since its inner quote would otherwise open a string.
      if (i + 1 < n && text[i + 1] != '\'') {
        const size_t after = i + 1 + char_length(text, i + 1);
        if (after < n && text[after] == '\'') {
          out.append(text.substr(i, after + 1 - i));
          i = after + 1;
          continue;
        }
      }
      out += '\'';
      ++i;
      continue;
    }
    // The prefix must not be the tail of a longer word: in `for"y"` the `r` belongs to `for`, and
    // an ordinary string follows.
    if ((c == 'r' || c == 'b' || c == 'c') && (i == 0 || !is_ident_byte(text[i - 1]))) {
      size_t j = i;
      if (c == 'b' || c == 'c')
        j = (i + 1 < n && text[i + 1] == 'r') ? i + 2 : n + 1;
      else
        j = i + 1;
      if (j <= n) {
        size_t hashes = 0;
        while (j < n && text[j] == '#') {
          ++hashes;
          ++j;
        }
        // Without a quote after the hashes, as in the raw identifier `r#type`, nothing is consumed
        // here and the text is copied as it stands.
        if (j < n && text[j] == '"') {
          // A raw string has no escapes and ends at a quote followed by as many hashes as opened
          // it, so `r#"` runs past a bare quote to `"#`. If that is not found, it runs to the end
          // of the text.
          const std::string closing = "\"" + std::string(hashes, '#');
          const size_t body = j + 1;
          size_t end = text.find(closing, body);
          end = end == std::string_view::npos ? n : end + closing.size();
          if (keep_strings) {
            out.append(text.substr(i, end - i));
          } else {
            // The line breaks go before the empty `""`, so code that follows the literal keeps its
            // line number. The prefix and the hashes are dropped.
            for (size_t k = body; k < end; ++k)
              if (text[k] == '\n') out += '\n';
            out += "\"\"";
          }
          i = end;
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  return out;
}

LiftFindings check_lift_blockers(const OriginalFootprint& footprint,
                                 const std::vector<fs::path>& crates) {
  // These forms count as starting a process whatever the file imports.
  const Regex spawn(
      R"(\bprocess::Command::new\b|\btokio::process\b|\bCommandExt\b|\.exec\(\)|\blibc::(?:exec\w*|system|popen|posix_spawn\w*|fork)\b)");
  // `Command::new` alone is ambiguous, since other libraries such as clap have a `Command` too. It
  // counts only in a file where the import pattern matches, including a brace list such as
  // `process::{Stdio, Command}` spread over lines.
  const Regex constructor(R"(\bCommand::new\b)");
  const Regex import(R"((?s)process::(?:Command\b|\{[^}]*\bCommand\b))");
  const Regex literal(R"re(Command::new\(\s*&?\s*"([^"]*)")re");
  LiftFindings findings;
  for (const fs::path& crate : crates) {
    const std::string crate_name = utf8_lossy(crate.filename().native());
    if (const std::optional<std::string> manifest = paths::try_read_file(crate / "Cargo.toml")) {
      try {
        const toml::Document document = toml::Document::parse(*manifest);
        for (std::string_view table : {"dependencies", "build-dependencies", "dev-dependencies"}) {
          const std::optional<toml::Item> item = document.root().get(table);
          if (!item || !item->is_table_like()) continue;
          for (const auto& [key, value] : item->entries()) {
            if (std::find(kInterpreterDependencies.begin(), kInterpreterDependencies.end(), key) ==
                kInterpreterDependencies.end()) {
              continue;
            }
            // A crate named in two of the tables is reported for each of them.
            findings.blockers.push_back(
                crate_name + ": depends on `" + std::string(key) +
                "`, which runs an interpreter or another process: the lifted binary has to "
                "answer in Rust");
          }
        }
      } catch (const std::exception&) {
        // A manifest that does not parse has no dependencies to report.
      }
    }
    // Other folders of the crate, such as `tests`, are not scanned. `build.rs` comes after the
    // sorted sources, and a linked one is left out.
    std::vector<fs::path> files = list_crate_files(crate / "src");
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(crate / "build.rs", ec)))
      files.push_back(crate / "build.rs");
    for (const fs::path& file : files) {
      if (file.extension() != ".rs") continue;
      const std::string source = paths::try_read_file(file).value_or("");
      // The form with strings is needed to read program names and paths. The one without them
      // keeps the word `original::` inside a literal from counting as a call.
      const std::string kept_text = scrub_rust_source(source, true);
      const std::string blank_text = scrub_rust_source(source, false);
      const std::vector<std::string_view> kept = split_lines(kept_text);
      const std::vector<std::string_view> blank = split_lines(blank_text);
      const bool imports = import.is_match(kept_text);

      struct Hit {
        size_t line;
        std::string snippet;
      };
      std::vector<Hit> hits;
      for (size_t i = 0; i < kept.size(); ++i) {
        if (!spawn.is_match(kept[i]) && !(imports && constructor.is_match(kept[i]))) continue;
        std::string snippet(kept[i]);
        // The match is decided on line `i` alone, but up to two following lines are joined on so
        // that an argument on the next line is found. The reported line stays that of the match.
        for (size_t k = i + 1; k < kept.size() && k <= i + 2; ++k)
          snippet += " " + std::string(kept[k]);
        hits.push_back({i + 1, std::move(snippet)});
      }
      // An import without a recognised call still blocks, because a renamed one such as `Command
      // as C` would be called as `C::new`. The stand-alone snippet holds no literal, so it takes
      // the branch for unknown programs.
      if (hits.empty() && imports) hits.push_back({1, "use std::process::Command"});
      for (const Hit& hit : hits) {
        const std::string where = location(crate, file, hit.line);
        const std::optional<Captures> program = literal.captures(hit.snippet);
        if (!program) {
          findings.blockers.push_back(
              where + ": spawns a process whose program is not a string literal (`" +
              std::string(trim(hit.snippet)) +
              "`), so the lift cannot tell it is not the original");
          continue;
        }
        const std::string text(program->text(1));
        const std::optional<std::string> stem = program_stem(text);
        // Comparing stems makes `/usr/bin/python3` count as `python3`, and `cli.js` as the
        // recorded program `cli`.
        const bool original =
            stem && (is_interpreter_program(*stem) ||
                     std::find(footprint.programs.begin(), footprint.programs.end(), *stem) !=
                         footprint.programs.end());
        if (original) {
          findings.blockers.push_back(where + ": starts `" + text +
                                      "`, the original's interpreter or program: a front door "
                                      "that shells out to the original is not Rust");
        } else {
          findings.notes.push_back(where + ": starts the process `" + text +
                                   "`: the lifted binary needs it installed (the original "
                                   "hidden replay below ran it)");
        }
      }
      // A second pass, so a file's process findings come before its line findings, whatever their
      // line numbers.
      for (size_t k = 0; k < kept.size(); ++k) {
        const std::string where = location(crate, file, k + 1);
        const std::string_view line = kept[k];
        // The blanked form can have fewer lines: an unclosed string that ends in text after a line
        // break leaves nothing on that last line.
        if (k < blank.size() && blank[k].find("original::") != std::string_view::npos)
          findings.blockers.push_back(where +
                                      ": still calls `original::`: answer the case in Rust");
        // The check for an empty `repo` is needed because an empty needle is found in every line.
        // `CARGO_MANIFEST_DIR` alone is accepted; it counts when `..` is on the same line.
        if ((!footprint.repo.empty() && line.find(footprint.repo) != std::string_view::npos) ||
            line.find("ZELVANE_REPO") != std::string_view::npos ||
            (line.find("CARGO_MANIFEST_DIR") != std::string_view::npos &&
             line.find("..") != std::string_view::npos)) {
          findings.blockers.push_back(where +
                                      ": builds a path into the repository the original lives "
                                      "in: the lifted binary must not read it");
        }
        for (const std::string& entry : footprint.entry_points) {
          // The entry must end the literal and start it or follow a slash: `"../dist/cli.js"`
          // matches, `"dist/cli.js.map"` does not. Several matches on one line give one finding.
          if (line.find("\"" + entry + "\"") != std::string_view::npos ||
              line.find("/" + entry + "\"") != std::string_view::npos) {
            findings.blockers.push_back(where + ": names the original's entry point `" + entry +
                                        "`");
          }
        }
      }
    }
  }
  return findings;
}

}  // namespace zelvane::front_door
