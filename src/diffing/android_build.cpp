/*
 * Builds a JNI crate with cargo once per requested Android ABI and installs the libraries.
 * build_android_crate first settles what can be refused without compiling: language and kind, API
 * level, NDK toolchain, ABI list and installed Rust targets. For each ABI it then compiles with
 * the NDK's clang as linker, compares the exported symbols with the `Java_` functions declared in
 * src/lib.rs, checks segment alignment where the ABI asks for it, and installs the result. A
 * failing ABI ends the run, while libraries already installed for earlier ABIs stay in place.
 */
#include "diffing/android_build.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "bridge/manifest.h"
#include "cache/built_library.h"
#include "cache/shared_target.h"
#include "model/language.h"
#include "paths/file_io.h"
#include "process/android_sdk.h"
#include "process/process.h"

namespace zelvane::diffing {
namespace fs = std::filesystem;

namespace {

// Clang and Rust spell 32-bit ARM differently (armv7a and armv7), so both names are kept. The
// order matters: a build without an ABI option takes the first three entries. Code below also
// holds pointers into this array.
constexpr AndroidAbi kAbis[] = {
    {"arm64-v8a", "aarch64-linux-android", "aarch64-linux-android", true},
    {"armeabi-v7a", "armv7a-linux-androideabi", "armv7-linux-androideabi", false},
    {"x86_64", "x86_64-linux-android", "x86_64-linux-android", true},
    {"x86", "i686-linux-android", "i686-linux-android", false},
};

// 16384 is 0x4000, the minimum that check_alignment accepts; change the two together.
constexpr std::string_view kLinkFlags =
    "-C link-arg=-Wl,-z,max-page-size=16384 -C link-arg=-Wl,-z,common-page-size=16384";

// Stream extraction skips runs of whitespace, so no word is empty and a blank line gives an empty
// list.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

// A final newline adds no empty last line, but blank lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b". A carriage return before the newline is removed.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Turns a target into the spelling used in environment variable names: `aarch64-linux-android`
// becomes `AARCH64_LINUX_ANDROID` for cargo's variables and `aarch64_linux_android` for the CC and
// AR ones.
std::string env_form(std::string_view target, bool upper) {
  std::string out(target);
  for (char& c : out) {
    if (c == '-') c = '_';
    if (upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string kind_form(model::BindingKind kind) {
  switch (kind) {
    case model::BindingKind::Napi:
      return "Napi";
    case model::BindingKind::Wasm:
      return "Wasm";
    case model::BindingKind::Pyo3:
      return "Pyo3";
    case model::BindingKind::CAbi:
      return "CAbi";
    default:
      return "Ffi";
  }
}

// Returns the command's stdout, or throws with the label, the exit status and the end of stderr.
std::string run_build_step(const process::Command& command, std::string_view label) {
  const process::CapturedOutput output =
      with_context([&] { return process::run_with_capture(command, process::kLongRunTimeout); },
                   [&] { return fmt::format("running {}", label); });
  if (!output.status.success()) {
    std::vector<std::string> lines = lines_of(utf8_lossy(output.stderr));
    // Only the last 25 lines are kept, because a long cargo log has its errors near the end.
    if (lines.size() > 25) lines.erase(lines.begin(), lines.end() - 25);
    std::string tail;
    for (const std::string& line : lines)
      tail += (tail.empty() ? "" : "\n") + line;
    bail("{} failed ({}):\n{}", label, output.status, tail);
  }
  return utf8_lossy(output.stdout);
}

// The installed Rust targets, or nothing when rustup does not run.
std::optional<std::vector<std::string>> installed_targets(const fs::path& crate_dir) {
  process::Command command("rustup");
  // Run inside the crate so that a toolchain override there selects the toolchain whose targets
  // are listed.
  command.args_from({"target", "list", "--installed"}).current_dir(crate_dir);
  try {
    const process::CapturedOutput output =
        process::run_with_capture(command, process::kShortRunTimeout);
    // Nothing is not the same as an empty list: nothing makes the caller skip its check, while an
    // empty list makes it report every wanted target as missing.
    if (!output.status.success()) return std::nullopt;
    std::vector<std::string> targets;
    for (const std::string& line : lines_of(utf8_lossy(output.stdout)))
      targets.emplace_back(trim_line_blanks(line));
    return targets;
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Reads the program headers and requires an alignment of at least 16 KB on each LOAD row, where
// the alignment is the last column.
void check_alignment(const fs::path& bin, const AndroidAbi& abi, const fs::path& library) {
  process::Command readelf(bin / "llvm-readelf");
  readelf.arg("-l").arg(library);
  const std::string listing =
      run_build_step(readelf, fmt::format("llvm-readelf -l (ABI {})", abi.name));
  with_context(
      [&] {
        size_t loads = 0;
        std::vector<std::string> misaligned;
        for (const std::string& line : lines_of(listing)) {
          const std::vector<std::string> words = words_of(line);
          if (words.empty() || words.front() != "LOAD") continue;
          ++loads;
          std::string last = words.back();
          while (last.starts_with("0x"))
            last.erase(0, 2);
          // Sixteen hex digits fit in 64 bits, so this limit keeps stoull from throwing
          // out_of_range. A last word that is not a number counts as misaligned.
          bool ok = !last.empty() && last.size() <= 16 &&
                    std::all_of(last.begin(), last.end(), [](char c) {
                      return std::isxdigit(static_cast<unsigned char>(c));
                    });
          // 0x1000 (4 KB) fails, while 0x4000 and 0x10000 pass.
          if (ok) ok = std::stoull(last, nullptr, 16) >= 0x4000;
          if (!ok) misaligned.push_back(line);
        }
        // Without this, output with no LOAD rows would pass as aligned.
        if (loads == 0) throw Error("llvm-readelf listed no LOAD segments");
        if (!misaligned.empty()) {
          bail("{} {} not 16 KB aligned: {}",
               misaligned.size() == 1 ? std::string("1 LOAD segment")
                                      : fmt::format("{} LOAD segments", misaligned.size()),
               misaligned.size() == 1 ? "is" : "are", misaligned.front());
        }
      },
      [&] { return fmt::format("checking {}", display_path(library)); });
}

}  // namespace

// The reference points into the static table, so it stays valid and the same name gives the same
// address. Matching is exact and case-sensitive.
const AndroidAbi& parse_android_abi(std::string_view text) {
  for (const AndroidAbi& abi : kAbis)
    if (abi.name == text) return abi;
  bail("unknown Android ABI `{}`; use one of arm64-v8a, armeabi-v7a, x86_64, x86", text);
}

// Searches line by line and takes at most one name per line; a declaration split before `Java_` is
// not found.
std::vector<std::string> jni_entry_points(std::string_view lib_rs) {
  constexpr std::string_view kDecl = "extern \"system\" fn Java_";
  std::vector<std::string> names;
  for (const std::string& line : lines_of(lib_rs)) {
    const size_t at = line.find(kDecl);
    if (at == std::string::npos) continue;
    // The 19 characters skipped are `extern "system" fn `, so the name keeps its `Java_` start.
    const std::string_view rest = std::string_view(line).substr(at + 19);
    std::string name;
    for (size_t offset = 0; offset < rest.size();) {
      const DecodedChar c = decode_utf8(rest, offset);
      // The name ends at the first character that is neither an underscore nor alphanumeric:
      // `Java_a_B_run<'l>(` gives `Java_a_B_run`. Decoding UTF-8 lets letters outside ASCII count
      // as part of it.
      if (!(c.code_point == U'_' || is_alphanumeric(c.code_point))) break;
      name.append(rest.substr(offset, c.length));
      offset += c.length;
    }
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

json::Value android_report_json(const AndroidBuildReport& report) {
  json::Array libraries;
  for (const AndroidLibrary& library : report.libraries) {
    libraries.emplace_back(json::Object{{"abi", library.abi},
                                        {"path", display_path(library.path)},
                                        {"entry_points", library.entry_points}});
  }
  return json::Object{
      {"ndk", display_path(report.ndk)}, {"api", report.api}, {"libraries", std::move(libraries)}};
}

AndroidBuildReport build_android_crate(const fs::path& crate_dir, const cli::Build& options) {
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  if (manifest.language != Language::Java && manifest.language != Language::Kotlin) {
    bail("an Android build needs a JNI crate (Java or Kotlin), not {}",
         display_name(manifest.language));
  }
  if (manifest.kind != model::BindingKind::Ffi) {
    bail("an Android build needs an `ffi` crate, not {}", kind_form(manifest.kind));
  }
  const std::uint32_t api = options.api.value_or(kMinAndroidApi);
  if (api < kMinAndroidApi) {
    bail(
        "--api {} is too low: the generated Java runtime needs API {}+ (java.util.Optional, "
        "java.util.function, ThreadLocal.withInitial)",
        api, kMinAndroidApi);
  }
  AndroidBuildReport report;
  report.api = api;
  report.ndk = process::find_android_ndk(
      options.ndk ? std::optional<fs::path>(fs::path(*options.ndk)) : std::nullopt);
  const fs::path bin = report.ndk / "toolchains" / "llvm" / "prebuilt" /
                       std::string(process::ndk_host_tag()) / "bin";
  if (!fs::is_directory(bin)) bail("no NDK toolchain in {}", display_path(bin));
  std::vector<const AndroidAbi*> abis;
  for (const std::string& text : options.abi) {
    const AndroidAbi* abi = &parse_android_abi(text);
    // Repeated options are dropped by comparing addresses, which works because each name resolves
    // to one table entry. The order of first mention is kept.
    if (std::find(abis.begin(), abis.end(), abi) == abis.end()) abis.push_back(abi);
  }
  // The default set leaves out 32-bit x86, which has to be asked for by name.
  if (options.abi.empty()) abis = {&kAbis[0], &kAbis[1], &kAbis[2]};
  // When rustup cannot be run the check is skipped and cargo has to report a missing target
  // itself.
  if (const std::optional<std::vector<std::string>> installed = installed_targets(crate_dir)) {
    // Collects all missing targets first, so the message holds one command that installs them
    // together.
    std::string missing;
    for (const AndroidAbi* abi : abis) {
      if (std::find(installed->begin(), installed->end(), abi->rust_target) == installed->end())
        missing += (missing.empty() ? "" : " ") + std::string(abi->rust_target);
    }
    if (!missing.empty())
      bail("Rust targets for Android are not installed: rustup target add {}", missing);
  }
  const fs::path install = options.jni_libs ? fs::path(*options.jni_libs) : crate_dir / "jniLibs";
  // Cargo is pointed at this directory below, so the built library is looked for here and not
  // under the crate.
  const fs::path target = cache::shared_target_dir(cache::shared_target_location(), crate_dir).path;
  std::string library = manifest.crate_name;
  // Cargo does the same to library names: crate `text-kit` produces `libtext_kit.so`.
  std::replace(library.begin(), library.end(), '-', '_');
  const std::string file_name = fmt::format("lib{}.so", library);

  for (const AndroidAbi* abi : abis) {
    // The NDK has one clang wrapper per API level with the level in its name, such as
    // `aarch64-linux-android26-clang`. A missing file therefore means that the level is not
    // supported.
    const fs::path linker = bin / fmt::format("{}{}-clang", abi->clang_prefix, api);
    if (!fs::is_regular_file(linker)) {
      bail(
          "no NDK linker for API {} at {}; this NDK does not ship that API level, lower `--api` "
          "(minimum {})",
          api, display_path(linker), kMinAndroidApi);
    }
    // Taken before cargo starts, because install_built_library is given it as the start of this
    // build.
    const auto start = std::chrono::system_clock::now();
    process::Command cargo("cargo");
    // The linker, compiler, archiver and flag variables carry the target in their names, so build
    // scripts and other host code are not built with the Android tools.
    cargo.args_from({"build", "--release", "--target"})
        .arg(abi->rust_target)
        .arg("--manifest-path")
        .arg(crate_dir / "Cargo.toml")
        .current_dir(crate_dir)
        .set_env("CARGO_TARGET_DIR", target)
        .set_env(fmt::format("CARGO_TARGET_{}_LINKER", env_form(abi->rust_target, true)), linker)
        .set_env(fmt::format("CC_{}", env_form(abi->rust_target, false)), linker)
        .set_env(fmt::format("AR_{}", env_form(abi->rust_target, false)), bin / "llvm-ar")
        .set_env(fmt::format("CARGO_TARGET_{}_RUSTFLAGS", env_form(abi->rust_target, true)),
                 std::string(kLinkFlags));
    run_build_step(cargo, fmt::format("cargo build --target {}", abi->rust_target));
    const fs::path built = target / std::string(abi->rust_target) / "release" / file_name;
    if (!fs::is_regular_file(built)) bail("no library at {}", display_path(built));
    const std::string lib_rs =
        with_context([&] { return paths::read_file_bytes(crate_dir / "src" / "lib.rs"); },
                     [&] { return fmt::format("reading {}/src/lib.rs", display_path(crate_dir)); });
    const std::vector<std::string> expected = jni_entry_points(lib_rs);
    // An empty list would let the export check below succeed without comparing anything.
    if (expected.empty()) {
      bail("{} declares no JNI entry points; is this a Java or Kotlin crate?",
           display_path(crate_dir / "src" / "lib.rs"));
    }
    process::Command nm(bin / "llvm-nm");
    // Lists the dynamic symbols the library itself defines, which are the ones the Java runtime
    // can look up by name; imported symbols are left out.
    nm.args_from({"-D", "--defined-only"}).arg(built);
    const process::CapturedOutput exports =
        with_context([&] { return process::run_with_capture(nm, process::kShortRunTimeout); },
                     [&] { return fmt::format("running {}", display_path(bin / "llvm-nm")); });
    if (!exports.status.success())
      bail("{} failed on {}", display_path(bin / "llvm-nm"), display_path(built));
    // Addresses and type letters land in this list as well, but they cannot equal a name that
    // starts with `Java_`.
    std::vector<std::string> exported;
    for (const std::string& line : lines_of(utf8_lossy(exports.stdout))) {
      for (std::string& word : words_of(line))
        exported.push_back(std::move(word));
    }
    std::string missing;
    for (const std::string& name : expected) {
      if (std::find(exported.begin(), exported.end(), name) == exported.end())
        missing += (missing.empty() ? "" : ", ") + name;
    }
    if (!missing.empty()) {
      bail("the {} library {} does not export {}", abi->name, display_path(built), missing);
    }
    if (abi->check_alignment) check_alignment(bin, *abi, built);
    // One subdirectory per ABI is the layout Android expects of a jniLibs directory.
    const fs::path destination = install / std::string(abi->name) / file_name;
    fs::create_directories(destination.parent_path());
    cache::install_built_library(built, destination, crate_dir, start);
    // All expected names were found among the exports, so their number is the count of entry
    // points.
    report.libraries.push_back({std::string(abi->name), destination, expected.size()});
  }
  return report;
}

}  // namespace zelvane::diffing
