/*
 * Finds the entry points of a C# application by walking the repository for project files and
 * reading each one as text. A project on the web SDK gives a server entry, otherwise one that
 * builds an executable gives a command-line entry, and a library gives none. `csharp_projects`
 * appends in the order of the walk and passes over walk items with an error, so one of them does
 * not end the search.
 */
#include "languages/csharp/front/entry_points.h"

#include <fmt/format.h>

#include <system_error>

#include "base/regex.h"
#include "base/utf8.h"
#include "front_end/entry_points.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExeOutputType = R"((?i)<OutputType>\s*Exe\s*</OutputType>)";

}  // namespace

void csharp_projects(const fs::path& root, std::vector<model::EntryPoint>& out) {
  const Regex exe_output(kExeOutputType);
  paths::Walker walker(paths::walk_repo_files_for_whole_app(root));
  while (std::optional<paths::WalkItem> item = walker.next()) {
    if (item->error) continue;
    if (fs::path(item->entry.name()).extension() != ".csproj") continue;
    std::string relative = utf8_lossy(item->entry.relative);
    // Comments are removed first, or a commented-out `OutputType` would count.
    std::string text = syntax::strip_xml_comments(read_repo_text_or_empty(root, relative));
    std::size_t slash = relative.rfind('/');
    // `src/App/App.csproj` gives the folder `src/App` and the name `App`.
    std::string folder = slash == std::string::npos ? "." : relative.substr(0, slash);
    std::string_view name = after_last_slash(relative);
    while (name.ends_with(".csproj"))
      name.remove_suffix(std::string_view(".csproj").size());
    if (text.find("Microsoft.NET.Sdk.Web") != std::string::npos) {
      out.push_back(entry_point(kServerEntry, folder, std::string(name),
                                fmt::format("`{}` uses the web SDK", relative)));
    } else if (exe_output.is_match(text)) {
      out.push_back(entry_point(kCliEntry, folder, std::string(name),
                                fmt::format("`{}` builds an executable", relative)));
    }
  }
}

}  // namespace zelvane::front_end
