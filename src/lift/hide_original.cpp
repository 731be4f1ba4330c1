/*
 * Renames the top-level entries that a command line leads into and hands back a guard that renames
 * them back. Targets are worked out first, then the folder is checked for hidden leftovers, and
 * only then does the first rename happen. That order matters, because resolving a word needs the
 * entries in place and the check would take this run's own renames for leftovers.
 */
#include "lift/hide_original.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

#include "base/error.h"
#include "base/utf8.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

fs::path hidden_path(const fs::path& original) {
  fs::path hidden = original;
  // Appends to the file name itself, without a path separator, so app becomes app.zelvane-hidden
  // in the same folder.
  hidden += std::string(kHiddenSuffix);
  return hidden;
}

}  // namespace

void HiddenOriginal::restore() {
  while (!moved_.empty()) {
    const Moved moved = std::move(moved_.back());
    // The entry leaves the list before its rename is tried, so a failure is reported once and the
    // loop still ends. Nothing is thrown, since the destructor calls this.
    moved_.pop_back();
    std::error_code ec;
    fs::rename(moved.hidden, moved.original, ec);
    if (ec) {
      std::fprintf(stderr, "could not move %s back to %s: %s; move it back by hand\n",
                   moved.hidden.c_str(), moved.original.c_str(),
                   Error::from_code(ec).render().c_str());
    }
  }
}

void check_hidden_leftover(const fs::path& root) {
  const std::optional<fs::path> leftover =
      with_file_context(FileAction::Reading, root, [&]() -> std::optional<fs::path> {
        std::error_code ec;
        fs::directory_iterator it(root, ec);
        if (ec) throw Error::from_code(ec);
        for (; it != fs::directory_iterator(); it.increment(ec)) {
          if (ec) break;
          if (utf8_lossy(it->path().filename().native()).ends_with(kHiddenSuffix))
            return it->path();
        }
        return std::nullopt;
      });
  if (!leftover) return;
  const std::string name = leftover->filename().native();
  fs::path original = *leftover;
  original.replace_filename(name.substr(0, name.size() - kHiddenSuffix.size()));
  throw Error(leftover->string() +
              " is left over from an earlier lift that was stopped, or another lift is replaying "
              "now: once no lift runs, move it back to " +
              original.string() + " first");
}

HiddenOriginal hide_original(const fs::path& root, const std::vector<std::string>& words) {
  std::vector<fs::path> targets;
  for (const std::string& word : words) {
    // Options are skipped, and below so are words that name no existing path. For root /r, the
    // word src/app.py resolves to /r/src/app.py and gives the target /r/src.
    if (word.starts_with('-')) continue;
    std::error_code ec;
    const fs::path resolved = fs::canonical(root / word, ec);
    if (ec) continue;
    const fs::path relative = resolved.lexically_relative(root);
    if (relative.empty() || relative == "." || *relative.begin() == "..") continue;
    const std::string first = utf8_lossy(relative.begin()->native());
    if (first == "rust" || first == ".git" || first.ends_with(kHiddenSuffix)) continue;
    const fs::path target = root / *relative.begin();
    // Two words may lead into the same entry; renaming it a second time would fail because it has
    // already moved.
    if (std::find(targets.begin(), targets.end(), target) == targets.end())
      targets.push_back(target);
  }
  check_hidden_leftover(root);
  HiddenOriginal guard;
  for (const fs::path& target : targets) {
    const fs::path hidden = hidden_path(target);
    std::error_code ec;
    fs::rename(target, hidden, ec);
    if (ec) {
      guard.restore();
      Error error = Error::from_code(ec);
      error.add_context("hiding " + target.string() + " to replay without the original");
      throw error;
    }
    // Recorded only after the rename succeeded, so restore touches nothing that was not moved.
    guard.moved_.push_back({target, hidden});
  }
  return guard;
}

}  // namespace zelvane::front_door
