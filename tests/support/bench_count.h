// The count of cases `bench` shows while it runs on a terminal, checked through the binary.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/run_binary.h"

namespace zelvane::testing {

/// The first line of bench's table.
inline constexpr std::string_view kBenchHeader =
    "function                  cases orig ns/call Rust ns/call      speedup";

/// Runs `bench` of `crate` once without a terminal and once on a pseudo-terminal (`script`,
/// skipped where it is not installed), both at the shortest timing, and checks that only the
/// terminal sees "bench: <n>/<n> cases", n the cases recorded in the crate's cases.jsonl (its
/// lines not blank), and that the table follows it on a clean line.
void expect_bench_count_on_terminal(const std::filesystem::path& crate,
                                    const BinaryOptions& options);

}  // namespace zelvane::testing
