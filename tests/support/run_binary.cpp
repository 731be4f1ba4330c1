/*
 * Starts a program with a chosen environment, folder and input, collects both its output streams
 * and returns them with its exit code; run_zelvane and run_shell are thin layers over run_program.
 * The order in run_program matters: the parent closes the child's pipe ends after spawning, sends
 * the input, reads until both streams end, and only then waits for the child. ScratchDir gives a
 * test a folder of its own that lasts as long as the object.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace zelvane::testing {
namespace {

// posix_spawn returns its error number instead of setting errno, so the text is made from `rc`.
void check(int rc, const char* what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(rc));
}

std::vector<std::string> child_environment(const BinaryOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    // Split at the first equals sign, as a value may hold more: `A=b=c` is A with the value `b=c`.
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Children write plain text for the checks to read, whatever colours the machine asks for.
  env.erase("FORCE_COLOR");
  env["NO_COLOR"] = "1";
  // Removals come before additions, so a name in both lists ends up set, and a caller can override
  // NO_COLOR either way.
  for (const auto& name : options.unset_env)
    env.erase(name);
  for (const auto& [name, value] : options.env)
    env[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : env)
    out.push_back(name + "=" + value);
  return out;
}

}  // namespace

BinaryRun run_program(const std::string& program, const std::vector<std::string>& args,
                      const BinaryOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  // Close-on-exec leaves the child just the copies made by dup2. If it also held the write end of
  // its own input pipe, it would never see the end of that input.
  if (pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC) || pipe2(in_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_text) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  // With a descriptor from the caller, nothing is written to the output pipe and `out` stays
  // empty.
  posix_spawn_file_actions_adddup2(&actions,
                                   options.stdout_fd >= 0 ? options.stdout_fd : out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // The actions run in the child before the program is loaded, so a relative program path is
  // looked up from this folder.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers lead into the strings of `argv_text`, which must neither change nor go away
  // before the spawn; the closing null marks the end of the list.
  std::vector<char*> argv;
  for (auto& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(options);
  std::vector<char*> envp;
  for (auto& e : env_text)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held these write ends open, its own reads below would never reach the end.
  // They are closed before the check, so a failed spawn gets this far too.
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  check(rc, "spawning a program");

  if (options.stdin_text) {
    const std::string& text = *options.stdin_text;
    size_t done = 0;
    while (done < text.size()) {
      // A pipe may take just part of the text, so the next write continues from `done`.
      const ssize_t n = write(in_pipe[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  // This is what tells the child that its input is over.
  close(in_pipe[1]);

  BinaryRun result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  // Both pipes are drained together, since a child blocked on a full error pipe would never finish
  // its output. The end comes when the last holder of a stream closes it, so a background process
  // that inherited one keeps this loop going.
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream is no longer reported.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gets 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

BinaryRun run_zelvane(const std::vector<std::string>& args, const BinaryOptions& options) {
  return run_program(ZELVANE_BINARY, args, options);
}

BinaryRun run_shell(const std::string& script, const BinaryOptions& options) {
  return run_program("/bin/sh", {"-c", script}, options);
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelvane-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so `pattern` holds the real folder name
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The overload with an error code reports a failed removal there; an exception leaving a
  // destructor would end the test program.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zelvane::testing
