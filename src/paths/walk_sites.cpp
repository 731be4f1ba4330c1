/*
 * Builds the `WalkBuilder` for each kind of walk by pairing a root with a rule that names what to
 * skip; the other settings keep their defaults for the caller to adjust. The rules own copies of
 * the names or root they use, because they run during the walk, after the builder function has
 * returned. They change no state, which matters when a walk with several threads calls them side
 * by side. Some match fixed names alone, while others also weigh where a folder lies or whether a
 * `package.json` stands beside it.
 */
#include "paths/walk_sites.h"

#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace zelvane::paths {

namespace fs = std::filesystem;

namespace {

bool named(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A braced list picks this overload over the vector one, so the fixed lists inside rules compare
// views without building strings.
bool named(std::initializer_list<std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// True when a component of the entry's path below the root is `src`.
bool below_src(const WalkEntry& entry) {
  // Compares whole components, so `app/src/build` matches but `app/src2/build` does not. The
  // entry's own name counts too, while the root's name is not part of `relative` and has no
  // effect.
  std::string_view rest = entry.relative;
  for (;;) {
    const size_t slash = rest.find('/');
    if (rest.substr(0, slash) == "src") return true;
    if (slash == std::string_view::npos) return false;
    rest.remove_prefix(slash + 1);
  }
}

bool same_path(const fs::path& a, const fs::path& b) {
  const auto without_trailing = [](const fs::path& p) {
    // `repo/` has an empty file name and is cut to `repo`, while `/` has no relative part and
    // stays whole. This is needed because the parent taken from an entry's path has no trailing
    // separator even when the root was given with one.
    return p.has_filename() || !p.has_relative_path() ? p : p.parent_path();
  };
  // The comparison is by spelling and does not ask the disk: `./repo` and `repo` differ. It works
  // for walk entries because their paths are built from the same root.
  return without_trailing(a) == without_trailing(b);
}

// A null rule is allowed, since the walk tests for one before calling it.
WalkBuilder walk_with(const fs::path& root, SkipRule skip) {
  WalkBuilder builder;
  builder.root = root;
  builder.skip = std::move(skip);
  return builder;
}

}  // namespace

SkipRule skip_entries_named(std::vector<std::string> names) {
  // Looks at the name alone, so a file or link called `target` is dropped as well as a folder.
  return [names = std::move(names)](const WalkEntry& entry) { return named(names, entry.name()); };
}

SkipRule skip_folders_named(std::vector<std::string> names) {
  return [names = std::move(names)](const WalkEntry& entry) {
    // A file or link with a listed name stays in the walk.
    return entry.is_folder() && named(names, entry.name());
  };
}

WalkBuilder repo_walk_default(const fs::path& root) {
  return walk_with(root, nullptr);
}

WalkBuilder walk_repo_files_for_app(const fs::path& root, std::vector<std::string> names) {
  return walk_with(root, skip_entries_named(std::move(names)));
}

WalkBuilder walk_repo_files_for_http(const fs::path& root, std::vector<std::string> names) {
  return walk_with(root, skip_entries_named(std::move(names)));
}

WalkBuilder walk_repo_files_for_markers(const fs::path& root) {
  // Below `src` these names may be ordinary source folders: `app/build` is dropped,
  // `app/src/build` is kept. The names with a leading dot matter only when a caller turns
  // `skip_hidden` off, as hidden entries are otherwise gone before the rule runs.
  return walk_with(root, [](const WalkEntry& entry) {
    return entry.is_folder() &&
           named({"out", "build", "target", ".gradle", ".kotlin", "node_modules"}, entry.name()) &&
           !below_src(entry);
  });
}

WalkBuilder walk_repo_files_for_lift(const fs::path& root) {
  // `rust` is dropped here at any depth and whatever it holds, which is wider than the walk's own
  // test for a generated `rust` folder in the root.
  return walk_with(root, skip_entries_named({"node_modules", "target", "rust", ".git"}));
}

WalkBuilder walk_repo_files_for_recording(const fs::path& root) {
  return walk_with(root, skip_entries_named({".git", "target", "__pycache__", "node_modules"}));
}

WalkBuilder walk_repo_files_for_whole_app(const fs::path& root) {
  return walk_with(root, skip_entries_named({"node_modules", "bin", "obj"}));
}

WalkBuilder walk_repo_files_for_obligations(const fs::path& root, bool skip_target) {
  // `root` is captured by value because the rule outlives the reference passed in.
  return walk_with(root, [root, skip_target](const WalkEntry& entry) {
    if (!entry.is_folder()) return false;
    const std::string_view name = entry.name();
    if (name == "node_modules" || name == ".git") return true;
    if (name != "target") return false;
    // With `skip_target` set, the disk is not asked. Otherwise `repo/target` goes for lying in the
    // root `repo`, while `repo/lib/target` goes only if `repo/lib/package.json` is a file.
    return skip_target || is_build_or_sample_dir(root, entry.path.parent_path(), name);
  });
}

WalkBuilder walk_repo_files_for_typescript(const fs::path& root) {
  return walk_with(root, [root](const WalkEntry& entry) {
    return entry.is_folder() &&
           is_build_or_sample_dir(root, entry.path.parent_path(), entry.name());
  });
}

WalkBuilder walk_repo_files_for_python(const fs::path& root) {
  // The names apply at every depth, so `pkg/docs` is left out just as a top-level `docs` is.
  return walk_with(root, skip_folders_named({"env", "venv", ".venv", "build", "node_modules",
                                             "__pycache__", "dist", "site-packages", ".tox", ".nox",
                                             "fixtures", "examples", "target", "docs"}));
}

WalkBuilder walk_repo_files_for_powershell(const fs::path& root) {
  // Matching is case-sensitive: `Output` is dropped, `output` is not.
  return walk_with(root,
                   skip_folders_named({"bin", "obj", "out", "target", "Output", "node_modules"}));
}

WalkBuilder walk_repo_files_for_c(const fs::path& root) {
  return walk_with(root, skip_folders_named({"dist", "docs", "build", "target", "vendor",
                                             "external", "fixtures", "examples", "third_party"}));
}

WalkBuilder walk_repo_files_for_go(const fs::path& root) {
  return walk_with(root, [](const WalkEntry& entry) {
    return entry.is_folder() &&
           (entry.name().starts_with('_') ||
            named({".git", "vendor", "target", "testdata", "node_modules"}, entry.name()));
  });
}

WalkBuilder walk_repo_files_for_php(const fs::path& root) {
  return walk_with(root, skip_folders_named({"var", "cache", "vendor", "target", "storage",
                                             "node_modules", ".phpunit.cache"}));
}

WalkBuilder walk_repo_files_for_java(const fs::path& root) {
  return walk_with(root, skip_folders_named({"out", "bin", "build", ".idea", "target", ".gradle",
                                             "node_modules"}));
}

WalkBuilder walk_repo_files_for_ruby(const fs::path& root) {
  return walk_with(root, skip_folders_named({"tmp", "log", "pkg", "vendor", "target", ".bundle",
                                             "coverage", "node_modules"}));
}

WalkBuilder walk_repo_files_for_swift(const fs::path& root) {
  return walk_with(root, skip_folders_named({"Pods", "build", ".build", "target", ".swiftpm",
                                             "Carthage", "DerivedData", "node_modules"}));
}

WalkBuilder walk_repo_files_for_csharp(const fs::path& root) {
  return walk_with(root, skip_folders_named({"bin", "obj", ".vs", "packages", "artifacts",
                                             "TestResults", "node_modules"}));
}

WalkBuilder walk_repo_files_for_kotlin(const fs::path& root) {
  return walk_with(root, [](const WalkEntry& entry) {
    if (!entry.is_folder()) return false;
    // Only `build` is spared below `src`, where it can be a package folder; `out` or `bin` is
    // dropped there too, unlike in the marker walk.
    if (entry.name() == "build") return !below_src(entry);
    return named({"out", "bin", ".idea", "target", ".gradle", ".kotlin", "node_modules"},
                 entry.name());
  });
}

bool is_build_or_sample_dir(const fs::path& root, const std::optional<fs::path>& parent,
                            std::string_view name) {
  if (named({"fixtures", "examples", "playground", "node_modules", "__fixtures__", "__snapshots__"},
            name)) {
    return true;
  }
  // Output names are common words, so a name alone is not enough: without a parent to look at, the
  // answer is no.
  if (!parent || !named({"out", "dist", "build", "target", "coverage"}, name)) return false;
  // Directly in the root an output name is enough, with no `package.json` needed.
  if (same_path(*parent, root)) return true;
  struct stat info;
  // Follows links, and a failed `stat` counts as no `package.json`, which keeps the folder.
  return ::stat((*parent / "package.json").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool path_has_ignored_component(
    std::string_view relative,
    const std::function<bool(std::string_view folder)>& is_skipped_build_folder) {
  // Each slash ends one folder prefix. For `a/build/x.js` the loop tests `a`, then `a/build`;
  // `x.js` has no slash after it and is left out, so a bare `node_modules` answers false.
  for (size_t slash = relative.find('/'); slash != std::string_view::npos;
       slash = relative.find('/', slash + 1)) {
    const std::string_view folder = relative.substr(0, slash);
    const size_t start = folder.rfind('/');
    const std::string_view name =
        start == std::string_view::npos ? folder : folder.substr(start + 1);
    if (name == "node_modules" || name == ".git") return true;
    // Reached only for folders the fixed names did not settle. The callback must hold a function,
    // as calling an empty one throws.
    if (is_skipped_build_folder(folder)) return true;
  }
  return false;
}

}  // namespace zelvane::paths
