/*
 * Turns an effects configuration into running sinks and, at the end, into one text of what
 * happened. The sinks are started first, since the environment for the reset command, the dump
 * command and the child is built from their ports. Sink connections add entries to the shared
 * `captured` list and are counted in `in_flight`; the finish waits on that count before it takes
 * the list. The dump comes last, read once or until it is stable, and `dump_settles` carries over
 * between finishes whether waiting is still worthwhile.
 */
#include "sinks/effects_session.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <thread>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "sinks/http_sink.h"
#include "sinks/shell_command.h"
#include "sinks/smtp_sink.h"

namespace zelvane::sinks {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettleLimit = 2s;
constexpr auto kSettleStep = 10ms;
// How long a dump after a server's answer may take to agree with itself, and the pause
// between two reads.
constexpr auto kDumpSettleLimit = 2s;
constexpr auto kDumpSettleStep = 50ms;

// `sinks.http` must be set; the callers check it first.
std::string http_url(const EffectSinks& sinks) {
  return fmt::format("http://127.0.0.1:{}", sinks.http->port());
}

std::string smtp_url(const EffectSinks& sinks) {
  return fmt::format("smtp://127.0.0.1:{}", sinks.smtp->port());
}

}  // namespace

EffectSinks start_effect_sinks(const model::EffectsConfig& config) {
  // Checked before any sink starts, so a bad rule throws with nothing to undo. With the HTTP sink
  // off the rules are not looked at.
  if (config.http) {
    for (const model::HttpResponseRule& rule : config.http_responses) {
      if (rule.status < 200 || rule.status > 599)
        bail("saved effect response `{} {}` has invalid HTTP status {} (expected 200-599)",
             rule.method, rule.path, rule.status);
    }
  }
  EffectSinks sinks;
  sinks.config = config;
  if (config.http)
    with_context([&] { start_http_sink(sinks); },
                 [] { return std::string("starting an effect sink"); });
  if (config.smtp)
    with_context([&] { start_smtp_sink(sinks); },
                 [] { return std::string("starting an effect sink"); });
  return sinks;
}

std::vector<std::pair<std::string, std::string>> sink_env_vars(const EffectSinks& sinks) {
  std::vector<std::pair<std::string, std::string>> vars;
  if (sinks.http) {
    const std::string url = http_url(sinks);
    // Both spellings are set because programs differ in which one they read.
    for (const char* name : {"ZELVANE_HTTP_SINK", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
                             "https_proxy", "ALL_PROXY", "all_proxy"})
      vars.emplace_back(name, url);
    // Set to empty, since an inherited list of excluded hosts would let requests to them go past
    // the sink.
    vars.emplace_back("NO_PROXY", "");
    vars.emplace_back("no_proxy", "");
  }
  if (sinks.smtp) {
    vars.emplace_back("SMTP_HOST", "127.0.0.1");
    vars.emplace_back("SMTP_PORT", std::to_string(sinks.smtp->port()));
    vars.emplace_back("ZELVANE_SMTP_SINK", smtp_url(sinks));
  }
  // A kind whose sink is off adds no variable, and neither does a kind not named below.
  for (const auto& [name, kind] : sinks.config.env) {
    if (kind == "http-url") {
      if (sinks.http) vars.emplace_back(name, http_url(sinks));
    } else if (!sinks.smtp) {
      continue;
    } else if (kind == "smtp-url") {
      vars.emplace_back(name, smtp_url(sinks));
    } else if (kind == "smtp-host") {
      vars.emplace_back(name, "127.0.0.1");
    } else if (kind == "smtp-port") {
      vars.emplace_back(name, std::to_string(sinks.smtp->port()));
    }
  }
  return vars;
}

void run_db_reset(const EffectSinks& sinks, const std::filesystem::path& run_folder,
                  const std::filesystem::path& repository) {
  if (!sinks.config.db_reset) return;
  const std::string& command = *sinks.config.db_reset;
  const process::CapturedOutput run =
      run_shell_command(command, run_folder, repository, sink_env_vars(sinks));
  if (run.status.success()) return;
  bail("--db-reset `{}` failed ({}): {}", command, run.status.to_string(),
       trim(utf8_lossy(run.stderr)));
}

namespace {

// One run of the dump command: what it printed and whether it ended well.
struct DumpRead {
  std::string output;
  std::optional<std::string> failure;
  // Set when the command threw an Error instead of ending with a status; repeated reads stop at
  // once then.
  bool could_not_run = false;

  // Compares the failure along with the output, so a dump that exits with status 3 twice in a row
  // counts as settled.
  bool operator==(const DumpRead&) const = default;
};

DumpRead read_dump(const EffectSinks& sinks, const std::filesystem::path& run_folder,
                   const std::filesystem::path& repository) {
  DumpRead read;
  try {
    const process::CapturedOutput run =
        run_shell_command(*sinks.config.db_dump, run_folder, repository, sink_env_vars(sinks));
    // Line ends are made uniform, so "a\r\nb\r\n" enters the text as "a\nb\n".
    read.output = replace_all(utf8_lossy(run.stdout), "\r\n", "\n");
    if (!run.status.success()) read.failure = run.status.to_string();
  } catch (const Error& e) {
    read.failure = e.render();
    read.could_not_run = true;
  }
  return read;
}

// A server may answer before it has written what the request changed, so the data a dump reads
// right after the answer can still be the old. The dump runs again until two reads in a row
// agree; a dump that keeps changing for the whole wait (one that prints the time, say) is taken
// as last read, and that server's later dumps are read once.
DumpRead read_settled_dump(EffectSinks& sinks, const std::filesystem::path& run_folder,
                           const std::filesystem::path& repository) {
  DumpRead read = read_dump(sinks, run_folder, repository);
  // An earlier finish that ran out of time has cleared `dump_settles`, so this one does not wait
  // again.
  if (!sinks.dump_settles || read.could_not_run) return read;
  const auto deadline = std::chrono::steady_clock::now() + kDumpSettleLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kDumpSettleStep);
    DumpRead again = read_dump(sinks, run_folder, repository);
    // Each read is compared only with the one before it: "old", "new", "new" returns "new" after
    // three runs, and a dump that is stable from the start costs two.
    if (again == read) return read;
    read = std::move(again);
    if (read.could_not_run) return read;
  }
  // Reached only when the time ran out with no two equal reads in a row.
  sinks.dump_settles = false;
  return read;
}

}  // namespace

std::string effects_session_finish(EffectSinks& sinks, const std::filesystem::path& run_folder,
                                   const std::filesystem::path& repository, DumpWait wait) {
  // Must come before the list is taken, or a connection still being served would put its entry
  // into the next finish. Past the limit the finish goes on with what has been captured so far.
  const auto deadline = std::chrono::steady_clock::now() + kSettleLimit;
  while (sinks.in_flight->load() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kSettleStep);
  std::string text;
  for (const std::string& entry : take_effects(*sinks.captured))
    text += entry;
  if (!sinks.config.db_dump) return text;
  text += "db\n";
  const DumpRead read = wait == DumpWait::settled ? read_settled_dump(sinks, run_folder, repository)
                                                  : read_dump(sinks, run_folder, repository);
  text += read.output;
  if (read.failure) {
    // Output "x" with exit status 1 gives "db\nx\n(db dump failed: exit status: 1)\n"; without the
    // added newline the failure would run on from the "x".
    if (!read.could_not_run && !read.output.empty() && !read.output.ends_with('\n')) text += '\n';
    text += fmt::format("(db dump failed: {})\n", *read.failure);
  }
  return text;
}

}  // namespace zelvane::sinks
