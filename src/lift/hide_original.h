// Making the original unreachable while the lifted binary replays the recorded cases: every
// top-level entry of the repository that the original's command line leads into is renamed to
// `<name>.zelvane-hidden` and renamed back when the guard ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvane::front_door {

inline constexpr std::string_view kHiddenSuffix = ".zelvane-hidden";

/// The entries moved aside, in the order moved. Ending the guard moves them back.
class HiddenOriginal {
 public:
  struct Moved {
    std::filesystem::path original;
    std::filesystem::path hidden;
  };

  HiddenOriginal() = default;
  HiddenOriginal(HiddenOriginal&& other) noexcept : moved_(std::exchange(other.moved_, {})) {}
  HiddenOriginal& operator=(HiddenOriginal&&) = delete;
  HiddenOriginal(const HiddenOriginal&) = delete;
  ~HiddenOriginal() { restore(); }

  const std::vector<Moved>& moved() const { return moved_; }
  /// Moves every entry back, newest first. A move that fails is reported on standard error and
  /// the others still go back; the list is empty afterwards.
  void restore();

 private:
  friend HiddenOriginal hide_original(const std::filesystem::path&,
                                      const std::vector<std::string>&);
  std::vector<Moved> moved_;
};

/// Hides the top-level entries of `root` (canonical) that `words`, the original's recorded
/// command line, lead into; `rust`, `.git` and hidden entries are never moved. Refuses, moving
/// nothing, when a hidden entry is already there. When one move fails, the earlier ones are
/// undone and the error says "hiding {} to replay without the original".
HiddenOriginal hide_original(const std::filesystem::path& root,
                             const std::vector<std::string>& words);

/// Fails when an entry of `root` ends with the hidden suffix: left by a stopped lift, or by one
/// replaying now.
void check_hidden_leftover(const std::filesystem::path& root);

}  // namespace zelvane::front_door
