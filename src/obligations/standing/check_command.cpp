/*
 * Loads the standing once and uses it twice, for the printed JSON or text and for the exit code,
 * which is therefore the same in either format.
 */
#include "obligations/standing/check_command.h"

#include "base/console.h"
#include "json/write.h"
#include "obligations/standing/standing_inputs.h"
#include "obligations/standing/standing_text.h"

namespace zelvane::obligations::standing {

int check_command(const std::filesystem::path& repo, bool json) {
  const Standing standing = load_standing_for_command(repo);
  if (json) {
    print_out(json::to_pretty_string(to_json(standing)) + "\n");
  } else {
    print_out(render_standing_text(standing));
  }
  return standing.blocking.empty() ? 0 : 1;
}

}  // namespace zelvane::obligations::standing
