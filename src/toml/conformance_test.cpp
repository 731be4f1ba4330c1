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
#include "toml/document.h"

namespace zelvane::toml {
namespace {

const std::filesystem::path kSuite =
    std::filesystem::path(ZELVANE_TESTDATA_DIR) / "toml-test/tests";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> listed(std::string_view prefix, std::string_view suffix) {
  std::vector<std::string> names;
  std::istringstream list(read_file(kSuite / "files-toml-1.0.0"));
  for (std::string line; std::getline(list, line);) {
    if (line.starts_with(prefix) && line.ends_with(suffix)) names.push_back(line);
  }
  return names;
}

// The expected files use objects, arrays and strings only: this reads those.
struct Json {
  enum class Kind { Object, Array, String } kind = Kind::String;
  std::vector<std::pair<std::string, Json>> members;
  std::vector<Json> elements;
  std::string text;

  const Json* member(std::string_view name) const {
    for (const auto& [key, value] : members) {
      if (key == name) return &value;
    }
    return nullptr;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  Json document() {
    Json value = read();
    space();
    if (pos_ != s_.size()) throw Error("trailing text in expected JSON");
    return value;
  }

 private:
  void space() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_])))
      ++pos_;
  }

  void expect(char c) {
    space();
    if (pos_ >= s_.size() || s_[pos_] != c) throw Error(fmt::format("expected `{}` in JSON", c));
    ++pos_;
  }

  Json read() {
    space();
    Json value;
    if (s_[pos_] == '{') {
      value.kind = Json::Kind::Object;
      ++pos_;
      space();
      if (s_[pos_] == '}') return ++pos_, value;
      do {
        space();
        std::string key = string();
        expect(':');
        value.members.emplace_back(std::move(key), read());
        space();
      } while (s_[pos_++] == ',');
      if (s_[pos_ - 1] != '}') throw Error("expected `}` in JSON");
    } else if (s_[pos_] == '[') {
      value.kind = Json::Kind::Array;
      ++pos_;
      space();
      if (s_[pos_] == ']') return ++pos_, value;
      do {
        value.elements.push_back(read());
        space();
      } while (s_[pos_++] == ',');
      if (s_[pos_ - 1] != ']') throw Error("expected `]` in JSON");
    } else {
      value.text = string();
    }
    return value;
  }

  uint32_t hex4() {
    const uint32_t code = std::stoul(std::string(s_.substr(pos_, 4)), nullptr, 16);
    pos_ += 4;
    return code;
  }

  std::string string() {
    if (s_[pos_] != '"') throw Error("expected a string in JSON");
    ++pos_;
    std::string out;
    while (s_[pos_] != '"') {
      if (s_[pos_] != '\\') {
        out += s_[pos_++];
        continue;
      }
      const char e = s_[pos_ + 1];
      pos_ += 2;
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t code = hex4();
          if (code >= 0xD800 && code < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            code = 0x10000 + ((code - 0xD800) << 10) + (hex4() - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(code));
          break;
        }
        default:
          out += e;
      }
    }
    ++pos_;
    return out;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

Json tagged(std::string type, std::string value) {
  Json json{.kind = Json::Kind::Object};
  json.members.emplace_back("type", Json{.text = std::move(type)});
  json.members.emplace_back("value", Json{.text = std::move(value)});
  return json;
}

Json decode_value(const Value& value);

Json decode(const Item& item) {
  if (item.is_table_like()) {
    Json json{.kind = Json::Kind::Object};
    for (const auto& [key, entry] : item.entries())
      json.members.emplace_back(key, decode(entry));
    return json;
  }
  if (item.kind() == ItemKind::ArrayOfTables || item.value()->is_array()) {
    Json json{.kind = Json::Kind::Array};
    for (const Item& element : item.elements())
      json.elements.push_back(decode(element));
    return json;
  }
  return decode_value(*item.value());
}

Json decode_value(const Value& value) {
  switch (value.kind()) {
    case ValueKind::String:
      return tagged("string", *value.as_string());
    case ValueKind::Integer:
      return tagged("integer", std::to_string(*value.as_integer()));
    case ValueKind::Float:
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
  ADD_FAILURE() << "containers are decoded as items";
  return Json{};
}

bool is_tagged(const Json& json) {
  return json.kind == Json::Kind::Object && json.members.size() == 2 && json.member("type") &&
         json.member("value") && json.member("type")->kind == Json::Kind::String &&
         json.member("value")->kind == Json::Kind::String;
}

// Date-times compare by value: the same instant for offset date-times, the same fields for the
// local kinds, however the text is written.
bool same_date_time(const std::string& want, const std::string& have) {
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
    return days * 1440 + time - d.offset_minutes.value_or(0);
  };
  const auto seconds = [](const DateTime& d) {
    return d.time ? std::pair(d.time->second, d.time->nanosecond) : std::pair(0, 0);
  };
  return a.date.has_value() == b.date.has_value() && a.time.has_value() == b.time.has_value() &&
         a.offset_minutes.has_value() == b.offset_minutes.has_value() && minutes(a) == minutes(b) &&
         seconds(a) == seconds(b);
}

bool same_scalar(const std::string& type, const std::string& want, const std::string& have) {
  if (type == "float") {
    const double a = parse_f64(want);
    const double b = parse_f64(have);
    return (std::isnan(a) && std::isnan(b)) || a == b;
  }
  if (type == "integer") return try_parse_i64(want) == try_parse_i64(have);
  if (type.starts_with("datetime") || type == "date-local" || type == "time-local") {
    return same_date_time(want, have);
  }
  return want == have;
}

// Compares `have` with `want`, naming the first difference in `where`.
bool same(const Json& want, const Json& have, std::string& where) {
  if (is_tagged(want) || is_tagged(have)) {
    if (!is_tagged(want) || !is_tagged(have)) return where += ": a value against a table", false;
    const std::string& type = want.member("type")->text;
    const std::string& value = want.member("value")->text;
    if (type != have.member("type")->text ||
        !same_scalar(type, value, have.member("value")->text)) {
      where += fmt::format(": want {} {:?}, have {} {:?}", type, value, have.member("type")->text,
                           have.member("value")->text);
      return false;
    }
    return true;
  }
  if (want.kind != have.kind) return where += ": a different kind", false;
  if (want.kind == Json::Kind::Array) {
    if (want.elements.size() != have.elements.size())
      return where += ": array lengths differ", false;
    for (size_t i = 0; i < want.elements.size(); ++i) {
      where += fmt::format("[{}]", i);
      if (!same(want.elements[i], have.elements[i], where)) return false;
      where.erase(where.rfind('['));
    }
    return true;
  }
  if (want.members.size() != have.members.size()) {
    return where +=
           fmt::format(": {} keys wanted, {} found", want.members.size(), have.members.size()),
           false;
  }
  for (const auto& [key, value] : want.members) {
    const Json* found = have.member(key);
    if (found == nullptr) return where += fmt::format(": key {:?} missing", key), false;
    const size_t mark = where.size();
    where += "." + key;
    if (!same(value, *found, where)) return false;
    where.resize(mark);
  }
  return true;
}

TEST(TomlTestSuite, ValidFilesDecodeToTheirJson) {
  const std::vector<std::string> files = listed("valid/", ".toml");
  ASSERT_GT(files.size(), 100u);
  for (const std::string& file : files) {
    const std::string text = read_file(kSuite / file);
    try {
      const Document document = Document::parse(text);
      std::string json_file = file;
      json_file.replace(json_file.size() - 5, 5, ".json");
      const Json want = JsonReader(read_file(kSuite / json_file)).document();
      std::string where = "root";
      EXPECT_TRUE(same(want, decode(document.root()), where)) << file << ": " << where;
    } catch (const Error& e) {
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
      EXPECT_TRUE(std::string_view(e.what()).starts_with("TOML parse error at line "))
          << file << ": " << e.what();
    }
  }
}

// Every path to an item of `item`, tables and values alike, depth first.
void collect_paths(const Item& item, Path& path, std::deque<std::string>& keys,
                   std::vector<Path>& out) {
  if (item.is_table_like()) {
    for (const auto& [key, entry] : item.entries()) {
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
        Document removed = original;
        EXPECT_TRUE(removed.remove(target)) << file;
        const Document reread = Document::parse(removed.to_string());
        if (!target.back().is_index()) {
          EXPECT_FALSE(reread.get(target)) << file;
        }

        Document set = original;
        if (original.get(target)->kind() == ItemKind::Table && target.back().is_index()) {
          EXPECT_THROW(set.set(target, Value::string("edited")), Error);
          continue;
        }
        set.set(target, Value::string("edited"));
        const Document set_reread = Document::parse(set.to_string());
        const Value* edited = set_reread.value(target);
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
