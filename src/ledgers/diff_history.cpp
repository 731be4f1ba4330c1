#include "ledgers/diff_history.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/hash.h"
#include "harness/common/utilities.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/crate_folder.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"

namespace zelvane::ledgers {
namespace {

using json::Value;

// The last three versions gained nothing over the best version before them, and not every
// case matches yet. Only the versions since the port last matched every case count: one that
// breaks a full match has regressed, which looking again at what it changed mends, not stalled.
bool stalled(const std::vector<std::uint64_t>& all, std::uint64_t total) {
  const auto full = std::find_if(all.rbegin(), all.rend(),
                                 [total](std::uint64_t count) { return count >= total; });
  const std::vector<std::uint64_t> passed(full.base(), all.end());
  const std::size_t n = passed.size();
  if (n < 4 || passed.back() >= total) return false;
  const std::uint64_t best = *std::max_element(passed.begin(), passed.end() - 3);
  return std::all_of(passed.end() - 3, passed.end(),
                     [best](std::uint64_t count) { return count <= best; });
}

bool has_total(const Value& line, std::uint64_t total) {
  const Value* value = line.find("total");
  return value != nullptr && value->kind() == json::Kind::UInt && value->as_u64() == total;
}

// The history `text` with this run added, and the trend it gives.
std::pair<std::string, model::Trend> next_diff_history(std::string_view text, std::string_view port,
                                                       std::uint64_t passed, std::uint64_t total) {
  std::vector<Value> lines;
  for (const std::string_view line : harness::text_lines(text)) {
    try {
      Value value = json::parse(line);
      if (has_total(value, total)) lines.push_back(std::move(value));
    } catch (const Error&) {
      // Not JSON: dropped at this write.
    }
  }

  const Value key{std::string(port)};
  Value entry = json::Object{{"port", key}, {"passed", passed}, {"total", total}};
  static const Value null;
  const Value* last_port = lines.empty() ? nullptr : lines.back().find("port");
  if (!lines.empty() && (last_port != nullptr ? *last_port : null) == key) {
    lines.back() = std::move(entry);
  } else {
    lines.push_back(std::move(entry));
  }
  if (lines.size() > kDiffHistoryLines)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kDiffHistoryLines));

  std::string out;
  for (const Value& line : lines) {
    json::append_json(out, line);
    out += '\n';
  }
  model::Trend trend;
  trend.total = total;
  for (const Value& line : lines) {
    const Value* count = line.find("passed");
    if (count != nullptr && count->kind() == json::Kind::UInt)
      trend.passed.push_back(count->as_u64());
  }
  trend.stalled = stalled(trend.passed, total);
  return {std::move(out), std::move(trend)};
}

}  // namespace

model::Trend update_diff_trend(const std::filesystem::path& history_file, std::string_view port,
                               std::uint64_t passed, std::uint64_t total) {
  auto [out, trend] =
      next_diff_history(paths::read_text_file(history_file).value_or(""), port, passed, total);
  std::error_code ignored;
  std::filesystem::create_directories(history_file.parent_path(), ignored);
  try {
    paths::write_file_atomically(history_file, out);
  } catch (const Error&) {
    // The trend is still worth showing.
  }
  return trend;
}

std::optional<model::Trend> record_diff_history(const std::filesystem::path& crate_dir,
                                                std::uint64_t passed, std::uint64_t total) {
  const std::optional<std::string> port = paths::read_text_file(crate_dir / "src" / "port.rs");
  if (!port) return std::nullopt;
  const std::filesystem::path file =
      paths::CrateLayout::work_relative(paths::CrateLayout::kDiffHistoryFile);
  // Written through the open folder, so a link swapped in after the check is never followed.
  const paths::CrateFolder folder(crate_dir, file.parent_path());
  paths::refuse_links_leaving_crate(crate_dir, file);
  auto [out, trend] =
      next_diff_history(paths::read_text_file(folder.path() / file.filename()).value_or(""),
                        fnv1a64_hex(*port), passed, total);
  try {
    folder.write_file(file.filename().string(), out);
  } catch (const Error&) {
    // The trend is still worth showing.
  }
  return trend;
}

}  // namespace zelvane::ledgers
