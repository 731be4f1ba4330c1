/*
 * Builds the doctor's report. `doctor` finds the program's path, runs the probes at once on
 * threads, and adds the agent rows on its own thread once the probes have ended. Each probe
 * returns a `DoctorCheck`, and the rows keep the order of the probe list however the threads
 * finish. The same rows then feed the text summary or the JSON report, while `no_item_failed`
 * decides both the summary's closing paragraph and the exit status.
 */
#include "setup/doctor_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "harness/record_driver.h"
#include "json/print.h"
#include "process/probes.h"
#include "process/sandbox.h"
#include "process/toolchain.h"
#include "setup/agents.h"
#include "setup/android_checks.h"
#include "setup/mcp_selftest.h"
#include "setup/registration.h"

namespace zelvane::setup {

namespace {

// Copies a toolchain check into a row and maps its status one to one. Node is the exception: when
// PATH's Node is not good enough but a bundled one answers, the row is judged again by what each
// of the two is used for.
DoctorCheck runtime_row(const process::ToolchainEntry& entry) {
  process::ToolCheck check = process::check_toolchain(entry);
  DoctorCheck row;
  row.name = std::move(check.name);
  row.required = check.required;
  row.detail = std::move(check.detail);
  switch (check.status) {
    case process::ToolStatus::Ok:
      row.status = DoctorStatus::Ok;
      break;
    case process::ToolStatus::Missing:
      row.status = DoctorStatus::Missing;
      break;
    case process::ToolStatus::Outdated:
      row.status = DoctorStatus::Outdated;
      break;
  }
  // The Node drivers run the Node installed beside zelvane when PATH's cannot strip types.
  if (entry.name == "node" && row.status != DoctorStatus::Ok &&
      std::filesystem::path(harness::node_program()).is_absolute()) {
    constexpr std::string_view kArgs[] = {"--version"};
    if (const std::optional<std::string> bundled =
            process::probe_tool_version(harness::node_program(), kArgs)) {
      // The detail up to its first semicolon is kept as the description of PATH's Node; without a
      // semicolon, `find` gives npos and the whole detail is kept.
      const std::string path_line = row.detail.substr(0, row.detail.find(';'));
      row.detail = fmt::format("{} on PATH; the drivers run Node {} installed beside zelvane ({})",
                               path_line, *bundled, harness::node_program());
      row.status = DoctorStatus::Ok;
      // The app itself runs on PATH's Node, and the block `enable` writes into it loads the
      // Rust module with process.getBuiltinModule, which Node has from 20.16 and 22.3 on.
      using V = process::ToolVersion;
      // Two ranges are too old: below 20.16, and from 21.0 up to but not including 22.3. So 20.15,
      // 21.7 and 22.2 make the row outdated, while 20.16 and 22.3 leave it ok. When no version can
      // be read from the text, the row also stays ok.
      const std::optional<V> on_path = process::probe_swift_version(path_line);
      if (on_path &&
          (*on_path < V{20, 16, 0} || (*on_path >= V{21, 0, 0} && *on_path < V{22, 3, 0}))) {
        row.detail +=
            "; `enable` needs Node 20.16, 22.3 or later on PATH to run the app with a "
            "unit on";
        row.status = DoctorStatus::Outdated;
        row.fix =
            fmt::format("put Node 20.16, 22.3 or later first on PATH, such as the one in {}",
                        std::filesystem::path(harness::node_program()).parent_path().string());
        // Returning here keeps the fix just written; the shared ending would replace it with the
        // toolchain's own hint.
        return row;
      }
    }
  }
  // A row that the bundled Node turned ok gets no fix.
  if (row.status != DoctorStatus::Ok) row.fix = std::move(check.hint);
  return row;
}

// The tools `--sandbox` confines the original with: bubblewrap and prlimit, and bubblewrap able
// to set up its namespaces here. Optional: only `record --sandbox` and `fuzz --sandbox` need it.
DoctorCheck sandbox_row() {
  DoctorCheck row{.name = "sandbox", .required = false};
  try {
    process::require_sandbox();
    row.detail = "`record --sandbox` and `fuzz --sandbox` can confine the original";
  } catch (const Error& e) {
    row.status = DoctorStatus::Missing;
    row.detail = "`--sandbox` cannot run here";
    row.fix = e.render();
  }
  return row;
}

// A failed path lookup must not end the doctor, so the bare command name takes its place.
std::string program_path_or_name() {
  try {
    return own_program_path();
  } catch (const std::exception&) {
    return "zelvane";
  }
}

}  // namespace

std::vector<DoctorCheck> run_probe_threads(std::span<const DoctorProbe> probes) {
  // Each thread owns its slot until it is joined.
  struct Slot {
    std::optional<DoctorCheck> row;
    std::exception_ptr failure;
    std::thread thread;
  };
  // Sized once, before any thread starts, because the threads hold references to their slots and
  // growing the vector would move them. It is declared outside the block so that the slots outlive
  // the joins.
  std::vector<Slot> slots(probes.size());
  {
    // Every thread is joined before leaving, also when starting one of them failed.
    struct JoinAll {
      std::vector<Slot>& slots;
      ~JoinAll() {
        // Slots whose thread never started are not joinable and are skipped. Destroying a thread
        // that is still joinable would end the program through std::terminate.
        for (Slot& slot : slots)
          if (slot.thread.joinable()) slot.thread.join();
      }
    } join_all{slots};
    for (std::size_t i = 0; i < probes.size(); ++i) {
      try {
        slots[i].thread = std::thread([&slot = slots[i], &check = probes[i].check] {
          try {
            slot.row = check();
          } catch (...) {
            // An exception that leaves a thread's function also ends the program, so it is stored
            // for the caller's thread to look at after the joins.
            slot.failure = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
        throw std::runtime_error("failed to spawn thread");
      }
    }
  }
  std::vector<DoctorCheck> rows;
  rows.reserve(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Slots are read in probe order, so with failures in probes 1 and 2 the fault of probe 1 is
    // thrown. The stored exception only marks the failure; its own text is not passed on.
    if (slots[i].failure) throw std::runtime_error(std::string(probes[i].fault));
    rows.push_back(std::move(*slots[i].row));
  }
  return rows;
}

std::vector<DoctorCheck> run_doctor_probes(std::string_view program) {
  std::vector<DoctorProbe> probes;
  // The lambda keeps a reference to the entry, so the table must stay alive until the probes have
  // ended.
  for (const process::ToolchainEntry& entry : process::toolchain_table())
    probes.push_back({[&entry] { return runtime_row(entry); }, "a runtime probe panicked"});
  probes.push_back({check_wasm_target, "the wasm probe panicked"});
  probes.push_back({check_android_ndk, "the NDK probe panicked"});
  probes.push_back({check_android_targets, "the Android targets probe panicked"});
  probes.push_back({check_adb, "the adb probe panicked"});
  probes.push_back({check_android_build_tools, "the build-tools probe panicked"});
  // This captures a view, not a copy: the caller's text must last until this function returns,
  // which is enough because the threads are joined by then.
  probes.push_back({[program] { return probe_mcp_server(program); }, "the MCP self-test panicked"});
  probes.push_back({sandbox_row, "the sandbox probe panicked"});
  return run_probe_threads(probes);
}

std::vector<DoctorCheck> doctor() {
  const std::string program = program_path_or_name();
  std::vector<DoctorCheck> rows = run_doctor_probes(program);
  for (DoctorCheck& row : check_agents(program))
    rows.push_back(std::move(row));
  return rows;
}

bool no_item_failed(std::span<const DoctorCheck> rows) {
  // An optional row never counts as failed, whatever its status, and an empty list passes.
  return std::ranges::none_of(
      rows, [](const DoctorCheck& row) { return row.required && row.status != DoctorStatus::Ok; });
}

std::string print_doctor_summary(std::span<const DoctorCheck> rows) {
  size_t width = 0;
  for (const DoctorCheck& row : rows)
    width = std::max(width, char_count(row.name));
  // Lines the fixes up under the details: 9 for the status column, a space, the widest name and
  // two spaces. With "Claude Code skill" (17) as the widest name that is 29.
  const std::string indent = std::string(9 + 1, ' ') + std::string(width, ' ') + "  ";
  std::string out;
  for (const DoctorCheck& row : rows) {
    out += fmt::format("{} {}  {}{}\n", pad_right(doctor_status_word(row.status), 9),
                       pad_right(row.name, width), row.detail,
                       !row.required && row.status != DoctorStatus::Ok ? " (optional)" : "");
    if (!row.fix) continue;
    std::string_view rest = *row.fix;
    bool first = true;
    // A line break at the end of the fix leaves `rest` empty and adds no blank line, while an
    // empty line in the middle is still printed.
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      out += fmt::format("{}{} {}\n", indent, first ? "fix:" : "    ", line);
      first = false;
    }
  }
  if (no_item_failed(rows)) {
    out +=
        "\nEverything required is in place. Language runtimes and wasm are optional: each "
        "matters only for the languages you port.\n";
    return out;
  }
  std::vector<std::string> missing;
  // Names what failed, adding the status word unless it is plain missing, as in "go, Claude Code
  // skill (foreign)".
  for (const DoctorCheck& row : rows) {
    if (!row.required || row.status == DoctorStatus::Ok) continue;
    missing.push_back(row.status == DoctorStatus::Missing
                          ? row.name
                          : fmt::format("{} ({})", row.name, doctor_status_word(row.status)));
  }
  out += fmt::format("\nSomething required is missing: {}. Run the fix commands above.\n",
                     join(missing, ", "));
  return out;
}

json::Value doctor_report_json(std::span<const DoctorCheck> rows) {
  json::Array checks;
  for (const DoctorCheck& row : rows)
    checks.push_back(doctor_check_json(row));
  return json::Object{{"checks", std::move(checks)}};
}

int doctor_command(const cli::Doctor& command) {
  const std::vector<DoctorCheck> rows = doctor();
  if (command.json) {
    print_json(doctor_report_json(rows));
  } else {
    print_out(print_doctor_summary(rows));
  }
  // The exit status follows the rows in both output forms, so a script using JSON gets the same 0
  // or 1.
  return no_item_failed(rows) ? 0 : 1;
}

}  // namespace zelvane::setup
