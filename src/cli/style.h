// Colours of help pages and usage errors, and when a stream gets them.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::cli {

/// The colour environment variables and whether the stream is a terminal.
struct ColorEnvironment {
  const char* no_color = nullptr;        // NO_COLOR
  const char* clicolor = nullptr;        // CLICOLOR
  const char* clicolor_force = nullptr;  // CLICOLOR_FORCE
  const char* term = nullptr;            // TERM
  const char* ci = nullptr;              // CI
  bool is_terminal = false;
};

/// True when output under `env` gets colours: never with a non-empty NO_COLOR; always with
/// CLICOLOR_FORCE set to anything but "0"; never with CLICOLOR=0; otherwise only on a terminal
/// whose TERM is set and not "dumb" (or with CLICOLOR set, or under CI).
bool wants_color(const ColorEnvironment& env);

/// The colour environment of file descriptor `fd` in this process.
ColorEnvironment color_environment(int fd);

/// Paints the parts of a help page or an error, or leaves them plain.
class Style {
 public:
  explicit Style(bool enabled) : enabled_(enabled) {}

  /// Section titles ("Usage:", "Options:").
  std::string header(std::string_view text) const { return paint("\x1b[1m\x1b[4m", text); }
  /// What the user types: commands and option names.
  std::string literal(std::string_view text) const { return paint("\x1b[1m", text); }
  /// The word "error:".
  std::string error(std::string_view text) const { return paint("\x1b[1m\x1b[31m", text); }
  /// A refused word of the command line.
  std::string invalid(std::string_view text) const { return paint("\x1b[33m", text); }
  /// A word the parser would accept (suggestions, tips).
  std::string valid(std::string_view text) const { return paint("\x1b[32m", text); }

 private:
  std::string paint(std::string_view code, std::string_view text) const;

  bool enabled_ = false;
};

}  // namespace zelvane::cli
