/*
 * Runs a workload so that node writes CPU profiles into a folder, then folds them into one
 * ProfileData. profile_node chooses how to pass the profiling flags, runs the workload and hands
 * each parsed file to fold_node_profile. That works out the time per sample and builds a
 * ProfileFold, which indexes the nodes and then walks the call tree from its roots, adding self,
 * total, caller and child-process time. The node table must be complete before the walk, which
 * keeps pointers into it.
 */
#include "profile/node_profile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/read.h"
#include "paths/file_io.h"
#include "process/process.h"
#include "profile/frame_path.h"

namespace zelvane::profile {
namespace fs = std::filesystem;
namespace {

// The script URL of node's own child-process module. Its colon makes repo_frame_path give nothing,
// so such a node has no key of its own.
constexpr std::string_view kChildProcessUrl = "node:child_process";

// One call-tree node. `key` is empty for frames that are not own code, yet their time still
// reaches the own functions above them through the subtree sums. `children` holds profile ids, not
// positions, and an id without a node is skipped.
struct Node {
  std::optional<FunctionKey> key;
  std::vector<uint64_t> children;
  double self_ms = 0;
  bool child_process = false;
};

double number_or_zero(const json::Value* value) {
  return value != nullptr && value->is_number() ? value->as_f64() : 0;
}

// Turns a zero-based line into a one-based one: 41 gives 42. A missing or non-integer line gives 1
// and a negative one 0. From 4294967295 up the result would not fit in 32 bits and is 0, except
// that values beyond the signed 64-bit range give 1.
uint32_t node_line(const json::Value* line) {
  if (line == nullptr || !line->is_integer()) return 1;
  if (line->kind() == json::Kind::Int) return 0;  // negative
  const uint64_t zero_based = line->as_u64();
  if (zero_based > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return 1;
  if (zero_based >= std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<uint32_t>(zero_based) + 1;
}

// Tests the prefix because names made for unnamed functions carry their line, as in
// "(anonymous):12".
bool is_anonymous(const FunctionKey& key) {
  return key.name.starts_with("(anonymous)");
}

// The own functions above a node: each entry names its key and the entry above it.
struct PathArena {
  // Parents are positions, not pointers, so they stay valid when `links` grows, and sibling
  // branches share the links above them. A parent of -1 means no own function is above.
  struct Link {
    const FunctionKey* key;
    int parent;
  };
  std::vector<Link> links;

  int push(const FunctionKey* key, int parent) {
    links.push_back({key, parent});
    return static_cast<int>(links.size()) - 1;
  }
  bool contains(int at, const FunctionKey& key) const {
    for (; at >= 0; at = links[at].parent) {
      if (*links[at].key == key) return true;
    }
    return false;
  }
  // The nearest named key; with `or_nearest`, the nearest key when every one is anonymous.
  const FunctionKey* nearest_named(int at, bool or_nearest) const {
    const FunctionKey* nearest = at >= 0 ? links[at].key : nullptr;
    for (; at >= 0; at = links[at].parent) {
      if (!is_anonymous(*links[at].key)) return links[at].key;
    }
    return or_nearest ? nearest : nullptr;
  }
};

// Holds the nodes of one profile. nodes_ and ids_ run in parallel, and index_ maps an id to its
// position in both. The constructor fills them; fold then reads them without changing them.
class ProfileFold {
 public:
  ProfileFold(const fs::path& root, const json::Array& nodes, double interval_ms) {
    for (const json::Value& value : nodes) {
      const json::Value* id_value = value.find("id");
      // A missing or unsuitable id reads as 0, so several such nodes share one entry.
      const uint64_t id = id_value != nullptr && id_value->is_u64() ? id_value->as_u64() : 0;
      Node node;
      std::string url;
      std::string name;
      uint32_t line = 1;
      if (const json::Value* frame = value.find("callFrame")) {
        if (const json::Value* found = frame->find("url"); found != nullptr && found->is_string())
          url = found->as_string();
        if (const json::Value* found = frame->find("functionName");
            found != nullptr && found->is_string())
          name = found->as_string();
        line = node_line(frame->find("lineNumber"));
      } else {
        line = node_line(nullptr);
      }
      // Needs the line worked out above, which keeps unnamed functions on different lines of a
      // file apart.
      if (name.empty()) name = fmt::format("(anonymous):{}", line);
      if (std::optional<std::string> path = repo_frame_path(root, url))
        node.key = FunctionKey{std::move(*path), std::move(name), line};
      if (const json::Value* children = value.find("children");
          children != nullptr && children->is_array()) {
        for (const json::Value& child : children->as_array()) {
          if (child.is_u64()) node.children.push_back(child.as_u64());
        }
      }
      // Hits become time: 3 hits at 1.25 ms each give 3.75 ms.
      node.self_ms = number_or_zero(value.find("hitCount")) * interval_ms;
      node.child_process = url == kChildProcessUrl;
      // A repeated id replaces the earlier node in place, so positions and ids_ stay in step.
      const auto [place, inserted] = index_.try_emplace(id, nodes_.size());
      if (inserted) {
        nodes_.push_back(std::move(node));
        ids_.push_back(id);
      } else {
        nodes_[place->second] = std::move(node);
      }
    }
  }

  void fold(ProfileData& data) {
    std::unordered_set<uint64_t> child_ids;
    for (const Node& node : nodes_)
      child_ids.insert(node.children.begin(), node.children.end());
    std::vector<bool> walked(nodes_.size(), false);
    PathArena arena;
    std::vector<std::pair<size_t, int>> stack;
    // Roots are the nodes that no node lists as a child. They start with path -1, as nothing is
    // above them.
    for (size_t i = 0; i < ids_.size(); ++i) {
      if (!child_ids.contains(ids_[i])) stack.emplace_back(i, -1);
    }
    while (!stack.empty()) {
      const auto [at, path] = stack.back();
      stack.pop_back();
      // A malformed profile may list a node under two parents or in a cycle: walk it once.
      if (walked[at]) continue;
      walked[at] = true;
      const Node& node = nodes_[at];
      // The whole subtree is charged as child-process time, and the walk does not go below this
      // node.
      if (node.child_process) {
        const double ms = subtree_ms(at);
        if (path < 0) {
          data.unattributed_child_ms += ms;
          continue;
        }
        // One function gets child_ms: the nearest named one above, or the nearest anonymous one if
        // none has a name. The path is not empty here, so the pointer is not null.
        data.functions[*arena.nearest_named(path, true)].child_ms += ms;
        // A recursive function can be on the path more than once; the set adds the time to its
        // child_all_ms a single time.
        std::unordered_set<FunctionKey, FunctionKeyHash> seen;
        for (int link = path; link >= 0; link = arena.links[link].parent) {
          const FunctionKey& key = *arena.links[link].key;
          if (seen.insert(key).second) data.functions[key].child_all_ms += ms;
        }
        continue;
      }
      // A frame that is not own code leaves the path as it is. If own `a` calls a library that
      // calls own `b`, the caller recorded for `b` is `a`.
      int next_path = path;
      if (node.key) {
        FunctionStats& stats = data.functions[*node.key];
        stats.self_ms += node.self_ms;
        // Total time is added at the outermost call alone, since its subtree already holds the
        // inner ones. For f, g, f nested with self times 1, 2 and 3, f gets total 6 and self 4.
        if (!arena.contains(path, *node.key)) {
          const double ms = subtree_ms(at);
          stats.total_ms += ms;
          // Null when there is no named function above; the time then goes to no caller.
          const FunctionKey* caller = arena.nearest_named(path, false);
          if (caller != nullptr && !(*caller == *node.key)) stats.callers[*caller].ms += ms;
        }
        // The arena keeps a pointer into nodes_, so that vector must not grow or be reassigned
        // during the walk.
        next_path = arena.push(&*node.key, path);
      }
      for (const uint64_t child : node.children) {
        const auto found = index_.find(child);
        if (found != index_.end()) stack.emplace_back(found->second, next_path);
      }
    }
  }

 private:
  // The node's self time and that of everything below it, summed once per node; a node met
  // again below itself (a cycle) adds nothing the second time.
  double subtree_ms(size_t at) {
    // Sized on first use, when the constructor has already fixed the number of nodes.
    if (memo_.empty()) memo_.assign(nodes_.size(), std::nullopt);
    if (memo_[at]) return *memo_[at];
    std::vector<bool> entered(nodes_.size(), false);
    // Each entry is a node and the position of its next child to visit. A node is summed after its
    // children, and the explicit stack keeps deep call trees off the call stack.
    std::vector<std::pair<size_t, size_t>> stack{{at, 0}};
    entered[at] = true;
    while (!stack.empty()) {
      // These references point into the stack, and emplace_back may move its storage. That is why
      // the branch that pushes goes straight to the next round without using them again.
      auto& [current, next_child] = stack.back();
      const Node& node = nodes_[current];
      if (next_child < node.children.size()) {
        const auto found = index_.find(node.children[next_child++]);
        if (found != index_.end() && !memo_[found->second] && !entered[found->second]) {
          entered[found->second] = true;
          stack.emplace_back(found->second, 0);
        }
        continue;
      }
      double sum = node.self_ms;
      for (const uint64_t child : node.children) {
        const auto found = index_.find(child);
        // In a cycle, a child that is still on the stack has no sum yet and is left out. With 1
        // calling 2 and 2 calling 1, a start at 1 gives node 2 its own time and node 1 both.
        if (found != index_.end() && memo_[found->second]) sum += *memo_[found->second];
      }
      memo_[current] = sum;
      stack.pop_back();
    }
    return *memo_[at];
  }

  std::vector<Node> nodes_;
  std::vector<uint64_t> ids_;
  std::unordered_map<uint64_t, size_t> index_;
  // Empty until the first subtree sum; after that, an entry without a value is a node not summed
  // yet.
  std::vector<std::optional<double>> memo_;
};

// Takes a path or an extension as well: `/usr/bin/node` and `node.exe` match, `npm` does not.
bool stem_is_node(std::string_view word) {
  return fs::path(word).stem() == "node";
}

enum class Probe { Accepts, Refuses };

// Whether the Node the workload starts takes --cpu-prof in NODE_OPTIONS, and its version.
std::pair<Probe, std::string> probe_node(const fs::path& root, const std::string& first_word) {
  // Any other program is taken to start the `node` found by name, so that one is asked.
  // NODE_OPTIONS is removed so that inherited options cannot disturb the answer.
  process::Command command(stem_is_node(first_word) ? first_word : std::string("node"));
  command
      .args_from(
          {"-p", "process.version + ' ' + process.allowedNodeEnvironmentFlags.has('--cpu-prof')"})
      .current_dir(root)
      .remove_env("NODE_OPTIONS");
  process::CapturedOutput out;
  try {
    out = process::run_with_capture(command, process::kShortRunTimeout);
  } catch (const Error&) {
    // A probe that cannot run or fails counts as acceptance, so the workload still gets its
    // chance; a plain "false" is what it takes to refuse.
    return {Probe::Accepts, {}};
  }
  if (!out.status.success()) return {Probe::Accepts, {}};
  std::string_view first = out.stdout;
  first = first.substr(0, first.find('\n'));
  const std::string line(trim(utf8_lossy(first)));
  // An output of "v1.2.3 false" splits into the version for the error message and the answer.
  const size_t space = line.find(' ');
  if (space != std::string::npos && line.substr(space + 1) == "false")
    return {Probe::Refuses, line.substr(0, space)};
  return {Probe::Accepts, {}};
}

}  // namespace

void fold_node_profile(const fs::path& root, const json::Value& profile, ProfileData& data) {
  const json::Value* nodes = profile.find("nodes");
  if (nodes == nullptr || !nodes->is_array()) return;
  const json::Value* samples = profile.find("samples");
  // At least 1, so the division below is defined for a profile without samples.
  const size_t sample_count = samples != nullptr && samples->is_array()
                                  ? std::max<size_t>(samples->as_array().size(), 1)
                                  : 1;
  // Profile times are in microseconds. A span of 4000000 is 4000 ms, and with 2000 samples each
  // one stands for 2 ms.
  const double duration_ms =
      (number_or_zero(profile.find("endTime")) - number_or_zero(profile.find("startTime"))) / 1000;
  ProfileFold fold(root, nodes->as_array(), duration_ms / static_cast<double>(sample_count));
  fold.fold(data);
  data.total_ms += duration_ms;
}

std::string node_profile_options(const std::string& previous, const fs::path& folder) {
  // Backslashes are doubled before quotes are escaped; the other way round, the backslash put
  // before a quote would itself be doubled and the quote would end the value early.
  const std::string escaped = replace_all(replace_all(folder.string(), "\\", "\\\\"), "\"", "\\\"");
  return std::string(trim(fmt::format("{} --cpu-prof --cpu-prof-dir=\"{}\"", previous, escaped)));
}

ProfileData profile_node(const fs::path& root, const std::vector<std::string>& workload,
                         const fs::path& temp) {
  if (workload.empty()) bail("no workload to run");
  const fs::path folder = temp / "node";
  fs::create_directories(folder);

  const std::string& program = workload.front();
  process::Command command(program);
  const auto [probe, version] = probe_node(root, program);
  if (probe == Probe::Refuses) {
    // Without the environment variable the flags can go on the command line, which works when the
    // workload itself is `node`.
    if (!stem_is_node(program))
      bail(
          "this Node ({}) refuses --cpu-prof in NODE_OPTIONS, so `profile` cannot reach the node "
          "that `{}` starts. Run the script with `node` directly, or use a newer Node (24 allows "
          "it).",
          version, program);
    // These go in before the workload's own arguments, because node reads anything after the
    // script name as an argument of the script.
    command.arg("--cpu-prof").arg(fmt::format("--cpu-prof-dir={}", folder.string()));
  } else {
    const char* inherited = std::getenv("NODE_OPTIONS");
    // Options that are already set are kept in front of the new ones; a value that is not valid
    // UTF-8 is dropped.
    const std::string previous =
        inherited != nullptr && is_valid_utf8(inherited) ? std::string(inherited) : std::string();
    command.set_env("NODE_OPTIONS", node_profile_options(previous, folder));
  }
  command.args_from(std::span(workload).subspan(1));
  // The report goes to standard output, so the workload's own output goes to standard error.
  command.current_dir(root).set_stdout(process::Stdio::parent_stderr());
  const process::ExitStatus status =
      with_context([&] { return process::run_inherit(command, process::kLongRunTimeout); },
                   [&] { return fmt::format("running {}", program); });
  if (!status.success()) bail("the workload failed ({})", status);

  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) throw Error::from_code(error);
  std::vector<fs::path> files;
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    files.push_back(entries->path());
  }
  // Directory order is unspecified. Sorting fixes the order in which times are added and which
  // file the message below names.
  std::sort(files.begin(), files.end());

  ProfileData data;
  for (const fs::path& file : files) {
    const std::string text = with_context([&] { return paths::read_file_bytes(file); },
                                          [&] { return fmt::format("reading {}", file.string()); });
    const json::Value profile =
        with_context([&] { return json::parse(text); },
                     [&] { return fmt::format("reading the CPU profile {}", file.string()); });
    fold_node_profile(root, profile, data);
  }
  // A profile without a `nodes` array adds nothing to the total, so zero covers both files without
  // time and no files at all; the two get different messages.
  if (data.total_ms == 0) {
    if (!files.empty())
      bail(
          "the CPU profiles in {} hold no time ({} has no `nodes` or no duration): is the "
          "workload a node process?",
          folder.string(), files.front().string());
    bail("no CPU profile was written: is the workload a node process?");
  }
  return data;
}

}  // namespace zelvane::profile
