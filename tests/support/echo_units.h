// Units that print as much as they are asked to, for the tests of the limits on captured output:
// real fixtures with one printing function added.
#pragma once

#include <filesystem>

#include "support/run_binary.h"

namespace zelvane::testing {

/// Copies tests/fixtures/python-quoting to `repo` and adds `echo(split_command, times)` to
/// quoting.py, which prints the shell-escaped command `times` times and returns its length.
void copy_python_quoting_with_echo(const std::filesystem::path& repo);

/// Copies examples/ts-app to `repo` (its node_modules linked to deps/) and adds
/// `echoSlug(text, times)` to src/text/slug.ts, which logs the slug `times` times and returns it.
void copy_ts_app_with_echo_slug(const std::filesystem::path& repo);

/// `options` with a case time-out long enough that printing megabytes a line at a time on a
/// loaded machine is judged by its output, never by the clock.
BinaryOptions patient(BinaryOptions options = {});

}  // namespace zelvane::testing
