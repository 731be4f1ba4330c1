/*
 * Pins the texts handed to an agent, the command line built for it and the behavior of one real
 * turn. The text tests need no process or files, while the turn test starts standard Unix tools in
 * a scratch folder in place of an agent. Because prompts are compared literally, an edit to a
 * template shows up here.
 */
#include "go/handoff.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/scratch.h"
#include "paths/file_io.h"

namespace zelvane::go {
namespace {

// The share of 41.6 is not whole, so the task text shows whether it is rounded (42) or cut (41).
// No caller is set, as the task text does not use one.
Pick pick_of(std::optional<std::string> batch) {
  return {.function = "score",
          .file = "src/rank.py",
          .line = 12,
          .total_pct = 41.6,
          .batch = std::move(batch),
          .why = "hot"};
}

// Compares the full text, so it also shows that an absent batch note and empty project rules leave
// no stray blank lines behind.
TEST(TaskText, WholeTextWithoutBatchOrRules) {
  const std::vector<std::string> workload = {"python3", "app.py", "--fast"};
  EXPECT_EQ(task_text("/r/rust/score-rs", pick_of(std::nullopt), workload, ""),
            "# Port `score` to Rust\n\n`score` (`src/rank.py:12`) took 42% of `python3 app.py "
            "--fast`. Port it, and only it, in `src/port.rs` of this crate (/r/rust/score-rs). The "
            "bindings, the recorded cases and `zelvane.json` are generated: leave them as they "
            "are.\n"
            "\n## Rules\n\n"
            "- Match the original exactly on every recorded case in `cases.jsonl`: values, errors "
            "and their messages, edge cases (empty input, Unicode, large numbers). Read the "
            "original first; port its behavior, not a cleaner idea of it.\n"
            "- No `unwrap`, `expect` or `panic!` outside tests; no `unsafe` without a `// "
            "SAFETY:` comment.\n"
            "- Keep helpers private; only the unit's functions are `pub`.\n"
            "- Do not create or edit `known-diffs.jsonl`, `Cargo.toml`, `build.rs`, `src/lib.rs` "
            "or the recording: a difference accepted there is not a port, and `go` does not "
            "switch a unit on over one.\n"
            "- Never hard-code recorded outputs or weaken tests; gate checks both.\n"
            "\n"
            "## Loop\n\n```sh\nzelvane build .\n"
            "zelvane diff .     # every recorded case must match\n"
            "zelvane gate .     # fmt, clippy, tests, unsafe, API, diff\n```\n\n"
            "Done when `diff` matches every case and `gate` passes. Do not switch the port on; "
            "`zelvane go` does that once both pass.\n");
}

TEST(TaskText, BatchNoteAndProjectRules) {
  // The rules block brings its own blank line at the end, which separates it from the "Loop"
  // heading. The two searches include the text on both sides, so they check where each block lands
  // and not only that it is there. On failure the whole text is printed.
  const std::string text =
      task_text("/r/rust/score-rs", pick_of("score:rows"), {}, "## Project rules\n\n- keep\n\n");
  EXPECT_NE(text.find("are.\n\nThe crate also has a batch class for `score:rows`, which runs "
                      "`score` over many items kept in Rust. A `ScoreIndex` struct in "
                      "`src/port.rs` can prepare the items once (see the Hot paths section of "
                      "zelvane's docs/how-it-works.md); `zelvane go` runs `zelvane refresh` "
                      "before building, so the batch class uses it.\n\n## Rules\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("gate checks both.\n\n## Project rules\n\n- keep\n\n## Loop\n"),
            std::string::npos)
      << text;
}

TEST(AgentCommand, FixedArgumentsOnlyForTheBareNames) {
  struct Case {
    std::string_view agent;
    std::string program;
    std::vector<std::string> args;
  };
  // "codex exec" shows that a second word, even one the fixed arguments also begin with, turns
  // them off: the result is just "exec". The entry with a tab and doubled spaces shows that runs
  // of white space yield no empty arguments.
  const Case cases[] = {
      {"claude",
       "claude",
       {"-p", "--permission-mode", "acceptEdits", "--allowedTools", "Bash(cargo:*)",
        "Bash(zelvane:*)"}},
      {"codex", "codex", {"exec", "--full-auto", "-"}},
      {"codex exec", "codex", {"exec"}},
      {" claude\t--model  x ", "claude", {"--model", "x"}},
      {"my-agent", "my-agent", {}},
  };
  for (const Case& c : cases) {
    const process::Command command = agent_command(c.agent);
    EXPECT_EQ(command.program, c.program) << c.agent;
    EXPECT_EQ(command.args, c.args) << c.agent;
  }
  // The inner handler checks the message and throws the error on, because `EXPECT_THROW` itself
  // sees only the type.
  EXPECT_THROW(
      {
        try {
          agent_command(" \t ");
        } catch (const Error& error) {
          EXPECT_EQ(error.render(), "--agent is empty");
          throw;
        }
      },
      Error);
}

TEST(Prompts, LaterTurnsStartFromTheTaskText) {
  EXPECT_EQ(stubs_prompt("T"),
            "T\n\nsrc/port.rs still has `todo!`, `unimplemented!` or functions that only panic. "
            "Finish them.\n");
  // Two failures show the blank line between entries; a single one would not.
  const std::vector<std::string> failures = {"a", "b"};
  EXPECT_EQ(failures_prompt("T", failures),
            "T\n\nYour last port does not pass yet. Fix it:\n\na\n\nb\n");
}

TEST(WaitingTexts, WithAndWithoutAgentTurns) {
  // One turn also checks the singular, "1 turn".
  auto [checks, next] =
      waiting_texts("score", "/c/src/port.rs", "/c/TASK.md", std::string("codex"), 1);
  EXPECT_EQ(checks, std::vector<std::string>{
                        "/c/src/port.rs still has `todo!`, `unimplemented!` or functions that only "
                        "panic after 1 turn of `codex`"});
  EXPECT_EQ(next,
            "Finish `score` in /c/src/port.rs as /c/TASK.md says, then run the same `zelvane go` "
            "again (a higher `--rounds` gives `codex` more turns).");
  // Assigns to the same two names again. Without an agent the list of checks must come back empty,
  // since a port that nobody has tried is not a failure.
  std::tie(checks, next) = waiting_texts("score", "/c/src/port.rs", "/c/TASK.md", std::nullopt, 0);
  EXPECT_TRUE(checks.empty());
  EXPECT_EQ(next,
            "Port `score` in /c/src/port.rs as /c/TASK.md says (or pass --agent claude), then run "
            "the same `zelvane go` again.");
}

TEST(RunAgentTurn, PromptOnStandardInputInTheCrateFolderAndFailureStatus) {
  const ScratchDir scratch("go-agent-turn");
  std::vector<std::string> steps;
  // Starts empty, so the first turn has no lock to release. That turn leaves one held here, which
  // the second turn then releases and takes again.
  std::optional<recording::RecordingLockGuard> lock;
  // `tee` copies its standard input to a file named relative to its working folder. Finding the
  // prompt in the scratch folder therefore proves both that it was delivered and that the agent
  // ran in the crate folder.
  run_agent_turn(scratch.path(), "tee prompt.txt", "the prompt", 1, 3, steps, lock);
  EXPECT_EQ(paths::read_file_bytes(scratch.path() / "prompt.txt"), "the prompt");
  EXPECT_EQ(steps, std::vector<std::string>{"handing the port to `tee prompt.txt` (turn 1 of 3)"});
  try {
    // `false` exits with 1 whatever it is given, so the error must carry that status.
    run_agent_turn(scratch.path(), "false", "x", 2, 3, steps, lock);
    // Reached only if no error was thrown. It records a failure without throwing, so the handler
    // below does not hide it.
    ADD_FAILURE() << "a failing agent must end the run";
  } catch (const Error& error) {
    EXPECT_EQ(error.render(), "`false` failed (exit status: 1)");
  }
}

}  // namespace
}  // namespace zelvane::go
