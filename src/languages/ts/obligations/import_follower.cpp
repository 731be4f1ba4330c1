/*
 * Keeps the import-resolution context of a scan behind the general LanguageState type, so the scan
 * can hold and pass it on without knowing what is inside. The two start functions differ only in
 * the language they build the context for. The resolving functions then cast the state back and
 * hand its context to the front end.
 */
#include "languages/ts/obligations/import_follower.h"

#include "languages/ts/front/import_following.h"

namespace zelvane::obligations::ts {
namespace {

// The context one scan's resolutions share.
struct Follower : front_end::LanguageState {
  explicit Follower(zelvane::ts::ImportContext made) : context(std::move(made)) {}
  zelvane::ts::ImportContext context;
};

// The cast is unchecked, so the state must be one that start_following or copy_following made;
// another LanguageState would be undefined behaviour.
zelvane::ts::ImportContext& context_of(front_end::LanguageState& follower) {
  return static_cast<Follower&>(follower).context;
}

std::unique_ptr<front_end::LanguageState> start_following(const ImportFollowingInputs& in,
                                                          Language language) {
  return std::make_unique<Follower>(
      zelvane::ts::import_context_of(in.root, language, in.source_roots, in.listing.packages));
}

}  // namespace

std::unique_ptr<front_end::LanguageState> start_ts_following(const ImportFollowingInputs& in) {
  return start_following(in, Language::Ts);
}

std::unique_ptr<front_end::LanguageState> start_python_following(const ImportFollowingInputs& in) {
  return start_following(in, Language::Python);
}

// Copy-constructs the context into a new Follower, which the caller owns separately from the
// original.
std::unique_ptr<front_end::LanguageState> copy_following(const front_end::LanguageState& follower) {
  return std::make_unique<Follower>(static_cast<const Follower&>(follower).context);
}

model::ImportResolution follow_import(front_end::LanguageState& follower, std::string_view importer,
                                      std::string_view specifier, bool quiet) {
  return zelvane::ts::resolve_import(context_of(follower), importer, specifier, quiet);
}

bool import_reaches_repository(front_end::LanguageState& follower, std::string_view importer,
                               std::string_view specifier, const std::vector<std::string>& names) {
  return zelvane::ts::import_reaches_repository(context_of(follower), importer, specifier, names);
}

}  // namespace zelvane::obligations::ts
