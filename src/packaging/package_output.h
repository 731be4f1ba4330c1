// The records that the package command and its layouts pass between them, and the one writer
// that turns a planned list of files into an output folder under its stamp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"

namespace zelvane::packaging {

enum class PackageKind { Napi, Wasm, Pyo3, Cli };

/// "napi", "wasm", "pyo3" or "cli".
std::string_view kind_name(PackageKind kind);
/// The kind a JSON name stands for; throws Error "unknown variant `{}`, expected one of ..."
PackageKind parse_kind(std::string_view text);

/// The contents of a generated file.
struct Contents {
  std::string bytes;
};
/// An existing file copied into the package.
struct CopyOf {
  std::filesystem::path source;
};

/// One planned file: its path relative to the output folder ("/" separators) and its body.
struct PackageFile {
  std::string path;
  std::variant<Contents, CopyOf> body;
};

/// The package command's report.
struct Outcome {
  PackageKind kind = PackageKind::Napi;
  std::string name;
  std::string version;
  std::filesystem::path out;
  std::optional<std::string> module;
  std::vector<std::string> platforms;
  std::vector<std::string> bin;
  std::optional<std::string> original;
  std::vector<std::string> files;
  bool dry_run = false;
  std::vector<std::string> notes;
};

/// The JSON form: `module` and `original` left out when absent, `platforms` and `bin` when
/// empty.
json::Value outcome_json(const Outcome& outcome);

/// The stamp file's name inside every package output folder.
inline constexpr std::string_view kStampFile = "zelvane-package.json";

/// What the stamp of an earlier run says.
struct Stamp {
  PackageKind kind = PackageKind::Napi;
  std::string name;
  std::string version;
  std::vector<std::string> files;
};

/// Reads a stamp's text. Throws Error "missing field `{}`", "duplicate field `{}` at ...", an
/// unknown kind or a JSON syntax error.
Stamp parse_stamp(std::string_view text);

/// True when `path` is a relative path of plain names only (inner "." and empty components are
/// allowed and dropped; a root, "..", a leading "." or an empty path are not).
bool stays_inside(std::string_view path);

/// Creates `out` with its parents and writes the stamp listing `files`. Throws the operating
/// system's error.
void write_stamp(const std::filesystem::path& out, const std::filesystem::path& stamp,
                 PackageKind kind, std::string_view name, std::string_view version,
                 const std::vector<std::string>& files);

/// Refuses a write of `plan` (and its stamp) into `<owner>/<relative_out>` when a folder on the
/// way, or a planned file, is a link leading out of the crate folder `owner` or to nothing (the
/// message of `refuse_links_leaving_crate`). For the default output folder of a crate.
void refuse_links_out_of_crate(const std::filesystem::path& owner,
                               const std::filesystem::path& relative_out,
                               const std::vector<PackageFile>& plan);

/// Writes `plan` into the absolute folder `out`: refuses paths that leave it, refuses a
/// non-empty folder that no earlier run stamped, removes the files an earlier stamp lists,
/// keeps a union stamp while writing and the plan's own list once done.
void write_package_output(const std::filesystem::path& out, PackageKind kind, std::string_view name,
                          std::string_view version, const std::vector<PackageFile>& plan);

}  // namespace zelvane::packaging
