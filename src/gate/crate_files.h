// The gate's view of a crate's Rust files: the listing and filters the recording checks use too.
#pragma once

#include "recording/crate_files.h"

namespace zelvane::gate {

using recording::drop_generated_support_files;
using recording::drop_test_target_files;
using recording::is_generated_support_file;
using recording::list_crate_rust_files;
using recording::normalize_path_lexically;
using recording::port_location_label;
using recording::read_port_sources;

}  // namespace zelvane::gate
