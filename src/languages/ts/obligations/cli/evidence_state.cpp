/*
 * Gives the readers shared ways to append to the state of one file and to take command texts
 * apart. Facts and caveats given by byte position are turned into line numbers through the line
 * table, so that table must be filled before the first such push. Caveats that already have a line
 * skip that step. The text helpers work on UTF-8 bytes and return new strings, never views into
 * their input.
 */
#include "languages/ts/obligations/cli/evidence_state.h"

#include "languages/ts/obligations/visitor_support.h"

namespace zelvane::obligations::ts::cli {

namespace {

std::uint8_t fact_kind(Family family) {
  switch (family) {
    case Family::Command:
      return kFactCommand;
    case Family::Flag:
      return kFactFlag;
    case Family::Route:
      return kFactRoute;
    case Family::Env:
      return kFactEnv;
    // Families without a kind of their own get 0, and `push_fact` still stores the fact with it.
    default:
      return 0;
  }
}

// The length of the white-space character at `at`, or 0: ASCII white space and the Unicode
// space separators, line and paragraph separators and the byte order mark.
std::size_t space_length(std::string_view text, std::size_t at) {
  unsigned char c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // Reads past the end give 0, which equals none of the continuation bytes tested below, so a
  // sequence cut off at the end of the text is not taken for a space.
  auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
  // These are U+2000 to U+200A, U+2028, U+2029 and U+202F.
  if (c == 0xE2 && byte(1) == 0x80 &&
      ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xA8 || byte(2) == 0xA9 ||
       byte(2) == 0xAF))
    return 3;
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
  if (c == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return 3;
  return 0;
}

}  // namespace

std::uint32_t CliEvidenceVisitor::line_of_position(std::uint32_t position) const {
  return line_of_offset(line_starts, position);
}

bool CliEvidenceVisitor::ambiguous(std::string_view name) const {
  return declared_more_than_once(declared, name);
}

void push_caveat(CliEvidenceVisitor& state, Family family, std::uint32_t position,
                 std::string_view text) {
  push_caveat_at_line(state, family, state.line_of_position(position), text);
}

void push_caveat_at_line(CliEvidenceVisitor& state, Family family, std::uint32_t line,
                         std::string_view text) {
  state.caveats.push_back({std::string(text), line, family});
}

void push_fact(CliEvidenceVisitor& state, Family family, std::string name, std::uint32_t position,
               std::optional<std::string> command, std::optional<std::string> detail) {
  // `detectors` is a set, so repeated environment facts leave a single entry.
  if (family == Family::Env) state.detectors.insert({Family::Env, "process.env"});
  state.facts.push_back({std::move(name), std::move(command), std::move(detail),
                         state.line_of_position(position), fact_kind(family)});
}

void add_parser_detectors(CliEvidenceVisitor& state, std::string_view name) {
  state.detectors.insert({Family::Command, std::string(name)});
  state.detectors.insert({Family::Flag, std::string(name)});
}

void push_flag_and_command_caveat(CliEvidenceVisitor& state, std::uint32_t line,
                                  std::string_view text) {
  push_caveat_at_line(state, Family::Flag, line, text);
  push_caveat_at_line(state, Family::Command, line, text);
}

std::optional<std::string> rebase_command_path(std::string_view path, std::string_view old_prefix,
                                               std::string_view new_prefix) {
  if (path == old_prefix) return std::string(new_prefix);
  // The strict size check keeps the index on the next line in range, and the space makes the
  // prefix end at a whole word. With "db" replaced by "store", "db migrate" becomes "store
  // migrate", while "dbx" gives none.
  if (path.size() > old_prefix.size() && path.starts_with(old_prefix) &&
      path[old_prefix.size()] == ' ')
    return std::string(new_prefix) + std::string(path.substr(old_prefix.size()));
  return std::nullopt;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t n = space_length(text, i)) {
      // Runs of white space add no empty words, since a word is pushed only when it has bytes.
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      i += n;
    } else {
      // Copying byte by byte keeps multi-byte characters whole, because no continuation byte can
      // start a match in `space_length`.
      word.push_back(text[i++]);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

CommandRef first_word_ref(const std::optional<std::string>& text) {
  if (!text) return CommandRef::unknown();
  std::vector<std::string> words = split_words(*text);
  // Blank text must leave here, as `front()` needs at least one word; "serve <port>" goes on to
  // give the path "serve".
  if (words.empty()) return CommandRef::unknown();
  return CommandRef::of_path(std::move(words.front()));
}

bool is_path_like(std::string_view text) {
  return text.starts_with('/') || text.starts_with('*');
}

}  // namespace zelvane::obligations::ts::cli
