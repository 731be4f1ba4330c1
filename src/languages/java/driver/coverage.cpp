/*
 * Finds out which source lines of a Java or Kotlin unit ran during a recording. A separate java
 * process writes copies of the classes with numbered probes into a "-measured" folder, together
 * with the list of sources and the list of probes. The line report joins those lists with the
 * probe numbers that the runs left in the hits folder, and the unreached-probes function goes the
 * other way, from line numbers to probes. The steps share nothing but files under the crate's work
 * folder, so the copies must exist before either list is read, and old hits must be cleared before
 * a new recording. Failures mostly end in an empty result, since a recording can do without
 * coverage.
 */
#include "languages/java/driver/coverage.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>

#include "base/embedded.h"
#include "base/error.h"
#include "base/hash.h"
#include "base/text.h"
#include "front_end/front_end.h"
#include "harness/common/protocol.h"
#include "json/write.h"
#include "languages/java/driver/build.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// Names the measured folder, so the functions that make and read it must all use this. A language
// other than Kotlin counts as "java".
std::string_view family(const model::Manifest& manifest) {
  return manifest.language == Language::Kotlin ? "kotlin" : "java";
}

// The whole text must be one decimal number: "12x" stops before the end and is refused, and so are
// an empty text, a sign and a value too large for 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The unit's own source files, tests left out, in the order the project lists them.
std::vector<fs::path> unit_sources(const model::Manifest& manifest) {
  // Both sides of the comparison below are normalized, so that "./src/A.java" and "src/A.java"
  // count as the same path.
  const fs::path unit = model::unit_path(manifest).lexically_normal();
  std::vector<fs::path> files;
  for (const model::SourceFile& file :
       front_end::list_project_sources(manifest.language, manifest.root).files) {
    if (file.kind == model::FileKind::Test) continue;
    const fs::path path = (manifest.root / file.path).lexically_normal();
    // The unit may be a single file, matched by equality, or a folder, matched as a prefix.
    if (path == unit || paths::path_starts_with(path, unit)) files.push_back(path);
  }
  return files;
}

// The sources file of a measure: "key\tpath" a line.
std::string sources_text(const model::Manifest& manifest) {
  std::string text;
  for (const fs::path& file : unit_sources(manifest)) {
    const std::optional<std::string> source = paths::read_text_file(file);
    if (!source) continue;
    // The position of a line in this text is the file index that the probe list refers to. An
    // unreadable file takes no position, so readers must take the order from the written
    // sources.txt and not list the project again.
    text += fmt::format("{}\t{}\n", jvm_source_key(*source, file), file.string());
  }
  return text;
}

// What a measure is made from: a change of any of it makes the copies again.
std::optional<std::string> measure_key(const JvmClasses& built, const fs::path& asm_jar,
                                       std::string_view sources) {
  Sha256 hash;
  // The length in front keeps neighbouring words apart: "ab" then "c" is hashed as "2:ab1:c",
  // while "a" then "bc" is "1:a2:bc".
  const auto word = [&](std::string_view text) {
    hash.update(std::to_string(text.size()));
    hash.update(":");
    hash.update(text);
  };
  // The text of the instrumenting program is part of the key, so copies made by a different
  // edition of it are not reused.
  word(template_text(Template::kLanguagesJavaDriverZelvaneInstrumentJava));
  word(sources);
  // The build's own key stands for all the classes in its folder. Without it there is no measure
  // key, and the copies are then made afresh on each call.
  const std::optional<std::string> build =
      paths::read_text_file(built.folder / ".zelvane-build-key");
  if (!build) return std::nullopt;
  word(*build);
  // The jars are identified by path, size and modification time, which spares reading them whole.
  // A build without a jar gives an empty path, which is skipped.
  for (const fs::path& file : {asm_jar, built.jar.value_or(fs::path())}) {
    if (file.empty()) continue;
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    const auto time = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    word(fmt::format("{} {} {}", file.string(), size, time.time_since_epoch().count()));
  }
  return hash.finish_hex();
}

// One "M" line with the "P" lines that follow it. `file` is an index into sources.txt.
struct Method {
  std::uint64_t file = 0;
  std::string name;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> probes;  // probe, line
};

std::vector<Method> read_probes(std::string_view text) {
  std::vector<Method> methods;
  for (std::string_view line : split_on(text, '\n')) {
    const std::vector<std::string_view> fields = split_on(line, ' ');
    if (fields.size() == 3 && fields[0] == "M") {
      if (const auto file = number(fields[1]))
        methods.push_back({*file, std::string(fields[2]), {}});
    } else if (fields.size() == 3 && fields[0] == "P" && !methods.empty()) {
      const auto probe = number(fields[1]);
      const auto at = number(fields[2]);
      if (probe && at) methods.back().probes.emplace_back(*probe, *at);
    }
  }
  return methods;
}

}  // namespace

std::optional<fs::path> jvm_coverage_asm_jar() {
  const char* home = std::getenv("HOME");
  // An empty HOME would turn the path below into a relative one, looked up in whatever folder the
  // process runs in.
  if (home == nullptr || *home == '\0') return std::nullopt;
  const fs::path jar = fs::path(home) / ".m2/repository/org/ow2/asm/asm" /
                       std::string(kJvmCoverageAsmVersion) /
                       fmt::format("asm-{}.jar", kJvmCoverageAsmVersion);
  std::error_code ec;
  if (!fs::is_regular_file(jar, ec)) return std::nullopt;
  return jar;
}

std::optional<std::string> jvm_coverage_missing() {
  if (jvm_coverage_asm_jar()) return std::nullopt;
  // This text is appended after a colon by jvm_unmeasured_coverage, hence the small first letter
  // and the missing full stop.
  return fmt::format(
      "the local Maven repository holds no org.ow2.asm:asm {0}, which puts the line probes in "
      "(`mvn dependency:get -Dartifact=org.ow2.asm:asm:{0}` fetches it)",
      kJvmCoverageAsmVersion);
}

std::optional<UnmeasuredCoverage> jvm_unmeasured_coverage(const model::Manifest& manifest) {
  if (const std::optional<std::string> missing = jvm_coverage_missing()) {
    std::optional<UnmeasuredCoverage> unmeasured = coverage_not_measured(manifest);
    unmeasured->text += fmt::format(": {}", *missing);
    return unmeasured;
  }
  return coverage_lost(manifest);
}

// Reads only as far as the first line that is not blank, a comment or a file annotation. That line
// either is the package line or proves that there is none.
std::string jvm_source_key(std::string_view text, const fs::path& file) {
  std::string package;
  bool in_comment = false;
  for (std::string_view line : split_on(text, '\n')) {
    line = trim(line);
    if (in_comment) {
      const size_t end = line.find("*/");
      if (end == std::string_view::npos) continue;
      in_comment = false;
      line = trim(line.substr(end + 2));
    }
    if (line.starts_with("/*")) {
      const size_t end = line.find("*/", 2);
      if (end == std::string_view::npos) {
        in_comment = true;
        continue;
      }
      line = trim(line.substr(end + 2));
    }
    // Kotlin puts its "@file:" annotations before the package line, so they must not end the
    // search.
    if (line.empty() || line.starts_with("//") || line.starts_with("@file:")) continue;
    if (line.starts_with("package ") || line.starts_with("package\t")) {
      // Eight characters are the word "package" and the one space or tab after it.
      std::string_view name = trim(line.substr(8));
      // Cuts off what may follow the name: "a.b ;" leaves "a.b", and "demo // trailing" leaves
      // "demo".
      name = name.substr(0, name.find_first_of("; \t/"));
      for (const char c : name) {
        // Kotlin's backticks around a keyword are not part of the package's name, so
        // demo.`fun`.grades becomes "demo/fun/grades/".
        if (c == '`') continue;
        package += c == '.' ? '/' : c;
      }
      if (!package.empty()) package += '/';
    }
    break;
  }
  return package + file.filename().string();
}

fs::path jvm_coverage_hits(const fs::path& crate_dir) {
  return work_dir_of(crate_dir) / "jvm-hits";
}

// The line report reads every matching file in this folder, so hits left from an earlier recording
// would count as lines that ran in the new one.
void reset_jvm_coverage_hits(const fs::path& crate_dir) {
  const fs::path folder = jvm_coverage_hits(crate_dir);
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
}

std::optional<fs::path> jvm_measured_classes(const fs::path& crate_dir,
                                             const model::Manifest& manifest,
                                             const JvmClasses& built) {
  const std::optional<fs::path> asm_jar = jvm_coverage_asm_jar();
  if (!asm_jar) return std::nullopt;
  const fs::path folder = work_dir_of(crate_dir) / fmt::format("{}-measured", family(manifest));
  try {
    const std::string sources = sources_text(manifest);
    if (sources.empty()) return std::nullopt;
    const std::optional<std::string> key = measure_key(built, *asm_jar, sources);
    const fs::path key_file = folder / ".zelvane-measure-key";
    // A missing key file compares unequal to any key. The key is written after all else, so a
    // match means that the copies were completed.
    if (key && paths::read_text_file(key_file) == *key) return folder;

    std::error_code ec;
    // Starting from an empty folder keeps out copies of classes that the build no longer has.
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    paths::write_file_atomically(folder / "sources.txt", sources);
    process::Command command("java");
    // These options shorten the life of a brief JVM: only the quick compiler and the simplest
    // garbage collector are used.
    command.args_from({"-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-cp"});
    // ASM first, so that a project holding classes of that name does not stand in for it.
    command.arg(fmt::format("{}:{}", asm_jar->string(), built.folder.string()));
    command.arg("zelvane.ZelvaneInstrument").arg(folder / "sources.txt");
    // The program reads the classes from the jar if the build has one, otherwise from its folder,
    // and writes into the measured folder.
    command.arg(built.jar.value_or(built.folder)).arg(folder);
    const process::CapturedOutput out =
        process::run_with_capture(command, process::kShortRunTimeout);
    // A successful exit is not enough, since both readers need probes.txt.
    if (!out.status.success() || !fs::is_regular_file(folder / "probes.txt", ec)) {
      fs::remove_all(folder, ec);
      return std::nullopt;
    }
    if (key) paths::write_file_atomically(key_file, *key);
    return folder;
  } catch (const Error&) {
  } catch (const fs::filesystem_error&) {
  }
  // Reached only after an exception. The folder may be half made, so it is removed and the caller
  // gets none.
  std::error_code ec;
  fs::remove_all(folder, ec);
  return std::nullopt;
}

json::Object jvm_line_report(std::string_view probes, std::span<const fs::path> sources,
                             std::span<const std::string> hits) {
  // Hits of all runs are merged, and a probe that several runs met counts once. Blank or broken
  // lines are no numbers and drop out.
  std::set<std::uint64_t> ran;
  for (const std::string& text : hits)
    for (const std::string_view line : split_on(text, '\n'))
      if (const auto probe = number(trim(line))) ran.insert(*probe);

  // The sets give each line once and in ascending order, even when several methods have probes on
  // it.
  struct Lines {
    std::set<std::uint64_t> code;
    std::set<std::uint64_t> reached;
    json::Array functions;
  };
  std::map<std::uint64_t, Lines> files;
  std::map<std::uint64_t, std::uint64_t> line_counts;
  for (const Method& method : read_probes(probes)) {
    if (method.file >= sources.size()) continue;
    if (!line_counts.contains(method.file)) {
      const std::optional<std::string> text = paths::read_text_file(sources[method.file]);
      // A source that cannot be read counts as having no lines, so all its probes fall to the
      // range check below and the file is left out.
      line_counts[method.file] = text ? split_on(*text, '\n').size() : 0;
    }
    const std::uint64_t last_line = line_counts[method.file];
    bool method_ran = false;
    std::set<std::uint64_t> lines;
    Lines& file = files[method.file];
    for (const auto& [probe, line] : method.probes) {
      const bool hit = ran.contains(probe);
      // This comes before the range check on purpose: a hit on inlined code past the file's end
      // still proves that the method ran, though that line is not reported.
      method_ran = method_ran || hit;
      if (line == 0 || line > last_line) continue;
      lines.insert(line);
      file.code.insert(line);
      if (hit) file.reached.insert(line);
    }
    if (lines.empty()) continue;
    const auto function = [&](std::uint64_t first, std::uint64_t last) {
      file.functions.emplace_back(
          json::Object{{"first", first}, {"last", last}, {"ran", method_ran}});
    };
    if (method.name == "<init>" || method.name == "<clinit>") {
      for (const std::uint64_t line : lines)
        function(line, line);
    } else {
      function(*lines.begin(), *lines.rbegin());
    }
  }
  json::Object report;
  for (auto& [index, lines] : files) {
    if (lines.code.empty()) continue;
    json::Object entry{{"lines", json::Array(lines.code.begin(), lines.code.end())},
                       {"reached", json::Array(lines.reached.begin(), lines.reached.end())},
                       {"functions", std::move(lines.functions)}};
    report.insert_or_assign(sources[index].string(), json::Value(std::move(entry)));
  }
  return report;
}

namespace {

// The files of a measure's "sources.txt", by index.
std::vector<fs::path> measured_sources(std::string_view listed) {
  std::vector<fs::path> sources;
  for (const std::string_view line : split_on(listed, '\n')) {
    // The path follows the first tab. A line without a tab, such as an empty last one, adds no
    // entry.
    const size_t tab = line.find('\t');
    if (tab != std::string_view::npos) sources.emplace_back(std::string(line.substr(tab + 1)));
  }
  return sources;
}

// Resolves symbolic links, so that two spellings of one file compare equal. A path that cannot be
// resolved is only tidied as text.
std::string whole_path(const fs::path& file) {
  std::error_code ec;
  const fs::path real = fs::canonical(file, ec);
  return (ec ? file.lexically_normal() : real).string();
}

}  // namespace

std::optional<fs::path> write_jvm_unreached_probes(const fs::path& crate_dir,
                                                   const model::Manifest& manifest,
                                                   const fs::path& unreached) {
  try {
    const fs::path work = work_dir_of(crate_dir);
    const fs::path folder = work / fmt::format("{}-measured", family(manifest));
    const std::optional<std::string> probes = paths::read_text_file(folder / "probes.txt");
    const std::optional<std::string> listed = paths::read_text_file(folder / "sources.txt");
    const std::optional<json::Value> lines = paths::read_json_file(unreached);
    if (!probes || !listed || !lines || !lines->is_object()) return std::nullopt;
    std::map<std::string, std::set<std::uint64_t>> wanted;
    for (const auto& [name, numbers] : lines->as_object()) {
      if (!numbers.is_array()) continue;
      // Names that lead to the same file are merged into one set of lines.
      std::set<std::uint64_t>& into = wanted[whole_path(fs::path(name))];
      for (const json::Value& line : numbers.as_array())
        if (line.is_u64()) into.insert(line.as_u64());
    }
    // Holds one entry for each listed source, null when none of its lines are wanted, so that the
    // indexes still match the probe list. The pointers stay valid because `wanted` is not changed
    // any more.
    std::vector<const std::set<std::uint64_t>*> by_index;
    for (const fs::path& source : measured_sources(*listed)) {
      const auto found = wanted.find(whole_path(source));
      by_index.push_back(found == wanted.end() ? nullptr : &found->second);
    }
    std::string text;
    for (const Method& method : read_probes(*probes)) {
      if (method.file >= by_index.size() || by_index[method.file] == nullptr) continue;
      for (const auto& [probe, line] : method.probes)
        if (by_index[method.file]->contains(line)) text += fmt::format("{}\n", probe);
    }
    if (text.empty()) return std::nullopt;
    const fs::path out = work / "jvm-unreached-probes.txt";
    paths::write_file_atomically(out, text);
    return out;
  } catch (const Error&) {
  } catch (const fs::filesystem_error&) {
  }
  return std::nullopt;
}

void write_jvm_line_report(const fs::path& crate_dir, const model::Manifest& manifest) {
  try {
    const fs::path work = work_dir_of(crate_dir);
    const fs::path folder = work / fmt::format("{}-measured", family(manifest));
    const std::optional<std::string> probes = paths::read_text_file(folder / "probes.txt");
    const std::optional<std::string> listed = paths::read_text_file(folder / "sources.txt");
    if (!probes || !listed) return;
    const std::vector<fs::path> sources = measured_sources(*listed);
    std::vector<std::string> hits;
    std::error_code ec;
    // A missing folder sets `ec` and the loop body never runs.
    for (auto it = fs::directory_iterator(jvm_coverage_hits(crate_dir), ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with("jvm-hits-") || !name.ends_with(".txt")) continue;
      if (std::optional<std::string> text = paths::read_text_file(it->path()))
        hits.push_back(std::move(*text));
    }
    // Without any hits file no report is written, instead of one that calls every line unreached.
    if (hits.empty()) return;
    const json::Object report = jvm_line_report(*probes, sources, hits);
    if (report.empty()) return;
    const fs::path coverage = work / "coverage";
    fs::create_directories(coverage);
    // The process id keeps reports of separate processes from replacing one another.
    paths::write_file_atomically(
        coverage / fmt::format("{}-{}.json", facts_of(manifest.language).name, ::getpid()),
        json::to_string(json::Value(report)));
  } catch (const Error&) {
    // No report: the recording then holds no coverage, and says so.
  } catch (const fs::filesystem_error&) {
  }
}

}  // namespace zelvane::harness
