#include "languages/java/driver/build.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/embedded.h"
#include "base/error.h"
#include "base/hash.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"
#include "front_end/front_end.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "json/write.h"
#include "languages/java/driver/coverage.h"
#include "languages/java/glue/bindings.h"
#include "languages/java/glue/names.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "process/probes.h"
#include "process/toolchain.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTailLines = 30;
constexpr std::string_view kClasspathAdvice =
    "The sources use classes from outside their tree (a library or another module). Set CLASSPATH "
    "to the jars and class folders the project builds against and run again: javac and the driver "
    "both read it.";

// Library members Kotlin 1.4 and 1.5 brought that sources often use; a compiler older than 1.5
// reports each as an unresolved reference.
constexpr std::string_view kNewerKotlinMembers[] = {
    "code",
    "digitToInt",
    "digitToIntOrNull",
    "digitToChar",
    "concatToString",
    "decodeToString",
    "encodeToByteArray",
    "uppercase",
    "lowercase",
    "uppercaseChar",
    "lowercaseChar",
    "titlecase",
    "titlecaseChar",
    "replaceFirstChar",
    "mod",
    "floorDiv",
    "sumOf",
    "maxOrNull",
    "minOrNull",
    "maxByOrNull",
    "minByOrNull",
    "maxOfOrNull",
    "minOfOrNull",
    "firstNotNullOf",
    "firstNotNullOfOrNull",
    "runningFold",
    "runningReduce",
    "scan",
    "removeFirst",
    "removeLast",
    "removeFirstOrNull",
    "removeLastOrNull",
    "ArrayDeque",
    "setOfNotNull",
    "flatMapIndexed",
    "onEachIndexed",
    "reduceOrNull",
    "reduceIndexedOrNull",
    "randomOrNull",
    "appendLine",
};

bool is_kotlin(const model::Manifest& manifest) {
  return manifest.language == Language::Kotlin;
}

std::string_view family(const model::Manifest& manifest) {
  return is_kotlin(manifest) ? "kotlin" : "java";
}

// The driver's files are written again on every run: one that already holds its text is left as
// it is, which spares a synced write each.
void write_work_file(const fs::path& path, std::string_view text) {
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_if_changed(path, text); });
}

/// Every file with the extension `ext` under `folder`, in name order.
std::vector<fs::path> files_with_extension(const fs::path& folder, std::string_view ext) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == ext) out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> classpath_env() {
  std::vector<std::string> entries;
  if (const char* value = std::getenv("CLASSPATH"))
    for (const std::string_view entry : split_on(value, ':'))
      if (!entry.empty()) entries.emplace_back(entry);
  return entries;
}

/// Whether a Kotlin source belongs to an Android build only.
bool android_only(const fs::path& relative, const fs::path& file) {
  for (const fs::path& part : relative)
    if (part == "androidTest") return true;
  const std::optional<std::string> text = paths::read_text_file(file);
  if (!text) return false;
  for (std::string_view line : split_on(*text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("import android.") || line.starts_with("import androidx.") ||
        line.starts_with("import com.google.android."))
      return true;
  }
  return false;
}

std::vector<fs::path> original_sources(const model::Manifest& manifest) {
  std::vector<fs::path> all;
  std::vector<fs::path> kept;
  const fs::path unit_file = model::unit_path(manifest);
  for (const model::SourceFile& file :
       front_end::list_project_sources(manifest.language, manifest.root).files) {
    if (file.kind == model::FileKind::Test) continue;
    const fs::path path = manifest.root / file.path;
    all.push_back(path);
    if (!is_kotlin(manifest) || path == unit_file || !android_only(file.path, path))
      kept.push_back(path);
  }
  return kept.empty() ? all : kept;
}

// The folders that hold the original's package trees, from each export's file and class: the
// drop-in classes keep the original's other members, which may use the project's other classes.
std::vector<std::string> original_source_roots(const model::Manifest& manifest) {
  std::vector<std::string> roots;
  for (const model::ExportedFn& fn : manifest.exports) {
    std::string qualified = fn.prototype.value_or(fn.name);
    if (const size_t paren = qualified.find('('); paren != std::string::npos)
      qualified.resize(paren);
    const size_t method_dot = qualified.rfind('.');
    if (method_dot == std::string::npos) continue;
    qualified.resize(method_dot);
    const size_t class_dot = qualified.rfind('.');
    fs::path folder = (manifest.root / fn.file).parent_path();
    if (class_dot != std::string::npos) {
      std::vector<std::string_view> parts =
          split_on(std::string_view(qualified).substr(0, class_dot), '.');
      bool matches = true;
      for (auto part = parts.rbegin(); part != parts.rend() && matches; ++part) {
        matches = folder.filename() == *part;
        folder = folder.parent_path();
      }
      if (!matches) continue;
    }
    if (std::find(roots.begin(), roots.end(), folder.string()) == roots.end())
      roots.push_back(folder.string());
  }
  return roots;
}

void run_compiler(const process::Command& command, std::string_view label, bool advise) {
  try {
    run_driver_command(command, label);
  } catch (const Error& failure) {
    if (!advise) throw;
    const std::string text = failure.render();
    bool missing = false;
    for (const std::string_view line : split_on(text, '\n'))
      if (line.find(": error: cannot find symbol") != std::string_view::npos ||
          (line.find(": error: package ") != std::string_view::npos &&
           line.ends_with(" does not exist")))
        missing = true;
    if (!missing) throw;
    bail("{}\n\n{}", text, kClasspathAdvice);
  }
}

// Runs kotlinc over the original sources; a failure whose errors name newer library members than
// the installed compiler has ends with what is missing and how to get it.
void run_kotlin_compiler(const process::Command& command) {
  try {
    run_driver_command(command, "kotlinc (original sources)");
  } catch (const Error& failure) {
    const std::string text = failure.render();
    if (newer_kotlin_features(text).empty()) throw;
    constexpr std::string_view kVersionArgs[] = {"-version"};
    const std::optional<std::string> version =
        process::probe_tool_version(command.program, kVersionArgs);
    if (!version) throw;
    const std::optional<std::string> note = kotlin_too_old_note(text, *version);
    if (!note) throw;
    bail("{}\n\n{}", text, *note);
  }
}

/// The SHA-256 of the compiler command lines, every source's path and bytes and every class path
/// entry's path, size and time; none when some input cannot be read or an entry is a folder,
/// whose contents the key would not see.
std::optional<std::string> build_key(const process::Command& javac, const process::Command* kotlinc,
                                     std::span<const fs::path> sources,
                                     std::span<const fs::path> kotlin_sources,
                                     std::span<const fs::path> classpath) {
  Sha256 hash;
  const auto word = [&](std::string_view text) {
    hash.update(std::to_string(text.size()));
    hash.update(":");
    hash.update(text);
  };
  for (const process::Command* command : {&javac, kotlinc}) {
    if (command == nullptr) continue;
    word(command->program);
    for (const std::string& arg : command->args)
      word(arg);
  }
  for (std::span<const fs::path> files : {sources, kotlin_sources})
    for (const fs::path& file : files) {
      const std::optional<std::string> bytes = paths::read_text_file(file);
      if (!bytes) return std::nullopt;
      word(file.string());
      word(*bytes);
    }
  for (const fs::path& entry : classpath) {
    std::error_code ec;
    if (!fs::is_regular_file(entry, ec)) return std::nullopt;
    const auto size = fs::file_size(entry, ec);
    const auto time = fs::last_write_time(entry, ec);
    if (ec) return std::nullopt;
    word(entry.string());
    word(fmt::format("{} {}", size, time.time_since_epoch().count()));
  }
  return hash.finish_hex();
}

}  // namespace

json::Value jvm_driver_targets(const model::Manifest& manifest) {
  json::Object targets;
  for (const model::ExportedFn& fn : manifest.exports) {
    std::string text = fn.prototype.value_or(fn.name);
    if (const size_t paren = text.find('('); paren != std::string::npos) text.resize(paren);
    json::Array pair;
    if (const size_t dot = text.rfind('.'); dot == std::string::npos) {
      pair.emplace_back(std::string());
      pair.emplace_back(fn.name);
    } else {
      pair.emplace_back(text.substr(0, dot));
      pair.emplace_back(text.substr(dot + 1));
    }
    targets.insert_or_assign(fn.name, json::Value(std::move(pair)));
  }
  return json::Value(std::move(targets));
}

std::vector<std::string> newer_kotlin_features(std::string_view errors) {
  constexpr std::string_view kUnresolved = "error: unresolved reference: ";
  constexpr std::string_view kError = ": error: ";
  std::vector<std::string> named;
  const auto add = [&](std::string text) {
    if (std::find(named.begin(), named.end(), text) == named.end())
      named.push_back(std::move(text));
  };
  const std::vector<std::string_view> lines = split_on(errors, '\n');
  for (size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    if (const size_t at = line.find(kUnresolved); at != std::string_view::npos) {
      std::string_view name = line.substr(at + kUnresolved.size());
      name = name.substr(0, name.find_first_of(" \r\t"));
      if (std::find(std::begin(kNewerKotlinMembers), std::end(kNewerKotlinMembers), name) !=
          std::end(kNewerKotlinMembers))
        add(fmt::format("`{}`", name));
      continue;
    }
    // "File.kt:20:39: error: expecting a parameter declaration" over the source line it names:
    // a parse error just after a comma is a trailing comma, which Kotlin 1.4 allows.
    const size_t at = line.find(kError);
    if (at == std::string_view::npos || at == 0 || index + 1 == lines.size()) continue;
    const std::string_view message = line.substr(at + kError.size());
    if (!message.starts_with("expecting ") && message.find(" expected") == std::string_view::npos)
      continue;
    const size_t colon = line.rfind(':', at - 1);
    if (colon == std::string_view::npos) continue;
    const std::optional<uint32_t> column = try_parse_u32(line.substr(colon + 1, at - colon - 1));
    if (!column || *column == 0) continue;
    std::string_view source = lines[index + 1];
    source = trim(source.substr(0, std::min<size_t>(source.size(), *column - 1)));
    if (source.ends_with(',')) add("trailing commas");
  }
  return named;
}

std::optional<std::string> kotlin_too_old_note(std::string_view errors,
                                               std::string_view version_line) {
  const std::optional<process::ToolVersion> version = process::probe_swift_version(version_line);
  if (!version || *version >= process::ToolVersion{1, 5, 0}) return std::nullopt;
  const std::vector<std::string> named = newer_kotlin_features(errors);
  if (named.empty()) return std::nullopt;
  std::string lacks;
  for (size_t i = 0; i < named.size(); ++i)
    lacks += fmt::format("{}{}", i == 0 ? "" : (i + 1 == named.size() ? " and " : ", "), named[i]);
  return fmt::format(
      "The installed kotlinc is {}.{} (`{}`), which lacks {} from Kotlin 1.4 and 1.5: put kotlinc "
      "1.5 or later first on PATH (for example `sdk install kotlin`) and run again.",
      version->major, version->minor, version_line, lacks);
}

JvmClasses build_jvm_driver(const fs::path& crate_dir, const model::Manifest& manifest,
                            JvmSide side) {
  const fs::path crate = with_file_context(FileAction::Resolving, crate_dir,
                                           [&] { return paths::canonical_path(crate_dir); });
  const fs::path work = work_dir_of(crate);
  const fs::path support = work / fmt::format("{}-support", family(manifest));
  const fs::path package_dir = support / "zelvane";
  with_file_context(FileAction::Creating, package_dir,
                    [&] { fs::create_directories(package_dir); });
  write_work_file(package_dir / "ZelvaneJson.java",
                  template_text(Template::kLanguagesJavaGlueZelvaneJsonJava));
  write_work_file(package_dir / "ZelvaneDriver.java",
                  template_text(Template::kLanguagesJavaDriverZelvaneDriverJava));
  write_work_file(package_dir / "ZelvaneCoverage.java",
                  template_text(Template::kLanguagesJavaDriverZelvaneCoverageJava));

  JvmClasses classes;
  classes.folder =
      work / fmt::format("{}-{}", family(manifest), side == JvmSide::Rust ? "rust" : "original");

  std::vector<fs::path> sources = files_with_extension(support, ".java");
  std::vector<fs::path> kotlin_sources;
  if (side == JvmSide::Rust) {
    for (const fs::path& file : files_with_extension(crate / "java", ".java")) {
      const fs::path relative = file.lexically_relative(crate / "java");
      if (relative.filename() == "ZelvaneJson.java" &&
          relative.parent_path().filename() == "zelvane")
        continue;  // the support copy is compiled instead
      sources.push_back(file);
    }
  } else if (is_kotlin(manifest)) {
    kotlin_sources = original_sources(manifest);
    classes.jar = work / "kotlin-original.jar";
  } else {
    for (const fs::path& file : original_sources(manifest))
      sources.push_back(file);
  }
  // The original side also builds what puts line probes into the original's classes for a
  // record, where the Maven cache holds ASM.
  std::optional<fs::path> asm_jar;
  if (side == JvmSide::Original) asm_jar = jvm_coverage_asm_jar();
  if (asm_jar) {
    const fs::path instrument = work / "jvm-instrument" / "zelvane" / "ZelvaneInstrument.java";
    with_file_context(FileAction::Creating, instrument.parent_path(),
                      [&] { fs::create_directories(instrument.parent_path()); });
    write_work_file(instrument, template_text(Template::kLanguagesJavaDriverZelvaneInstrumentJava));
    sources.push_back(instrument);
  }

  process::Command kotlinc("kotlinc");
  if (classes.jar) {
    kotlinc.arg("-include-runtime").arg("-d").arg(*classes.jar);
    for (const fs::path& file : kotlin_sources)
      kotlinc.arg(file);
  }
  process::Command javac("javac");
  // The compiler's own start-up is most of a small build: the quick tier of the JIT and the
  // serial collector shorten it and change nothing in the classes.
  javac.args_from(
      {"-J-XX:TieredStopAtLevel=1", "-J-XX:+UseSerialGC", "-encoding", "UTF-8", "-nowarn"});
  std::vector<fs::path> classpath;
  if (classes.jar) {
    classpath.push_back(*classes.jar);
    javac.arg("-cp").arg(asm_jar ? fmt::format("{}:{}", classes.jar->string(), asm_jar->string())
                                 : classes.jar->string());
  } else if (!is_kotlin(manifest)) {
    std::vector<std::string> entries = classpath_env();
    for (const std::string& entry : entries)
      classpath.emplace_back(entry);
    if (asm_jar) {
      entries.push_back(asm_jar->string());
      classpath.push_back(*asm_jar);
    }
    if (!entries.empty()) javac.arg("-cp").arg(join(entries, ":"));
  }
  if (side == JvmSide::Rust && !is_kotlin(manifest)) {
    const std::vector<std::string> roots = original_source_roots(manifest);
    if (!roots.empty()) javac.arg("-sourcepath").arg(join(roots, ":"));
  }
  javac.arg("-d").arg(classes.folder);
  for (const fs::path& file : sources)
    javac.arg(file);

  // A build whose every input is as it was when the class folder was made keeps that folder.
  const std::optional<std::string> key =
      build_key(javac, classes.jar ? &kotlinc : nullptr, sources, kotlin_sources,
                classes.jar ? std::vector<fs::path>{} : classpath);
  const fs::path key_file = classes.folder / ".zelvane-build-key";
  std::error_code ec;
  if (key && paths::read_text_file(key_file) == *key &&
      (!classes.jar || fs::exists(*classes.jar, ec)))
    return classes;

  with_file_context(FileAction::Creating, classes.folder, [&] {
    fs::remove_all(classes.folder);
    fs::create_directories(classes.folder);
  });
  if (classes.jar) run_kotlin_compiler(kotlinc);
  std::string_view label = "javac (driver and wrapper classes)";
  if (side == JvmSide::Original)
    label = is_kotlin(manifest) ? "javac (driver against original Kotlin classes)"
                                : "javac (driver and original sources)";
  run_compiler(javac, label, !is_kotlin(manifest));
  if (key) write_work_file(key_file, *key);
  return classes;
}

process::Command jvm_driver_command(const fs::path& crate_dir, const model::Manifest& manifest,
                                    std::string_view mode, const fs::path& cases,
                                    const fs::path& output, std::uint64_t min_ms, JvmSide side) {
  std::optional<fs::path> library;
  if (side == JvmSide::Rust)
    library = with_file_context(FileAction::Resolving, crate_dir, [&] {
      return paths::canonical_path(release_library_path(crate_dir, manifest));
    });
  const JvmClasses built = build_jvm_driver(crate_dir, manifest, side);
  std::vector<std::string> classpath = {built.folder.string()};
  if (built.jar) classpath.push_back(built.jar->string());
  // A record runs the measured copies of the unit's classes in place of the original's own.
  std::optional<fs::path> measured;
  if (mode == "record" && side == JvmSide::Original)
    measured = jvm_measured_classes(crate_dir, manifest, built);
  if (measured) classpath.insert(classpath.begin(), measured->string());
  if (!is_kotlin(manifest)) {
    if (side == JvmSide::Rust)
      classpath.push_back(build_jvm_driver(crate_dir, manifest, JvmSide::Original).folder.string());
    for (std::string& entry : classpath_env())
      classpath.push_back(std::move(entry));
  }
  const fs::path targets = work_dir_of(crate_dir) / "targets.json";
  write_work_file(targets, json::to_string(jvm_driver_targets(manifest)));

  process::Command command("java");
  if (is_kotlin(manifest)) command.arg("-XX:-UsePerfData");
  // The default collector sizes itself for every core at start-up, which costs a small run more
  // than all its collections; one thread calls the unit, so the serial collector serves it.
  command.arg("-XX:+UseSerialGC");
  // Recording and replaying run each case a few times at most, so the optimising compiler's work
  // would not pay for itself; bench keeps it, since it times code at its peak.
  if (mode != "bench") command.arg("-XX:TieredStopAtLevel=1");
  // A recording streams its cases, and each leaves only garbage: a small young generation keeps
  // the memory it takes the same for any number of cases, where the default one grows with them.
  // The collector touches all of it once the cases have allocated that much, so a young
  // generation of a few MiB is already all a recording of ten thousand cases takes; its
  // collections each copy the little that is live, which costs a few milliseconds in all.
  if (mode == "record") command.arg("-Xmn8m");
  command.arg("-Dfile.encoding=UTF-8");
  if (manifest.messages) command.arg("-Dzelvane.messages=true");
  if (measured)
    command.arg(fmt::format("-Dzelvane.coverage={}", jvm_coverage_hits(crate_dir).string()));
  if (library)
    command.arg(fmt::format("-Dzelvane.lib.{}={}", codegen::java_library_name(manifest),
                            library->string()));
  command.arg("-cp").arg(join(classpath, ":")).arg("zelvane.ZelvaneDriver").arg(mode);
  command.arg(targets).arg(cases).arg(output).arg(std::to_string(min_ms));
  return command;
}

void run_driver_command(const process::Command& command, std::string_view label) {
  const process::CapturedOutput result = with_context(
      [&] { return run_captured(command); }, [&] { return fmt::format("running {}", label); });
  if (result.status.success()) return;
  std::vector<std::string> lines;
  for (const std::string_view stream :
       {std::string_view(result.stdout), std::string_view(result.stderr)}) {
    const std::string text = utf8_lossy(stream);
    for (std::string_view line : text_lines(text)) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!line.starts_with("Picked up JAVA_TOOL_OPTIONS")) lines.emplace_back(line);
    }
  }
  if (lines.size() > kTailLines) lines.erase(lines.begin(), lines.end() - kTailLines);
  bail("{} failed ({}):\n{}", label, result.status.to_string(), join(lines, "\n"));
}

}  // namespace zelvane::harness
