// The line coverage of a Java or Kotlin unit's recording: the classes of the unit's source files
// are copied with a probe at the start of each line (ASM from the Maven cache puts them in, once
// per build of the original), a record run puts those copies first on its class path, each run
// appends the probes it meets to a file of its own, and after the record the probes become the
// line report the recording reads.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/driver_row.h"
#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::harness {

struct JvmClasses;

/// The ASM version whose jar puts the probes in, as `scripts/install-deps` fetches it.
inline constexpr std::string_view kJvmCoverageAsmVersion = "9.10.1";

/// The ASM jar in the local Maven repository (`~/.m2/repository`); none when it is not there.
std::optional<std::filesystem::path> jvm_coverage_asm_jar();

/// Why a JVM unit's record measures no coverage on this machine: the missing jar and how to
/// fetch it; none when it can be measured.
std::optional<std::string> jvm_coverage_missing();

/// `unmeasured_coverage` of the JVM languages: where the jar is missing, that nothing is
/// measured and why; otherwise that the measure was lost, failing the row.
std::optional<UnmeasuredCoverage> jvm_unmeasured_coverage(const model::Manifest& manifest);

/// A JVM source file's key as its classes name it: the package of its `package` line as a path,
/// then its file name ("org/example/Grade.java"); the file name alone in the default package.
std::string jvm_source_key(std::string_view text, const std::filesystem::path& file);

/// The folder a measured record run's probes are appended to: "<work>/jvm-hits".
std::filesystem::path jvm_coverage_hits(const std::filesystem::path& crate_dir);

/// Empties the probes' folder, making it when missing; a failure leaves it as it is.
void reset_jvm_coverage_hits(const std::filesystem::path& crate_dir);

/// The measured copies of the unit's classes, made from `built` (the original side's build) when
/// they are older than it: "<work>/{java,kotlin}-measured". None when the jar is missing or the
/// copies cannot be made; the record then runs the original's own classes.
std::optional<std::filesystem::path> jvm_measured_classes(const std::filesystem::path& crate_dir,
                                                          const model::Manifest& manifest,
                                                          const JvmClasses& built);

/// The line report of the probes a measure wrote ("M file-index name" then "P probe line" lines)
/// for the files of `sources` (by index), and of the probes that ran: each file's code lines
/// (those past its last line, which Kotlin gives code inlined from elsewhere, left out), the
/// lines that ran and its methods with whether they ran. A constructor or static initializer
/// gathers lines from all over its class, so each of its lines is a function of its own.
json::Object jvm_line_report(std::string_view probes,
                             std::span<const std::filesystem::path> sources,
                             std::span<const std::string> hits);

/// Writes the probes of the measured copies whose lines `unreached` names (a guided run's file of
/// the original's lines no case ran: whole paths to arrays of line numbers) to
/// "<work>/jvm-unreached-probes.txt", one a line, and returns it; none when the copies or the file
/// cannot be read or no probe is of such a line.
std::optional<std::filesystem::path> write_jvm_unreached_probes(
    const std::filesystem::path& crate_dir, const model::Manifest& manifest,
    const std::filesystem::path& unreached);

/// Turns the probes the recording's runs met into the line report "<java|kotlin>-<pid>.json" of
/// "<work>/coverage". Nothing is written when nothing was measured.
void write_jvm_line_report(const std::filesystem::path& crate_dir, const model::Manifest& manifest);

}  // namespace zelvane::harness
