// The commands a Python repository installs through its packaging files: the console and GUI
// scripts and script files that `setup.py`, `setup.cfg` and `pyproject.toml` declare, resolved to
// the files of the repository that hold their code, and the extension-less scripts that start
// with a Python shebang. Nothing is run or evaluated: `setup.py` is read on its syntax tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"
#include "obligations/ledger.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::python {

/// A declaration of the packaging files that could not be read or resolved, with the families
/// it leaves incomplete (command, flag and env) and its site "path:line".
struct ReaderCaveat {
  std::vector<Family> families;
  std::string site;
  std::string reason;
};

/// A script file a packaging file installs, with the label of the declaring place.
struct ScriptDeclaration {
  std::string label;
  std::string site;
  std::string path;  // as written
};

/// A console or GUI entry point, as "name = target".
struct EntryPointDeclaration {
  std::string label;
  std::string site;
  std::string text;
};

/// What the packaging files of one Python project declare.
struct ManifestCollector {
  std::filesystem::path root;  // the repository root
  std::string project;         // the project's folder, "/"-separated, empty for the root
  std::vector<ScriptDeclaration> scripts;
  std::vector<EntryPointDeclaration> entry_points;
  std::vector<ReaderCaveat> caveats;
};

/// One value line of a setup.cfg entry; `offset` 1 is the key's own line.
struct CfgValue {
  std::string text;
  std::uint32_t offset = 1;
};

/// One `key = value` entry of an INI text, with its continuation lines.
struct CfgEntry {
  std::string section;  // trimmed, case kept; empty before the first header
  std::string key;      // trimmed and lower-cased
  std::vector<CfgValue> values;
  std::uint32_t line = 0;
};

/// The entries of an INI-style text (setup.cfg, or the entry points text of `setup()`), in file
/// order; duplicates are kept.
std::vector<CfgEntry> parse_setup_cfg(std::string_view text);

/// The 1-based line where a TOML key is defined, found by text alone: the line that begins with
/// the key (quoted or not) and "=", else the first line that holds it, else 1.
std::uint32_t line_of_key(std::string_view text, std::string_view key);

/// The `setup()` calls of a parsed `setup.py` (`setup`, `setuptools.setup`, ...), in document
/// order.
std::vector<TSNode> find_setup_calls(TSNode root, std::string_view source);

/// The text of `root/path`; none when the path leads out of the repository through a link or
/// the file cannot be read as text.
std::optional<std::string> read_file_inside_repo(const std::filesystem::path& root,
                                                 std::string_view path);

/// Fills the collector from the project's `setup.py`, `setup.cfg` and `pyproject.toml`.
void read_project_declarations(ManifestCollector& collector);

/// Adds the root `pyproject.toml`'s script entries that the whole-app entry point detection found
/// (evidence "pyproject.toml scripts"). Only for the root project.
void read_root_project_scripts(ManifestCollector& collector,
                               const std::vector<model::EntryPoint>& whole_app_entry_points);

/// Whether `root/path` begins with a Python shebang line (judged on its first 256 bytes).
bool has_python_shebang(const std::filesystem::path& root, std::string_view path);

/// A Python project of the repository, as the manifest reader needs it.
struct PythonProject {
  std::string folder;       // "/"-separated, empty for the root project
  std::string source_root;  // "{folder}/src" when that folder exists, else the folder
};

/// What the packaging files and shebang scripts of a repository declare.
struct PythonManifest {
  std::vector<std::string> entry_files;  // sorted, unique, "/"-separated
  std::vector<ReaderCaveat> caveats;
  bool declares = false;
};

/// Reads every project's packaging declarations, resolves them to files of the repository and
/// adds the shebang scripts of `repository_files`. Never fails: problems become caveats.
PythonManifest read_python_manifest(const std::filesystem::path& root,
                                    const std::vector<PythonProject>& projects,
                                    const std::vector<std::string>& repository_files,
                                    const std::vector<model::EntryPoint>& whole_app_entry_points);

}  // namespace zelvane::obligations::python
