// Reading the text that `go tool pprof -raw` prints for a CPU profile into sampled call stacks
// of the repository's own Go functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "profile/stats.h"

namespace zelvane::profile {

/// The short name of a Go function as pprof names it: "example.com/app/store.(*DB).Get" gives
/// "Get", "main.main" gives "main", a closure "main.handle.func2" gives "(anonymous) in handle".
std::string go_short_name(std::string_view function);

/// The samples of pprof's raw dump `raw`, outermost caller first, each weighted in
/// milliseconds; frames outside the repository `root` are absent. `source` names the profile
/// the dump was printed from, for the messages. Throws Error naming `source` when the dump has
/// no samples section or no sample at all, or holds samples but no locations section (a cut-off
/// dump).
std::vector<Sample> read_go_samples(const std::filesystem::path& root, std::string_view raw,
                                    std::string_view source);

}  // namespace zelvane::profile
