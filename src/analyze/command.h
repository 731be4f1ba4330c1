// The `analyze` command: maps a repository and prints its migration plan or its JSON report.
#pragma once

#include <filesystem>
#include <optional>

#include "lang/language.h"

namespace zelvane::analyze {

struct AnalyzeOptions {
  std::filesystem::path root;
  bool json = false;
  std::optional<std::filesystem::path> out;
  std::optional<Language> lang;
  bool whole_app = false;
};

/// Runs `analyze`: prints the Markdown plan (or with `json` the pretty JSON report) on standard
/// output, or writes it to `out`. Returns 0; throws Error on failure.
int analyze_command(const AnalyzeOptions& options);

}  // namespace zelvane::analyze
