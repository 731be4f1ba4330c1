/*
 * Runs a workload with Node's CPU profiler switched on and folds the profiles it writes into times
 * per repository function. A probe first decides whether the profiler flags can travel in
 * `NODE_OPTIONS` or must go on the command line. After the run, each file in the output folder is
 * parsed and its call tree is walked, adding self time, total time, callers and time spent
 * starting child processes to one shared `ProfileData`. Several profiles therefore add up, and the
 * overall total is the sum of their durations.
 */
#include "languages/ts/profile/node_profile.h"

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

// Compared with a frame's whole url to find where the workload enters Node's child process module.
constexpr std::string_view kChildProcessUrl = "node:child_process";

struct Node {
  // Empty for a frame that `repo_frame_path` gives no path for. Its time then goes to no function
  // of its own but still counts in the totals of the functions above it.
  std::optional<size_t> key;  // into the fold's keys
  // Ids as the profile writes them, not positions. They are resolved through `index_` during the
  // walk, because a child may be listed after its parent or not at all.
  std::vector<uint64_t> children;
  double self_ms = 0;
  bool child_process = false;
};

double number_or_zero(const json::Value* value) {
  return value != nullptr && value->is_number() ? value->as_f64() : 0;
}

// Turns the profile's zero-based line into a one-based one, so 41 becomes 42. A missing or
// non-integer line gives 1, and a negative one gives 0.
uint32_t node_line(const json::Value* line) {
  if (line == nullptr || !line->is_integer()) return 1;
  if (line->kind() == json::Kind::Int) return 0;  // negative
  const uint64_t zero_based = line->as_u64();
  if (zero_based > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return 1;
  // Uses `>=` because the largest 32-bit value would wrap when one is added: 4294967294 still
  // becomes 4294967295, and anything above gives 0.
  if (zero_based >= std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<uint32_t>(zero_based) + 1;
}

// Tests the prefix because the constructor below adds a line number to the name, as in
// `(anonymous):12`.
bool is_anonymous(const FunctionKey& key) {
  return key.name.starts_with("(anonymous)");
}

// The own functions above a node, each link naming its key (an index into the fold's keys), the
// link above it and the nearest link whose function is named.
struct PathArena {
  // `parent` and `named` are positions in `links`, or -1 for none. `named` may be the link itself.
  struct Link {
    size_t key;
    int parent;
    int named;
  };
  std::vector<Link> links;

  // Parents are pushed before their children, so the nearest named link is copied from the parent
  // without a search. A named function at 0 with an anonymous one below it at 1 gives both `named`
  // 0. Links are never removed, so positions held by waiting steps stay valid.
  int push(size_t key, bool anonymous, int parent) {
    const int at = static_cast<int>(links.size());
    links.push_back({key, parent, anonymous ? (parent >= 0 ? links[parent].named : -1) : at});
    return at;
  }
};

// The constructor reads the nodes into positions and interned keys, and `fold` then walks them.
// Keys and nodes must be complete before `fold`, which sizes its working arrays from them.
class ProfileFold {
 public:
  ProfileFold(const fs::path& root, const json::Array& nodes, double interval_ms) {
    for (const json::Value& value : nodes) {
      const json::Value* id_value = value.find("id");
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
      // The line keeps two unnamed functions of one file apart, as both would otherwise share one
      // name.
      if (name.empty()) name = fmt::format("(anonymous):{}", line);
      if (std::optional<std::string> path = repo_frame_path(root, url))
        node.key = intern(FunctionKey{std::move(*path), std::move(name), line});
      if (const json::Value* children = value.find("children");
          children != nullptr && children->is_array()) {
        for (const json::Value& child : children->as_array()) {
          if (child.is_u64()) node.children.push_back(child.as_u64());
        }
      }
      // Time is estimated from samples: with an interval of 2 ms, a node hit 3 times has 6 ms of
      // its own.
      node.self_ms = number_or_zero(value.find("hitCount")) * interval_ms;
      node.child_process = url == kChildProcessUrl;
      // A repeated id replaces the earlier node in place instead of adding one, so `ids_` and
      // `nodes_` stay parallel.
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
    // Roots are the nodes that no node lists as a child, so a cycle that nothing outside leads
    // into has no root and is not walked.
    for (const Node& node : nodes_)
      child_ids.insert(node.children.begin(), node.children.end());
    std::vector<bool> walked(nodes_.size(), false);
    // Counts how many times a key is open on the current path, which is how recursion is noticed.
    std::vector<int> on_path(keys_.size(), 0);
    std::vector<bool> seen(keys_.size(), false);
    PathArena arena;
    // Each step is a node to walk below the path, or (leaving) the end of a key's stay on it.
    struct Step {
      // A position in `nodes_`, or in `keys_` when `leaving` is set.
      size_t at;
      int path;
      bool leaving;
    };
    std::vector<Step> stack;
    for (size_t i = 0; i < ids_.size(); ++i) {
      if (!child_ids.contains(ids_[i])) stack.push_back({i, -1, false});
    }
    while (!stack.empty()) {
      // Copied rather than referenced, since the pop and the pushes below would invalidate a
      // reference.
      const Step step = stack.back();
      stack.pop_back();
      if (step.leaving) {
        --on_path[step.at];
        continue;
      }
      // A malformed profile may list a node under two parents or in a cycle: walk it once.
      if (walked[step.at]) continue;
      walked[step.at] = true;
      const Node& node = nodes_[step.at];
      const int path = step.path;
      // Everything below this node counts as child process time and is not walked further. It
      // remains part of the total time of the functions above.
      if (node.child_process) {
        const double ms = subtree_ms(step.at);
        if (path < 0) {
          data.unattributed_child_ms += ms;
          continue;
        }
        // The nearest named function is charged with starting the child, or the innermost
        // anonymous one if none above is named.
        const int starter = arena.links[path].named >= 0 ? arena.links[path].named : path;
        data.functions[keys_[arena.links[starter].key]].child_ms += ms;
        std::vector<size_t> counted;
        for (int link = path; link >= 0; link = arena.links[link].parent) {
          const size_t key = arena.links[link].key;
          // A recursive function has several links on the path but must get the time once. For a
          // path a, b, a, both a and b receive `ms` a single time.
          if (seen[key]) continue;
          seen[key] = true;
          counted.push_back(key);
          data.functions[keys_[key]].child_all_ms += ms;
        }
        // Clears just the marks that were set, which is cheaper than resetting the whole array for
        // each child process node.
        for (const size_t key : counted)
          seen[key] = false;
        continue;
      }
      // A frame outside the repository leaves the path unchanged, so a callback run by a library
      // is still linked to the repository function that called the library.
      int next_path = path;
      if (node.key) {
        const FunctionKey& key = keys_[*node.key];
        FunctionStats& stats = data.functions[key];
        stats.self_ms += node.self_ms;
        // Total time is added for the outermost call alone. If f has 10 ms of its own and calls
        // itself for 5 more, its total is 15; adding the inner call again would give 20.
        if (on_path[*node.key] == 0) {
          const double ms = subtree_ms(step.at);
          stats.total_ms += ms;
          const int caller = path >= 0 ? arena.links[path].named : -1;
          if (caller >= 0 && arena.links[caller].key != *node.key)
            stats.callers[keys_[arena.links[caller].key]].ms += ms;
        }
        next_path = arena.push(*node.key, is_anonymous(key), path);
        ++on_path[*node.key];
        // Pushed before the children, so the last-in, first-out order brings it up after the whole
        // subtree is done and the key stays open until then.
        stack.push_back({*node.key, -1, true});
      }
      for (const uint64_t child : node.children) {
        const auto found = index_.find(child);
        if (found != index_.end()) stack.push_back({found->second, next_path, false});
      }
    }
  }

 private:
  size_t intern(FunctionKey key) {
    const auto [place, inserted] = key_index_.try_emplace(key, keys_.size());
    // `try_emplace` copied the key into the map, so the original can still be moved into `keys_`
    // here.
    if (inserted) keys_.push_back(std::move(key));
    return place->second;
  }

  // The node's self time and that of everything below it, summed once per node; a node met
  // again below itself (a cycle) adds nothing the second time.
  double subtree_ms(size_t at) {
    // Sized on first use, when the constructor has already finished filling `nodes_`.
    if (memo_.empty()) {
      memo_.assign(nodes_.size(), std::nullopt);
      entered_.assign(nodes_.size(), false);
    }
    if (memo_[at]) return *memo_[at];
    // A node entered but not yet summed lies above the current one: a cycle, which adds nothing.
    std::vector<std::pair<size_t, size_t>> stack{{at, 0}};
    entered_[at] = true;
    while (!stack.empty()) {
      // These refer into the top of the stack, so the `emplace_back` below invalidates them and
      // nothing may use them after it. An explicit stack keeps a deep profile from exhausting the
      // call stack.
      auto& [current, next_child] = stack.back();
      const Node& node = nodes_[current];
      if (next_child < node.children.size()) {
        const auto found = index_.find(node.children[next_child++]);
        if (found != index_.end() && !entered_[found->second]) {
          entered_[found->second] = true;
          stack.emplace_back(found->second, 0);
        }
        continue;
      }
      double sum = node.self_ms;
      for (const uint64_t child : node.children) {
        const auto found = index_.find(child);
        // A child without a sum is still open above this node and is skipped. With A of 1 ms
        // calling B of 2 ms, which lists A again, B sums to 2 and A to 3. A finished child listed
        // under two parents counts in both.
        if (found != index_.end() && memo_[found->second]) sum += *memo_[found->second];
      }
      memo_[current] = sum;
      stack.pop_back();
    }
    return *memo_[at];
  }

  std::vector<Node> nodes_;
  // Parallel to `nodes_`: the id at a position belongs to the node there.
  std::vector<uint64_t> ids_;
  std::unordered_map<uint64_t, size_t> index_;
  // Indexed like `nodes_`, as is `entered_`. Both last across calls, so no subtree is summed
  // twice.
  std::vector<std::optional<double>> memo_;
  std::vector<bool> entered_;
  std::vector<FunctionKey> keys_;
  std::unordered_map<FunctionKey, size_t, FunctionKeyHash> key_index_;
};

bool stem_is_node(std::string_view word) {
  // Taking the stem lets a full path or `node.exe` count as Node, while `npm` does not.
  return fs::path(word).stem() == "node";
}

enum class Probe { Accepts, Refuses };

// Whether the Node the workload starts takes --cpu-prof in NODE_OPTIONS, and its version.
std::pair<Probe, std::string> probe_node(const fs::path& root, const std::string& first_word) {
  // Asks the very program the workload names if that is Node, and plain `node` otherwise, as a
  // launcher cannot answer the question itself.
  process::Command command(stem_is_node(first_word) ? first_word : std::string("node"));
  // The script prints the version, a space, and true or false. `NODE_OPTIONS` is removed so that
  // inherited options cannot change or break the answer.
  command
      .args_from(
          {"-p", "process.version + ' ' + process.allowedNodeEnvironmentFlags.has('--cpu-prof')"})
      .current_dir(root)
      .remove_env("NODE_OPTIONS");
  process::CapturedOutput out;
  try {
    out = process::run_with_capture(command, process::kShortRunTimeout);
  } catch (const Error&) {
    // A probe that cannot run settles nothing, so it counts as accepting and the real run decides.
    return {Probe::Accepts, {}};
  }
  if (!out.status.success()) return {Probe::Accepts, {}};
  std::string_view first = out.stdout;
  first = first.substr(0, first.find('\n'));
  const std::string line(trim(utf8_lossy(first)));
  const size_t space = line.find(' ');
  // Just a clear `false` after the first space is a refusal; unexpected output counts as
  // accepting.
  if (space != std::string::npos && line.substr(space + 1) == "false")
    return {Probe::Refuses, line.substr(0, space)};
  return {Probe::Accepts, {}};
}

}  // namespace

void fold_node_profile(const fs::path& root, const json::Value& profile, ProfileData& data) {
  const json::Value* nodes = profile.find("nodes");
  if (nodes == nullptr || !nodes->is_array()) return;
  const json::Value* samples = profile.find("samples");
  // A missing or empty sample list counts as one sample, which keeps the division below from being
  // by zero.
  const size_t sample_count = samples != nullptr && samples->is_array()
                                  ? std::max<size_t>(samples->as_array().size(), 1)
                                  : 1;
  // Profile times are in microseconds: a difference of 2000000 is 2000 ms, and with 1000 samples
  // each stands for 2 ms.
  const double duration_ms =
      (number_or_zero(profile.find("endTime")) - number_or_zero(profile.find("startTime"))) / 1000;
  ProfileFold fold(root, nodes->as_array(), duration_ms / static_cast<double>(sample_count));
  fold.fold(data);
  data.total_ms += duration_ms;
}

std::string node_profile_options(const std::string& previous, const fs::path& folder) {
  // Backslashes are doubled first. In the other order, the backslash added before a quote would
  // itself be doubled and the quote would end the value early.
  const std::string escaped = replace_all(replace_all(folder.string(), "\\", "\\\\"), "\"", "\\\"");
  // The folder is quoted because `NODE_OPTIONS` is split at spaces. Trimming drops the leading
  // space left when there were no earlier options.
  return std::string(trim(fmt::format("{} --cpu-prof --cpu-prof-dir=\"{}\"", previous, escaped)));
}

ProfileData profile_node(const fs::path& root, const std::vector<std::string>& workload,
                         const fs::path& temp) {
  if (workload.empty()) bail("no workload to run");
  // Whatever this folder holds after the run is read as a profile, so `temp` should not carry
  // files over from an earlier run.
  const fs::path folder = temp / "node";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw Error::from_code(error);

  const std::string& program = workload.front();
  process::Command command(program);
  const auto [probe, version] = probe_node(root, program);
  if (probe == Probe::Refuses) {
    // The command line reaches Node just when the workload names it directly. Behind a launcher,
    // the environment would be the way in, and this Node refuses it.
    if (!stem_is_node(program))
      bail(
          "this Node ({}) refuses --cpu-prof in NODE_OPTIONS, so `profile` cannot reach the node "
          "that `{}` starts. Run the script with `node` directly, or use a newer Node (24 allows "
          "it).",
          version, program);
    // These must precede the workload's own arguments, since Node passes whatever follows the
    // script name to the script. Being a separate argument, the folder needs no quoting.
    command.arg("--cpu-prof").arg(fmt::format("--cpu-prof-dir={}", folder.string()));
  } else {
    const char* inherited = std::getenv("NODE_OPTIONS");
    // The user's own options are kept and ours are appended, but a value that is not valid UTF-8
    // is dropped.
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
  // A failed workload ends here, before any profile it may have written is read.
  if (!status.success()) bail("the workload failed ({})", status);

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
  // No recorded time has two causes with separate messages: profiles were written but held none,
  // or no file appeared at all.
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
