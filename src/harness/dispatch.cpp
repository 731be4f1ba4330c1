#include "harness/dispatch.h"

#include "base/error.h"
#include "codegen/common/naming.h"
#include "harness/build_port.h"
#include "harness/case_runner.h"
#include "harness/drivers/c/bench.h"
#include "harness/drivers/c/replay.h"
#include "harness/drivers/csharp/driver.h"
#include "harness/drivers/go/build.h"
#include "harness/drivers/go/run.h"
#include "harness/drivers/java/run.h"
#include "harness/drivers/php/build.h"
#include "harness/drivers/php/diff.h"
#include "harness/drivers/php/driver.h"
#include "harness/drivers/php/record.h"
#include "harness/drivers/powershell/driver.h"
#include "harness/drivers/python/bench.h"
#include "harness/drivers/python/diff.h"
#include "harness/drivers/python/record.h"
#include "harness/drivers/ruby/build.h"
#include "harness/drivers/ruby/diff.h"
#include "harness/drivers/ruby/record.h"
#include "harness/drivers/swift/driver.h"
#include "process/sandbox.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> existing(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) return path;
  return std::nullopt;
}

[[noreturn]] void refuse_diff(Language language) {
  bail("diffing a {} unit needs its language's diff driver, which this build lacks",
       display_name(language));
}

[[noreturn]] void refuse_bench(Language language) {
  bail("benching a {} unit needs its language's bench driver, which this build lacks",
       display_name(language));
}

}  // namespace

fs::path record_with_driver(const RecordRequest& request, const model::Manifest& manifest,
                            std::span<const json::Value> inputs) {
  const std::optional<fs::path> sandbox =
      request.sandbox ? std::optional<fs::path>(manifest.root) : std::nullopt;
  // Refused before any driver is built: nothing runs unconfined instead.
  if (sandbox) process::require_sandbox();
  switch (manifest.language) {
    case Language::Ts:
      return record_node(request, manifest, inputs, sandbox);
    case Language::Python:
      return record_python(request.crate_dir, inputs, sandbox, run_python_cases);
    case Language::Php:
      return record_php(request.crate_dir, manifest, inputs, sandbox, [&](auto&&... args) {
        run_cases_php(args..., request.input_texts, request.early_driver, request.recorded_text);
      });
    case Language::C:
      return record_c_unit(request.crate_dir, manifest, inputs, case_timeout(), sandbox);
    case Language::Go:
      return record_go(request.crate_dir, manifest, go_record_inputs(inputs), sandbox);
    case Language::Ruby:
      return record_ruby(request.crate_dir, manifest, inputs, sandbox,
                         [](auto&&... args) { run_cases_ruby(args...); });
    case Language::CSharp:
      return record_csharp(request.crate_dir, manifest, inputs, sandbox,
                           [](auto&&... args) { run_cases_csharp(args...); });
    case Language::Swift:
      return record_swift(request.crate_dir, manifest, inputs, sandbox);
    case Language::PowerShell:
      return record_pwsh(request.crate_dir, manifest, inputs, sandbox,
                         [](auto&&... args) { run_cases_pwsh(args...); });
    case Language::Java:
    case Language::Kotlin:
      return record_jvm(request.crate_dir, manifest, inputs, sandbox);
  }
  return record_node(request, manifest, inputs, sandbox);
}

std::shared_ptr<EarlyDriver> start_record_driver_early(const RecordRequest& request,
                                                       const model::Manifest& manifest) {
  if (request.sandbox) return nullptr;
  switch (manifest.language) {
    case Language::Php:
      return start_php_record_early(request.crate_dir, manifest);
    case Language::Ts:
    case Language::Python:
    case Language::C:
    case Language::Go:
    case Language::Ruby:
    case Language::CSharp:
    case Language::Swift:
    case Language::PowerShell:
    case Language::Java:
    case Language::Kotlin:
      return nullptr;
  }
  return nullptr;
}

CheckedLines early_driver_feed(const RecordRequest& request, const model::Manifest& manifest) {
  EarlyDriver* const driver = request.early_driver.get();
  if (driver == nullptr) return {};
  switch (manifest.language) {
    case Language::Php:
      return [driver](std::span<const CaseInput> inputs, std::span<const std::string> texts) {
        driver->feed(inputs, texts, kPhpBatchOmits);
      };
    case Language::Ts:
    case Language::Python:
    case Language::C:
    case Language::Go:
    case Language::Ruby:
    case Language::CSharp:
    case Language::Swift:
    case Language::PowerShell:
    case Language::Java:
    case Language::Kotlin:
      return {};
  }
  return {};
}

fs::path record_with_driver_taking(const RecordRequest& request, const model::Manifest& manifest,
                                   std::span<json::Value> inputs) {
  if (manifest.language != Language::Go) return record_with_driver(request, manifest, inputs);
  if (request.sandbox) process::require_sandbox();
  make_go_record_inputs(inputs);
  return record_go(request.crate_dir, manifest, inputs,
                   request.sandbox ? std::optional<fs::path>(manifest.root) : std::nullopt);
}

std::optional<DriverSummary> language_driver_diff(const DiffRequest& request,
                                                  const fs::path& crate_dir,
                                                  const model::Manifest& manifest) {
  if (manifest.language == Language::Python)
    return python_driver_diff(crate_dir, manifest,
                              request.ignore_key_order || manifest.ignore_key_order);
  if (manifest.language == Language::C && manifest.kind == model::BindingKind::CAbi)
    return c_driver_diff(crate_dir, manifest, request.ignore_key_order || manifest.ignore_key_order,
                         case_timeout());
  if (manifest.kind == model::BindingKind::CAbi) refuse_diff(manifest.language);
  switch (manifest.language) {
    case Language::Ts:
    case Language::Python:
      return std::nullopt;
    case Language::Php:
      return php_driver_diff(crate_dir, manifest);
    case Language::Go:
      return go_driver_diff(crate_dir, manifest);
    case Language::Ruby:
      return ruby_driver_diff(crate_dir, manifest);
    case Language::CSharp:
      return csharp_driver_diff(crate_dir, manifest);
    case Language::Swift:
      return swift_driver_diff(crate_dir, manifest);
    case Language::PowerShell:
      return powershell_driver_diff(crate_dir, manifest);
    case Language::Java:
    case Language::Kotlin:
      return jvm_driver_diff(crate_dir, manifest);
    case Language::C:
      refuse_diff(manifest.language);
  }
  return std::nullopt;
}

fs::path build_ffi(const fs::path& crate_dir, const model::Manifest& manifest) {
  switch (manifest.language) {
    case Language::Php:
      return build_php_extension(crate_dir, manifest);
    case Language::Ruby:
      return build_ruby_extension(crate_dir, manifest);
    case Language::CSharp:
      return build_csharp_extension(crate_dir, manifest);
    case Language::Swift:
      return build_swift_extension(crate_dir, manifest);
    case Language::PowerShell:
      return build_pwsh_extension(crate_dir, manifest);
    case Language::Ts:
    case Language::Python:
    case Language::C:
    case Language::Go:
    case Language::Java:
    case Language::Kotlin:
      break;
  }
  return cargo_build_release(crate_dir, manifest);
}

std::optional<fs::path> ffi_built_library(const fs::path& crate_dir,
                                          const model::Manifest& manifest) {
  const std::string stem = codegen::crate_ident(manifest);
  const auto release = [&]() -> std::optional<fs::path> {
    try {
      return release_library_path(crate_dir, manifest);
    } catch (const Error&) {
      return std::nullopt;
    }
  };
  switch (manifest.language) {
    case Language::Ruby:
      if (auto so = existing(crate_dir / "ruby" / (stem + "_native.so"))) return so;
      return existing(crate_dir / "ruby" / (stem + "_native.bundle"));
    case Language::Php:
      return php_built_library_path(crate_dir, manifest);
    case Language::CSharp:
    case Language::PowerShell:
    case Language::Swift:
      // Their drivers look the library up themselves and report it missing.
      return std::nullopt;
    case Language::Ts:
    case Language::Python:
    case Language::C:
    case Language::Go:
    case Language::Java:
    case Language::Kotlin:
      return release();
  }
  return std::nullopt;
}

std::vector<BenchRow> run_bench_driver(const BenchRun& run, const model::Manifest& manifest) {
  if (manifest.language == Language::Python)
    return bench_python(run.crate_dir, manifest, run.min_ms);
  if (manifest.kind == model::BindingKind::CAbi)
    return bench_c_unit(run.crate_dir, manifest, run.min_ms);
  switch (manifest.language) {
    case Language::Ts:
    case Language::C:
      return bench_node(run, manifest);
    case Language::Go: {
      const auto [original, rust] = bench_go_sides(run.crate_dir, manifest, run.min_ms);
      return bench_rows_from_sides(manifest, original, rust);
    }
    case Language::Php:
      return bench_php(run.crate_dir, manifest, run.min_ms);
    case Language::Ruby:
      return bench_ruby(run.crate_dir, manifest, run.min_ms);
    case Language::CSharp:
      return bench_csharp(run.crate_dir, manifest, run.min_ms);
    case Language::PowerShell:
      return bench_pwsh(run.crate_dir, manifest, run.min_ms);
    case Language::Swift:
      return bench_swift(run.crate_dir, manifest, run.min_ms);
    case Language::Java:
    case Language::Kotlin:
      return bench_jvm(run.crate_dir, manifest, run.min_ms);
    case Language::Python:
      break;
  }
  refuse_bench(manifest.language);
}

}  // namespace zelvane::harness
