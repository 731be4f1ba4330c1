/*
 * Turns inputs left out of a recording into named, hashed records and stores them with the number
 * of generated inputs as "dropped.json". Both writers build on one text function, and the reader
 * takes that text back strictly, so a damaged file counts as no account at all; the counter builds
 * on the reader. The remaining helpers name work files from a counter shared by the process,
 * filter inputs by position, append compact arrays and search a value for text.
 */
#include "harness/dropped.h"

#include <unistd.h>

#include <atomic>
#include <utility>

#include "base/error.h"
#include "base/hash.h"
#include "harness/common/protocol.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/file_io.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// Shared by the whole process and atomic, so that callers on different threads never draw the same
// number.
std::atomic<std::uint64_t> g_work_file_counter{0};

}  // namespace

// A name of the wrong type is passed over, not reported: {"fn":3,"class":"C"} gives "C", and a
// value with neither name as a string gives "?".
std::string case_name(const json::Value& value) {
  if (const json::Value* fn = value.find("fn"); fn && fn->is_string()) return fn->as_string();
  if (const json::Value* cls = value.find("class"); cls && cls->is_string())
    return cls->as_string();
  return "?";
}

// The hash is taken over the serialised value, not the text it was parsed from, so white space in
// the source does not matter but the order of the keys does.
DroppedCase make_dropped_case(std::string_view kind, const json::Value& input) {
  return DroppedCase{std::string(kind), case_name(input), fnv1a64_hex(json::to_string(input))};
}

std::string dropped_cases_text(std::uint64_t generated, std::span<const DroppedCase> dropped) {
  json::Array list;
  list.reserve(dropped.size());
  for (const DroppedCase& one : dropped)
    list.push_back(to_json(one));
  return json::to_string(json::Object{{"generated", generated}, {"dropped", std::move(list)}});
}

void write_dropped_cases(const paths::CrateFolder& work, std::uint64_t generated,
                         std::span<const DroppedCase> dropped) {
  work.write_file("dropped.json", dropped_cases_text(generated, dropped));
}

void write_dropped_cases(const fs::path& work_dir, std::uint64_t generated,
                         std::span<const DroppedCase> dropped) {
  // The path is split into parent and last component, so `work_dir` must end in the folder's name:
  // with a trailing separator `filename()` would be empty.
  write_dropped_cases(paths::CrateFolder(work_dir.parent_path(), work_dir.filename()), generated,
                      dropped);
}

std::optional<DroppedFile> read_dropped_cases(const fs::path& work_dir) {
  const std::optional<std::string> text = paths::read_text_file(work_dir / "dropped.json");
  if (!text) return std::nullopt;
  try {
    // With repeated keys refused, {"generated":3,"generated":3,"dropped":[]} ends in the catch
    // below instead of one of the two values winning.
    const json::Value value =
        json::parse(*text, json::ParseOptions{.duplicate_keys = json::DuplicateKeys::Refuse});
    const json::Value* generated = value.find("generated");
    const json::Value* dropped = value.find("dropped");
    if (!generated || !generated->is_u64() || !dropped || !dropped->is_array()) return std::nullopt;
    DroppedFile file;
    file.generated = generated->as_u64();
    // One entry of the wrong shape discards the whole file, so callers never see a partial list.
    for (const json::Value& entry : dropped->as_array())
      file.dropped.push_back(dropped_case_from_json(entry));
    return file;
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::size_t count_dropped_except_unfit(const fs::path& crate_dir) {
  const std::optional<DroppedFile> file = read_dropped_cases(work_dir_of(crate_dir));
  if (!file) return 0;
  std::size_t count = 0;
  // The kind is compared as its full text, so rewording `kDroppedUnfit` makes entries in files
  // written earlier count here.
  for (const DroppedCase& one : file->dropped)
    if (one.kind != kDroppedUnfit) ++count;
  return count;
}

fs::path unique_work_file(const fs::path& crate_dir, std::string_view stem,
                          std::string_view extension) {
  const fs::path work_dir = work_dir_of(crate_dir);
  with_file_context(FileAction::Creating, work_dir, [&] { fs::create_directories(work_dir); });
  // `fetch_add` returns the value before the addition: the first two calls in a process take 0 and
  // 1, as in "driver-<pid>-0.py" and "driver-<pid>-1.py". The pid keeps processes that share the
  // folder apart. Only the name is made here, not the file.
  const std::uint64_t n = g_work_file_counter.fetch_add(1);
  return work_dir / fmt::format("{}-{}-{}.{}", stem, ::getpid(), n, extension);
}

std::vector<json::Value> inputs_not_in_set(std::span<const json::Value> inputs,
                                           const std::set<std::size_t>& positions) {
  std::vector<json::Value> kept;
  // Positions past the end simply never match: {1, 3, 7} over four inputs keeps those at 0 and 2.
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (!positions.contains(i)) kept.push_back(inputs[i]);
  return kept;
}

void write_json_array(std::string& out, std::span<const json::Value> values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    json::append_json(out, values[i]);
  }
  out += ']';
}

// Returns at the first match. An empty `text` matches as soon as a string or a key is met, but a
// value holding neither still gives false.
bool value_mentions_text(const json::Value& value, std::string_view text) {
  // An explicit stack: recorded values come from outside and may nest deeply.
  std::vector<const json::Value*> pending{&value};
  while (!pending.empty()) {
    // The stack holds pointers into `value`, so nothing is copied. Taking from the back visits
    // later siblings first, which cannot change the yes or no answer.
    const json::Value* current = pending.back();
    pending.pop_back();
    switch (current->kind()) {
      case json::Kind::String:
        if (current->as_string().find(text) != std::string::npos) return true;
        break;
      case json::Kind::Array:
        for (const json::Value& item : current->as_array())
          pending.push_back(&item);
        break;
      case json::Kind::Object:
        for (const json::Member& member : current->as_object()) {
          if (member.first.find(text) != std::string::npos) return true;
          pending.push_back(&member.second);
        }
        break;
      // Scalars are listed instead of caught by a default, so a compiler that warns about
      // unhandled enumerators points here when a kind is added.
      case json::Kind::Null:
      case json::Kind::Bool:
      case json::Kind::Int:
      case json::Kind::UInt:
      case json::Kind::Float:
        break;
    }
  }
  return false;
}

}  // namespace zelvane::harness
