/*
 * Finds where a PHP application is entered, first from the `bin` entry of composer.json and then
 * from a fixed list of front controller paths. The two sources are independent: each command
 * listed under `bin` becomes a CLI entry point, and at most one front controller is added after
 * them as a server entry point. Results are appended to the caller's vector, whose existing
 * entries stay.
 */
#include "languages/php/front/entry_points.h"

#include <fmt/format.h>

#include <system_error>

#include "front_end/entry_points.h"

namespace zelvane::front_end {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kComposerBinEvidence = "composer.json `bin`";

// The PHP front controllers, in the order they are tried.
constexpr std::string_view kFrontControllers[] = {"public/index.php", "web/index.php", "index.php"};

}  // namespace

void composer_bins_and_front_controller(const fs::path& root, std::vector<model::EntryPoint>& out) {
  if (std::optional<json::Value> doc =
          parse_json_or_none(read_repo_text_or_empty(root, "composer.json"))) {
    // These views point into `doc`, so they are turned into entry points before its scope ends.
    // `bin` may be one string or an array of strings; items of other types are skipped.
    std::vector<std::string_view> bins;
    if (const json::Value* bin = doc->find("bin"); bin != nullptr) {
      if (bin->is_string()) bins.push_back(bin->as_string());
      if (bin->is_array()) {
        for (const json::Value& item : bin->as_array()) {
          if (item.is_string()) bins.push_back(item.as_string());
        }
      }
    }
    for (std::string_view bin : bins) {
      out.push_back(entry_point(kCliEntry, without_dot_slash(bin),
                                std::string(after_last_slash(bin)),
                                std::string(kComposerBinEvidence)));
    }
  }
  for (std::string_view candidate : kFrontControllers) {
    // The `error_code` overload keeps a failing file check from throwing; such a path counts as
    // absent.
    std::error_code ec;
    if (fs::is_regular_file(root / candidate, ec)) {
      out.push_back(
          entry_point(kServerEntry, std::string(candidate), std::nullopt,
                      fmt::format("`{}`, a front controller: serve it with `php -S`", candidate)));
      return;
    }
  }
}

}  // namespace zelvane::front_end
