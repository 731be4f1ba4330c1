#include "app_run/run_original.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "app_compare/command_names.h"
#include "app_compare/output_cleanup.h"
#include "app_run/command_words.h"
#include "base/error.h"
#include "base/scratch.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "case_files/cases_folder.h"
#include "case_files/fresh_files.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "process/cancel.h"
#include "process/child.h"
#include "process/command.h"
#include "process/kill_tree.h"
#include "process/process.h"
#include "process/program_path.h"
#include "process/sandbox.h"
#include "process/shell_words.h"
#include "sinks/effects_session.h"

extern char** environ;

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollPause{2};
// How long a wait for the running child sleeps at most before it looks at the clock and at a
// cancelled call again; its end, its output and the end of its time wake the wait at once, and
// so does a cancelled call, which ends the tree of the registered child.
constexpr std::chrono::milliseconds kRunningPause{250};
constexpr std::chrono::milliseconds kDrainGrace{200};

// Removes the run folder with everything in it when the run is over, whatever happened.
class RunFolder {
 public:
  RunFolder() : path_(make_app_temp_dir("run")) {}
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  ~RunFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The child's standard streams, served from the thread that waits for it rather than from a
// thread each: the input written as the child takes it, then closed; each output read into
// memory. Past the case limit an output keeps its first bytes and is read no further (its pipe
// closed), so a program that prints without end takes no more memory than that.
class RunStreams {
 public:
  RunStreams(UniqueFd input_pipe, std::string_view input, OutputPipes outputs)
      : input_pipe_(std::move(input_pipe)), input_(input) {
    out_.pipe = std::move(outputs.stdout_pipe);
    err_.pipe = std::move(outputs.stderr_pipe);
    // Written without blocking, so that a child that does not read its input never holds up
    // the reading of its outputs or the clock. An empty input is closed at once.
    if (input_.empty()) input_pipe_.reset();
    if (input_pipe_)
      ::fcntl(input_pipe_.get(), F_SETFL, ::fcntl(input_pipe_.get(), F_GETFL) | O_NONBLOCK);
    write_input();
  }

  // Waits up to `pause` for a stream to be ready, or for `exit_signal` (when given and open)
  // to tell that the child ended, and serves the streams that are. Returns whether
  // `exit_signal` told so.
  bool serve(const UniqueFd* exit_signal, std::chrono::milliseconds pause) {
    std::array<pollfd, 4> ready{};
    std::size_t count = 0;
    const auto watch = [&](const UniqueFd& fd, short events) {
      if (fd) ready[count++] = pollfd{.fd = fd.get(), .events = events, .revents = 0};
    };
    watch(input_pipe_, POLLOUT);
    watch(out_.pipe, POLLIN);
    watch(err_.pipe, POLLIN);
    if (exit_signal != nullptr) watch(*exit_signal, POLLIN);
    if (count == 0) {
      std::this_thread::sleep_for(pause);
      return false;
    }
    if (::poll(ready.data(), count, static_cast<int>(pause.count())) <= 0) return false;
    bool ended = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (ready[i].revents == 0) continue;
      if (exit_signal != nullptr && ready[i].fd == exit_signal->get()) {
        ended = true;
      } else if (input_pipe_ && ready[i].fd == input_pipe_.get()) {
        write_input();
      } else if (out_.pipe && ready[i].fd == out_.pipe.get()) {
        read_output(out_);
      } else if (err_.pipe && ready[i].fd == err_.pipe.get()) {
        read_output(err_);
      }
    }
    return ended;
  }

  bool outputs_done() const { return !out_.pipe && !err_.pipe; }
  // The output that went past the limit, stdout first.
  std::optional<std::string> over_limit() const {
    if (out_.over) return "stdout";
    if (err_.over) return "stderr";
    return std::nullopt;
  }
  void close_input() { input_pipe_.reset(); }
  // What each output gave; the pipes still open are closed.
  std::pair<std::string, std::string> take_outputs() {
    input_pipe_.reset();
    out_.pipe.reset();
    err_.pipe.reset();
    return {std::move(out_.bytes), std::move(err_.bytes)};
  }

 private:
  struct Output {
    UniqueFd pipe;
    std::string bytes;
    bool over = false;
  };

  void write_input() {
    if (!input_pipe_) return;
    // A child that ended or closed its input makes the write fail with EPIPE: its SIGPIPE is
    // kept from this thread and taken back, should the program not ignore it.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t saved;
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
    while (!input_.empty()) {
      const ssize_t put = ::write(input_pipe_.get(), input_.data(), input_.size());
      if (put > 0) {
        input_.remove_prefix(static_cast<std::size_t>(put));
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == EAGAIN) break;
      if (put < 0 && errno == EPIPE) {
        const timespec now{};
        ::sigtimedwait(&pipe_signal, nullptr, &now);
      }
      input_ = {};
      input_pipe_.reset();
      break;
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (input_.empty()) input_pipe_.reset();
  }

  static void read_output(Output& output) {
    char block[65536];
    const ssize_t got = ::read(output.pipe.get(), block, sizeof block);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
      output.pipe.reset();
      return;
    }
    const std::size_t room = kCaseOutputLimit - output.bytes.size();
    const auto size = static_cast<std::size_t>(got);
    output.bytes.append(block, std::min(size, room));
    if (size > room) {
      output.over = true;
      output.pipe.reset();
    }
  }

  UniqueFd input_pipe_;
  std::string_view input_;
  Output out_;
  Output err_;
};

// The status fields of the open folder `fd` that a change of its entries, permissions or owner
// moves; nothing when it cannot be read.
std::optional<std::array<std::int64_t, 8>> folder_status(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  const auto field = [](auto value) { return static_cast<std::int64_t>(value); };
  return std::array<std::int64_t, 8>{field(info.st_mode),        field(info.st_uid),
                                     field(info.st_gid),         field(info.st_nlink),
                                     field(info.st_size),        field(info.st_ino),
                                     field(info.st_ctim.tv_sec), field(info.st_ctim.tv_nsec)};
}

// True when the open folder `fd` holds the entry `only` and nothing else (nothing at all when
// `only` is empty); false as well when it cannot be listed.
bool holds_only(int fd, std::string_view only) {
  alignas(dirent64) char block[2048];
  bool seen = false;
  for (;;) {
    const ssize_t got = ::getdents64(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return seen || only.empty();
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (name != only || seen) return false;
      seen = true;
    }
  }
}

UniqueFd open_folder(int at, const char* path) {
  int fd;
  do {
    fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

// The stamp of the run folder `path` as it stands, when it holds its empty working folder and
// nothing else.
std::optional<RunFolderStamp> untouched_stamp(const fs::path& path) {
  const UniqueFd folder = open_folder(AT_FDCWD, path.c_str());
  if (!folder || !holds_only(folder.get(), "cwd")) return std::nullopt;
  const UniqueFd cwd = open_folder(folder.get(), "cwd");
  if (!cwd || !holds_only(cwd.get(), "")) return std::nullopt;
  const auto outer = folder_status(folder.get());
  const auto working = folder_status(cwd.get());
  if (!outer || !working) return std::nullopt;
  return RunFolderStamp{*outer, *working};
}

}  // namespace

RunFolderLease::RunFolderLease(RunFolderLease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      path_(std::move(other.path_)),
      stamp_(other.stamp_),
      cwd_forms_(std::move(other.cwd_forms_)),
      finished_(other.finished_),
      seen_(other.seen_),
      seen_read_(other.seen_read_) {}

RunFolderLease::~RunFolderLease() {
  if (pool_ != nullptr) pool_->give_back(*this);
}

RunFolderPool::~RunFolderPool() {
  std::error_code ignored;
  for (const FreeFolder& folder : free_)
    fs::remove_all(folder.path, ignored);
}

RunFolderLease RunFolderPool::lease() {
  {
    const std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      FreeFolder folder = std::move(free_.back());
      free_.pop_back();
      return RunFolderLease(this, std::move(folder.path), folder.stamp,
                            std::move(folder.cwd_forms));
    }
  }
  auto listed =
      std::make_unique<process::ListedTemporaryFile>([] { return make_app_temp_dir("run"); });
  const fs::path path = listed->path();
  std::optional<RunFolderStamp> stamp;
  {
    const std::lock_guard lock(mutex_);
    made_.push_back(std::move(listed));
  }
  with_file_context(FileAction::Creating, path / "cwd", [&] {
    if (::mkdir((path / "cwd").c_str(), 0777) != 0) throw Error::last_os_error();
  });
  stamp = untouched_stamp(path);
  // A folder whose stamp cannot be read is lent once and removed.
  return RunFolderLease(this, path, stamp.value_or(RunFolderStamp{}), cwd_path_forms(path / "cwd"));
}

void RunFolderPool::give_back(RunFolderLease& lease) {
  std::optional<RunFolderStamp> now;
  if (lease.finished_) now = lease.seen_read_ ? lease.seen_ : untouched_stamp(lease.path_);
  if (now && *now == lease.stamp_ && lease.stamp_ != RunFolderStamp{}) {
    const std::lock_guard lock(mutex_);
    free_.push_back({std::move(lease.path_), lease.stamp_, std::move(lease.cwd_forms_)});
    return;
  }
  std::error_code ignored;
  fs::remove_all(lease.path_, ignored);
  const std::lock_guard lock(mutex_);
  std::erase_if(made_, [&](const auto& listed) { return listed->path() == lease.path_; });
}

namespace {

// `path` relative to `folder`, or the whole path when it does not lie below it.
fs::path relative_to(const fs::path& path, const fs::path& folder) {
  auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  if (end != folder.end()) return path;
  fs::path relative;
  for (; rest != path.end(); ++rest)
    relative /= *rest;
  return relative;
}

bool same_stamp(const FileStamp& a, const FileStamp& b) {
  return a.length == b.length && a.modified == b.modified;
}

std::map<std::string, std::string> inherited_environment() {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    vars.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return vars;
}

// The child's environment, as the steps build it: the start, the Python encoding, the journal
// variable dropped, the case's removals, its additions, and last the fallback log. Its names and
// values are views of `inherited`, of the case, of `sink_vars` and of `fallback_log`, which
// outlive it.
std::map<std::string_view, std::string_view> child_environment(
    const std::map<std::string, std::string>& inherited, const std::string& first_word,
    const model::Input& input, const std::vector<std::pair<std::string, std::string>>& sink_vars,
    const fs::path& fallback_log, const std::optional<std::string>& path) {
  std::map<std::string_view, std::string_view> vars;
  if (input.env_inherit)
    for (const auto& [name, value] : inherited)
      vars.emplace_hint(vars.end(), name, value);
  if (is_python_launcher(first_word) && !(input.env_inherit && vars.contains("PYTHONIOENCODING")))
    vars["PYTHONIOENCODING"] = "utf-8";
  vars.erase("ZELVANE_FALLBACK_JOURNAL");
  for (const std::string& name : input.env_remove)
    vars.erase(name);
  for (const auto& [name, value] : sink_vars)
    vars[name] = value;
  if (path && input.env_inherit && !input.env.contains("PATH")) vars["PATH"] = *path;
  for (const auto& [name, value] : input.env)
    vars[name] = value;
  vars["ZELVANE_FALLBACK_LOG"] = fallback_log.native();
  return vars;
}

void apply_environment(process::Command& command,
                       const std::map<std::string, std::string>& inherited,
                       const std::map<std::string_view, std::string_view>& vars) {
  command.env.reserve(command.env.size() + inherited.size() + vars.size());
  for (const auto& [name, value] : inherited)
    if (!vars.contains(name)) command.remove_env(name);
  for (const auto& [name, value] : vars)
    command.set_env(std::string(name), std::string(value));
}

// Deletes the case's removals below the working folder: a folder with its contents, anything
// else as a file; a missing target is skipped.
void remove_inputs(const fs::path& cwd, const std::vector<std::string>& remove) {
  for (const std::string& path : remove) {
    const fs::path target = cwd / path;
    const fs::file_status status = fs::symlink_status(target);
    if (!fs::exists(status)) continue;
    if (fs::is_directory(status))
      fs::remove_all(target);
    else
      fs::remove(target);
  }
}

void write_inputs(const fs::path& cwd, const std::map<std::string, std::string>& files) {
  for (const auto& [path, bytes] : files) {
    const fs::path target = cwd / path;
    fs::create_directories(target.parent_path());
    paths::write_file_bytes(target, bytes);
  }
}

// At most the first `limit` bytes of `file`; empty when it cannot be read.
std::string read_file_head(const fs::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  char block[8192];
  while (in && bytes.size() < limit) {
    in.read(block, static_cast<std::streamsize>(std::min(sizeof block, limit - bytes.size())));
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

std::map<fs::path, FileStamp> snapshot_files(const fs::path& cwd) {
  std::map<fs::path, FileStamp> snapshot;
  for (const fs::path& file : list_files_sorted(cwd))
    if (std::optional<FileStamp> stamp = file_mtime(file))
      snapshot.emplace(relative_to(file, cwd), *stamp);
  return snapshot;
}

// This program's environment sorted by name without the journal variable, when every entry of
// it is a name, "=" and a value (the runs' environment is then exactly their variables sorted by
// name); nothing otherwise.
std::shared_ptr<const process::SortedEnvironment> sorted_inherited_environment(
    const std::map<std::string, std::string>& inherited) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    if (eq == nullptr || eq == *entry) return nullptr;
  }
  auto sorted = std::make_shared<process::SortedEnvironment>();
  sorted->entries.reserve(inherited.size());
  for (const auto& [name, value] : inherited)
    if (name != "ZELVANE_FALLBACK_JOURNAL") sorted->entries.push_back(name + "=" + value);
  return sorted;
}

bool has_equals_sign(std::string_view name) {
  return name.find('=') != std::string_view::npos;
}

// The changes a run makes to the sorted environment it starts from, as `child_environment`
// makes them to the inherited variables: sorted by name, each name once, nothing for a removal.
// Nothing when a name the case gives holds "=", which the sorted environment cannot express.
std::optional<std::map<std::string_view, std::optional<std::string_view>>> sorted_changes(
    const process::SortedEnvironment& start, const std::string& first_word,
    const model::Input& input, const std::vector<std::pair<std::string, std::string>>& sink_vars,
    const fs::path& fallback_log, const std::optional<std::string>& path) {
  if (std::ranges::any_of(input.env_remove, has_equals_sign) ||
      std::ranges::any_of(sink_vars, [](const auto& var) { return has_equals_sign(var.first); }) ||
      std::ranges::any_of(input.env, [](const auto& var) { return has_equals_sign(var.first); }))
    return std::nullopt;
  std::map<std::string_view, std::optional<std::string_view>> changes;
  constexpr std::string_view kEncoding = "PYTHONIOENCODING";
  if (is_python_launcher(first_word) &&
      !(input.env_inherit &&
        std::ranges::binary_search(start.entries, kEncoding, {}, [](const std::string& entry) {
          return std::string_view(entry).substr(0, entry.find('='));
        })))
    changes[kEncoding] = "utf-8";
  for (const std::string& name : input.env_remove)
    changes[name] = std::nullopt;
  for (const auto& [name, value] : sink_vars)
    changes[name] = value;
  if (path && input.env_inherit && !input.env.contains("PATH")) changes["PATH"] = *path;
  for (const auto& [name, value] : input.env)
    changes[name] = value;
  changes["ZELVANE_FALLBACK_LOG"] = fallback_log.native();
  return changes;
}

process::Command build_command(const RunSettings& settings, const model::Input& input,
                               const std::optional<sinks::EffectSinks>& effect_sinks,
                               const fs::path& cwd, const fs::path& fallback_log) {
  // A word naming a fresh path points at this run's copy of it, never at the repository's.
  std::optional<fs::path> fresh_copy;
  if (settings.fresh) fresh_copy = cwd;
  const bool resolved = !settings.fresh && settings.resolved_words.size() == settings.words.size();
  const auto word = [&](std::size_t i) {
    return resolved ? settings.resolved_words[i]
                    : resolve_command_word(settings.root, fresh_copy, settings.words[i]);
  };
  process::Command command(word(0));
  for (std::size_t i = 1; i < settings.words.size(); ++i)
    command.arg(word(i));
  for (const std::string& arg : input.args)
    command.arg(arg);
  command.current_dir(cwd);
  std::vector<std::pair<std::string, std::string>> sink_vars;
  if (effect_sinks) sink_vars = sinks::sink_env_vars(*effect_sinks);
  command.set_stdin(process::Stdio::piped())
      .set_stdout(process::Stdio::piped())
      .set_stderr(process::Stdio::piped());
  if (settings.sorted_environment && !settings.sandbox) {
    static const auto nothing = std::make_shared<const process::SortedEnvironment>();
    const process::SortedEnvironment& start =
        input.env_inherit ? *settings.sorted_environment : *nothing;
    if (const auto changes = sorted_changes(start, settings.words[0], input, sink_vars,
                                            fallback_log, settings.path)) {
      command.sorted_env = input.env_inherit ? settings.sorted_environment : nothing;
      command.env.reserve(changes->size());
      for (const auto& [name, value] : *changes) {
        if (value)
          command.set_env(std::string(name), std::string(*value));
        else
          command.remove_env(std::string(name));
      }
      return command;
    }
  }
  std::optional<std::map<std::string, std::string>> read_now;
  const std::map<std::string, std::string>& inherited =
      settings.environment ? *settings.environment : read_now.emplace(inherited_environment());
  apply_environment(command, inherited,
                    child_environment(inherited, settings.words[0], input, sink_vars, fallback_log,
                                      settings.path));
  return command;
}

}  // namespace

OriginalWatch::OriginalWatch(const std::vector<std::string>& original,
                             const std::vector<std::string>& build) {
  if (original.empty() || build.empty()) return;
  const std::string& program = original[0];
  if (program.empty() || program.find('/') != std::string::npos) return;
  if (fs::path(build[0]).filename() == program) return;
  const char* inherited = std::getenv("PATH");
  if (inherited == nullptr) return;
  const std::optional<fs::path> base = process::child_base_folder(std::nullopt);
  if (!base) return;
  const std::optional<fs::path> real =
      process::search_path_list(inherited, program, *base, process::FileTest::Executable);
  if (!real) return;
  folder_ =
      std::make_unique<process::ListedTemporaryFile>([] { return make_app_temp_dir("watch"); });
  const fs::path shim = folder_->path() / program;
  paths::write_file_bytes(
      shim, fmt::format("#!/bin/sh\n"
                        "if [ -n \"${{ZELVANE_FALLBACK_LOG:-}}\" ]; then\n"
                        "  printf '%s\\n' \"original started: $*\" >> \"$ZELVANE_FALLBACK_LOG\"\n"
                        "fi\n"
                        "exec {} \"$@\"\n",
                        process::posix_single_quote(fs::absolute(*real).native())));
  with_file_context(FileAction::Writing, shim, [&] {
    if (::chmod(shim.c_str(), 0755) != 0) throw Error::last_os_error();
  });
  path_ = folder_->path().native() + ":" + inherited;
}

OriginalWatch::~OriginalWatch() {
  std::error_code ignored;
  if (folder_) fs::remove_all(folder_->path(), ignored);
}

void resolve_words_once(RunSettings& settings) {
  settings.environment = inherited_environment();
  settings.sorted_environment =
      settings.sandbox ? nullptr : sorted_inherited_environment(*settings.environment);
  settings.resolved_words.clear();
  if (settings.fresh) return;
  for (const std::string& word : settings.words)
    settings.resolved_words.push_back(resolve_command_word(settings.root, std::nullopt, word));
}

std::string too_large_detail(std::string_view who, std::string_view field) {
  return fmt::format(
      "{} gave more than 8 MiB of output by its {}: that is the most one case keeps, its "
      "outputs and files together, so the run was stopped and the case is not compared\n",
      who, field);
}

bool is_python_launcher(std::string_view word) {
  const std::string stem = program_stem(word);
  return stem == "py" || stem == "python" || stem == "python3";
}

std::vector<std::string> cwd_path_forms(const fs::path& folder) {
  std::vector<std::string> forms;
  std::error_code error;
  const fs::path canonical = fs::canonical(folder, error);
  if (!error) forms.push_back(display_path(canonical));
  forms.push_back(display_path(folder));
  const std::size_t plain = forms.size();
  for (std::size_t i = 0; i < plain; ++i)
    if (forms[i].find('\\') != std::string::npos)
      forms.push_back(replace_all(forms[i], "\\", "\\\\"));
  return forms;
}

std::vector<fs::path> collect_removed_paths(const std::map<fs::path, FileStamp>& snapshot,
                                            const std::vector<fs::path>& seen) {
  const std::set<fs::path> seen_set(seen.begin(), seen.end());
  std::vector<fs::path> removed;
  for (const auto& [path, stamp] : snapshot)
    if (!seen_set.contains(path)) removed.push_back(path);
  return removed;
}

namespace {

// What a run's child wrote to its standard outputs.
struct RunOutputs {
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Serves the streams of a stopped run's child for a moment, so that its outputs are read to
// their end unless something that escaped the kill still holds them.
void drain_stopped(RunStreams& streams) {
  streams.close_input();
  const Clock::time_point grace_end = Clock::now() + kDrainGrace;
  for (Clock::time_point now = Clock::now(); !streams.outputs_done() && now < grace_end;
       now = Clock::now())
    streams.serve(nullptr,
                  std::max(std::chrono::duration_cast<std::chrono::milliseconds>(grace_end - now),
                           std::chrono::milliseconds(1)));
}

// Runs `command` with the case's input on its standard input until it ends, runs out of time,
// gives more output than a case keeps or the call is cancelled; sets `run.status` for a child
// that ended by itself and `run.too_large` for one stopped past the limit. The child is reaped
// and its tree ended on return. Throws Error when it cannot be started or the call was
// cancelled.
RunOutputs run_child(const RunSettings& settings, const model::Input& input,
                     const process::Command& command, std::string_view shown, OriginalRun& run) {
  process::Child child = with_context([&] { return process::start_child(command); },
                                      [&] { return fmt::format("running `{}`", shown); });
  const process::ChildRegistration registration = process::register_child_pid(child.id());

  RunStreams streams(child.take_stdin(), input.stdin ? std::string_view(*input.stdin) : "",
                     take_output_pipes(child));

  const UniqueFd exit_signal = process::open_exit_signal(child);
  const Clock::time_point start = Clock::now();
  // Ends the whole tree and waits for the child, whose status is not kept.
  const auto stop_tree = [&] {
    process::kill_tree(child.id());
    try {
      child.wait();
    } catch (const Error&) {
    }
  };
  // The child is asked for its end once its exit signal told of it (each turn without one).
  bool exit_told = !exit_signal;
  for (;;) {
    if (const std::optional<std::string> over = streams.over_limit()) {
      // Past the limit nothing more is read: the run is stopped rather than left blocked on a
      // full pipe, and its case is reported as too large.
      run.too_large = *over;
      stop_tree();
      break;
    }
    const std::optional<process::ExitStatus> ended =
        exit_told ? child.try_wait() : std::optional<process::ExitStatus>();
    if (ended && streams.outputs_done()) {
      run.status = *ended;
      // What the run left in the background goes with it: its folder is about to go away.
      process::kill_tree(child.id());
      break;
    }
    if (Clock::now() - start > settings.timeout || process::current_call_cancelled()) {
      // The whole tree goes, so nothing the run started outlives it or keeps its pipes open.
      stop_tree();
      break;
    }
    // Once the child has ended, only its output is still awaited.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(settings.timeout -
                                                                            (Clock::now() - start));
    const std::chrono::milliseconds pause =
        exit_signal ? std::clamp(left + std::chrono::milliseconds(1), kPollPause, kRunningPause)
                    : kPollPause;
    if (streams.serve(ended || !exit_signal ? nullptr : &exit_signal, pause)) exit_told = true;
  }
  if (process::current_call_cancelled()) bail("`{}` was stopped: the call was cancelled", shown);

  if (!run.status) drain_stopped(streams);
  RunOutputs outputs;
  std::tie(outputs.stdout_bytes, outputs.stderr_bytes) = streams.take_outputs();
  return outputs;
}

// Takes into `run.files` the files of the working folder `cwd` that the run wrote or changed
// from `snapshot`, as far as `room` (what the outputs leave of the case's limit) holds them,
// and into `run.removed` those it removed. `forms` are the texts the folder may appear as;
// `stamped_empty` says the run's folder was read once and found as it was made.
void take_written_files(const RunSettings& settings, const model::Input& input, const fs::path& cwd,
                        const std::map<fs::path, FileStamp>& snapshot, bool stamped_empty,
                        const std::vector<std::string>& forms, std::size_t room, OriginalRun& run) {
  std::vector<fs::path> seen;
  // A working folder that held nothing and still holds nothing is not walked.
  const bool left_empty = snapshot.empty() && (stamped_empty || [&] {
                            const UniqueFd opened = open_folder(AT_FDCWD, cwd.c_str());
                            return opened && holds_only(opened.get(), "");
                          }());
  for (const fs::path& file : left_empty ? std::vector<fs::path>{} : list_files_sorted(cwd)) {
    const fs::path relative = relative_to(file, cwd);
    seen.push_back(relative);
    const auto before = snapshot.find(relative);
    const std::optional<FileStamp> now = file_mtime(file);
    if (before != snapshot.end() && now && same_stamp(*now, before->second)) continue;
    if (run.too_large) continue;
    // A file past what is left of the limit is not read at all.
    if (now && now->length > room) {
      run.too_large = "file " + relative.generic_string();
      continue;
    }
    std::string content = read_file_head(file, room + 1);
    if (content.size() > room) {
      run.too_large = "file " + relative.generic_string();
      continue;
    }
    bool report = true;
    if (before != snapshot.end() && settings.fresh &&
        !input.files.contains(relative.generic_string()))
      report = !same_as_snapshot(*settings.fresh / relative, content);
    if (report) {
      room -= content.size();
      run.files.emplace(relative, replace_run_folder_paths(forms, content));
    }
  }
  run.removed = collect_removed_paths(snapshot, seen);
}

}  // namespace

OriginalRun record_run_original(const RunSettings& settings, const model::Input& input,
                                RunFolderLease* lease) {
  std::optional<RunFolder> own_folder;
  const fs::path& folder = lease != nullptr ? lease->path() : own_folder.emplace().path();
  const fs::path cwd = folder / "cwd";
  if (lease == nullptr) fs::create_directories(cwd);
  if (settings.fresh) copy_dir_recursive(*settings.fresh, cwd, 0);
  remove_inputs(cwd, input.remove);
  write_inputs(cwd, input.files);
  std::optional<sinks::EffectSinks> effect_sinks;
  if (settings.effects) {
    effect_sinks.emplace(sinks::start_effect_sinks(*settings.effects));
    sinks::run_db_reset(*effect_sinks, cwd, settings.root);
  }
  // A lent folder is empty as it was made (the pool takes back only those left so), and stays so
  // when nothing is put into it before the run.
  const bool still_empty =
      lease != nullptr && !settings.fresh && input.files.empty() && !settings.effects;
  const std::map<fs::path, FileStamp> snapshot =
      still_empty ? std::map<fs::path, FileStamp>{} : snapshot_files(cwd);
  const fs::path fallback_log = folder / "fallback.log";

  if (settings.words.empty()) bail("empty command");
  const std::string shown = join(settings.words, " ");

  process::Command command = build_command(settings, input, effect_sinks, cwd, fallback_log);
  if (settings.sandbox)
    command = process::sandboxed_command(
        command, process::Sandbox{.root = settings.root, .writable = {folder}});
  if (process::current_call_cancelled())
    bail("`{}` was not started: the call was cancelled", shown);

  OriginalRun run;
  const RunOutputs outputs = run_child(settings, input, command, shown, run);
  const std::string& stdout_bytes = outputs.stdout_bytes;
  const std::string& stderr_bytes = outputs.stderr_bytes;

  if (!run.too_large && stdout_bytes.size() + stderr_bytes.size() > kCaseOutputLimit)
    run.too_large = "stderr";
  // A lent folder that nothing was put into is read once for all that follows: whether the run
  // left its working folder empty, wrote a fallback log beside it, and left the folder as it was
  // made for the pool.
  const bool read_once = still_empty && run.status && !run.too_large;
  const std::optional<RunFolderStamp> left_stamp =
      read_once ? untouched_stamp(folder) : std::nullopt;
  // What the outputs leave of the case's limit for the files it wrote.
  const std::size_t room =
      run.too_large ? 0 : kCaseOutputLimit - stdout_bytes.size() - stderr_bytes.size();

  std::optional<std::vector<std::string>> own_forms;
  const std::vector<std::string>& forms =
      lease != nullptr ? lease->cwd_forms() : own_forms.emplace(cwd_path_forms(cwd));
  take_written_files(settings, input, cwd, snapshot, left_stamp.has_value(), forms, room, run);

  if (left_stamp) {
    // Nothing but the working folder stands beside it: no fallback log was written.
    run.fallback_state = 2;
  } else {
    std::error_code error;
    const std::uintmax_t log_size = fs::file_size(fallback_log, error);
    run.fallback_state = error ? 2 : (log_size != 0 ? 1 : 0);
  }
  if (effect_sinks) {
    run.effects = replace_run_folder_paths(
        forms, sinks::effects_session_finish(*effect_sinks, cwd, settings.root));
    effect_sinks.reset();
  }
  run.stdout_bytes = replace_run_folder_paths(forms, stdout_bytes);
  run.stderr_bytes = replace_run_folder_paths(forms, stderr_bytes);
  if (lease != nullptr && run.status && !run.too_large) {
    if (read_once)
      lease->finished(left_stamp);
    else
      lease->finished();
  }
  return run;
}

}  // namespace zelvane::app_record
