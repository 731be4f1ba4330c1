// Reading the flight-recorder recordings of a Java workload into sampled call stacks of the
// repository's own methods, through the JDK's `jfr print --json`.
#pragma once

#include <filesystem>
#include <vector>

#include "json/value.h"
#include "languages/java/profile/java_frame.h"
#include "profile/stats.h"

namespace zelvane::profile {

/// Every sampled method in a JFR recording is weighted with the recorder's period.
inline constexpr double kJavaSampleMs = 10;

/// The repository's Java classes by name: "<package with '/'>/<stem>", or the stem alone for a
/// file without a package line; a later file wins a repeated name.
JavaClassTable java_class_table(const std::filesystem::path& root);

/// The samples of `events` (the execution-sample events of every recording, in order), each
/// 10 ms, outermost caller first. An event without frames gives an empty sample.
std::vector<Sample> java_event_samples(const json::Array& events, const JavaClassTable& classes,
                                       const std::filesystem::path& root);

/// Prints every recording `<temp>/jfr/*.jfr` with `jfr print --json` into `<temp>/profile-<i>.json`
/// and turns the execution samples into stacks. Throws Error for a folder that cannot be read,
/// "running jfr (it comes with the JDK)" over a failed start, "jfr print failed: {}" with its
/// standard error, printed output that is not JSON or holds no `recording.events` array (naming
/// the file), and "no samples were recorded: run the workload longer (Java is sampled every
/// 10 ms)".
std::vector<Sample> read_java_recordings(const std::filesystem::path& root,
                                         const std::filesystem::path& temp);

}  // namespace zelvane::profile
