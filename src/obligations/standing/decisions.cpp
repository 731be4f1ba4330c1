/*
 * Reads the stored waivers and attestations and accepts the file as a whole or not at all. Each
 * table is checked field by field against the decision records, and problems are collected instead
 * of thrown, so one run reports them together. A table yields a value when its own fields pass;
 * duplicates are then looked for across the tables that did. If the list of problems is not empty
 * at the end, a single error carries it and no decision is returned. The reason check is also used
 * by the commands that write, so both sides follow the same rule.
 */
#include "obligations/standing/decisions.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "obligations/standing/adr.h"
#include "paths/guarded_read.h"
#include "toml/document.h"

namespace zelvane::obligations::standing {
namespace {

// The keys a table may have. `pattern` is the one that may be left out; the others are reported
// when missing.
constexpr std::string_view kWaiveKeys[] = {"adr", "date", "reason", "items", "pattern"};
constexpr std::string_view kAttestKeys[] = {"adr",   "date",        "reason",   "family",
                                            "state", "obligations", "unlisted", "fingerprint"};

// Gives null for a missing key as well as for a value of another kind, so callers report both with
// one message. The pointer refers to text owned by the item.
const std::string* string_of(const std::optional<toml::Item>& item) {
  if (!item || item->kind() != toml::ItemKind::Value) return nullptr;
  return item->value()->as_string();
}

// A string that is there and not blank.
const std::string* filled_string(const std::optional<toml::Item>& item) {
  const std::string* text = string_of(item);
  return text != nullptr && !is_blank(*text) ? text : nullptr;
}

// The kind is tested first so that a value of another type is not taken for a number. Negative
// numbers are refused here, which makes the cast to unsigned keep the value.
std::optional<std::uint64_t> whole_number(const std::optional<toml::Item>& item) {
  if (!item || item->kind() != toml::ItemKind::Value) return std::nullopt;
  if (item->value()->kind() != toml::ValueKind::Integer) return std::nullopt;
  const std::optional<std::int64_t> number = item->value()->as_integer();
  if (!number || *number < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*number);
}

// Capital letters are refused because decide_attestation compares fingerprints as text, where
// another spelling of the same digits would not be equal.
bool is_lower_hex16(std::string_view text) {
  return text.size() == 16 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Where an `adr` leads: exactly one record, or the message why not.
struct AdrCheck {
  // Exactly one of the two is set: `record` on success, `problem` otherwise.
  const AdrRecord* record = nullptr;
  std::optional<std::string> problem;
};

// Looks the record up by its parsed number, not by its text. An `adr` that does not parse finds
// nothing and gets the same message as a number without a record. `noun` only fills the message.
AdrCheck check_adr(std::string_view adr, const std::vector<AdrRecord>& records,
                   std::string_view noun) {
  const std::optional<std::uint64_t> number = parse_adr_number(adr);
  std::vector<const AdrRecord*> found;
  if (number) {
    for (const AdrRecord& record : records)
      if (record.number == *number) found.push_back(&record);
  }
  if (found.empty()) {
    return {nullptr, fmt::format("{} is not in {}: a {} only holds with its decision record", adr,
                                 kDecisionsMd, noun)};
  }
  // Two sections with the same number would leave open which one explains the decision, so the
  // message lists their lines for the user to find them.
  if (found.size() > 1) {
    std::vector<std::string> lines;
    for (const AdrRecord* record : found)
      lines.push_back(std::to_string(record->line));
    return {nullptr,
            fmt::format("{} is titled {} times in {} (lines {}): a {} needs one record, not an "
                        "ambiguous one",
                        adr, found.size(), kDecisionsMd, join(lines, ", "), noun)};
  }
  return {found.front(), std::nullopt};
}

// The checks shared by both kinds of table: `adr`, `date`, `reason`. Returns whether all passed.
struct CommonFields {
  // When `ok` is true, `record` is not null; check_mention relies on that.
  std::string adr;
  std::string date;
  std::string reason;
  const AdrRecord* record = nullptr;
  bool ok = true;
};

// Goes on after a failed field so that one run reports the problems of all three. The texts are
// copied even when they turn out wrong, and `ok` tells the caller not to use them.
CommonFields check_common(const toml::Item& table, const std::vector<AdrRecord>& records,
                          std::string_view noun, std::vector<std::string>& problems) {
  CommonFields fields;
  if (const std::string* adr = filled_string(table.get("adr"))) {
    fields.adr = *adr;
    AdrCheck check = check_adr(*adr, records, noun);
    if (check.problem) {
      problems.push_back(std::move(*check.problem));
      fields.ok = false;
    }
    fields.record = check.record;
  } else {
    problems.emplace_back("`adr` is missing or empty: name the decision record");
    fields.ok = false;
  }
  if (const std::string* date = filled_string(table.get("date"))) {
    fields.date = *date;
    if (!is_calendar_date(*date)) {
      problems.push_back(fmt::format("`date` `{}` is not a date written YYYY-MM-DD", *date));
      fields.ok = false;
    }
  } else {
    problems.emplace_back("`date` is missing or empty");
    fields.ok = false;
  }
  // Uses string_of and not filled_string, so a blank reason reaches check_reason and is called
  // empty, while a missing one gets its own message.
  if (const std::string* reason = string_of(table.get("reason"))) {
    fields.reason = *reason;
    if (const std::optional<std::string> refusal = check_reason(*reason)) {
      problems.push_back(fmt::format("`reason`: {}", *refusal));
      fields.ok = false;
    }
  } else {
    problems.emplace_back("`reason` is missing: say why");
    fields.ok = false;
  }
  return fields;
}

// Reports without changing the caller's `ok`: the table is still read to its end, but the problem
// makes the whole file fail later.
void check_unknown_keys(const toml::Item& table, std::span<const std::string_view> known,
                        std::vector<std::string>& problems) {
  for (const auto& [key, item] : table.entries()) {
    if (std::ranges::find(known, key) == known.end())
      problems.push_back(fmt::format("unknown key `{}`", key));
  }
}

// Needs a record, so callers get here only after their fields have passed. The backticks belong to
// the search: a bare `flag` in a title does not count as a mention.
void check_mention(const CommonFields& common, std::string_view name,
                   std::vector<std::string>& problems) {
  if (common.record->text.find(fmt::format("`{}`", name)) == std::string::npos) {
    problems.push_back(
        fmt::format("{} does not mention `{}`: the section must name what the decision decides",
                    common.adr, name));
  }
}

// One `[[waive]]` table; the waiver when its own fields passed.
std::optional<Waiver> read_waiver(const toml::Item& table, const std::vector<AdrRecord>& records,
                                  std::vector<std::string>& problems) {
  const CommonFields common = check_common(table, records, "waiver", problems);
  check_unknown_keys(table, kWaiveKeys, problems);
  bool ok = common.ok;
  Waiver waiver{common.adr, common.date, common.reason, {}, std::nullopt};
  const std::optional<toml::Item> items = table.get("items");
  if (!items || items->kind() != toml::ItemKind::Value || !items->value()->is_array()) {
    problems.emplace_back("`items` must be a non-empty array of obligation ids");
    ok = false;
  } else if (items->value()->items().empty()) {
    problems.emplace_back("`items` is empty");
    ok = false;
  } else {
    // Bad and repeated ids are reported one by one and the loop goes on. Thus ["a", "a", ""] gives
    // two problems, one for the repetition and one for the empty string.
    for (const toml::Value& element : items->value()->items()) {
      const std::string* id = element.as_string();
      if (id == nullptr || is_blank(*id)) {
        problems.emplace_back("`items` holds something that is not a non-empty string");
        ok = false;
      } else if (std::ranges::find(waiver.items, *id) != waiver.items.end()) {
        problems.push_back(fmt::format("`{}` is listed twice in `items`", *id));
        ok = false;
      } else {
        waiver.items.push_back(*id);
      }
    }
  }
  // A missing pattern is fine, since a waiver may have been given by ids alone; one that is there
  // must have text. It is stored as written and not matched against `items`.
  if (const std::optional<toml::Item> pattern = table.get("pattern")) {
    const std::string* text = filled_string(pattern);
    if (text == nullptr) {
      problems.emplace_back("`pattern` must be a non-empty string when it is there");
      ok = false;
    } else {
      waiver.pattern = *text;
    }
  }
  // Past this point `items` has at least one id, so `front()` is valid, and the record is known.
  if (!ok) return std::nullopt;
  // Only the first id has to be in the record, because a long waiver spells out just part of its
  // ids there. The waiver is returned even if the mention is missing; the problem added here fails
  // the file.
  check_mention(common, waiver.items.front(), problems);
  return waiver;
}

// Works like read_waiver: every field is tried, and the attestation is returned only if none
// failed. Until then the object may be filled in part.
std::optional<Attestation> read_attestation(const toml::Item& table,
                                            const std::vector<AdrRecord>& records,
                                            std::vector<std::string>& problems) {
  const CommonFields common = check_common(table, records, "attestation", problems);
  check_unknown_keys(table, kAttestKeys, problems);
  bool ok = common.ok;
  Attestation attestation;
  attestation.adr = common.adr;
  attestation.date = common.date;
  attestation.reason = common.reason;
  if (const std::string* family = filled_string(table.get("family"))) {
    const std::variant<Family, std::string> parsed = parse_family(*family);
    if (const auto* message = std::get_if<std::string>(&parsed)) {
      problems.push_back(*message);
      ok = false;
    } else {
      attestation.family = std::get<Family>(parsed);
    }
  } else {
    problems.emplace_back("`family` is missing or empty");
    ok = false;
  }
  if (const std::string* state = filled_string(table.get("state"))) {
    const std::variant<Completeness, std::string> parsed = parse_completeness(*state);
    if (const auto* message = std::get_if<std::string>(&parsed)) {
      problems.push_back(*message);
      // A complete family can be proved from the ledger, and decide_attestation refuses to attest
      // one, so the state is not accepted from the file either.
      ok = false;
    } else if (std::get<Completeness>(parsed) == Completeness::Complete) {
      problems.emplace_back("`state` is `complete`: a complete family needs no attestation");
      ok = false;
    } else {
      attestation.state = std::get<Completeness>(parsed);
    }
  } else {
    problems.emplace_back("`state` is missing or empty");
    ok = false;
  }
  // Both counts follow one rule; the conditional below picks the field to fill by the key's name.
  for (const std::string_view key : {"obligations", "unlisted"}) {
    const std::optional<std::uint64_t> number = whole_number(table.get(key));
    if (!number) {
      problems.push_back(fmt::format("`{}` must be a whole number, zero or more", key));
      ok = false;
    } else {
      (key == "obligations" ? attestation.obligations : attestation.unlisted) = *number;
    }
  }
  if (const std::string* fingerprint = filled_string(table.get("fingerprint"))) {
    if (!is_lower_hex16(*fingerprint)) {
      problems.push_back(
          fmt::format("`fingerprint` `{}` is not 16 lowercase hexadecimal digits", *fingerprint));
      ok = false;
    } else {
      attestation.fingerprint = *fingerprint;
    }
  } else {
    problems.emplace_back("`fingerprint` is missing or empty");
    ok = false;
  }
  if (!ok) return std::nullopt;
  check_mention(common, family_spelling(attestation.family), problems);
  return attestation;
}

// The tables of `key`, or the message that it is not written as an array of tables.
std::vector<toml::Item> tables_of(const toml::Item& root, std::string_view key,
                                  std::vector<std::string>& problems) {
  // A missing key is no problem and means no tables. `waive = []`, an ordinary array value, is
  // refused because its kind is not an array of tables.
  const std::optional<toml::Item> item = root.get(key);
  if (!item) return {};
  if (item->kind() != toml::ItemKind::ArrayOfTables) {
    problems.push_back(fmt::format("`{}` must be written as `[[{}]]` tables", key, key));
    return {};
  }
  return item->elements();
}

}  // namespace

bool is_blank(std::string_view text) {
  return trim(text).empty();
}

// Returns the refusal as text, not as an exception, so that a command can throw it and the reader
// can put it in its list. The line break test comes before the control characters, which would
// otherwise catch breaks with a less helpful message.
std::optional<std::string> check_reason(std::string_view text) {
  if (is_blank(text)) return "the reason is empty: say why";
  if (text.find_first_of("\r\n") != std::string_view::npos) return "the reason must be on one line";
  for (const Utf8Char character : Utf8Chars(text)) {
    const char32_t c = character.code_point;
    // Covers the control ranges 0 to 31 and 127 to 159, with the tab let through. The loop goes
    // over code points, not bytes, because bytes from 128 to 159 also occur inside ordinary UTF-8
    // characters.
    if ((c < 32 && c != '\t') || (c >= 127 && c <= 159))
      return "the reason must be printable text: it holds a control character";
  }
  return std::nullopt;
}

// Each item brings its own line feed in front, so the text before it needs none and the message
// ends without one.
void push_display_items(const std::vector<std::string>& items, std::string& out) {
  for (const std::string& item : items) {
    out += "\n  - ";
    out += item;
  }
}

// Checks the shape first, then the calendar. `2024-02-29` passes because 2024 is divisible by 4
// and not by 100; `2023-02-29` fails with 28 days, and `1900-02-29` too, since 1900 is divisible
// by 100 but not by 400. `2024-2-09` fails on the length of the month.
bool is_calendar_date(std::string_view text) {
  const std::vector<std::string_view> pieces = split_on(text, '-');
  if (pieces.size() != 3 || pieces[0].size() != 4 || pieces[1].size() != 2 || pieces[2].size() != 2)
    return false;
  // The pieces have at most four characters, so the sums stay far below the range of int.
  int values[3] = {0, 0, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    for (const char c : pieces[i]) {
      if (c < '0' || c > '9') return false;
      values[i] = values[i] * 10 + (c - '0');
    }
  }
  const int year = values[0];
  const int month = values[1];
  const int day = values[2];
  // Must stay before the table lookup, whose index is `month - 1`.
  if (month < 1 || month > 12) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int length = month == 2 && leap ? 29 : kDays[month - 1];
  return day >= 1 && day <= length;
}

// A missing file means no decisions, and the records are not read then. A file that may not be
// opened is an error, so that existing decisions are not silently taken as none.
ObligationDecisions read_obligation_decisions(const std::filesystem::path& root) {
  const paths::RepoTextRead read = paths::read_repo_text_file(root, std::string(kDecisionsFile));
  if (read.kind == paths::RepoTextRead::Kind::Absent) return {};
  if (read.kind == paths::RepoTextRead::Kind::Refused)
    bail("{} is not opened: {}", kDecisionsFile, read.reason);
  const std::vector<AdrRecord> records = read_adr_records(root);
  toml::Document document;
  try {
    document = toml::Document::parse(read.text);
  } catch (const Error& e) {
    bail("invalid {}: {}", kDecisionsFile, e.outermost());
  }

  std::vector<std::string> problems;
  const toml::Item top = document.root();
  // The top level may hold just the two kinds of table. Another key is reported and the reading
  // goes on.
  for (const auto& [key, item] : top.entries()) {
    if (key != "waive" && key != "attest") {
      problems.push_back(
          fmt::format("unknown key `{}` (the tables are `[[waive]]` and `[[attest]]`)", key));
    }
  }

  ObligationDecisions decisions;
  // Numbers the tables of each kind from 1 and puts that number before every problem, as in
  // `[[waive]] #2: ...`. Failed tables are counted too, so the number matches the position in the
  // file.
  const auto each_table = [&](std::string_view key, auto read_one) {
    std::size_t number = 0;
    for (const toml::Item& table : tables_of(top, key, problems)) {
      ++number;
      std::vector<std::string> own;
      read_one(table, own);
      for (const std::string& problem : own)
        problems.push_back(fmt::format("[[{}]] #{}: {}", key, number, problem));
    }
  };
  each_table("waive", [&](const toml::Item& table, std::vector<std::string>& own) {
    if (std::optional<Waiver> waiver = read_waiver(table, records, own))
      decisions.waivers.push_back(std::move(*waiver));
  });
  each_table("attest", [&](const toml::Item& table, std::vector<std::string>& own) {
    if (std::optional<Attestation> attestation = read_attestation(table, records, own))
      decisions.attestations.push_back(std::move(*attestation));
  });

  // The pointers refer to elements of `decisions.waivers`, which must not grow or move while the
  // map is in use.
  std::map<std::string, const Waiver*> claimed;
  for (const Waiver& waiver : decisions.waivers) {
    for (const std::string& id : waiver.items) {
      // emplace keeps the first claim, so a third waiver of the same id is also reported against
      // the first. Repeats inside one table were refused by read_waiver, so a clash here is
      // between two tables, possibly under the same record.
      const auto [at, inserted] = claimed.emplace(id, &waiver);
      if (inserted) continue;
      if (at->second->adr == waiver.adr) {
        problems.push_back(fmt::format("`{}` is waived twice (both under {})", id, waiver.adr));
      } else {
        problems.push_back(
            fmt::format("`{}` is waived twice ({} and {})", id, at->second->adr, waiver.adr));
      }
    }
  }
  // The key is the pair: a family may be attested again once its fingerprint has changed, and the
  // older table may stay beside the newer one.
  std::set<std::pair<Family, std::string>> attested;
  for (const Attestation& attestation : decisions.attestations) {
    if (!attested.emplace(attestation.family, attestation.fingerprint).second) {
      problems.push_back(fmt::format("family `{}` is attested twice with the same fingerprint",
                                     family_spelling(attestation.family)));
    }
  }

  // Everything found is thrown together, one indented line per problem, after both kinds of table
  // and the duplicates have been gone through.
  if (!problems.empty()) {
    std::string message = fmt::format("invalid {}:", kDecisionsFile);
    push_display_items(problems, message);
    throw Error(message);
  }
  return decisions;
}

}  // namespace zelvane::obligations::standing
