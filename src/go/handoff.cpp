/*
 * Builds what an agent is told and runs it. The task text is the base of every prompt: later turns
 * get it again with a note on stubs or failed checks added. A turn turns the agent's text into a
 * command, gives up the recording lock while the agent works and takes it back before the exit
 * status is judged. Progress goes both to standard error and to the caller's list of steps.
 */
#include "go/handoff.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/embedded.h"
#include "base/error.h"
#include "base/names.h"
#include "base/text.h"
#include "process/process.h"

namespace zelvane::go {

// Prints before storing, because the move leaves `text` unusable.
void push_step(std::vector<std::string>& steps, std::string text) {
  print_err(fmt::format("go: {}\n", text));
  steps.push_back(std::move(text));
}

std::string task_text(const std::filesystem::path& crate_dir, const Pick& pick,
                      std::span<const std::string> workload, std::string_view project_rules) {
  std::string batch_note;
  if (pick.batch) {
    // For "score:rows" the function is the part before the colon, "score", and its Pascal-case
    // form names the struct in the note. A batch without a colon is taken whole, since `substr`
    // accepts `npos` as a length. With no batch at all the note stays empty and adds nothing to
    // the task.
    const std::string_view batch = *pick.batch;
    const std::string_view function = batch.substr(0, batch.find(':'));
    const std::string struct_name = pascal_case(function);
    batch_note = fill_template(
        Template::kGoTaskBatchNoteMd,
        {{"batch", batch}, {"batch_function", function}, {"struct_name", struct_name}});
  }
  const std::string location = fmt::format("{}:{}", pick.file, pick.line);
  // Rounded to a whole number: 41.6 becomes "42".
  const std::string total_pct = fmt::format("{:.0f}", pick.total_pct);
  const std::string workload_text = join(workload, " ");
  const std::string crate = display_path(crate_dir);
  return fill_template(Template::kGoTaskMd, {{"function", pick.function},
                                             {"location", location},
                                             {"total_pct", total_pct},
                                             {"workload", workload_text},
                                             {"crate", crate},
                                             {"batch_note", batch_note},
                                             {"project_rules", project_rules}});
}

// Only a single bare word gets fixed arguments. "claude --model x" keeps just its own, so whoever
// adds an option must also give the ones that make the agent run without a terminal.
process::Command agent_command(std::string_view agent) {
  const std::vector<std::string_view> words = split_whitespace(agent);
  if (words.empty()) throw Error("--agent is empty");
  process::Command command{std::string(words.front())};
  if (words.size() == 1 && words.front() == "claude") {
    command.args_from({"-p", "--permission-mode", "acceptEdits", "--allowedTools", "Bash(cargo:*)",
                       "Bash(zelvane:*)"});
  } else if (words.size() == 1 && words.front() == "codex") {
    // The final "-" makes codex read its prompt from standard input, which is where
    // `run_agent_turn` writes it.
    command.args_from({"exec", "--full-auto", "-"});
  } else {
    for (std::size_t i = 1; i < words.size(); ++i)
      command.arg(words[i]);
  }
  return command;
}

// The whole task is repeated because each turn starts a new process, which is handed nothing but
// this prompt.
std::string stubs_prompt(std::string_view task) {
  return fmt::format(
      "{}\n\nsrc/port.rs still has `todo!`, `unimplemented!` or functions that only panic. Finish "
      "them.\n",
      task);
}

std::string failures_prompt(std::string_view task, std::span<const std::string> failures) {
  return fmt::format("{}\n\nYour last port does not pass yet. Fix it:\n\n{}\n", task,
                     join(failures, "\n\n"));
}

void run_agent_turn(const std::filesystem::path& crate_dir, std::string_view agent,
                    std::string_view prompt, std::size_t turn, std::size_t rounds,
                    std::vector<std::string>& steps,
                    std::optional<recording::RecordingLockGuard>& lock) {
  push_step(steps, fmt::format("handing the port to `{}` (turn {} of {})", agent, turn, rounds));
  process::Command command = agent_command(agent);
  command.current_dir(crate_dir);
  // Keeps the agent's output out of this process's own standard output.
  command.set_stdout(process::Stdio::parent_stderr());
  // The agent runs `zelvane build`, `diff` and `gate` itself, which take the lock.
  lock.reset();
  const process::ExitStatus status =
      process::run_with_stdin(command, prompt, process::kLongRunTimeout);
  // Taken again before the status is checked, so the caller holds the lock even when the agent
  // failed. If the run itself throws, on a failed start or a time-out, this line is not reached
  // and `lock` is left empty.
  lock = recording::lock_recording_for_change(crate_dir);
  if (!status.success()) bail("`{}` failed ({})", agent, status.to_string());
}

std::pair<std::vector<std::string>, std::string> waiting_texts(
    std::string_view function, const std::filesystem::path& port, const std::filesystem::path& task,
    const std::optional<std::string>& agent, std::size_t turns) {
  // An agent that was given but ran no turn falls through to the second text, with no failed
  // check, since nothing has been tried yet.
  if (agent && turns > 0) {
    return {{fmt::format("{} still has `todo!`, `unimplemented!` or functions that only panic "
                         "after {} of `{}`",
                         display_path(port), plural(turns, "turn"), *agent)},
            fmt::format("Finish `{}` in {} as {} says, then run the same `zelvane go` again (a "
                        "higher `--rounds` gives `{}` more turns).",
                        function, display_path(port), display_path(task), *agent)};
  }
  return {{},
          fmt::format("Port `{}` in {} as {} says (or pass --agent claude), then run the same "
                      "`zelvane go` again.",
                      function, display_path(port), display_path(task))};
}

}  // namespace zelvane::go
