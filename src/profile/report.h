// The profile report: which of the repository's functions took the run's time, who called
// them, what to do about each, which are already compiled code, and which child processes the
// workload started.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/language.h"

namespace zelvane::profile {

inline constexpr const char* kProfileSchema = "zelvane/profile@1";

/// One caller of a hot function.
struct Caller {
  std::string name;
  std::string file;  // repository-relative
  uint32_t line = 0;
  double ms = 0;  // the hot function's time when called from here
  std::optional<uint64_t> calls;
};

/// One hot function of the repository.
struct Hot {
  std::string name;
  std::string file;  // repository-relative, "/" separators
  uint32_t line = 0;
  std::optional<std::string> unit;  // the analysis unit whose files hold `file`
  bool exported = false;
  double self_ms = 0;
  double total_ms = 0;
  double total_pct = 0;
  std::optional<uint64_t> calls;
  std::optional<double> ns_per_call;
  std::vector<Caller> callers;  // at most 5, by `ms` descending
  std::string advice;
  bool portable = false;
  std::optional<std::string> js_only;
  std::vector<std::string> params;
  std::optional<std::string> batch;  // "function:param"
  std::optional<double> child_pct;
};

/// A function of the repository that starts child processes.
struct ChildProcess {
  std::optional<std::string> command;
  std::string file;
  uint32_t line = 0;
  std::string function;
  double ms = 0;
  double share = 0;
};

/// A Python function that is already compiled code.
struct Compiled {
  std::string name;
  std::string file;
  uint32_t line = 0;
  std::string by;  // "numba", "JAX" or "Cython"
};

/// The result of `profile`.
struct Report {
  std::string schema = kProfileSchema;
  Language language = Language::Ts;
  std::vector<std::string> command;
  double total_ms = 0;
  double repo_pct = 0;
  std::vector<Hot> hot;  // by `total_ms` descending; only the first 25 are serialized
  std::vector<Compiled> compiled;
  double child_pct = 0;
  std::vector<ChildProcess> child_processes;  // by `ms` descending
};

}  // namespace zelvane::profile
