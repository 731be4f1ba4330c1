/*
 * Works out the prefixes under which a router, blueprint or similar object is reachable, by
 * following its mounts up to the objects that hold it. Mounts are collected in a `MountTable`
 * first; `resolve_mount_prefixes` then recurses to the parents, joins prefixes by the rules of
 * each mount style and stores the result. Direct prefixes are complete as far as the table tells;
 * relative ones may lack an unknown part in front, and a note says why. Add the mounts of an
 * object and its parents before resolving it, since stored results are not renewed.
 */
#include "languages/python/obligations/routes/mounts.h"

#include <algorithm>

namespace zelvane::obligations::python {
namespace {

constexpr std::string_view kRelative = "listed paths under it are relative";

using Prefix = std::optional<std::string>;

std::string strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/')
    text.remove_suffix(1);
  return std::string(text);
}

std::string strip_leading_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/')
    text.remove_prefix(1);
  return std::string(text);
}

// Absent and empty count alike here, but not in `join_route_prefix`: the flask path "items" stays
// as it is under an absent prefix and becomes "/items" under an empty one.
bool absent_or_empty(const Prefix& prefix) {
  return !prefix || prefix->empty();
}

void push_capped(std::vector<Prefix>& list, Prefix prefix) {
  // Entries past the cap are dropped without a note, and duplicates count towards it because
  // sorting comes later.
  if (list.size() < kMaxMountEntries) list.push_back(std::move(prefix));
}

// Absent first, then bytewise; equal neighbours removed.
void sort_prefixes(std::vector<Prefix>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// A router prefix fastapi accepts: empty, or starting with '/' and not ending with it.
bool router_prefix_ok(const std::string& prefix) {
  // A lone "/" fails, as it also ends with a slash. The empty test must come first, since
  // `front()` needs a character.
  return prefix.empty() || (prefix.front() == '/' && prefix.back() != '/');
}

// When `refusal` is set, `prefix` carries no meaning; an absent prefix without a refusal is a
// valid result.
struct Joined {
  Prefix prefix;
  std::optional<std::string> refusal;
};

// `own` is the object's own prefix, `parent` one resolved prefix of the object it is mounted on.
// The caller must handle non-literal mount prefixes beforehand, as here they would look like
// absent ones.
Joined join_mount(const MountedObject& object, const Mount& mount, const Prefix& own,
                  const Prefix& parent) {
  Prefix mounted;
  if (mount.prefix_kind == PrefixKind::Literal) mounted = mount.prefix_text;
  std::string above = parent.value_or("");
  switch (mount.style) {
    case MountStyle::Blueprint: {
      // The prefix given at the mount replaces the object's own, even when it is an empty string.
      // With own "/shop", parent "/api/" and none at the mount, the result is "/api/shop".
      Prefix effective = mounted ? mounted : own;
      if (absent_or_empty(parent))
        return {absent_or_empty(effective) ? Prefix{} : effective, std::nullopt};
      if (absent_or_empty(effective)) return {parent, std::nullopt};
      return {strip_trailing_slashes(*parent) + "/" + strip_leading_slashes(*effective),
              std::nullopt};
    }
    case MountStyle::Router: {
      // Here prefixes add up: parent "/api", mount "/v1" and own "/items" give "/api/v1/items". If
      // both mount and own prefix are present, both are checked.
      Prefix checked = mounted ? mounted : own;
      if (checked) {
        const std::string* failing = nullptr;
        if (!router_prefix_ok(*checked))
          failing = &*checked;
        else if (mounted && own && !router_prefix_ok(*own))
          failing = &*own;
        if (failing != nullptr)
          return {std::nullopt, "\"" + *failing + "\", which " + object.framework + " refuses"};
      }
      return {above + mounted.value_or("") + own.value_or(""), std::nullopt};
    }
    case MountStyle::Starlette: {
      std::string path = mounted.value_or("");
      // An empty path is accepted, and "/" becomes empty once stripped, so neither adds anything
      // to the result.
      if (!path.empty() && path.front() != '/')
        return {std::nullopt, "\"" + path + "\", which starlette refuses"};
      return {above + strip_trailing_slashes(path) + own.value_or(""), std::nullopt};
    }
    case MountStyle::Subapp: {
      // Stripped before the check, so "/" is refused like an empty prefix; the message quotes the
      // unstripped text.
      std::string stripped = strip_trailing_slashes(mounted.value_or(""));
      if (stripped.empty() || stripped.front() != '/')
        return {std::nullopt, "\"" + mounted.value_or("") + "\", which aiohttp refuses"};
      return {above + stripped, std::nullopt};
    }
    case MountStyle::Inherit:
      break;
  }
  // An absent parent prefix stays absent instead of turning into an empty string.
  return {parent, std::nullopt};
}

}  // namespace

void add_mount(MountTable& table, const std::string& key, Mount mount) {
  std::vector<Mount>& list = table.mounts[key];
  if (list.size() < kMaxMountEntries) list.push_back(std::move(mount));
}

std::string define_mount_object(MountTable& table, std::string_view text, std::uint32_t line) {
  // Equal text gives an equal key, so repeated mentions share one placeholder, which keeps the
  // line of the first.
  std::string key = "?" + std::string(text);
  if (!table.objects.contains(key))
    table.objects.emplace(key, MountedObject{.prefix_kind = PrefixKind::Absent,
                                             .display = std::string(text),
                                             .assignments = 1,
                                             .constructions = 0,
                                             .line = line,
                                             .must_be_mounted = true,
                                             .built_elsewhere = true});
  return key;
}

PrefixResolution resolve_mount_prefixes(MountTable& table, const std::string& key,
                                        std::vector<std::string>& visiting) {
  if (auto memo = table.memo.find(key); memo != table.memo.end()) return memo->second;
  auto entry = table.objects.find(key);
  // A key without an object counts as a root with no prefix.
  if (entry == table.objects.end()) return PrefixResolution{.direct = {Prefix{}}};
  const MountedObject object = entry->second;
  // This answer holds just for the chain in `visiting`, so it is returned without being stored in
  // the memo.
  if (visiting.size() >= kMaxMountNesting ||
      std::find(visiting.begin(), visiting.end(), key) != visiting.end())
    return PrefixResolution{
        .relative = {Prefix{}},
        .notes = {MountNote{object.line, "the mounts of " + object.display +
                                             " form a cycle or nest too deeply; " +
                                             std::string(kRelative)}}};

  Prefix own;
  if (object.prefix_kind == PrefixKind::Literal) own = object.prefix_text;
  PrefixResolution result;
  auto found_mounts = table.mounts.find(key);
  bool has_mounts = found_mounts != table.mounts.end() && !found_mounts->second.empty();
  bool walk = false;
  // The first matching case wins, and mounts are walked only if none of the others applies. An
  // object built elsewhere thus gets one relative entry, however many mounts it has.
  if (object.built_elsewhere) {
    result.relative.push_back(Prefix{});
    result.notes.push_back({object.line, object.display +
                                             " is not built in this file and may be mounted "
                                             "under a prefix; " +
                                             std::string(kRelative)});
  } else if (object.prefix_kind == PrefixKind::NotLiteral) {
    result.relative.push_back(Prefix{});
    result.notes.push_back({object.line, object.display + " has a prefix that is not a literal (" +
                                             object.prefix_keyword + "=" + object.prefix_text +
                                             "); " + std::string(kRelative)});
  } else if (object.assignments >= 2) {
    // Reassignment makes no difference when at most one construction is seen and there is no
    // prefix, no mount and no need for one: the paths then stand without a prefix.
    if (object.constructions > 1 || object.must_be_mounted ||
        object.prefix_kind != PrefixKind::Absent || has_mounts) {
      result.relative.push_back(own);
      result.notes.push_back({object.line, object.display +
                                               " is assigned more than once; which object is "
                                               "mounted where is not known; " +
                                               std::string(kRelative)});
    } else {
      result.direct.push_back(Prefix{});
    }
  } else if (!has_mounts) {
    if (object.must_be_mounted) {
      result.relative.push_back(own);
      std::string name = object.display;
      if (own && !own->empty()) name += " (prefix \"" + *own + "\")";
      result.notes.push_back(
          {object.line, name + " is not mounted in this file; " + std::string(kRelative)});
    } else {
      result.direct.push_back(Prefix{});
    }
  } else {
    walk = true;
  }

  if (walk) {
    // Copied: resolving a parent may add mounts of placeholders, never of this key, but the
    // map may rehash nodes of other keys.
    const std::vector<Mount> mounts = found_mounts->second;
    visiting.push_back(key);
    for (const Mount& mount : mounts) {
      if (mount.prefix_kind == PrefixKind::NotLiteral) {
        result.notes.push_back({mount.line, object.display +
                                                " is mounted under a prefix that is not a "
                                                "literal (" +
                                                mount.prefix_keyword + "=" + mount.prefix_text +
                                                "); " + std::string(kRelative)});
        // A router's own prefix would follow the unreadable one, so it is kept; a blueprint's
        // would be replaced by it.
        push_capped(result.relative, mount.style == MountStyle::Router ? own : Prefix{});
        continue;
      }
      PrefixResolution parent = resolve_mount_prefixes(table, mount.parent, visiting);
      result.notes.insert(result.notes.end(), parent.notes.begin(), parent.notes.end());
      auto join_all = [&](const std::vector<Prefix>& from, std::vector<Prefix>& into) {
        for (const Prefix& above : from) {
          Joined joined = join_mount(object, mount, own, above);
          if (joined.refusal)
            result.notes.push_back({mount.line, object.display + " is mounted under prefix " +
                                                    *joined.refusal + "; " +
                                                    std::string(kRelative)});
          else
            push_capped(into, std::move(joined.prefix));
        }
      };
      // Doubt about a parent passes on to what is mounted on it, so the lists stay apart. Direct
      // parents "/a" and "/b" with router prefix "/x" give direct "/a/x" and "/b/x".
      join_all(parent.direct, result.direct);
      join_all(parent.relative, result.relative);
    }
    // Leaves just the current ancestors in the chain, so a parent reached through two separate
    // mounts is not mistaken for a cycle.
    visiting.pop_back();
  }

  sort_prefixes(result.direct);
  sort_prefixes(result.relative);
  // Several mounts on one parent each copy its notes; sorting brings the copies together for
  // `unique`.
  std::sort(result.notes.begin(), result.notes.end());
  result.notes.erase(std::unique(result.notes.begin(), result.notes.end()), result.notes.end());
  table.memo[key] = result;
  return result;
}

std::string join_route_prefix(std::string_view framework, const std::optional<std::string>& prefix,
                              std::string_view path) {
  if (!prefix) return std::string(path);
  if (framework == "flask") {
    if (path.empty()) return *prefix;
    // Leaves one slash at the seam: "/api/" and "/items" give "/api/items". Other frameworks get
    // plain concatenation below.
    return strip_trailing_slashes(*prefix) + "/" + strip_leading_slashes(path);
  }
  return *prefix + std::string(path);
}

std::optional<std::string> rule_under_prefix(const std::optional<std::string>& prefix,
                                             std::string_view path) {
  if (!prefix) return std::string(path);
  std::string rule;
  // A path equal to the prefix leaves the rule empty, which joins back to the prefix alone.
  if (path != *prefix) {
    const std::string head = strip_trailing_slashes(*prefix);
    // The added slash keeps "/apiary" from matching the prefix "/api".
    if (!path.starts_with(head + "/")) return std::nullopt;
    rule = std::string(path.substr(head.size()));
  }
  // Joining again rejects paths that no rule can produce: "/api//items" under "/api" leaves
  // "//items", which joins to "/api/items".
  if (join_route_prefix("flask", prefix, rule) != path) return std::nullopt;
  return rule;
}

}  // namespace zelvane::obligations::python
