// Handing the port to a coding agent: the task file `TASK.md`, the agent's command line, one
// agent turn with its prompt on standard input, the prompts of later turns, and the texts a run
// ends with while the port still has stubs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "go/outcome.h"
#include "process/command.h"
#include "recording/recording_lock.h"

namespace zelvane::go {

/// Writes "go: {text}" and a line end on standard error at once, then appends `text` to
/// `steps`.
void push_step(std::vector<std::string>& steps, std::string text);

/// The content of `<crate>/TASK.md` for `pick`, which is also the first prompt. `project_rules`
/// is the repository's rules block, empty when it has none.
std::string task_text(const std::filesystem::path& crate_dir, const Pick& pick,
                      std::span<const std::string> workload, std::string_view project_rules);

/// The agent's program and arguments: the fixed arguments of a bare `claude` or `codex`, the
/// words as given for any other text. Throws "--agent is empty" for a text without words.
process::Command agent_command(std::string_view agent);

/// The prompt after a turn that left stubs in `src/port.rs`.
std::string stubs_prompt(std::string_view task);
/// The prompt after a turn whose port failed the evaluation with `failures`.
std::string failures_prompt(std::string_view task, std::span<const std::string> failures);

/// One agent turn: steps the hand-off, releases the crate's recording lock held in `lock`, runs
/// the agent in the crate folder with `prompt` on its standard input (its output goes to
/// standard error) and takes the lock again. Throws the start and time-out errors of the
/// process layer, and "`{agent}` failed ({status})" for an agent that does not succeed.
void run_agent_turn(const std::filesystem::path& crate_dir, std::string_view agent,
                    std::string_view prompt, std::size_t turn, std::size_t rounds,
                    std::vector<std::string>& steps,
                    std::optional<recording::RecordingLockGuard>& lock);

/// The failed checks and the next text of a run that ends waiting for the port; `turns` is the
/// number of agent turns that ran.
std::pair<std::vector<std::string>, std::string> waiting_texts(
    std::string_view function, const std::filesystem::path& port, const std::filesystem::path& task,
    const std::optional<std::string>& agent, std::size_t turns);

}  // namespace zelvane::go
