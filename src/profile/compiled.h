// Python functions that numba, JAX or Cython already compile to native code, and what they
// change in the advice on hot functions: a compiled hot function gains little from a port, and a
// hot function that calls compiled ones owes part of its time to them.
#pragma once

#include <filesystem>
#include <vector>

#include "model/language.h"
#include "profile/report.h"

namespace zelvane::profile {

/// The functions of the project's Python sources (test files left out) defined under a compiling
/// decorator, in listing and line order. Empty for any other language, and when the sources
/// cannot be listed; an unreadable source counts as empty. Never fails.
std::vector<Compiled> compiled_functions(const std::filesystem::path& root, Language language);

/// Corrects the advice of each of `hot` for `compiled`: a row that is itself a compiled function
/// gets the "Already compiled" advice; a row whose body in its file at `root` calls compiled
/// functions gets a sentence naming them. Rows whose file cannot be read are left as they are.
void apply_compiled_advice(const std::filesystem::path& root, const std::vector<Compiled>& compiled,
                           std::vector<Hot>& hot);

}  // namespace zelvane::profile
