// Readers of the original C sources for tools outside the analysis: whether a file defines
// `main`, and the other files whose functions a unit's exports call.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/error.h"
#include "base/utf8.h"
#include "languages/c/front/front_end.h"
#include "paths/canonical.h"

namespace zelvane::front_end {
namespace {

// An empty file yields an empty string rather than nullopt: inserting an empty buffer sets the
// failbit of the string stream, not of the input stream tested here.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Turns a thrown Error into nullopt, so a path that cannot be resolved costs the search below one
// candidate instead of ending it.
std::optional<std::filesystem::path> canonical_or_none(const std::filesystem::path& path) {
  try {
    return paths::canonical_path(path);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The name a top-level declaration declares as a function: down the `declarator` fields to the
// function declarator, then its own declarator's text; empty when a step is missing.
std::string_view declared_function_name(TSNode node, std::string_view source) {
  std::optional<TSNode> at = syntax::child_by_field(node, "declarator");
  // A pointer result wraps the function declarator: for `char **f(int n)` the loop passes two
  // pointer declarators before it stops, and the step after it yields `f`.
  while (at && syntax::node_kind(*at) != "function_declarator")
    at = syntax::child_by_field(*at, "declarator");
  if (!at) return {};
  std::optional<TSNode> name = syntax::child_by_field(*at, "declarator");
  return name ? syntax::node_text(*name, source) : std::string_view();
}

}  // namespace

// Only definitions directly under the root are examined, so a prototype of main, or a definition
// nested in an #ifdef block, does not count.
bool c_defines_main(std::string_view source) {
  syntax::SyntaxTree tree = c_parse(std::string(source));
  for (TSNode child : syntax::node_children(tree.root())) {
    if (syntax::node_kind(child) != "function_definition") continue;
    std::optional<TSNode> declarator = syntax::child_by_field(child, "declarator");
    if (!declarator) continue;
    std::optional<TSNode> name = syntax::child_by_field(*declarator, "declarator");
    if (name && syntax::node_text(*name, tree.source()) == "main") return true;
  }
  return false;
}

// Follows the unit's quoted includes to ".c" files of the same stem and keeps those that define a
// function called in the bodies of `names`. The result is in include order without duplicates, and
// empty when the unit cannot be read.
std::vector<std::filesystem::path> c_companion_sources(const std::filesystem::path& root,
                                                       std::string_view unit_file,
                                                       const std::vector<std::string>& names) {
  std::vector<std::filesystem::path> result;
  std::optional<std::string> text = read_text(root / unit_file);
  if (!text) return result;
  syntax::SyntaxTree tree = c_parse(std::move(*text));

  std::set<std::string> called;
  for (TSNode child : syntax::node_children(tree.root())) {
    if (syntax::node_kind(child) != "function_definition") continue;
    std::string_view name = declared_function_name(child, tree.source());
    if (std::find(names.begin(), names.end(), name) != names.end())
      c_called_names(child, tree.source(), called);
  }
  std::vector<std::string> includes;
  c_quoted_includes(tree.root(), tree.source(), includes);

  std::filesystem::path reference = canonical_or_none(root).value_or(root);
  std::optional<std::filesystem::path> unit_canonical = canonical_or_none(root / unit_file);
  std::size_t slash = unit_file.rfind('/');
  std::string_view unit_folder =
      slash == std::string_view::npos ? std::string_view() : unit_file.substr(0, slash);

  for (const std::string& include : includes) {
    if (!include.ends_with(".h")) continue;
    std::string stem = include.substr(0, include.size() - 2);
    // Joining an absolute path to root would discard root, so such an include is dropped before
    // the candidates are built.
    if (std::filesystem::path(stem).is_absolute()) continue;
    std::vector<std::filesystem::path> candidates;
    // Order decides, as the first candidate that passes wins. For "util/log.h" in src/app.c the
    // tries are src/util/log.c, util/log.c and, with the first folder cut off, log.c.
    candidates.push_back(unit_folder.empty() ? root / (stem + ".c")
                                             : root / unit_folder / (stem + ".c"));
    candidates.push_back(root / (stem + ".c"));
    if (std::size_t slash = stem.find('/'); slash != std::string::npos)
      candidates.push_back(root / (stem.substr(slash + 1) + ".c"));

    std::optional<std::filesystem::path> taken;
    for (const std::filesystem::path& candidate : candidates) {
      std::optional<std::filesystem::path> canonical = canonical_or_none(candidate);
      std::error_code ec;
      // Both sides are in canonical form here, so a candidate that leaves the root through ".."
      // fails the prefix test. With the error code, a failed file query reads as false instead of
      // throwing.
      if (canonical && paths::path_starts_with(*canonical, reference) &&
          std::filesystem::is_regular_file(*canonical, ec)) {
        taken = canonical;
        break;
      }
    }
    if (!taken) continue;
    // A unit that includes its own header leads back to itself: src/log.c with "log.h" finds
    // src/log.c.
    if (unit_canonical && *taken == *unit_canonical) continue;
    // Spells the path below the root as the caller gave it, which also lets two includes of one
    // file compare equal in the next check.
    std::filesystem::path path = root / taken->lexically_relative(reference);
    if (std::find(result.begin(), result.end(), path) != result.end()) continue;
    // A file that cannot be read becomes empty text, which has no function to match and so is not
    // listed.
    std::string source = read_text(*taken).value_or("");
    std::string shown = utf8_lossy(path.native());
    for (const CFunctionDraft& fn : c_function_drafts(shown, c_parse(std::move(source)))) {
      if (called.contains(fn.name)) {
        result.push_back(path);
        break;
      }
    }
  }
  return result;
}

}  // namespace zelvane::front_end
