// `diff --profile android`: the recorded cases replayed on a connected device against the port's
// JNI library for the device's ABI.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "model/diff_outcome.h"
#include "model/manifest.h"

namespace zelvane::diffing {

/// Replays `<crate>/cases.jsonl` on the device against `lib<name>.so` for the device's ABI (from
/// `jni_libs`, else `<crate>/jniLibs`) and returns the report the driver wrote. Throws before
/// any push for a crate that is not Java or Kotlin, missing cases, an unusable library name, and
/// a missing or stale library.
model::DiffOutcome android_diff(const std::filesystem::path& crate_dir,
                                const model::Manifest& manifest,
                                const std::optional<std::filesystem::path>& jni_libs,
                                const std::optional<std::string>& device);

}  // namespace zelvane::diffing
