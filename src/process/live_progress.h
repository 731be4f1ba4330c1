// The progress of long steps on standard error: whether this process shows it, and the captured
// run that lets a child's own progress (cargo's "Compiling ..." lines) through while it runs.
#pragma once

#include <chrono>

#include "process/process.h"

namespace zelvane::process {

/// Turns on or off, for this process, the progress of long steps on standard error (cargo's own
/// output, the gate's rows as each completes). Only the command line turns it on, and only when
/// standard error is a terminal; while it is off nothing changes in what the program prints.
void set_live_progress(bool on);
bool live_progress_on();

/// Marks that live progress was just written to standard error: a step that shows nothing else
/// for a while says it is still running, counted from the last mark.
void note_live_output();
/// The time of the last mark.
std::chrono::steady_clock::time_point last_live_output();

/// `run_with_capture`, with the child's standard error also copied to this program's standard
/// error as it arrives while live progress is on; the capture keeps it all the same. Whenever eight
/// seconds pass with nothing shown meanwhile, a line says that the child still runs
/// ("  still running `cargo test` (16 s)"), so that a terminal is never left without a sign for
/// longer. Throws as `run_with_capture`.
CapturedOutput run_with_live_stderr(const Command& command, Timeout default_timeout);

}  // namespace zelvane::process
