#include "analyze/analyze_command.h"

#include "analyze/driver.h"
#include "analyze/plan.h"
#include "analyze/report_json.h"
#include "base/console.h"
#include "base/error.h"
#include "base/utf8.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "whole_app/shape.h"

namespace zelvane::analyze {
namespace {

// The plan's title: the last component of the canonical root, or the root as given.
std::string repo_name(const std::filesystem::path& root) {
  try {
    std::filesystem::path canonical = paths::canonical_path(root);
    std::string name = utf8_lossy(canonical.filename().native());
    if (!name.empty()) return name;
  } catch (const Error&) {
  }
  return display_path(root);
}

}  // namespace

int analyze_command(const cli::Analyze& options) {
  std::error_code ec;
  bool exists = std::filesystem::exists(options.root, ec);
  if (ec)
    throw Error::from_code(ec).add_context(file_action_message(FileAction::Reading, options.root));
  if (!exists) throw Error(file_action_message(FileAction::NoFolder, options.root));

  model::Report report =
      with_context([&] { return analyze_repository(options.root, options.lang); },
                   [&] { return fmt::format("analyzing {}", display_path(options.root)); });
  if (options.whole_app) report.whole_app = whole_app::detect_whole_app_shape(options.root, report);
  std::string text = options.json ? report_to_pretty_json(report)
                                  : render_plan_markdown(report, repo_name(options.root));
  if (options.out) {
    with_file_context(FileAction::Writing, *options.out,
                      [&] { paths::write_file_atomically(*options.out, text); });
  } else {
    print_out(text);
  }
  return 0;
}

}  // namespace zelvane::analyze
