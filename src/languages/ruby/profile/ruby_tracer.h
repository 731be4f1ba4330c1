// The profiler of Ruby workloads: a module loaded into every Ruby process of the workload that
// times the main thread's method calls and writes them as profile rows at exit.
#pragma once

#include <string_view>

namespace zelvane::profile {

/// The environment variable naming the file the tracer writes its rows to.
inline constexpr std::string_view kProfileOutVariable = "ZELVANE_PROFILE_OUT";

/// The tracer module's source, to be written to `zelvane_profile.rb` and loaded with
/// `RUBYOPT=-r<path>`; its rows are read by `read_profile_rows`.
std::string_view ruby_tracer_module();

}  // namespace zelvane::profile
