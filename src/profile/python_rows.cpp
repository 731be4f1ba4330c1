/*
 * Folds the rows of a Python profile into a table of the repository's own functions, with their
 * times, calls and callers, and the time they spend on child processes and waits.
 * `read_profile_rows` reads the rows once into raw entries, fills the table, then runs two passes
 * that only add to functions already in it, so they must come last. The child-process pass builds
 * a call graph over all functions, library ones included, because a process is often started
 * through library code. Raw entries, graph keys and the file cache hold views into the JSON rows,
 * which must outlive the whole call.
 */
#include "profile/python_rows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/embedded.h"
#include "profile/frame_path.h"

namespace zelvane::profile {

namespace fs = std::filesystem;

namespace {

/// A row or caller entry as written, before the frame classification: its members read with
/// the reader's defaults. The texts point into the rows.
struct RawEntry {
  std::string_view file;
  std::string_view name;
  uint32_t line = 0;
  uint64_t calls = 0;
  double self = 0;
  double total = 0;
  bool stdlib = false;
  // Null when the member is missing or not an array, so test it before looping.
  const json::Array* callers = nullptr;
};

/// Reads a row or caller entry in one pass over its members. A member of the wrong type reads as
/// its default; of a repeated key the first counts.
RawEntry read_entry(const json::Value& entry) {
  RawEntry raw;
  if (!entry.is_object()) return raw;
  enum Seen : unsigned {
    kFile = 1,
    kName = 2,
    kLine = 4,
    kCalls = 8,
    kSelf = 16,
    kTotal = 32,
    kStdlib = 64,
    kCallers = 128
  };
  unsigned seen = 0;
  // Sets the bit even when the value then turns out to have the wrong type, which is why it is
  // called before the type check: with "calls" given as "x" and then as 5, the result is 0.
  const auto first = [&seen](Seen bit) {
    const bool is_first = (seen & bit) == 0;
    seen |= bit;
    return is_first;
  };
  const auto count = [](const json::Value& value) { return value.is_u64() ? value.as_u64() : 0; };
  const auto number = [](const json::Value& value) {
    return value.is_number() ? value.as_f64() : 0.0;
  };
  for (const auto& [key, value] : entry.as_object()) {
    if (key == "file") {
      if (first(kFile) && value.is_string()) raw.file = value.as_string();
    } else if (key == "name") {
      if (first(kName) && value.is_string()) raw.name = value.as_string();
    } else if (key == "line") {
      if (!first(kLine)) continue;
      const uint64_t line = count(value);
      raw.line = line <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(line) : 0;
    } else if (key == "calls") {
      if (first(kCalls)) raw.calls = count(value);
    } else if (key == "self") {
      if (first(kSelf)) raw.self = number(value);
    } else if (key == "total") {
      if (first(kTotal)) raw.total = number(value);
    } else if (key == "stdlib") {
      if (first(kStdlib)) raw.stdlib = value.is_bool() && value.as_bool();
    } else if (key == "callers") {
      if (first(kCallers) && value.is_array()) raw.callers = &value.as_array();
    }
  }
  return raw;
}

/// The raw key of a row or caller entry: the file as written, the name and the line.
struct RawKey {
  std::string_view file;
  std::string_view name;
  uint32_t line = 0;

  bool operator==(const RawKey&) const = default;
};

// The hash goes by the text and not its address, so the same function named in different rows
// meets in one slot. Collisions cost only time, as equality compares all three members.
struct RawKeyHash {
  size_t operator()(const RawKey& key) const noexcept {
    const size_t file = std::hash<std::string_view>()(key.file);
    const size_t name = std::hash<std::string_view>()(key.name);
    return (file * 31 + name) * 31 + key.line;
  }
};

// Splits at both kinds of slash, since a profile may come from Windows. A name without a slash is
// returned whole.
std::string_view base_name(std::string_view file) {
  const size_t slash = file.find_last_of("/\\");
  return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

template <size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

/// A routine that starts a child process and waits for it.
bool is_process_spawn(std::string_view file, std::string_view name) {
  static constexpr std::array<std::string_view, 9> kSubprocess = {
      "run",        "call",        "wait",         "__exit__",       "getoutput",
      "check_call", "communicate", "check_output", "getstatusoutput"};
  // "~" is the file cProfile gives for built-in functions, whose names carry the module.
  if (file == "~") {
    return name == "<built-in method nt.system>" || name == "<built-in method posix.system>";
  }
  const std::string_view base = base_name(file);
  if (base == "os.py") return name == "system";
  if (base == "subprocess.py") return is_one_of(name, kSubprocess);
  return false;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

/// A built-in that only waits: a sleep, a select or poll, a child's wait, a lock, a socket.
bool is_waiting_builtin(std::string_view name) {
  // Matched as parts of the name, because cProfile wraps it, as in "<built-in method time.sleep>".
  static constexpr std::array<std::string_view, 4> kCalls = {"time.sleep", "select.select",
                                                             "select.poll", "posix.waitpid"};
  // "'recv" has no closing quote so that it also matches `recv_into` and `recvfrom`; the closed
  // names match exactly, so "'send'" does not match `sendto`.
  static constexpr std::array<std::string_view, 5> kSocketMethods = {
      "'recv", "'accept'", "'connect'", "'sendall'", "'send'"};
  for (std::string_view call : kCalls) {
    if (contains(name, call)) return true;
  }
  if (contains(name, "_thread.lock' objects") &&
      (contains(name, "'acquire'") || contains(name, "'__enter__'"))) {
    return true;
  }
  if (contains(name, "_socket.socket' objects")) {
    for (std::string_view method : kSocketMethods) {
      if (contains(name, method)) return true;
    }
  }
  return false;
}

/// A standard-library routine that only waits (its module's file name and the routine's name).
bool is_waiting_library_call(std::string_view base, std::string_view name) {
  using Names = std::array<std::string_view, 4>;
  static constexpr std::array<std::pair<std::string_view, Names>, 7> kPairs = {{
      {"ssl.py", {"read", "recv", "do_handshake"}},
      {"pool.py", {"wait", "join", "get", "map"}},
      {"queue.py", {"get", "put", "join"}},
      {"_base.py", {"wait", "result", "exception", "as_completed"}},
      {"socket.py", {"accept", "readinto", "recv_into"}},
      {"threading.py", {"wait", "join", "acquire", "_wait_for_tstate_lock"}},
      {"selectors.py", {"select"}},
  }};
  for (const auto& [module, names] : kPairs) {
    // Shorter lists are padded with empty names up to four, so an empty name has to be refused
    // first or it would match the padding.
    if (base == module) return !name.empty() && is_one_of(name, names);
  }
  return false;
}

/// A standard-library routine that hands work to threads or processes.
bool is_parallel_library_call(std::string_view base, std::string_view name) {
  // `map` is missing here because for "pool.py" it counts as a wait.
  static constexpr std::array<std::string_view, 4> kPool = {"imap", "starmap", "map_async",
                                                            "apply_async"};
  if (base == "pool.py") return is_one_of(name, kPool);
  if (base == "thread.py" || base == "process.py") return name == "map" || name == "submit";
  if (base == "threading.py") return name == "start";
  return false;
}

using Children = std::vector<std::vector<std::pair<size_t, double>>>;

/// The strongly connected components of the graph `children` restricted to the nodes of `mask`,
/// in the order they close (a component comes after every component it reaches). Tarjan's
/// algorithm on an explicit stack.
std::vector<std::vector<size_t>> strongly_connected(const Children& children,
                                                    const std::vector<bool>& mask) {
  // Marks a node not yet visited; real numbers run from 0 to n - 1 and cannot reach it.
  constexpr size_t kUnseen = std::numeric_limits<size_t>::max();
  const size_t n = children.size();
  std::vector<size_t> number(n, kUnseen);
  std::vector<size_t> low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<size_t> component_stack;
  std::vector<std::pair<size_t, size_t>> frames;  // node, next child to look at
  std::vector<std::vector<size_t>> components;
  size_t counter = 0;

  const auto enter = [&](size_t node) {
    number[node] = low[node] = counter++;
    component_stack.push_back(node);
    on_stack[node] = true;
    frames.emplace_back(node, 0);
  };

  for (size_t start = 0; start < n; ++start) {
    if (!mask[start] || number[start] != kUnseen) continue;
    enter(start);
    while (!frames.empty()) {
      auto& [node, next] = frames.back();
      if (next < children[node].size()) {
        const size_t child = children[node][next].first;
        // Must come before `enter`, which may reallocate `frames` and leave `node` and `next`
        // dangling. Neither is used after that call.
        ++next;
        if (!mask[child]) continue;
        if (number[child] == kUnseen) {
          enter(child);
        } else if (on_stack[child]) {
          // Only a child still on the stack can share a component with this node; one whose
          // component is closed must not lower the value.
          low[node] = std::min(low[node], number[child]);
        }
        continue;
      }
      // A copy, because `node` refers into the frame that is popped next.
      const size_t done = node;
      frames.pop_back();
      // No member reaches a node numbered earlier on the stack, so `done` is the first one entered
      // of its component, and everything above it on the stack belongs to it.
      if (low[done] == number[done]) {
        std::vector<size_t> component;
        size_t member = 0;
        do {
          member = component_stack.back();
          component_stack.pop_back();
          on_stack[member] = false;
          component.push_back(member);
        } while (member != done);
        components.push_back(std::move(component));
      }
      // Does what a recursive version would do on return. If the child closed its own component,
      // its number is above the parent's and the minimum changes nothing.
      if (!frames.empty()) {
        const size_t parent = frames.back().first;
        low[parent] = std::min(low[parent], low[done]);
      }
    }
  }
  return components;
}

/// Marks every node of `seeds` and all their ancestors along `parents`.
std::vector<bool> mark_with_ancestors(const std::vector<bool>& seeds,
                                      const std::vector<std::vector<size_t>>& parents) {
  std::vector<bool> marked(seeds.size(), false);
  std::vector<size_t> stack;
  for (size_t seed = 0; seed < seeds.size(); ++seed) {
    if (!seeds[seed] || marked[seed]) continue;
    // Marking on the push rather than on the pop puts a node on the stack once at most, so cycles
    // end.
    marked[seed] = true;
    stack.push_back(seed);
    while (!stack.empty()) {
      const size_t node = stack.back();
      stack.pop_back();
      for (size_t parent : parents[node]) {
        if (marked[parent]) continue;
        marked[parent] = true;
        stack.push_back(parent);
      }
    }
  }
  return marked;
}

/// Which component each node of `components` belongs to; other nodes get the count.
std::vector<size_t> component_of(const std::vector<std::vector<size_t>>& components, size_t n) {
  // The count is no valid index, so a node outside the components never looks like a member of
  // one.
  std::vector<size_t> of(n, components.size());
  for (size_t c = 0; c < components.size(); ++c) {
    for (size_t member : components[c]) {
      of[member] = c;
    }
  }
  return of;
}

/// `repo_frame_path` of each distinct file of the rows, asked once: files relative to the root
/// cost a look at the disk, and every row and caller entry names one.
class OwnFiles {
 public:
  explicit OwnFiles(const fs::path& root) : root_(root) {}

  const std::optional<std::string>& path_of(std::string_view file) {
    // Files outside the repository are cached too, as an empty optional. The returned reference
    // survives later inserts, since an unordered map does not move its elements when it grows.
    const auto it = paths_.find(file);
    if (it != paths_.end()) return it->second;
    return paths_.emplace(file, repo_frame_path(root_, file)).first->second;
  }

  /// The key of an own function, or nothing when its file is not own code.
  std::optional<FunctionKey> key_of(std::string_view file, std::string_view name, uint32_t line) {
    const std::optional<std::string>& path = path_of(file);
    if (!path) return std::nullopt;
    return FunctionKey{*path, std::string(name), line};
  }

 private:
  const fs::path& root_;
  std::unordered_map<std::string_view, std::optional<std::string>> paths_;
};

/// The call graph of every function in the rows, own or not, over raw keys.
class CallGraph {
 public:
  size_t intern_key(const RawKey& key) {
    // The new index is the key's position in `keys_`, so indices stay dense and can address plain
    // vectors.
    const auto [it, inserted] = index_.try_emplace(key, keys_.size());
    if (inserted) keys_.push_back(key);
    return it->second;
  }

  size_t size() const { return keys_.size(); }
  const RawKey& key(size_t index) const { return keys_[index]; }

 private:
  std::unordered_map<RawKey, size_t, RawKeyHash> index_;
  std::vector<RawKey> keys_;
};

/// Fills the child-process times of `data.functions` and `data.unattributed_child_ms`.
void attribute_child_processes(OwnFiles& own_files, const std::vector<RawEntry>& rows,
                               const std::unordered_set<std::string_view>& stdlib_files,
                               ProfileData& data) {
  // The name alone is not enough: a repository may have its own "subprocess.py", so a real file
  // must also have been flagged as standard library by some row.
  const auto is_spawn = [&stdlib_files](std::string_view file, std::string_view name) {
    return is_process_spawn(file, name) && (file == "~" || stdlib_files.contains(file));
  };
  if (std::none_of(rows.begin(), rows.end(),
                   [&](const RawEntry& row) { return is_spawn(row.file, row.name); })) {
    return;
  }

  struct Edge {
    size_t caller;
    size_t callee;
    double ms;
  };
  CallGraph graph;
  std::vector<double> total;
  std::vector<double> spawned;
  std::vector<Edge> edges;
  const auto index_of = [&](std::string_view file, std::string_view name, uint32_t line) {
    const size_t index = graph.intern_key(RawKey{file, name, line});
    // Keeps both vectors as long as the graph, also for functions that appear only as callers and
    // so keep a total of 0.
    if (index >= total.size()) {
      total.resize(index + 1, 0);
      spawned.resize(index + 1, 0);
    }
    return index;
  };
  for (const RawEntry& row : rows) {
    const size_t i = index_of(row.file, row.name, row.line);
    total[i] += row.total;
    if (row.callers == nullptr) continue;
    const bool row_spawns = is_spawn(row.file, row.name);
    for (const json::Value& entry_value : *row.callers) {
      const RawEntry entry = read_entry(entry_value);
      // Spawn routines call each other, and counting those calls would count one wait twice. If
      // `f` spends 100 ms in `run`, and `run` 95 ms in `communicate`, only the 100 ms are booked,
      // on `f`.
      if (is_spawn(entry.file, entry.name)) continue;
      const size_t c = index_of(entry.file, entry.name, entry.line);
      if (row_spawns) {
        spawned[c] += entry.total;
      } else {
        edges.push_back({c, i, entry.total});
      }
    }
  }

  const size_t n = graph.size();
  Children children(n);
  std::vector<std::vector<size_t>> parents(n);
  for (const Edge& edge : edges) {
    // Self-calls say nothing about who started a process, and the negated test keeps a zero or NaN
    // total out of the division below.
    if (edge.caller == edge.callee || !(total[edge.callee] > 0)) continue;
    // The share of the callee's time spent for this caller: 30 of 120 ms gives 0.25. It is capped
    // because the entry may exceed the callee's total.
    children[edge.caller].emplace_back(edge.callee, std::min(edge.ms / total[edge.callee], 1.0));
    parents[edge.callee].push_back(edge.caller);
  }
  std::vector<std::optional<FunctionKey>> own(n);
  for (size_t k = 0; k < n; ++k) {
    const RawKey& key = graph.key(k);
    if (is_spawn(key.file, key.name)) continue;
    own[k] = own_files.key_of(key.file, key.name, key.line);
  }

  // Child-process time inside each function's cumulative time. A callee's child time counts for
  // a caller only beyond the part of the callee's time that its other callers account for.
  std::vector<double> child(n, 0);
  {
    std::vector<bool> seeds(n);
    for (size_t k = 0; k < n; ++k) {
      seeds[k] = spawned[k] > 0;
    }
    const std::vector<bool> marked = mark_with_ancestors(seeds, parents);
    const auto components = strongly_connected(children, marked);
    const std::vector<size_t> of = component_of(components, n);
    // Callees' components come first, so `child[c]` is final before a caller in another component
    // reads it.
    for (const std::vector<size_t>& component : components) {
      for (size_t m : component) {
        double q = 0;
        for (const auto& [c, share] : children[m]) {
          // Calls inside a cycle are skipped: those values may not be final yet and would pass the
          // same time around.
          if (!marked[c] || of[c] == of[m]) continue;
          // With a total of 100 ms, 80 of them in child processes, and a share of 0.5, the other
          // callers can cover 50, so 30 must be this caller's. At a share of 0.1 they could cover
          // all 80, and nothing is added.
          q += std::max(0.0, child[c] - (1 - share) * total[c]);
        }
        child[m] = std::min(spawned[m] + q, std::max(total[m], spawned[m]));
      }
    }
  }

  // Child-process time started through code outside the repository.
  std::vector<double> lib(n, 0);
  {
    std::vector<bool> seeds(n);
    for (size_t k = 0; k < n; ++k) {
      // Own functions are no seeds here, as what they start themselves is added from `spawned`
      // below.
      seeds[k] = spawned[k] > 0 && !own[k];
    }
    const std::vector<bool> marked = mark_with_ancestors(seeds, parents);
    const auto components = strongly_connected(children, marked);
    const std::vector<size_t> of = component_of(components, n);
    for (const std::vector<size_t>& component : components) {
      double sum = 0;
      for (size_t m : component) {
        if (!own[m]) sum += spawned[m];
        for (const auto& [c, share] : children[m]) {
          // Splits by share, unlike the lower bound above: of 100 ms, a caller with a share of
          // 0.75 gets 75. Own callees are left out because they are credited themselves.
          if (marked[c] && of[c] != of[m] && !own[c]) sum += share * lib[c];
        }
      }
      for (size_t m : component) {
        // Each member of a cycle gets the sum of the whole cycle, capped by its own time. Values
        // of own functions are set too but not read.
        lib[m] = std::min(sum, std::max(total[m], spawned[m]));
      }
    }
  }

  double attributed = 0;
  for (size_t k = 0; k < n; ++k) {
    if (!own[k]) continue;
    const auto entry = data.functions.find(*own[k]);
    // An own function seen only as a caller has no table entry; its time stays in the unattributed
    // rest.
    if (entry == data.functions.end()) continue;
    entry->second.child_all_ms += child[k];
    double started = spawned[k];
    for (const auto& [c, share] : children[k]) {
      // Only callees outside the repository pass their time up, so a process is booked on the own
      // function nearest to it, while `child_all_ms` covers calls further down as well.
      if (!own[c]) started += share * lib[c];
    }
    entry->second.child_ms += started;
    attributed += started;
  }
  double all_spawned = 0;
  for (double ms : spawned) {
    all_spawned += ms;
  }
  // If 100 ms were spawned and 75 attributed, 25 remain. Shares are estimates and may add up to
  // more than was spawned, hence the floor of 0.
  data.unattributed_child_ms = std::max(0.0, all_spawned - attributed);
}

/// Marks the direct own callers of waiting calls (their wait time) and of hand-offs to threads
/// or processes.
void mark_waits_and_hand_offs(OwnFiles& own_files, const std::vector<RawEntry>& rows,
                              const std::unordered_set<std::string_view>& stdlib_files,
                              FunctionTable& functions) {
  for (const RawEntry& row : rows) {
    if (row.callers == nullptr) continue;
    const bool in_stdlib = stdlib_files.contains(row.file);
    // Empty outside the standard library, so a repository's own "queue.py" is not taken for the
    // library's.
    const std::string_view base = in_stdlib ? base_name(row.file) : std::string_view();
    const bool waiting = (row.file == "~" && is_waiting_builtin(row.name)) ||
                         (in_stdlib && is_waiting_library_call(base, row.name));
    const bool parallel = in_stdlib && is_parallel_library_call(base, row.name);
    if (!waiting && !parallel) continue;
    for (const json::Value& entry_value : *row.callers) {
      // Only direct callers count. When own code calls `wait` in "threading.py" and that acquires
      // a lock, the lock's caller is library code and is skipped, so the wait is added once.
      const RawEntry entry = read_entry(entry_value);
      const std::optional<FunctionKey> key = own_files.key_of(entry.file, entry.name, entry.line);
      if (!key) continue;
      const auto caller = functions.find(*key);
      if (caller == functions.end()) continue;
      if (waiting) caller->second.wait_ms += entry.total;
      if (parallel) caller->second.parallel = true;
    }
  }
}

}  // namespace

std::string_view pstats_json_script() {
  return template_text(Template::kProfilePstatsJsonPy);
}

ProfileData read_profile_rows(const fs::path& root, const json::Array& rows) {
  ProfileData data;
  std::vector<RawEntry> raw_rows;
  raw_rows.reserve(rows.size());
  std::unordered_set<std::string_view> stdlib_files;
  for (const json::Value& row : rows) {
    raw_rows.push_back(read_entry(row));
    // One flagged row marks its whole file. The set must be complete before the later passes,
    // which look up caller entries in it that carry no flag they read.
    if (raw_rows.back().stdlib) stdlib_files.insert(raw_rows.back().file);
  }

  OwnFiles own_files(root);
  data.functions.reserve(raw_rows.size());
  for (const RawEntry& row : raw_rows) {
    std::optional<FunctionKey> key = own_files.key_of(row.file, row.name, row.line);
    if (!key) continue;
    FunctionStats& stats = data.functions[std::move(*key)];
    // Rows with the same key add up instead of replacing each other.
    stats.self_ms += row.self;
    stats.total_ms += row.total;
    stats.calls = stats.calls.value_or(0) + row.calls;
    if (row.callers == nullptr) continue;
    for (const json::Value& entry_value : *row.callers) {
      const RawEntry entry = read_entry(entry_value);
      std::optional<FunctionKey> caller_key = own_files.key_of(entry.file, entry.name, entry.line);
      // Callers outside the repository are dropped from the table; the child-process pass reads
      // the raw rows again to see them.
      if (!caller_key) continue;
      CallerStats& caller = stats.callers[std::move(*caller_key)];
      caller.ms += entry.total;
      caller.calls = caller.calls.value_or(0) + entry.calls;
    }
  }

  // Both passes look functions up without inserting, so run earlier they would find an empty table
  // and add nothing.
  attribute_child_processes(own_files, raw_rows, stdlib_files, data);
  mark_waits_and_hand_offs(own_files, raw_rows, stdlib_files, data.functions);
  return data;
}

}  // namespace zelvane::profile
