#include "languages/ts/obligations/module_mounts.h"

#include <algorithm>
#include <map>
#include <set>

#include "languages/ts/obligations/mount_helpers.h"

namespace zelvane::obligations::ts {

namespace {

// One mount of a file by another.
struct Incoming {
  std::size_t from = 0;  // index of the mounting file
  const ModuleMount* mount = nullptr;
};

// A route path under a mount point; none when the two do not join (a wildcard path).
std::optional<std::string> join_path(const std::string& prefix, const std::string& path,
                                     std::uint8_t style) {
  if (style == kFlaskMountStyle) {
    if (prefix.empty()) return path;
    if (path.empty()) return prefix;
    std::string_view head = prefix;
    while (!head.empty() && head.back() == '/')
      head.remove_suffix(1);
    std::string_view tail = path;
    while (!tail.empty() && tail.front() == '/')
      tail.remove_prefix(1);
    return std::string(head) + "/" + std::string(tail);
  }
  if (style > static_cast<std::uint8_t>(TsMountStyle::SlashJoin)) return std::nullopt;
  std::optional<MountedPath> joined =
      mount_join(MountedPath{path, {}}, static_cast<TsMountStyle>(style), prefix);
  if (!joined) return std::nullopt;
  return mounted_full_path(*joined);
}

struct Joiner {
  const std::vector<FileModuleRoutes>& files;
  const ModuleResolver& resolve;
  std::map<std::string, std::size_t> index_of;
  std::vector<std::vector<Incoming>> incoming;
  // The full paths each file is mounted at, once known.
  std::map<std::size_t, std::vector<std::string>> points_of;

  // The mount points of file `i` when every file mounting it is placed already; none otherwise.
  std::optional<std::vector<std::string>> try_place(std::size_t i) const {
    std::vector<std::string> points;
    for (const Incoming& in : incoming[i]) {
      const ModuleMount& mount = *in.mount;
      if (mount.keeps_own_prefix) {
        points.push_back(files[i].own_prefix.value_or(""));
        continue;
      }
      if (!mount.relative) {
        points.insert(points.end(), mount.prefixes.begin(), mount.prefixes.end());
        continue;
      }
      auto outer = points_of.find(in.from);
      if (outer == points_of.end()) return std::nullopt;
      for (const std::string& above : outer->second)
        for (const std::string& prefix : mount.prefixes)
          if (std::optional<std::string> joined = join_path(above, prefix, mount.style))
            points.push_back(std::move(*joined));
    }
    std::ranges::sort(points);
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
  }

  // Places the files round by round: first those mounted by applications, then those mounted
  // by placed files, at most `kMaxModuleMountDepth` files down. Files on a cycle stay unplaced.
  void place_all() {
    for (std::size_t round = 0; round <= kMaxModuleMountDepth; ++round) {
      std::vector<std::pair<std::size_t, std::vector<std::string>>> placed;
      for (std::size_t i = 0; i < files.size(); ++i)
        if (!incoming[i].empty() && !points_of.contains(i))
          if (std::optional<std::vector<std::string>> points = try_place(i))
            placed.emplace_back(i, std::move(*points));
      if (placed.empty()) return;
      for (auto& [i, points] : placed)
        points_of.emplace(i, std::move(points));
    }
  }
};

// The file whose exported router the export `name` of `specifier`, loaded from `importer`,
// stands for: the module it names when that exports a router under that name (or whole, for
// no name) that `fits`, else the module the named export is taken from, at most
// `kMaxModuleMountDepth` re-exports away.
template <typename Fits>
std::optional<std::size_t> exporting_file(const Joiner& joiner, std::string importer,
                                          std::string specifier, std::optional<std::string> name,
                                          const Fits& fits) {
  for (std::size_t step = 0; step <= kMaxModuleMountDepth; ++step) {
    std::optional<std::string> target = joiner.resolve(importer, specifier);
    if (!target) return std::nullopt;
    auto found = joiner.index_of.find(*target);
    if (found == joiner.index_of.end()) return std::nullopt;
    const FileModuleRoutes& file = joiner.files[found->second];
    if (file.exports_router && file.export_name == name)
      return fits(file) ? std::optional(found->second) : std::nullopt;
    if (!name) return std::nullopt;
    const bool called = name->ends_with(kCalledExport);
    const std::string exported =
        called ? name->substr(0, name->size() - kCalledExport.size()) : *name;
    auto re = std::ranges::find(file.reexports, exported, &ReExport::name);
    if (exported.empty() || re == file.reexports.end()) return std::nullopt;
    importer = file.path;
    specifier = re->specifier;
    name = called
               ? std::optional<std::string>(re->imported.value_or("") + std::string(kCalledExport))
               : re->imported;
  }
  return std::nullopt;
}

// The file whose exported router `mount` of the file `importer` mounts.
std::optional<std::size_t> mounted_file(const Joiner& joiner, const std::string& importer,
                                        const ModuleMount& mount) {
  return exporting_file(joiner, importer, mount.specifier, mount.name,
                        [](const FileModuleRoutes&) { return true; });
}

// The file whose exported application `mount` of the file `importer` mounts on; none for a
// mount on an object of the file itself.
std::optional<std::size_t> mounting_application_file(const Joiner& joiner,
                                                     const std::string& importer,
                                                     const ModuleMount& mount) {
  if (!mount.parent_specifier) return std::nullopt;
  return exporting_file(joiner, importer, *mount.parent_specifier, mount.parent_name,
                        [](const FileModuleRoutes& file) { return file.exports_application; });
}

}  // namespace

ModuleMountJoin join_module_mounts(const std::vector<FileModuleRoutes>& files,
                                   const ModuleResolver& resolve) {
  Joiner joiner{files, resolve, {}, std::vector<std::vector<Incoming>>(files.size()), {}};
  for (std::size_t i = 0; i < files.size(); ++i)
    joiner.index_of.emplace(files[i].path, i);
  // Each mount, by the file it loads; the style of the last mount decides the join.
  std::map<std::size_t, std::uint8_t> style_of;
  for (std::size_t i = 0; i < files.size(); ++i)
    for (const ModuleMount& mount : files[i].mounts) {
      std::uint8_t style = mount.style;
      if (mount.parent_specifier) {
        // Mounted on another module's application: only one of a known framework places it.
        std::optional<std::size_t> application =
            mounting_application_file(joiner, files[i].path, mount);
        if (!application) continue;
        style = files[*application].export_style;
      }
      if (std::optional<std::size_t> found = mounted_file(joiner, files[i].path, mount)) {
        joiner.incoming[*found].push_back({i, &mount});
        style_of.emplace(*found, style);
      }
    }

  joiner.place_all();
  ModuleMountJoin result;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto placed = joiner.points_of.find(i);
    if (placed == joiner.points_of.end() || placed->second.empty()) continue;
    const std::vector<std::string>* points = &placed->second;
    for (const Incoming& in : joiner.incoming[i])
      if (in.mount->note)
        result.settled.push_back({files[in.from].path, in.mount->line, *in.mount->note});
    if (files[i].export_note_line != 0)
      result.settled.push_back({files[i].path, files[i].export_note_line, files[i].export_note});
    for (const ExportedRoute& route : files[i].routes) {
      JoinedRoute joined{files[i].path, route, {}};
      for (const std::string& point : *points)
        if (std::optional<std::string> path = join_path(point, route.path, style_of[i]))
          joined.names.push_back(route.method + " " + *path);
      if (!joined.names.empty()) result.routes.push_back(std::move(joined));
    }
  }
  return result;
}

}  // namespace zelvane::obligations::ts
