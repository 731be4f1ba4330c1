// The npm package of a napi port: a main package with the entry, a platform loader and an
// optional fallback to the original, plus one package per platform holding its binary.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/manifest.h"
#include "packaging/package_output.h"

namespace zelvane::packaging {

/// One platform a napi package ships a binary for.
struct NpmPlatform {
  std::string_view key;
  std::string_view target;
  std::string_view node_os;
  std::string_view node_cpu;
  std::string_view runner;
  std::optional<std::string_view> libc;
  bool check;
};

/// The five platforms, in the order of every list built from them.
std::span<const NpmPlatform> npm_platforms();

/// Appends the napi package's files and notes. `fallback` is the module given with
/// `--fallback`; without it the original is packed when it is one self-contained JS file.
void lay_out_napi_package(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                          std::string_view name, std::string_view version,
                          const std::optional<std::string>& fallback,
                          const std::filesystem::path& out, std::vector<PackageFile>& plan,
                          std::vector<std::string>& notes);

}  // namespace zelvane::packaging
