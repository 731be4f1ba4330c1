// The toml-test suite: every valid file of TOML 1.0 decodes to the typed JSON beside it and
// writes back byte for byte; every invalid file is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/error.h"
#include "base/numbers.h"
#include "base/utf8.h"
#include "json/json.h"
#include "toml/document.h"

namespace zelvane::toml {
namespace {

// The names in the suite's list are relative to this directory, so `kSuite / file` opens one.
const std::filesystem::path kSuite =
    std::filesystem::path(ZELVANE_TESTDATA_DIR) / "toml-test/tests";

// Reads in binary so that line endings arrive untouched, which the byte for byte test depends on.
// A file that cannot be opened gives an empty string rather than an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps the lines of the suite's list that have both the prefix and the suffix, in list order. If
// the list cannot be read the result is empty, and a loop over it would check nothing.
std::vector<std::string> listed(std::string_view prefix, std::string_view suffix) {
  std::vector<std::string> names;
  std::istringstream list(read_file(kSuite / "files-toml-1.0.0"));
  for (std::string line; std::getline(list, line);) {
    if (line.starts_with(prefix) && line.ends_with(suffix)) names.push_back(line);
  }
  return names;
}

// Scalars of every type carry their value as text, so the integer 42 becomes type `integer` with
// the value `42`, and `same_scalar` decides by type how two texts compare.
json::Value tagged(std::string type, std::string value) {
  return json::Object{{"type", std::move(type)}, {"value", std::move(value)}};
}

json::Value decode_value(const Value& value);

// Turns an item into the shape of the suite's JSON, recursing through its entries or elements. An
// array of tables and an array value both become a plain JSON array, and the containers are dealt
// with first so that only scalars reach `decode_value`.
json::Value decode(const Item& item) {
  if (item.is_table_like()) {
    json::Object object;
    for (const auto& [key, entry] : item.entries())
      object.insert_or_assign(std::string(key), decode(entry));
    return object;
  }
  if (item.kind() == ItemKind::ArrayOfTables || item.value()->is_array()) {
    json::Array array;
    for (const Item& element : item.elements())
      array.push_back(decode(element));
    return array;
  }
  return decode_value(*item.value());
}

json::Value decode_value(const Value& value) {
  switch (value.kind()) {
    case ValueKind::String:
      return tagged("string", *value.as_string());
    case ValueKind::Integer:
      return tagged("integer", std::to_string(*value.as_integer()));
    case ValueKind::Float:
      // Writes a new value made from the parsed double, so the comparison sees the number that was
      // read.
      return tagged("float", Value::floating(*value.as_float()).to_toml());
    case ValueKind::Boolean:
      return tagged("bool", *value.as_bool() ? "true" : "false");
    case ValueKind::OffsetDateTime:
      return tagged("datetime", value.to_toml());
    case ValueKind::LocalDateTime:
      return tagged("datetime-local", value.to_toml());
    case ValueKind::LocalDate:
      return tagged("date-local", value.to_toml());
    case ValueKind::LocalTime:
      return tagged("time-local", value.to_toml());
    case ValueKind::Array:
    case ValueKind::InlineTable:
      break;
  }
  // Reached only if `decode` took a container for a scalar; the failure is recorded and the test
  // goes on.
  ADD_FAILURE() << "containers are decoded as items";
  return {};
}

// A scalar as toml-test writes it: an object of exactly a string `type` and a string `value`.
bool is_tagged(const json::Value& value) {
  // A TOML table that happens to have the keys `type` and `value` is not mistaken for a scalar:
  // its strings are decoded to objects themselves, so the two members are not JSON strings.
  if (!value.is_object() || value.as_object().size() != 2) return false;
  const json::Value* type = value.find("type");
  const json::Value* text = value.find("value");
  return type && text && type->is_string() && text->is_string();
}

// Date-times compare by value: the same instant for offset date-times, the same fields for the
// local kinds, however the text is written.
bool same_date_time(const std::string& want, const std::string& have) {
  // Brings the separators to one spelling before parsing, so `1987-07-05 17:45:00z` is read as
  // `1987-07-05T17:45:00Z`.
  const auto fields = [](std::string text) {
    for (char& c : text) {
      if (c == ' ' || c == 't') c = 'T';
      if (c == 'z') c = 'Z';
    }
    return *Value::parse(text).as_date_time();
  };
  const DateTime a = fields(want);
  const DateTime b = fields(have);
  const auto minutes = [](const DateTime& d) {
    int64_t days = 0;
    if (d.date) {
      // Days since 0000-03-01, enough to compare instants.
      const int y = d.date->year - (d.date->month <= 2);
      const int m = (d.date->month + 9) % 12;
      days = 365 * int64_t{y} + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + d.date->day;
    }
    const int64_t time = d.time ? d.time->hour * 60 + d.time->minute : 0;
    // Subtracting the offset turns local time into UTC: 00:32 at -07:00 is 32 + 420 = 452 minutes,
    // the same as 07:32Z. Without a date or an offset that part counts as 0.
    return days * 1440 + time - d.offset_minutes.value_or(0);
  };
  const auto seconds = [](const DateTime& d) {
    return d.time ? std::pair(d.time->second, d.time->nanosecond) : std::pair(0, 0);
  };
  // Presence is compared first because a missing part counts as 0 in the sums: without this a
  // local date-time would equal the same one written with `Z`. Offsets are whole minutes, so
  // seconds and nanoseconds can be compared apart from them.
  return a.date.has_value() == b.date.has_value() && a.time.has_value() == b.time.has_value() &&
         a.offset_minutes.has_value() == b.offset_minutes.has_value() && minutes(a) == minutes(b) &&
         seconds(a) == seconds(b);
}

bool same_scalar(const std::string& type, const std::string& want, const std::string& have) {
  if (type == "float") {
    const double a = parse_f64(want);
    const double b = parse_f64(have);
    // NaN is unequal even to itself, so two NaNs need a case of their own.
    return (std::isnan(a) && std::isnan(b)) || a == b;
  }
  if (type == "integer") return try_parse_i64(want) == try_parse_i64(have);
  if (type.starts_with("datetime") || type == "date-local" || type == "time-local") {
    return same_date_time(want, have);
  }
  return want == have;
}

// Compares `have` with `want`, naming the first difference in `where`.
bool same(const json::Value& want, const json::Value& have, std::string& where) {
  // Has to come before the comparison of kinds, since a tagged scalar is a JSON object too and
  // would otherwise be walked like a table.
  if (is_tagged(want) || is_tagged(have)) {
    // The comma expression adds the reason to `where` and then returns false. On failure `where`
    // keeps the path walked so far, such as `root.a[2].b`, with the reason behind it; on success
    // it is left as it came in.
    if (!is_tagged(want) || !is_tagged(have)) return where += ": a value against a table", false;
    const std::string& type = want.find("type")->as_string();
    const std::string& value = want.find("value")->as_string();
    const std::string& have_type = have.find("type")->as_string();
    const std::string& have_value = have.find("value")->as_string();
    if (type != have_type || !same_scalar(type, value, have_value)) {
      where += fmt::format(": want {} {:?}, have {} {:?}", type, value, have_type, have_value);
      return false;
    }
    return true;
  }
  if (want.kind() != have.kind()) return where += ": a different kind", false;
  if (want.is_array()) {
    const json::Array& a = want.as_array();
    const json::Array& b = have.as_array();
    if (a.size() != b.size()) return where += ": array lengths differ", false;
    for (size_t i = 0; i < a.size(); ++i) {
      where += fmt::format("[{}]", i);
      // A nested call that succeeds has restored `where`, so the last `[` is the one added for
      // this index.
      if (!same(a[i], b[i], where)) return false;
      where.erase(where.rfind('['));
    }
    return true;
  }
  const json::Object& a = want.as_object();
  const json::Object& b = have.as_object();
  // With equal sizes, finding each wanted key in `have` is enough to show that it has no extra
  // ones.
  if (a.size() != b.size()) {
    return where += fmt::format(": {} keys wanted, {} found", a.size(), b.size()), false;
  }
  for (const auto& [key, value] : a) {
    const json::Value* found = b.find(key);
    if (found == nullptr) return where += fmt::format(": key {:?} missing", key), false;
    // The old length is remembered instead of searching for the dot, because a key may contain
    // dots or brackets itself.
    const size_t mark = where.size();
    where += "." + key;
    if (!same(value, *found, where)) return false;
    where.resize(mark);
  }
  return true;
}

TEST(TomlTestSuite, ValidFilesDecodeToTheirJson) {
  const std::vector<std::string> files = listed("valid/", ".toml");
  // Guards against a missing or cut list, with which the loop below would pass without testing
  // much.
  ASSERT_GT(files.size(), 100u);
  for (const std::string& file : files) {
    const std::string text = read_file(kSuite / file);
    try {
      const Document document = Document::parse(text);
      std::string json_file = file;
      // The 5 is the length of `.toml`, which `listed` made sure the name ends in.
      json_file.replace(json_file.size() - 5, 5, ".json");
      const json::Value want = json::parse(read_file(kSuite / json_file));
      std::string where = "root";
      EXPECT_TRUE(same(want, decode(document.root()), where)) << file << ": " << where;
    } catch (const Error& e) {
      // Caught for each file, so one that fails to parse does not keep the rest from being tested.
      ADD_FAILURE() << file << ": " << e.what();
    }
  }
}

TEST(TomlTestSuite, ValidFilesWriteBackUnchanged) {
  for (const std::string& file : listed("valid/", ".toml")) {
    const std::string text = read_file(kSuite / file);
    try {
      EXPECT_EQ(Document::parse(text).to_string(), text) << file;
    } catch (const Error& e) {
      ADD_FAILURE() << file << ": " << e.what();
    }
  }
}

TEST(TomlTestSuite, InvalidFilesAreRefused) {
  const std::vector<std::string> files = listed("invalid/", ".toml");
  ASSERT_GT(files.size(), 100u);
  for (const std::string& file : files) {
    const std::string text = read_file(kSuite / file);
    try {
      Document::parse(text);
      ADD_FAILURE() << file << " was accepted:\n" << text;
    } catch (const Error& e) {
      // The refusal must also be the parser's own message with a position, not some other error.
      EXPECT_TRUE(std::string_view(e.what()).starts_with("TOML parse error at line "))
          << file << ": " << e.what();
    }
  }
}

// Every path to an item of `item`, tables and values alike, depth first.
void collect_paths(const Item& item, Path& path, std::deque<std::string>& keys,
                   std::vector<Path>& out) {
  // A path is recorded before the paths below it, and the root gets none. For `a = [1, {b = 2}]`
  // the result is `a`, `a[0]`, `a[1]` and `a[1].b`. `path` is shared by the recursion, so each
  // element pushed is popped again before the next one.
  if (item.is_table_like()) {
    for (const auto& [key, entry] : item.entries()) {
      // The key is stored in the deque first, as a deque does not move its elements when it grows
      // at the end; a vector could move them.
      path.emplace_back(keys.emplace_back(key));
      out.push_back(path);
      collect_paths(entry, path, keys, out);
      path.pop_back();
    }
  } else if (item.kind() == ItemKind::ArrayOfTables || item.value()->is_array()) {
    const std::vector<Item> elements = item.elements();
    for (size_t i = 0; i < elements.size(); ++i) {
      path.emplace_back(static_cast<int>(i));
      out.push_back(path);
      collect_paths(elements[i], path, keys, out);
      path.pop_back();
    }
  }
}

// Removing or setting any item of any valid file gives a valid document that reads back with
// the change made.
TEST(TomlTestSuite, EveryItemCanBeRemovedOrSet) {
  for (const std::string& file : listed("valid/", ".toml")) {
    const Document original = Document::parse(read_file(kSuite / file));
    std::deque<std::string> keys;  // the paths' keys, kept in place
    Path path;
    std::vector<Path> paths;
    collect_paths(original.root(), path, keys, paths);
    for (const Path& target : paths) {
      try {
        // Each edit starts from a fresh copy, since the paths were collected from `original` and
        // an earlier removal could shift or drop what they lead to.
        Document removed = original;
        EXPECT_TRUE(removed.remove(target)) << file;
        const Document reread = Document::parse(removed.to_string());
        // Only keys can be checked for absence: after removing element 0 of `[1, 2]` the 2 moves
        // up, and the same path finds it.
        if (!target.back().is_index()) {
          EXPECT_FALSE(reread.get(target)) << file;
        }

        Document set = original;
        // A table reached by index is an element of an array of tables, where a string cannot
        // stand, so setting it must throw and there is nothing to read back.
        if (original.get(target)->kind() == ItemKind::Table && target.back().is_index()) {
          EXPECT_THROW(set.set(target, Value::string("edited")), Error);
          continue;
        }
        set.set(target, Value::string("edited"));
        const Document set_reread = Document::parse(set.to_string());
        const Value* edited = set_reread.value(target);
        // Ends the test on null, because the next check dereferences the pointer, and prints the
        // written document to show where the edit went.
        ASSERT_NE(edited, nullptr) << file << "\n" << set.to_string();
        EXPECT_EQ(*edited->as_string(), "edited") << file;
      } catch (const Error& e) {
        ADD_FAILURE() << file << ": " << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace zelvane::toml
