/*
 * Turns the bindings file into a map from obligation id to case references, or throws. A refused
 * read or a parse failure stops at once, while mistakes in the content are gathered in one list as
 * the tables are walked. The map is filled during the same walk and returned only if that list
 * stays empty, so a caller gets either a fully checked result or an error naming each problem
 * found.
 */
#include "obligations/evidence/bindings.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "paths/guarded_read.h"
#include "toml/document.h"

namespace zelvane::obligations::evidence {
namespace {

// The text of a string item that is not blank; nothing otherwise.
const std::string* nonblank_text(const std::optional<toml::Item>& item) {
  // An absent key, an item without a value, a non-string and a blank string all give null, so
  // callers report them with one message.
  if (!item || item->value() == nullptr) return nullptr;
  const std::string* text = item->value()->as_string();
  if (text == nullptr || trim(*text).empty()) return nullptr;
  return text;
}

}  // namespace

Bindings read_bindings_file(const std::filesystem::path& root,
                            const std::set<std::string>& obligation_ids,
                            const std::set<std::string>& existing_cases,
                            const std::set<std::string>& skipped_cases) {
  const paths::RepoTextRead read = paths::read_repo_text_file(root, kBindingsFile);
  if (read.kind == paths::RepoTextRead::Kind::Absent) return {};
  if (read.kind == paths::RepoTextRead::Kind::Refused) {
    bail("{} is not opened: {}", kBindingsFile, read.reason);
  }
  std::optional<toml::Document> document;
  try {
    document = toml::Document::parse(read.text);
  } catch (const Error& e) {
    bail("invalid {}: {}", kBindingsFile, e.render());
  }

  std::vector<std::string> problems;
  Bindings bindings;
  std::optional<toml::Item> bind;
  for (const auto& [key, item] : document->root().entries()) {
    if (key == "bind") {
      bind = item;
    } else {
      problems.push_back(fmt::format("unknown key `{}` (the only table is `[[bind]]`)", key));
    }
  }
  // A single [bind] table is turned down here as well; its contents are then not checked.
  if (bind && bind->kind() != toml::ItemKind::ArrayOfTables) {
    problems.push_back("`bind` must be written as `[[bind]]` tables");
  } else if (bind) {
    // Counted from 1 in file order, faulty tables included, so that "[[bind]] #2" is the second
    // table in the file.
    std::size_t number = 0;
    for (const toml::Item& table : bind->elements()) {
      ++number;
      const auto problem = [&](std::string message) {
        problems.push_back(fmt::format("[[bind]] #{}: {}", number, message));
      };
      for (const auto& [key, item] : table.entries()) {
        if (key != "obligation" && key != "cases" && key != "reason") {
          problem(fmt::format("unknown key `{}`", key));
        }
      }
      const std::string* obligation = nonblank_text(table.get("obligation"));
      if (obligation == nullptr) {
        problem("`obligation` is missing or empty");
      } else if (!obligation_ids.contains(*obligation)) {
        problem(fmt::format("obligation `{}` is not in the ledger", *obligation));
      }
      if (nonblank_text(table.get("reason")) == nullptr) {
        problem("`reason` is missing or empty: say why the cases exercise the obligation");
      }
      std::set<std::string> cases;
      const std::optional<toml::Item> listed = table.get("cases");
      const toml::Value* array = listed && listed->value() != nullptr && listed->value()->is_array()
                                     ? listed->value()
                                     : nullptr;
      if (array == nullptr) {
        problem("`cases` must be a non-empty array of case references");
      } else if (array->items().empty()) {
        problem("`cases` is empty");
      } else {
        for (const toml::Value& element : array->items()) {
          const std::string* reference = element.as_string();
          if (reference == nullptr) {
            // Asked before existence, so a skipped case gets this message whether or not it is
            // also among the existing ones.
            problem("`cases` holds something that is not a string");
          } else if (skipped_cases.contains(*reference)) {
            problem(fmt::format("case `{}` is skipped: it exercises nothing, so it cannot be bound",
                                *reference));
          } else if (!existing_cases.contains(*reference)) {
            problem(fmt::format("case `{}` does not exist", *reference));
          } else {
            // A reference listed twice in one table collapses silently in the set.
            cases.insert(*reference);
          }
        }
      }
      // An id that is not in the ledger can still enter the map, but the problem noted for it
      // above makes the function throw before the map is returned.
      if (obligation != nullptr) {
        if (bindings.contains(*obligation)) {
          problem(fmt::format("obligation `{}` is bound twice", *obligation));
        } else if (!cases.empty()) {
          // Adding the id only with at least one accepted case keeps the sets in the map from
          // being empty.
          bindings.emplace(*obligation, std::move(cases));
        }
      }
    }
  }
  // One empty array in the first table gives the heading line followed by "  - [[bind]] #1:
  // `cases` is empty".
  if (!problems.empty()) {
    std::string message = fmt::format("invalid {}:", kBindingsFile);
    for (const std::string& text : problems)
      message += fmt::format("\n  - {}", text);
    throw Error(std::move(message));
  }
  return bindings;
}

}  // namespace zelvane::obligations::evidence
