/*
 * Turns the record of a half-done commit into JSON and back, and keeps it in one file below the
 * repository root. Writing builds the text first, puts it in a sibling temporary file and renames
 * that over the journal. Reading takes an absent file for no journal and runs a table of field
 * readers over anything else. The keys written and the keys in that table have to stay in step, or
 * a journal will not survive the round trip.
 */
#include "lift/lift_journal.h"

#include <array>
#include <string>
#include <system_error>

#include "base/error.h"
#include "base/path_text.h"
#include "case_files/app_outcomes_json.h"
#include "json/field_reader.h"
#include "json/value.h"
#include "json/write.h"
#include "paths/file_io.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;
using app_record::FieldReader;
using app_record::UnknownKeys;

namespace {

Journal read_journal(FieldReader& reader) {
  // The last value marks a field that must be present; the rows without it may be left out and
  // keep the defaults of Journal. Row order counts too: a journal may also be a JSON array, whose
  // elements are taken by position.
  static constexpr std::array<app_record::FieldRow<Journal>, 6> kRows = {{
      {"stage", [](FieldReader& r, Journal& j) { j.stage = r.text(); }, true},
      {"library", [](FieldReader& r, Journal& j) { j.library = r.boolean(); }, true},
      {"syncs",
       [](FieldReader& r, Journal& j) {
         r.list([&] {
           const std::vector<std::string> pair = r.text_list();
           if (pair.size() != 2) {
             throw Error("invalid length " + std::to_string(pair.size()) +
                         ", expected a tuple of size 2");
           }
           j.syncs.emplace_back(pair[0], pair[1]);
         });
       },
       true},
      {"removed",
       [](FieldReader& r, Journal& j) {
         for (std::string& path : r.text_list())
           j.removed.emplace_back(std::move(path));
       }},
      {"copied", [](FieldReader& r, Journal& j) { j.copied = r.boolean(); }},
      {"replay",
       [](FieldReader& r, Journal& j) {
         // The writer stores a missing replay as null, so null must leave the optional empty.
         if (!r.null()) j.replay = app_record::read_replay_outcome(r);
       }},
  }};
  Journal journal;
  app_record::read_fields(reader, "struct Journal", kRows, UnknownKeys::Skip, journal);
  return journal;
}

}  // namespace

std::optional<Journal> read_lift_journal(const fs::path& root) {
  const fs::path path = root / kLiftJournalFile;
  std::error_code ec;
  // Only a missing entry means no journal. symlink_status does not follow links, so a dangling
  // link, like a status that cannot be read, goes on to the read below.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return std::nullopt;
  const std::string text =
      with_file_context(FileAction::Reading, path, [&] { return paths::read_file_bytes(path); });
  return with_file_context(FileAction::Parsing, path, [&] {
    return app_record::read_whole(text, [](FieldReader& reader) { return read_journal(reader); });
  });
}

std::string lift_journal_text(const Journal& journal) {
  json::Array syncs;
  for (const auto& [staged, repo] : journal.syncs)
    syncs.push_back(json::Array{path_utf8(staged), path_utf8(repo)});
  json::Array removed;
  for (const fs::path& path : journal.removed)
    removed.push_back(path_utf8(path));
  const json::Value value = json::Object{
      {"stage", path_utf8(journal.stage)},
      {"library", journal.library},
      {"syncs", std::move(syncs)},
      {"removed", std::move(removed)},
      {"copied", journal.copied},
      {"replay", journal.replay ? app_record::replay_outcome_json(*journal.replay) : json::Value()},
  };
  return json::to_pretty_string(value) + "\n";
}

void write_lift_journal(const Journal& journal, const fs::path& root) {
  const std::string text = lift_journal_text(journal);
  const fs::path path = root / kLiftJournalFile;
  fs::path temporary = path;
  temporary += ".tmp";
  with_file_context(FileAction::Writing, temporary,
                    [&] { paths::write_file_bytes(temporary, text); });
  with_file_context(FileAction::Writing, path, [&] {
    std::error_code ec;
    // Both names lie in one folder, so the rename can replace an older journal in a single step.
    fs::rename(temporary, path, ec);
    if (ec) throw Error::from_code(ec);
  });
}

}  // namespace zelvane::front_door
