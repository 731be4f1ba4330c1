// The common table every profile reader fills: per function of the profiled program, its own
// and total time, its calls, its callers, and the time it spent on child processes and waiting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelvane::profile {

/// A function of the profiled program: its file as the frame classification gives it
/// (repository-relative with "/", or absolute for own code outside the root), its name as the
/// reader produced it, and its line (0 when unknown).
struct FunctionKey {
  std::string path;
  std::string name;
  uint32_t line = 0;

  bool operator==(const FunctionKey&) const = default;
};

struct FunctionKeyHash {
  size_t operator()(const FunctionKey& key) const noexcept;
};

/// One caller of a function: the function's inclusive time when called from it, and the calls
/// from it (absent for sampled profiles).
struct CallerStats {
  double ms = 0;
  std::optional<uint64_t> calls;
};

/// The statistics of one function.
struct FunctionStats {
  std::optional<uint64_t> calls;
  std::unordered_map<FunctionKey, CallerStats, FunctionKeyHash> callers;
  double self_ms = 0;
  double total_ms = 0;      // counted once per stack when the function recurses
  double child_ms = 0;      // child processes this function started (Python and Node)
  double child_all_ms = 0;  // child processes anywhere inside its total time (Python and Node)
  double wait_ms = 0;       // calls that only wait, made directly by it (Python)
  bool parallel = false;    // it hands work to threads or processes directly (Python)
};

using FunctionTable = std::unordered_map<FunctionKey, FunctionStats, FunctionKeyHash>;

/// What one language's run hands to the report assembly.
struct ProfileData {
  FunctionTable functions;
  double unattributed_child_ms = 0;  // child time no repository function started
  double total_ms = 0;               // the run's total time as its language measures it
};

/// One frame of a sampled stack: absent when it is not a function of the repository.
using SampleFrame = std::optional<FunctionKey>;

/// One sampled call stack, outermost caller first, the executing function last.
struct Sample {
  std::vector<SampleFrame> frames;
  double ms = 0;
};

/// Folds `samples` into `functions`: each present frame gets the sample's weight as total time
/// once per sample, its previous present frame as a caller (a frame named "(anonymous)..." is
/// counted but never becomes a caller), and the executing frame, when present, the self time.
void aggregate_samples(const std::vector<Sample>& samples, FunctionTable& functions);

}  // namespace zelvane::profile
