// The PHP driver: driver.php and targets.json written into a crate's work folder, the command
// that runs them on the original's sources or on the crate's PHP wrapper, and the lookups of
// the built library and the recorded cases.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "json/value.h"
#include "model/manifest.h"
#include "process/command.h"

namespace zelvane::harness {

class BenchCount;

/// Which code a driver run calls: the unit's own PHP sources, or the port through the wrapper.
enum class PhpSide { Original, Rust };

/// The first of `lib<ident>.dylib`, `lib<ident>.so`, `<ident>.dll` in `<crate>/php`; none when
/// none exists.
std::optional<std::filesystem::path> php_built_library_path(const std::filesystem::path& crate_dir,
                                                            const model::Manifest& manifest);

/// Each export's name to its callable target: the prototype (else the name) up to its first
/// "(", trimmed ("Ns\\format" or "Ns\\Price::format").
json::Value php_driver_targets(std::span<const model::ExportedFn> exports);

/// Whether the PHP interpreter loads pcov, through which a record measures the original's line
/// coverage (asked once).
bool php_measures_coverage();

/// Writes driver.php and targets.json into `<crate>/.zelvane` (and, on the rust side, the class
/// map php-classes.json) and returns the command of one run. Throws the file-system errors,
/// "reading PHP source {}" over an unreadable project source, and the error of resolving the
/// wrapper file on the rust side. A record of the original measures its line coverage with pcov
/// (ZELVANE_COVERAGE names the folder of its reports, pcov watches the repository); other runs
/// switch pcov off.
process::Command write_php_driver(const std::filesystem::path& crate_dir,
                                  const model::Manifest& manifest, std::string_view mode,
                                  const std::filesystem::path& cases,
                                  const std::filesystem::path& output, std::uint64_t min_ms,
                                  PhpSide side);

/// Runs the driver to its end, showing `count` while it runs when one is given. Throws "running
/// php driver ({mode})" over a failed start and "php driver ({mode}) failed ({status}):\n{last
/// 30 lines of stderr then stdout}".
void run_php_driver(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                    std::string_view mode, const std::filesystem::path& cases,
                    const std::filesystem::path& output, std::uint64_t min_ms, PhpSide side,
                    BenchCount* count = nullptr);

}  // namespace zelvane::harness
