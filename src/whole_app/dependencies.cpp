#include "whole_app/dependencies.h"

#include <algorithm>
#include <map>
#include <optional>
#include <variant>

#include "base/error.h"
#include "base/waves.h"
#include "crates/crates.h"
#include "front_end/front_end.h"

namespace zelvane::whole_app {
namespace {

using model::Dependency;

// What groups dependency names: the position of an ordinary crates-table entry, or the name
// itself when no entry or only a tooling entry matches it.
using DependencyKey = std::variant<std::size_t, std::string>;

struct NameLookup {
  DependencyKey key;
  std::optional<crates::CrateMatch> match;
};

NameLookup look_up(Language language, const std::string& name) {
  std::optional<crates::CrateMatch> match = front_end::dependency_crate_entry(language, name);
  if (match && !match->tooling) return {match->index, match};
  return {name, match};
}

Dependency new_dependency(const std::optional<crates::CrateMatch>& match) {
  Dependency dep;
  dep.fit = match ? std::string(crates::fit_name(match->fit)) : "unknown";
  if (match) {
    dep.note = std::string(match->note);
    dep.crates = std::string(match->crates);
    dep.tooling = match->tooling;
  }
  return dep;
}

}  // namespace

std::set<std::string> declared_dependency_names(const std::filesystem::path& root,
                                                Language language) {
  model::ProjectSources sources;
  try {
    sources = front_end::list_project_sources(language, root);
  } catch (const Error&) {
    return {};
  }
  std::set<std::string> names;
  for (std::size_t i = 0; i < sources.packages.size(); ++i) {
    const model::SourcePackage& package = sources.packages[i];
    auto is_other_package = [&](const std::string& name) {
      for (std::size_t j = 0; j < sources.packages.size(); ++j) {
        if (j != i && sources.packages[j].name == name) return true;
      }
      return false;
    };
    for (const auto* list : {&package.dependencies, &package.dev_dependencies}) {
      for (const std::string& name : *list) {
        if (!name.empty() && !is_other_package(name)) names.insert(name);
      }
    }
  }
  return names;
}

namespace {

// Whether `lookup` names an ordinary crates-table entry.
bool has_entry(const NameLookup& lookup) {
  return std::holds_alternative<std::size_t>(lookup.key);
}

// The lookup of each package the names belong to, by the name that stands for it: an imported
// name stands for the declared name of the package that brings it in, when it names that
// otherwise. A package takes the lookup of its own name, or the crates-table entry of another name
// that stands for it when its own name has none.
std::map<std::string, NameLookup> package_lookups(
    Language language, const std::set<std::string>& names,
    const std::map<std::string, std::string>& owner_of) {
  std::map<std::string, NameLookup> lookups;
  for (const std::string& name : names) {
    const auto owner = owner_of.find(name);
    const std::string& package = owner == owner_of.end() ? name : owner->second;
    NameLookup lookup = look_up(language, name);
    auto [slot, added] = lookups.try_emplace(package, lookup);
    const bool own = package == name;
    // The package's own lookup wins unless only another name has an entry.
    if (!added && (own ? has_entry(lookup) || !has_entry(slot->second)
                       : has_entry(lookup) && !has_entry(slot->second)))
      slot->second = std::move(lookup);
  }
  return lookups;
}

}  // namespace

std::vector<Dependency> group_dependencies(const model::Report& report,
                                           const std::set<std::string>& declared) {
  std::set<std::string> imported;
  for (const model::UnitReport& unit : report.units)
    imported.insert(unit.external_deps.begin(), unit.external_deps.end());
  std::map<std::string, std::string> owner_of;
  for (const std::string& name : imported)
    if (std::optional<std::string> owner =
            front_end::declared_owner(report.language, name, declared);
        owner && *owner != name)
      owner_of.emplace(name, std::move(*owner));
  std::set<std::string> names = declared;
  names.insert(imported.begin(), imported.end());
  const std::map<std::string, NameLookup> lookups =
      package_lookups(report.language, names, owner_of);

  std::vector<Dependency> deps;
  std::map<DependencyKey, std::size_t> dep_of_key;
  std::map<std::string, std::size_t, std::less<>> dep_of_name;
  auto meet = [&](const std::string& name) {
    if (dep_of_name.contains(name)) return;
    const auto owner = owner_of.find(name);
    const NameLookup& lookup = lookups.at(owner == owner_of.end() ? name : owner->second);
    auto [slot, added] = dep_of_key.try_emplace(lookup.key, deps.size());
    if (added) deps.push_back(new_dependency(lookup.match));
    Dependency& dep = deps[slot->second];
    dep.names.push_back(name);
    if (declared.contains(name)) dep.declared = true;
    dep_of_name.emplace(name, slot->second);
  };
  for (const std::string& name : imported)
    meet(name);
  for (const std::string& name : declared)
    meet(name);

  for (const model::UnitReport& unit : report.units) {
    std::set<std::size_t> used;
    for (const std::string& name : unit.external_deps)
      used.insert(dep_of_name.find(name)->second);
    for (std::size_t index : used)
      ++deps[index].used_by;
  }

  for (Dependency& dep : deps) {
    std::sort(dep.names.begin(), dep.names.end());
    auto first_declared = std::find_if(dep.names.begin(), dep.names.end(),
                                       [&](const std::string& n) { return declared.contains(n); });
    dep.name = first_declared != dep.names.end() ? *first_declared : dep.names.front();
  }
  std::stable_sort(deps.begin(), deps.end(), [](const Dependency& a, const Dependency& b) {
    int ra = model::fit_rank(a.fit);
    int rb = model::fit_rank(b.fit);
    if (ra != rb) return ra < rb;
    if (a.used_by != b.used_by) return a.used_by > b.used_by;
    return a.name < b.name;
  });
  return deps;
}

}  // namespace zelvane::whole_app
