// The order in which the files of an analysis start on several threads: a large file that
// starts late keeps one thread busy long after the others have run out of files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelvane::analyze {

/// The positions of `costs` (how long each file takes to parse, in bytes of plain source, in
/// the order their results are taken in) in the order the files should start on `threads`
/// threads: each file starts as if it stood earlier by twice `threads` times its own cost (about
/// what the threads parse while it is parsed), so that no slow file is left to run alone at the
/// end; files keep their order otherwise. On one thread (or none), the order as it is.
std::vector<std::size_t> start_order(std::span<const std::uint64_t> costs, unsigned threads);

}  // namespace zelvane::analyze
