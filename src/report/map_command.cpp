/*
 * Collects the port map once, then either prints it as JSON or Markdown or writes it into the
 * repository. Output comes before the check, so a stale map is still shown or saved before the
 * exit code reports it.
 */
#include "report/map_command.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/console.h"
#include "base/error.h"
#include "json/print.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "report/port_map.h"
#include "report/port_map_markdown.h"

namespace zelvane::report {
namespace fs = std::filesystem;

int map_command(const cli::Map& options) {
  const fs::path repo = options.repo.empty() ? fs::path(".") : fs::path(options.repo);
  std::vector<fs::path> crates(options.crates.begin(), options.crates.end());
  const PortMap map = collect_port_map(repo, crates);
  // JSON is asked for first, so together with the write option it prints and no file is written.
  if (options.json) {
    print_json(port_map_json(map));
  } else if (!options.write) {
    print_out(render_port_map_markdown(map, repo.string(), false));
  } else {
    const fs::path target = map.root / "rust" / "PORT_MAP.md";
    // Both the folder and the file are checked before anything is created, as either could be a
    // link leading outside the root.
    for (const char* relative : {"rust", "rust/PORT_MAP.md"}) {
      if (!paths::stays_inside_repo(map.root, relative)) {
        bail("writing {}: {} is a link that leaves the repository", display_path(target),
             display_path(map.root / relative));
      }
    }
    // The map is a file of the repository: anything else standing there (a FIFO would wait for
    // a reader for ever, a device would take the text) is refused, not written into.
    struct stat info;
    // `lstat` looks at the entry itself. A link may pass, since the loop above has already checked
    // where it leads; a path that does not exist yet passes too.
    if (::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
      bail("writing {}: not a regular file", display_path(target));
    with_file_context(FileAction::Creating, target.parent_path(),
                      [&] { fs::create_directories(target.parent_path()); });
    with_file_context(FileAction::Writing, target, [&] {
      paths::write_file_atomically(target, render_port_map_markdown(map, repo.string(), true));
    });
    print_out(fmt::format("Wrote {}\n", display_path(target)));
  }
  if (!options.check) return 0;
  // Only upstream changes and recording problems count; crate errors and a failed analysis leave
  // the result at 0.
  const bool stale = std::any_of(map.ports.begin(), map.ports.end(), [](const Port& port) {
    return port.changed_upstream.has_value() || !port.recording_problems.empty();
  });
  return stale ? 1 : 0;
}

}  // namespace zelvane::report
