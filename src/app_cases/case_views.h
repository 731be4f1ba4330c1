// Views of an application's recorded cases for the commands outside replay: the cases of a spec
// application, the recorded argument lists for the front door, the documented examples no case
// records yet, and the cases a line-spanning or a newer normalizer could be hiding differences
// in. They read the cases folder and write nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "case_files/trycmd_case.h"
#include "model/app_cases.h"

namespace zelvane::app_record {

/// One case of a spec application: its name, arguments and expected standard output.
using SpecCase = CaseStdout;

/// One recorded argument list and whether the case expects success.
struct RecordedCall {
  std::vector<std::string> args;
  bool success = false;  // the case expects exit code 0

  bool operator==(const RecordedCall&) const = default;
};

/// The cases of `folder` in path order. Throws "reading {}" (the folder) when it cannot be
/// listed, and the first case's read error.
std::vector<SpecCase> list_spec_cases(const std::filesystem::path& folder);

/// The arguments of every case of the cases folder of `root`, in path order. Throws the errors
/// of reading the cases.
std::vector<RecordedCall> front_door_case_args(const std::filesystem::path& root);

/// The documented command lines of a command-line application that no recorded case holds, each
/// as the application's name and its arguments quoted for a POSIX shell, without repeats. A
/// server recording's examples are the HTTP side's; this reads the command-line cases only.
/// Throws the errors of reading the cases.
std::vector<std::string> new_doc_examples(const std::filesystem::path& root,
                                          const model::Config& config);

/// The cases whose recorded texts a user normalizer matching a line break may have widened:
/// empty when no such normalizer exists; else the recorded cases `across_lines` names and the
/// other cases holding "[..]" in their expected output, error or files. Never fails.
std::vector<std::string> app_cases_listing(const std::filesystem::path& root,
                                           const model::Config& config);

/// The cases whose expected files the current normalizers would change, sorted. Throws the
/// errors of compiling the normalizers.
std::vector<std::string> recheck_app_cases(const std::filesystem::path& root,
                                           const model::Config& config);

}  // namespace zelvane::app_record
