#include "languages/php/driver/driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "base/embedded.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "bridge/manifest.h"
#include "codegen/common/naming.h"
#include "harness/bench.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "json/write.h"
#include "languages/php/front/front_end.h"
#include "languages/php/glue/wrapper.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTailLines = 30;

void write_work_file(const fs::path& path, std::string_view text) {
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_if_changed(path, text); });
}

/// The `file` of every export and class, as written in the manifest.
std::vector<std::string> own_source_files(const model::Manifest& manifest) {
  std::vector<std::string> files;
  for (const model::ExportedFn& fn : manifest.exports)
    files.push_back(fn.file);
  for (const model::ExportedClass& cls : manifest.classes)
    files.push_back(cls.file);
  return files;
}

/// Every class-like name the project's other sources declare, lower-cased, to the first file
/// that declares it; the unit's own files and test files are left out.
json::Object php_class_map(const model::Manifest& manifest) {
  const std::vector<std::string> own = own_source_files(manifest);
  json::Object map;
  for (const model::SourceFile& file : front_end::php_list_sources(manifest.root).files) {
    if (file.kind == model::FileKind::Test) continue;
    if (std::find(own.begin(), own.end(), file.path) != own.end()) continue;
    const fs::path path = manifest.root / file.path;
    const std::optional<std::string> bytes = paths::read_text_file(path);
    if (!bytes) bail("reading PHP source {}", display_path(path));
    std::vector<std::string> names;
    try {
      names = front_end::php_declarations(utf8_lossy(*bytes));
    } catch (const Error&) {
      continue;  // a file that does not parse declares nothing the autoloader could load
    }
    for (std::string& name : names) {
      std::transform(name.begin(), name.end(), name.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      });
      if (map.find(name) == nullptr) map.insert_or_assign(name, path.string());
    }
  }
  return map;
}

}  // namespace

std::optional<fs::path> php_built_library_path(const fs::path& crate_dir,
                                               const model::Manifest& manifest) {
  const std::string ident = codegen::crate_ident(manifest);
  const fs::path folder = crate_dir / "php";
  for (const std::string& name :
       {"lib" + ident + ".dylib", "lib" + ident + ".so", ident + ".dll"}) {
    std::error_code ec;
    if (fs::exists(folder / name, ec)) return folder / name;
  }
  return std::nullopt;
}

json::Value php_driver_targets(std::span<const model::ExportedFn> exports) {
  json::Object targets;
  for (const model::ExportedFn& fn : exports)
    targets.insert_or_assign(fn.name, codegen::php_signature_receiver(fn).second);
  return json::Value(std::move(targets));
}

bool php_measures_coverage() {
  static const bool loaded = [] {
    try {
      process::Command command("php");
      command.args_from({"-r", "exit(extension_loaded('pcov') ? 0 : 1);"});
      return process::run_with_capture(command, process::kShortRunTimeout).status.success();
    } catch (const Error&) {
      return false;
    }
  }();
  return loaded;
}

process::Command write_php_driver(const fs::path& crate_dir, const model::Manifest& manifest,
                                  std::string_view mode, const fs::path& cases,
                                  const fs::path& output, std::uint64_t min_ms, PhpSide side) {
  const fs::path work_dir = work_dir_of(crate_dir);
  with_file_context(FileAction::Creating, work_dir, [&] { fs::create_directories(work_dir); });
  const fs::path driver = work_dir / "driver.php";
  write_work_file(driver,
                  fmt::format("<?php\n\n{}\n{}", template_text(Template::kLanguagesPhpGlueCodecPhp),
                              template_text(Template::kLanguagesPhpDriverDriverPhp)));
  const fs::path targets = work_dir / "targets.json";
  write_work_file(targets, json::to_string(php_driver_targets(manifest.exports)));

  process::Command command("php");
  command.args_from({"-d", "memory_limit=-1", "-d", "display_errors=stderr"});
  if (mode == "record" && side == PhpSide::Original) {
    std::error_code ec;
    const fs::path root = fs::canonical(manifest.root, ec);
    command.args_from({"-d", "pcov.enabled=1"});
    command.arg("-d").arg("pcov.directory=" + (ec ? manifest.root : root).string());
    command.set_env("ZELVANE_COVERAGE", work_dir / "coverage");
  } else {
    command.args_from({"-d", "pcov.enabled=0"});
    command.remove_env("ZELVANE_COVERAGE");
  }
  std::vector<fs::path> files;
  if (side == PhpSide::Rust) {
    const fs::path classes = work_dir / "php-classes.json";
    write_work_file(classes, json::to_string(json::Value(php_class_map(manifest))));
    command.args_from({"-d", "ffi.enable=1"});
    command.remove_env("ZELVANE_PHP_AUTOLOAD");
    command.set_env("ZELVANE_PHP_CLASSMAP", classes);
    const fs::path wrapper = crate_dir / codegen::php_wrapper_path(manifest);
    files.push_back(with_file_context(FileAction::Resolving, wrapper,
                                      [&] { return paths::canonical_path(wrapper); }));
  } else {
    command.remove_env("ZELVANE_PHP_CLASSMAP");
    const fs::path autoload = manifest.root / "vendor" / "autoload.php";
    std::error_code ec;
    if (fs::is_regular_file(autoload, ec)) command.set_env("ZELVANE_PHP_AUTOLOAD", autoload);
    for (const std::string& file : own_source_files(manifest))
      files.push_back(manifest.root / file);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
  }
  command.arg(driver).arg(mode).arg(targets).arg(cases).arg(output).arg(std::to_string(min_ms));
  for (const fs::path& file : files)
    command.arg(file);
  return command;
}

void run_php_driver(const fs::path& crate_dir, const model::Manifest& manifest,
                    std::string_view mode, const fs::path& cases, const fs::path& output,
                    std::uint64_t min_ms, PhpSide side, BenchCount* count) {
  process::Command command =
      write_php_driver(crate_dir, manifest, mode, cases, output, min_ms, side);
  if (manifest.messages)
    command.set_env("ZELVANE_MESSAGES", "1");
  else
    command.remove_env("ZELVANE_MESSAGES");
  const std::string label = fmt::format("php driver ({})", mode);
  process::CapturedOutput result;
  const auto run = [&](const process::Command& counted) {
    result = with_context([&] { return run_captured(counted); },
                          [&] { return fmt::format("running {}", label); });
  };
  if (count == nullptr)
    run(command);
  else
    count->run(std::move(command), run);
  if (result.status.success()) return;
  std::vector<std::string> lines;
  for (const std::string_view stream :
       {std::string_view(result.stderr), std::string_view(result.stdout)}) {
    const std::string text = utf8_lossy(stream);
    for (const std::string_view line : text_lines(text))
      lines.emplace_back(line);
  }
  if (lines.size() > kTailLines) lines.erase(lines.begin(), lines.end() - kTailLines);
  bail("{} failed ({}):\n{}", label, result.status.to_string(), fmt::join(lines, "\n"));
}

}  // namespace zelvane::harness
