// The doctor's rows for wasm and Android ports: the wasm target, the Android NDK, the Rust
// Android targets, adb and the SDK's build tools. None is required and none fails: whatever goes
// wrong becomes the row's status and detail. They use the lookups the builds use.
#pragma once

#include "setup/doctor_rows.h"

namespace zelvane::setup {

DoctorCheck check_wasm_target();
DoctorCheck check_android_ndk();
DoctorCheck check_android_targets();
DoctorCheck check_adb();
DoctorCheck check_android_build_tools();

}  // namespace zelvane::setup
