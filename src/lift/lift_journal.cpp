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
using app_record::FieldSpec;
using app_record::UnknownKeys;

namespace {

constexpr std::array<FieldSpec, 6> kJournalFields{{
    {"stage", true},
    {"library", true},
    {"syncs", true},
    {"removed"},
    {"copied"},
    {"replay"},
}};

Journal read_journal(FieldReader& reader) {
  Journal journal;
  reader.record("struct Journal", kJournalFields, UnknownKeys::Skip, [&](std::size_t i) {
    switch (i) {
      case 0:
        journal.stage = reader.text();
        break;
      case 1:
        journal.library = reader.boolean();
        break;
      case 2:
        reader.list([&] {
          const std::vector<std::string> pair = reader.text_list();
          if (pair.size() != 2) {
            throw Error("invalid length " + std::to_string(pair.size()) +
                        ", expected a tuple of size 2");
          }
          journal.syncs.emplace_back(pair[0], pair[1]);
        });
        break;
      case 3:
        for (std::string& path : reader.text_list())
          journal.removed.emplace_back(std::move(path));
        break;
      case 4:
        journal.copied = reader.boolean();
        break;
      default:
        if (!reader.null()) journal.replay = app_record::read_replay_outcome(reader);
    }
  });
  return journal;
}

}  // namespace

std::optional<Journal> read_lift_journal(const fs::path& root) {
  const fs::path path = root / kLiftJournalFile;
  std::error_code ec;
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
    fs::rename(temporary, path, ec);
    if (ec) throw Error::from_code(ec);
  });
}

}  // namespace zelvane::front_door
