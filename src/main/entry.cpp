/*
 * Runs the whole program and settles its exit code. `program_main` answers the version query
 * itself and gives everything else to a worker thread, which calls `run` and folds its result or
 * exception into an `Outcome`. After the join, `program_main` turns that outcome into error output
 * and an exit code. A run that ended with a code is also checked for lost standard output, which
 * can turn success into an error.
 */
#include "main/entry.h"

#include <pthread.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>

#include "base/console.h"
#include "base/error.h"
#include "json/write.h"
#include "main/dispatch.h"

namespace zelvane {
namespace {

constexpr std::string_view kName = "zelvane";
constexpr std::string_view kVersion = "5.1.1";
constexpr size_t kWorkerStackBytes = 8 * 1024 * 1024;

// The reports announced by the version answer, in their order there.
constexpr std::array<std::string_view, 10> kAnnouncedSchemas = {
    "map",     "gate",     "diff",  "report",     "enable",
    "disable", "selftest", "error", "spec-check", "spec-approved"};

// What the worker thread ended with.
struct Outcome {
  // Starts as Internal, so a path that sets nothing, such as an unexpected exception or a thread
  // that never started, counts as an internal failure.
  enum class Kind { Code, Error, Internal } kind = Kind::Internal;
  int code = 0;
  std::string error_text;
};

// Lives on the stack of `run_on_worker`, which joins the thread before returning, so the worker's
// pointer to it stays valid.
struct WorkerStart {
  std::string_view program_name;
  std::span<const std::string> args;
  Outcome outcome;
};

void* worker_body(void* raw) {
  auto* start = static_cast<WorkerStart*>(raw);
  Outcome& outcome = start->outcome;
  // An exception that left the thread's start function would terminate the process, so the last
  // handler catches whatever the others do not.
  try {
    outcome.code = run(start->program_name, start->args);
    outcome.kind = Outcome::Kind::Code;
  } catch (const ExitRequest& exit) {
    outcome.code = exit.code;
    outcome.kind = Outcome::Kind::Code;
  } catch (const Error& e) {
    outcome.error_text = e.render();
    outcome.kind = Outcome::Kind::Error;
  } catch (const std::exception& e) {
    print_err(fmt::format("internal failure on thread 'main': {}\n", e.what()));
  } catch (...) {
    print_err("internal failure on thread 'main': unknown exception\n");
  }
  // Pushes out text still buffered by stdio before `program_main` asks whether a write failed.
  std::fflush(stdout);
  std::fflush(stderr);
  return nullptr;
}

// Runs `run` on a thread named "main" with an 8 MiB stack and waits for it.
Outcome run_on_worker(std::string_view program_name, std::span<const std::string> args) {
  WorkerStart start{program_name, args, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, worker_body, &start);
  pthread_attr_destroy(&attr);
  // pthread_create returns the error number instead of setting errno, so `rc` itself is reported.
  if (rc != 0) {
    print_err(
        fmt::format("internal failure: starting the main thread: {}\n", Error::os(rc).render()));
    return Outcome{};
  }
  // Must come before the join, after which the thread handle is no longer valid.
  pthread_setname_np(thread, "main");
  pthread_join(thread, nullptr);
  return start.outcome;
}

// `code`, unless standard output lost some of what the run wrote: then that failure is the
// program's error.
int end_with_stdout_checked(int code) {
  const std::optional<int> error = stdout_write_error();
  // With no write error the code passes through, so a failed verdict stays 1; a lost write makes
  // either 0 or 1 into 2.
  if (!error) return code;
  print_err(fmt::format("error: writing standard output: {}\n", Error::os(*error).render()));
  return kExitError;
}

}  // namespace

std::string schema_id(std::string_view name) {
  return fmt::format("zelvane/{}@1", name);
}

std::string version_answer() {
  json::Object schemas;
  for (const auto name : kAnnouncedSchemas)
    schemas.insert_or_assign(std::string(name), schema_id(name));
  return json::to_string(
      json::Object{{"name", kName}, {"version", kVersion}, {"schemas", std::move(schemas)}});
}

bool is_version_query(std::span<const std::string> args) {
  return args.size() == 2 && ((args[0] == "--version" && args[1] == "--json") ||
                              (args[0] == "--json" && args[1] == "--version"));
}

bool wants_json_error(std::span<const std::string> args) {
  for (const auto& arg : args) {
    if (arg == "--") return false;
    if (arg == "--json" || arg == "--json-events") return true;
  }
  return false;
}

// The order decides when several patterns fit: a text with both the `zelvane bridge` hint and "No
// such file or directory" is "not_bridged", because the hint is tested first. The codes depend on
// exact wording, so rewording those messages elsewhere changes the code reported.
std::string_view error_code_for(std::string_view text) {
  if (text.find("recorded cases match; switch it on once they all do") != text.npos) {
    return "cases_mismatch";
  }
  if (text.find("run `zelvane bridge` first") != text.npos) return "not_bridged";
  if (text.find("run `zelvane record` first") != text.npos) return "not_recorded";
  if (text.starts_with("no folder") || text.find("No such file or directory") != text.npos) {
    return "not_found";
  }
  return "failed";
}

std::string error_object(std::string_view text) {
  return json::to_string(json::Object{
      {"schema", schema_id("error")},
      {"error", json::Object{{"code", error_code_for(text)}, {"message", text}}},
  });
}

int program_main(std::string_view program_name, std::span<const std::string> args) {
  if (is_version_query(args)) {
    print_out(version_answer() + "\n");
    return end_with_stdout_checked(kExitOk);
  }
  const Outcome outcome = run_on_worker(program_name, args);
  switch (outcome.kind) {
    case Outcome::Kind::Code:
      return end_with_stdout_checked(outcome.code);
    case Outcome::Kind::Internal:
      // The message was already printed where the failure was caught, so only the exit code is
      // left.
      return kExitInternal;
    case Outcome::Kind::Error:
      break;
  }
  // The JSON object goes to standard output and the plain line to standard error, so a JSON caller
  // gets both.
  if (wants_json_error(args)) print_out(error_object(outcome.error_text) + "\n");
  print_err(fmt::format("error: {}\n", outcome.error_text));
  return kExitError;
}

}  // namespace zelvane
