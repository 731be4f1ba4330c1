// Building and starting the JVM driver of a Java or Kotlin unit: the support sources written into
// the crate's work folder, compiled with javac against the original's sources (a Kotlin project
// first compiled by kotlinc into a jar) or against the crate's generated Java, the targets file,
// and the `java` command line of one run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "model/manifest.h"
#include "process/command.h"

namespace zelvane::harness {

/// Which code a JVM driver calls: the original classes, or the port through the drop-in classes.
enum class JvmSide { Original, Rust };

/// What a build produced: the class folder, and on a Kotlin unit's original side the jar.
struct JvmClasses {
  std::filesystem::path folder;
  std::optional<std::filesystem::path> jar;
};

/// Each export's name to [owner class, method], from its prototype cut at "(" and split at the
/// last "."; an owner "" when the text has no ".".
json::Value jvm_driver_targets(const model::Manifest& manifest);

/// Writes the support sources and compiles the driver for one side. Throws the compilers'
/// failures ("javac (...) failed (...)", with CLASSPATH advice for a missing symbol or package on
/// a Java unit) and file errors.
JvmClasses build_jvm_driver(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                            JvmSide side);

/// What a failed kotlinc run's errors show the sources use of Kotlin 1.4 and 1.5, each once in
/// the order met: library members ("`code`" from "error: unresolved reference: code") and
/// "trailing commas" (a parse error whose place follows a comma in the source line shown below).
std::vector<std::string> newer_kotlin_features(std::string_view errors);

/// The line that ends a failed kotlinc run whose errors ("error: unresolved reference: code")
/// name library members Kotlin 1.4 or 1.5 brought, when the compiler is older than 1.5:
/// `version_line` is what `kotlinc -version` printed. Nothing when no such member is named, the
/// version is unknown or the compiler is new enough.
std::optional<std::string> kotlin_too_old_note(std::string_view errors,
                                               std::string_view version_line);

/// Builds the side (on the Rust side the original side too for a Java unit), writes
/// `.zelvane/targets.json` and returns the `java` command of one run. Throws the build's errors,
/// a missing release library on the Rust side, and "building Java classpath".
process::Command jvm_driver_command(const std::filesystem::path& crate_dir,
                                    const model::Manifest& manifest, std::string_view mode,
                                    const std::filesystem::path& cases,
                                    const std::filesystem::path& output, std::uint64_t min_ms,
                                    JvmSide side);

/// Runs a prepared command to its end. Throws "running {label}" over a failed start and "{label}
/// failed ({status}):\n{the last 30 lines of stdout then stderr, JAVA_TOOL_OPTIONS banners left
/// out}".
void run_driver_command(const process::Command& command, std::string_view label);

}  // namespace zelvane::harness
