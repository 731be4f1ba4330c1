/*
 * Turns the flight recordings of a Java run into samples whose frames name repository methods.
 * `read_java_recordings` has the JDK's `jfr` tool print each recording to JSON and gathers the
 * events of all of them in one array, `java_class_table` ties class names to source files, and
 * `java_event_samples` joins the two. It goes over the events twice, because a method is placed by
 * the smallest line seen for it in any event, which is known only after the last one.
 */
#include "languages/java/profile/java_profile.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "json/read.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"
#include "process/process.h"

namespace zelvane::profile {
namespace fs = std::filesystem;
namespace {

std::vector<fs::path> list_recordings(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) throw Error::from_code(error).add_context(fmt::format("reading {}", folder.string()));
  std::vector<fs::path> recordings;
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    if (entries->path().extension() == ".jfr") recordings.push_back(entries->path());
  }
  // Directory order is unspecified; sorting keeps the numbering of the output files and the order
  // of the events the same from run to run.
  std::sort(recordings.begin(), recordings.end());
  return recordings;
}

// Prints one recording's execution samples and appends its events to `events`.
void print_recording(const fs::path& recording, const fs::path& json_path, const fs::path& err_path,
                     json::Array& events) {
  // By default `jfr print` cuts a stack to its top few frames, which would lose the outer callers,
  // so the depth is given. Errors go to a file of their own, which is quoted if the tool fails.
  process::Command command("jfr");
  command.args_from({"print", "--json", "--stack-depth", "256", "--events", "jdk.ExecutionSample"})
      .arg(recording)
      .set_stdout(process::Stdio::create_file(json_path))
      .set_stderr(process::Stdio::create_file(err_path));
  process::ExitStatus status = process::ExitStatus::exited(0);
  try {
    status = process::run_inherit(command, process::kLongRunTimeout);
  } catch (process::SpawnError& error) {
    error.add_context("running jfr (it comes with the JDK)");
    throw;
  }
  // An unreadable error file counts as empty, so that the failure of jfr itself is still reported.
  if (!status.success())
    bail("jfr print failed: {}", trim_end(paths::try_read_file(err_path).value_or("")));
  const std::string text =
      with_context([&] { return paths::read_file_bytes(json_path); },
                   [&] { return fmt::format("reading {}", json_path.string()); });
  json::Value document;
  try {
    document = json::parse(text);
  } catch (Error& error) {
    error.add_context("jfr output");
    error.add_context(fmt::format("reading {}", json_path.string()));
    throw;
  }
  // A null pointer stands for a missing or mistyped step, so the one check below covers both
  // levels.
  json::Value* found = document.is_object() ? document.as_object().find("recording") : nullptr;
  found = found != nullptr && found->is_object() ? found->as_object().find("events") : nullptr;
  if (found == nullptr || !found->is_array())
    bail("{} holds no `recording.events` array: jfr printed something unexpected for {}",
         json_path.string(), recording.string());
  // The events are moved, not copied, since the document is dropped on return.
  for (json::Value& event : found->as_array())
    events.push_back(std::move(event));
}

// The first line that starts with `package ` decides, and `package com.acme;` gives `com/acme`,
// the form class names have in the frames. Semicolons go before the second trim, so `com.acme ;`
// comes out clean as well. Without such a line the result is empty.
std::string package_key(std::string_view text) {
  for (const std::string_view raw : split_on(text, '\n')) {
    const std::string_view line = trim(raw);
    if (!line.starts_with("package ")) continue;
    std::string_view name = line.substr(8);
    while (name.ends_with(';'))
      name.remove_suffix(1);
    name = trim(name);
    return replace_all(name, ".", "/");
  }
  return {};
}

}  // namespace

JavaClassTable java_class_table(const fs::path& root) {
  JavaClassTable classes;
  for (const fs::path& file : paths::walk_files(paths::repo_walk_default(root))) {
    if (file.extension() != ".java") continue;
    const fs::path relative = file.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") continue;
    const std::string value = replace_all(relative.generic_string(), "\\", "/");
    paths::RepoTextRead read = paths::read_repo_text_file(root, relative);
    const std::string package =
        read.kind == paths::RepoTextRead::Kind::Text ? package_key(read.text) : std::string();
    const std::string stem = file.stem().string();
    // The key is built from the file name: `Parser.java` in package `com.acme` becomes
    // `com/acme/Parser`. A file without a package, or one that cannot be read as text, is keyed by
    // its stem alone, and of two files with the same key the one walked last stays.
    classes[package.empty() ? stem : package + "/" + stem] = value;
  }
  return classes;
}

std::vector<Sample> java_event_samples(const json::Array& events, const JavaClassTable& classes,
                                       const fs::path& root) {
  std::vector<std::vector<std::optional<JavaFrame>>> stacks;
  stacks.reserve(events.size());
  JavaLineTable lines;
  for (const json::Value& event : events) {
    std::vector<std::optional<JavaFrame>> stack;
    const json::Value* values = event.find("values");
    const json::Value* trace = values != nullptr ? values->find("stackTrace") : nullptr;
    const json::Value* frames = trace != nullptr ? trace->find("frames") : nullptr;
    if (frames != nullptr && frames->is_array()) {
      for (const json::Value& frame : frames->as_array())
        stack.push_back(map_java_frame(frame, classes));
    }
    // The recorder lists the executing method first; reversed, a stack runs from the outermost
    // caller inwards.
    std::reverse(stack.begin(), stack.end());
    for (const std::optional<JavaFrame>& frame : stack) {
      if (!frame) continue;
      const auto [place, inserted] = lines.try_emplace({frame->path, frame->method}, frame->line);
      if (!inserted) place->second = std::min(place->second, frame->line);
    }
    stacks.push_back(std::move(stack));
  }
  JavaSourceCache cache;
  std::vector<Sample> samples;
  samples.reserve(stacks.size());
  // Each event gives one sample of the same fixed weight, even when its stack is empty.
  for (const auto& stack : stacks) {
    Sample sample;
    sample.ms = kJavaSampleMs;
    for (const std::optional<JavaFrame>& frame : stack)
      sample.frames.push_back(place_java_frame(frame, root, cache, lines));
    samples.push_back(std::move(sample));
  }
  return samples;
}

std::vector<Sample> read_java_recordings(const fs::path& root, const fs::path& temp) {
  json::Array events;
  const std::vector<fs::path> recordings = list_recordings(temp / "jfr");
  for (size_t i = 0; i < recordings.size(); ++i) {
    // The index in the names keeps one recording's output from overwriting another's.
    print_recording(recordings[i], temp / fmt::format("profile-{}.json", i),
                    temp / fmt::format("jfr-print-{}.err", i), events);
  }
  std::vector<Sample> samples = java_event_samples(events, java_class_table(root), root);
  // As each event becomes a sample, this means that no event was recorded at all, not that none
  // touched the repository.
  if (samples.empty())
    bail("no samples were recorded: run the workload longer (Java is sampled every 10 ms)");
  return samples;
}

}  // namespace zelvane::profile
