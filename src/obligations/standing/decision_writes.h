// Writing a decision safely: the repository-wide lock rust/.zelvane/obligations.lock that keeps
// two decision commands apart, the editable decisions document, and the write of the ADR record
// and the decision in a fixed order.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "toml/document.h"
#include "toml/value.h"

namespace zelvane::obligations::standing {

inline constexpr std::string_view kObligationsLock = "rust/.zelvane/obligations.lock";

/// The held lock: an open handle with an exclusive lock over the whole lock file. Closing it
/// releases the lock; the file itself is never written nor removed.
class ObligationsLock {
 public:
  explicit ObligationsLock(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

/// Takes the obligations lock of the repository at `root`, polling every 50 ms while another
/// handle holds it. Throws "no folder {}", the write check's refusal, "could not create {}: {}",
/// "could not open {}: {}", "could not lock {}: {}", or "the wait for {} was stopped: the call
/// was cancelled".
ObligationsLock obligations_lock(const std::filesystem::path& root);

/// rust/obligations-decisions.toml as an editable document (empty when missing). Throws "{} is
/// not opened: {}" and "invalid {}: {}".
toml::Document read_decisions_document(const std::filesystem::path& root);

/// Appends `table` (an inline table) as the last `[[key]]` table.
void append_decision_table(toml::Document& document, std::string_view key,
                           const toml::Value& table);

/// Writes rust/DECISIONS.md with `decisions_md`, then the decisions document. Throws the write
/// check's refusal or the first write's error with nothing written, and, when only the second
/// write fails, "{}\n{id} was written to rust/DECISIONS.md without its decision: ...".
void write_decision_files(const std::filesystem::path& root, std::string_view id,
                          std::string_view decisions_md, const toml::Document& document);

}  // namespace zelvane::obligations::standing
