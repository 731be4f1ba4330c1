/*
 * Reads the command-line programs a gem declares from the text of a .gemspec in the project's root
 * folder, without evaluating any Ruby. A pattern finds the `executables` list, which is then cut
 * into names, and each name is appended to the caller's list as an entry point under exe/.
 */
#include "languages/ruby/front/entry_points.h"

#include <fmt/format.h>

#include <system_error>

#include "base/regex.h"
#include "base/text.h"
#include "front_end/entry_points.h"

namespace zelvane::front_end {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGemspecEvidence = "gemspec `executables`";
// Group 1 holds the inside of a plain array such as ["a", "b"], and group 2 the inside of a %w
// list; one match fills just one of them.
constexpr std::string_view kGemspecExecutables =
    R"(executables\s*=\s*(?:\[([^\]]*)\]|%w[\[(]([^\])]*)[\])]))";

}  // namespace

void gemspec_executables(const fs::path& root, std::vector<model::EntryPoint>& out) {
  for (const auto& [name, is_folder] : list_folder(root)) {
    if (fs::path(name).extension() != ".gemspec") continue;
    std::string text = read_repo_text_or_empty(root, name);
    std::optional<Captures> found = Regex(kGemspecExecutables).captures(text);
    // The first .gemspec in the listing decides: the function ends here when it has no such list,
    // and after the loop when it has.
    if (!found) return;
    std::string_view list = found->get(1) ? found->text(1) : found->text(2);
    std::size_t start = 0;
    // A separator at the very end leaves `start` equal to the size, which gives one last empty
    // piece. After that `start` passes the size and the loop ends.
    while (start <= list.size()) {
      std::size_t end = list.find_first_of(", \n", start);
      if (end == std::string_view::npos) end = list.size();
      std::string_view piece = trim(list.substr(start, end - start));
      while (!piece.empty() && (piece.front() == '"' || piece.front() == '\''))
        piece.remove_prefix(1);
      while (!piece.empty() && (piece.back() == '"' || piece.back() == '\''))
        piece.remove_suffix(1);
      // A comma followed by a space yields an empty piece between the two: "a", "b" is cut into
      // three pieces, of which two are kept.
      if (!piece.empty()) {
        out.push_back(entry_point(kCliEntry, fmt::format("exe/{}", piece), std::string(piece),
                                  std::string(kGemspecEvidence)));
      }
      start = end + 1;
    }
    return;
  }
}

}  // namespace zelvane::front_end
