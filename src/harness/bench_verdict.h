// The judgement drawn from the rows of `bench`: the overall speedup, which functions are faster
// or slower in Rust, which were left out because they still fail, and one sentence of advice;
// and the one way a speed ratio is written for people.
#pragma once

#include <span>
#include <string>

#include "harness/common/result_records.h"
#include "model/language.h"

namespace zelvane::harness {

/// The verdict of the rows of a unit in `language`. Failing rows are left out; the overall is
/// the geometric mean of the kept rows' speedups (1 when none is kept). Never fails.
Verdict bench_verdict(std::span<const BenchRow> rows, Language language);

/// "2.0x faster", "1.04x faster", "1.03x slower": one decimal from 1.05 up, two below; a ratio
/// below 1 (or not a number) is written as how many times slower.
std::string format_speed_ratio(double ratio);

}  // namespace zelvane::harness
