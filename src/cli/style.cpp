/*
 * Decides from environment variables and the terminal whether a stream gets colours, and wraps
 * text in escape codes. Reading the environment is kept apart from the decision, so the rules can
 * be tested with made-up values.
 */
#include "cli/style.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace zelvane::cli {
namespace {

bool set_and_not(const char* value, std::string_view refused) {
  return value != nullptr && std::string_view(value) != refused;
}

}  // namespace

bool wants_color(const ColorEnvironment& env) {
  // The order of these checks is the precedence: NO_COLOR beats CLICOLOR_FORCE, which beats
  // CLICOLOR=0.
  if (env.no_color != nullptr && *env.no_color != '\0') return false;
  if (set_and_not(env.clicolor_force, "0")) return true;
  if (env.clicolor != nullptr && std::string_view(env.clicolor) == "0") return false;
  const bool term_has_color = set_and_not(env.term, "dumb");
  // A value of "0" has already returned, so here set means on.
  const bool clicolor_on = env.clicolor != nullptr;
  return env.is_terminal && (term_has_color || clicolor_on || env.ci != nullptr);
}

ColorEnvironment color_environment(int fd) {
  return ColorEnvironment{
      .no_color = std::getenv("NO_COLOR"),
      .clicolor = std::getenv("CLICOLOR"),
      .clicolor_force = std::getenv("CLICOLOR_FORCE"),
      .term = std::getenv("TERM"),
      .ci = std::getenv("CI"),
      .is_terminal = ::isatty(fd) == 1,
  };
}

std::string Style::paint(std::string_view code, std::string_view text) const {
  // Empty text gets no codes, so no stray escapes are printed.
  if (!enabled_ || text.empty()) return std::string(text);
  std::string out;
  out.reserve(code.size() + text.size() + 4);
  out += code;
  out += text;
  out += "\x1b[0m";
  return out;
}

}  // namespace zelvane::cli
