/*
 * Turns front door journals into a report and, on request, into an inputs file and an updated
 * store of unexplained fallbacks. Every journal is read first and its faults are collected, so
 * that one error can list them all before anything is written. The records are then reduced to
 * distinct entries, classified against the gathered standing, and split into counts, candidates
 * and outside items. The new stored text is composed and checked in memory, and only after that do
 * the file writes begin. A run that writes holds the obligations lock from before the gathering
 * until it returns.
 */
#include "obligations/standing/fallbacks/fallbacks_command.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include "base/console.h"
#include "base/error.h"
#include "base/hash.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "json/value.h"
#include "json/write.h"
#include "obligations/evidence/fallback_lines.h"
#include "obligations/rust_files.h"
#include "obligations/standing/decision_writes.h"
#include "obligations/standing/fallbacks/journal.h"
#include "obligations/standing/standing_inputs.h"

namespace zelvane::obligations::standing {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kReadLimit = 16 * 1024 * 1024;
// The same limit as kReadLimit, in the unit the messages print; the two must change together.
constexpr std::uint64_t kReadLimitMiB = 16;

std::string os_message(int code) {
  return std::error_code(code, std::system_category()).message();
}

// What one journal added.
struct JournalRead {
  std::vector<FallbackRecord> records;
  std::size_t lines = 0;
  std::size_t skipped = 0;
};

// Reads one journal; faults are collected, warnings added. Returns nothing after a fault that
// stops the reading of the whole file.
std::optional<JournalRead> read_journal(const fs::path& path, AppKind kind,
                                        std::vector<std::string>& faults,
                                        std::vector<std::string>& warnings) {
  const std::string shown = display_path(path);
  // The type and size are checked before the open, so that a pipe, device or oversized file is
  // turned away without being opened.
  struct stat looked {};
  if (::stat(path.c_str(), &looked) != 0) {
    faults.push_back(fmt::format("{}: {}", shown, os_message(errno)));
    return std::nullopt;
  }
  if (!S_ISREG(looked.st_mode)) {
    faults.push_back(fmt::format("{}: not a regular file", shown));
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(looked.st_size) > kReadLimit) {
    faults.push_back(fmt::format("{}: {} bytes, more than the {} MiB that are read", shown,
                                 looked.st_size, kReadLimitMiB));
    return std::nullopt;
  }
  // The path may name something else by now. O_NONBLOCK keeps the open from waiting on a pipe
  // without a writer, and the fstat below repeats the type check on what was really opened.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    faults.push_back(fmt::format("{}: {}", shown, os_message(errno)));
    return std::nullopt;
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) {
    faults.push_back(fmt::format("{}: {}", shown, os_message(errno)));
    return std::nullopt;
  }
  if (!S_ISREG(opened.st_mode)) {
    faults.push_back(fmt::format("{}: not a regular file", shown));
    return std::nullopt;
  }
  std::string text;
  // One byte more than the limit is asked for, so a file that grew after the size check is
  // noticed: 16777216 bytes pass, while a buffer filled to 16777217 is refused below.
  text.resize(kReadLimit + 1);
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + filled, text.size() - filled);
    // A signal may interrupt the read before any byte arrives; that is no fault, and the same read
    // is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      faults.push_back(fmt::format("{}: {}", shown, os_message(errno)));
      return std::nullopt;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  if (filled > kReadLimit) {
    faults.push_back(fmt::format("{}: more than the {} MiB that are read", shown, kReadLimitMiB));
    return std::nullopt;
  }
  if (!is_valid_utf8(text)) {
    faults.push_back(fmt::format("{}: not UTF-8 text", shown));
    return std::nullopt;
  }
  // The size comes from the opened file, not from the earlier stat. A journal of 1048576 bytes is
  // at its bound, one of 1048575 is not.
  const bool at_bound = static_cast<std::uint64_t>(opened.st_size) >= kMaxJournalFile;
  if (at_bound) {
    warnings.push_back(fmt::format(
        "{} reached {} MiB: later fallbacks were not written, so this is not all of them", shown,
        kMaxJournalFile / (1024 * 1024)));
  }
  // The last argument refuses `truncated` lines in a journal: such an entry is made only below,
  // from the size of the file.
  const JournalReading reading = read_fallback_lines(text, shown, kind, false);
  // Bad lines do not end the reading here. The good ones are still returned, but the caller throws
  // as soon as the list of faults is not empty.
  faults.insert(faults.end(), reading.problems.begin(), reading.problems.end());
  JournalRead out;
  out.skipped = reading.skipped;
  for (const JournalLine& line : reading.lines) {
    // Only command lines and requests count as lines; skipped entries have their own count, though
    // their records are kept as well.
    if (std::holds_alternative<CliEntry>(line.entry) ||
        std::holds_alternative<HttpEntry>(line.entry))
      ++out.lines;
    out.records.push_back({line.entry, line.status});
  }
  // Stands for the fallbacks that could not be written. It is identified by the digest of the
  // whole text, so the same full journal named twice gives one distinct entry.
  if (at_bound) out.records.push_back({TruncatedEntry{text.size(), fnv1a64_hex(text)}, {}});
  return out;
}

// Builds the report row of a candidate or outside fallback. The note comes from whichever verdict
// is held, and `covers` is filled only for an explained one.
FallbackRegistryItem item_of(const ClassifiedFallback& fallback) {
  FallbackRegistryItem item;
  item.id = fallback.id;
  item.entry = describe_fallback_entry(fallback.entry);
  item.status = fallback.status;
  if (const auto* cli = std::get_if<CliEntry>(&fallback.entry)) item.lossy = cli->lossy;
  if (const auto* explained = std::get_if<FallbackExplained>(&fallback.verdict)) {
    item.note = explained->why;
    item.covers = explained->covers;
  } else if (const auto* outside = std::get_if<FallbackOutside>(&fallback.verdict)) {
    item.note = outside->note;
  }
  return item;
}

// The inputs lines of the targets, with the rows of what could not be written whole.
std::string inputs_lines(const std::vector<const ClassifiedFallback*>& targets, InputsOut& out) {
  std::string lines;
  for (const ClassifiedFallback* target : targets) {
    // The name is derived from the entry alone, without its status, so the same fallback gets the
    // same name in a later run.
    const std::string name = "fallback-" + evidence::fallback_entry_fingerprint(target->entry);
    if (const auto* cli = std::get_if<CliEntry>(&target->entry)) {
      // The arguments held here are a converted form, so a line made of them would describe
      // another command than the one that ran.
      if (cli->lossy) {
        out.not_written.push_back(
            {target->id, "an argument is not UTF-8, and an inputs line holds text"});
        continue;
      }
      json::Array args;
      for (const std::string& arg : cli->args)
        args.emplace_back(arg);
      lines +=
          json::to_string(json::Value(json::Object{{"name", name}, {"args", std::move(args)}}));
      lines += '\n';
      ++out.written;
      // The entry knows only the size and digest of the input, so the line is written without it
      // and the user is told to add it. A recorded input of 0 bytes needs no such step.
      if (cli->stdin && cli->stdin->bytes > 0) {
        out.by_hand.push_back(
            {target->id, fmt::format("add its stdin ({} bytes) by hand", cli->stdin->bytes)});
      }
    } else if (const auto* http = std::get_if<HttpEntry>(&target->entry)) {
      lines += json::to_string(json::Value(
          json::Object{{"name", name}, {"method", http->method}, {"path", http->path}}));
      lines += '\n';
      ++out.written;
      if (http->body && http->body->bytes > 0) {
        out.by_hand.push_back(
            {target->id, fmt::format("add its body ({} bytes) by hand", http->body->bytes)});
      }
    } else {
      out.not_written.push_back(
          {target->id,
           "nothing is known of it but its size, so no line can be written: run again with a "
           "fresh journal, or waive it"});
    }
  }
  return lines;
}

// Creates the new inputs file `path` holding `text`; never replaces a file.
void create_inputs_file(const fs::path& path, std::string_view text) {
  // A path that ends in a slash, such as `out/`, has an empty filename.
  if (path.filename().empty()) bail("{} names no file", display_path(path));
  const fs::path folder = path.parent_path();
  std::error_code ec;
  // A bare file name has an empty parent and goes to the current folder. An error while looking
  // also counts as no folder, since is_directory then returns false.
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    bail("the folder {} does not exist: create it first, nothing is created for you",
         display_path(folder));
  }
  // O_EXCL makes the test for an existing file and the creation one step, so a file that appears
  // in between is not overwritten.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) {
    if (errno == EEXIST)
      bail("{} already exists: remove it or name another file", display_path(path));
    throw Error::last_os_error().add_context(fmt::format("creating {}", display_path(path)));
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes is treated as a failure too; otherwise the loop could go on without
    // progress.
    if (n <= 0) {
      // The error is taken first, because closing and removing the file may change errno. The
      // partial file is removed so that it is not mistaken for a whole one and does not make the
      // next run stop at "already exists".
      Error error = Error::last_os_error();
      fd.reset();
      std::error_code ignored;
      fs::remove(path, ignored);
      throw error.add_context(fmt::format("writing {}", display_path(path)));
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

FallbacksReport run_obligations_fallbacks(const fs::path& root,
                                          const std::vector<fs::path>& journals, bool write,
                                          const std::optional<fs::path>& inputs) {
  // Comes before the lock, so a call without journals leaves no trace in the repository.
  if (journals.empty()) bail("nothing to read: name at least one journal");
  std::optional<ObligationsLock> lock;
  // The stored fallbacks are read during the gathering and written back at the end. Taking the
  // lock before both keeps another lock holder from changing the file in between.
  if (write) lock.emplace(obligations_lock(root));
  const StandingInputs standing = gather_standing_inputs(root);
  const fs::path canonical(standing.root);
  const AppKind kind = read_front_door_kind(canonical);
  if (kind == AppKind::Library)
    bail("a library has no front door to journal: there is nothing to read");

  FallbacksReport report;
  report.kind = kind == AppKind::Http ? "http" : "cli";
  report.journals = journals.size();
  std::vector<std::string> faults;
  std::vector<FallbackRecord> gathered;
  // A journal that cannot be read does not stop the loop, so the error below names the faults of
  // all journals.
  for (const fs::path& journal : journals) {
    std::optional<JournalRead> read = read_journal(journal, kind, faults, report.warnings);
    if (!read) continue;
    report.lines += read->lines;
    report.skipped += read->skipped;
    gathered.insert(gathered.end(), read->records.begin(), read->records.end());
  }
  // Works across journals: the same command line in two of them becomes one record, while `lines`
  // and `skipped` still count every occurrence.
  const std::vector<FallbackRecord> distinct = distinct_fallbacks(gathered);
  if (!faults.empty()) {
    std::string message = "invalid journal, nothing was applied:";
    for (const std::string& fault : faults)
      message += "\n  - " + fault;
    throw Error(message);
  }
  if (report.skipped > 0) {
    report.warnings.push_back(fmt::format(
        "{} fallback(s) were too long to be written: nothing is known about them but their "
        "size; each blocks until it is waived or the journal is made again",
        report.skipped));
  }

  // The ids of the evidence entries that are still uncovered, handed to the classification.
  std::set<std::string> open_ids;
  for (const evidence::Entry& entry : standing.evidence.entries)
    if (entry.state == evidence::EntryState::Uncovered) open_ids.insert(entry.id);
  const std::vector<ClassifiedFallback> classified = classify_fallbacks(
      standing.registry, standing.recorded_cases, standing.ledger, open_ids, distinct, true);
  report.distinct = classified.size();
  const std::map<std::string, const Waiver*> waived =
      index_records_by_name(standing.decisions.waivers);

  std::vector<const ClassifiedFallback*> targets;
  std::vector<FallbackRecord> outside_records;
  // Refused and recorded fallbacks are only counted. An explained one is a candidate when it
  // covers something and is only counted otherwise; whatever remains is outside. Candidates and
  // outside fallbacks both become targets for inputs lines, but only the outside ones are stored.
  for (const ClassifiedFallback& fallback : classified) {
    if (std::holds_alternative<FallbackRefused>(fallback.verdict)) {
      ++report.refused;
    } else if (std::holds_alternative<FallbackRecorded>(fallback.verdict)) {
      ++report.recorded;
    } else if (const auto* explained = std::get_if<FallbackExplained>(&fallback.verdict)) {
      if (explained->covers.empty()) {
        ++report.explained;
        continue;
      }
      report.candidates.push_back(item_of(fallback));
      // The targets point into `classified`, which is const and lives until the function returns.
      targets.push_back(&fallback);
    } else {
      FallbackRegistryItem item = item_of(fallback);
      // A waiver only adds its ADR to the row; the fallback stays in the outside list and is still
      // stored.
      if (const auto found = waived.find(fallback.id); found != waived.end())
        item.waived = found->second->adr;
      report.outside.push_back(std::move(item));
      targets.push_back(&fallback);
      outside_records.push_back({fallback.entry, fallback.status});
    }
  }
  const auto by_id = [](const auto& a, const auto& b) { return a.id < b.id; };
  std::ranges::sort(report.candidates, by_id);
  std::ranges::sort(report.outside, by_id);
  std::ranges::sort(targets, [](const ClassifiedFallback* a, const ClassifiedFallback* b) {
    return a->id < b->id;
  });

  std::string lines;
  if (inputs) {
    report.inputs = InputsOut{};
    lines = inputs_lines(targets, *report.inputs);
  }

  std::string stored_text;
  if (write) {
    std::set<std::string> stored_ids;
    std::vector<FallbackRecord> composed_input;
    // Entries stored earlier are kept even when no journal of this run mentions them. Their ids
    // tell which outside fallbacks are new.
    for (const ClassifiedFallback& stored : standing.stored_fallbacks) {
      stored_ids.insert(stored.id);
      composed_input.push_back({stored.entry, stored.status});
    }
    std::size_t added = 0;
    for (const FallbackRecord& record : outside_records)
      if (!stored_ids.contains(evidence::fallback_entry_id(record.entry))) ++added;
    composed_input.insert(composed_input.end(), outside_records.begin(), outside_records.end());
    // Merges old and new by entry and sorts them, so an entry that is both stored and outside
    // takes one line.
    const std::vector<FallbackRecord> composed = distinct_fallbacks(composed_input);
    const std::vector<std::string> shared = check_fallback_ids(composed);
    if (!shared.empty()) {
      std::string joined;
      for (const std::string& message : shared)
        joined += (joined.empty() ? "" : "; ") + message;
      bail("the composed {} holds ids that two entries share: {}; nothing was written",
           kStoredFallbacks, joined);
    }
    for (const FallbackRecord& record : composed)
      stored_text += stored_fallback_line(record) + "\n";
    // The text is read back with the rules for the stored file, which allow `truncated` lines. A
    // text those rules refuse must fail here, before it replaces a file that can be read.
    const JournalReading back = read_fallback_lines(stored_text, kStoredFallbacks, kind, true);
    if (!back.problems.empty() || back.lines.size() != composed.size()) {
      std::string joined;
      for (const std::string& problem : back.problems)
        joined += (joined.empty() ? "" : "; ") + problem;
      bail("the composed {} would not be read back as written: {}; nothing was written",
           kStoredFallbacks, joined);
    }
    report.stored = StoredOut{std::string(kStoredFallbacks), composed.size(), added};
  }

  bool wrote = false;
  // The inputs file comes first because its creation can be refused, for instance when the file
  // exists; the stored file is then still untouched. With no line to write, no file is created.
  if (inputs && report.inputs->written > 0) {
    create_inputs_file(*inputs, lines);
    report.inputs->path = display_path(*inputs);
    wrote = true;
  }
  // A run that adds no new entry leaves the stored file as it is.
  if (report.stored && report.stored->added > 0) {
    check_rust_write_target(canonical, kStoredFallbacks);
    write_through_temp_file(canonical, kStoredFallbacks, stored_text);
    wrote = true;
  }
  if (wrote) {
    report.warnings.emplace_back(
        "these files hold command lines and query strings as typed: review them before "
        "committing");
  }
  return report;
}

int fallbacks_command(const cli::obligations::Fallbacks& command) {
  const FallbacksReport report =
      run_obligations_fallbacks(command.repo, command.journals, command.write, command.inputs);
  if (command.json) {
    print_out(json::to_pretty_string(to_json(report)) + "\n");
  } else {
    print_out(render_fallbacks_text(report));
  }
  return 0;
}

}  // namespace zelvane::obligations::standing
