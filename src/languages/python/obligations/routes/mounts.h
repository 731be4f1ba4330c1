// The per-file table of web route objects (applications, blueprints, routers, sub-applications)
// and of where each is mounted, and the resolution of the URL prefixes an object is served under.
// Pure computation over the table: no syntax tree is read here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelvane::obligations::python {

/// How a prefix was given.
enum class PrefixKind : std::uint8_t { Literal = 0, NotLiteral = 1, Absent = 2 };

/// How a mount joins its prefix with the prefixes above it.
enum class MountStyle : std::uint8_t {
  Blueprint = 0,
  Router = 1,
  Starlette = 2,
  Subapp = 3,
  Inherit = 4,
};

/// An application, blueprint, router or placeholder object of the file.
struct MountedObject {
  std::string prefix_keyword;
  PrefixKind prefix_kind = PrefixKind::Absent;
  std::string prefix_text;
  std::string display;
  std::string framework;
  std::uint64_t assignments = 1;
  std::uint64_t constructions = 1;
  std::uint32_t line = 0;
  bool must_be_mounted = false;
  bool built_elsewhere = false;
};

/// One place an object is mounted on `parent`.
struct Mount {
  std::string prefix_keyword;
  PrefixKind prefix_kind = PrefixKind::Absent;
  std::string prefix_text;
  std::string parent;
  std::uint32_t line = 0;
  MountStyle style = MountStyle::Inherit;
};

/// Something that could not be known, at the line it concerns.
struct MountNote {
  std::uint32_t line = 0;
  std::string text;

  friend auto operator<=>(const MountNote&, const MountNote&) = default;
};

/// The prefixes an object is served under; an absent entry means no prefix.
struct PrefixResolution {
  std::vector<std::optional<std::string>> direct;
  std::vector<std::optional<std::string>> relative;
  std::vector<MountNote> notes;
};

/// The route objects of one file and their mounts.
struct MountTable {
  std::vector<MountNote> notes;
  std::unordered_map<std::uint64_t, std::vector<std::string>> route_list_keys;
  std::unordered_map<std::uint64_t, std::string> call_object_keys;
  std::unordered_map<std::string, PrefixResolution> memo;
  std::map<std::string, MountedObject> objects;
  std::map<std::string, std::vector<Mount>> mounts;
  std::set<std::string> mount_note_keys;
};

/// The most mounts kept per object and prefixes kept per resolution list.
inline constexpr std::size_t kMaxMountEntries = 64;
/// The deepest chain of mounts followed.
inline constexpr std::size_t kMaxMountNesting = 16;

/// Appends `mount` to the mounts of `key`; dropped once the object has 64 mounts.
void add_mount(MountTable& table, const std::string& key, Mount mount);

/// The key ("?{text}") of an object not built in this file, adding its placeholder entry.
std::string define_mount_object(MountTable& table, std::string_view text, std::uint32_t line);

/// The prefixes the object `key` is served under. `visiting` holds the keys being resolved
/// further up; it is left as it was given.
PrefixResolution resolve_mount_prefixes(MountTable& table, const std::string& key,
                                        std::vector<std::string>& visiting);

/// A route path under an optional prefix, joined as `framework` joins them.
std::string join_route_prefix(std::string_view framework, const std::optional<std::string>& prefix,
                              std::string_view path);

/// The rule a Flask route declares, from the path it is listed at under `prefix`: the path
/// from the prefix's last slash on, so that `join_route_prefix("flask", prefix, rule)` gives
/// `path` again; none when it does not.
std::optional<std::string> rule_under_prefix(const std::optional<std::string>& prefix,
                                             std::string_view path);

}  // namespace zelvane::obligations::python
