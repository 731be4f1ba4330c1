/*
 * Asks the front end what kind of import a specifier is and hands that on as the unit scan's own
 * target type, with only the workspace kind rewrapped.
 */
#include "analyze/imports.h"

#include <type_traits>
#include <utility>

#include "front_end/front_end.h"

namespace zelvane::analyze {

ImportTarget resolve_unit_imports(ResolutionContext& context, std::string_view importer,
                                  std::string_view specifier) {
  const front_end::ImportScope scope{
      .files = *context.files, .sources = *context.sources, .root = context.root};
  model::ImportKind kind = front_end::classify_import(context.language, importer, specifier, scope,
                                                      context.language_state);
  return std::visit(
      [](auto&& k) -> ImportTarget {
        // `k` refers into the moved `kind`, so both branches may move from it.
        if constexpr (std::is_same_v<std::decay_t<decltype(k)>, model::ImportWorkspace>)
          return TargetWorkspace{std::move(k.package)};
        else
          return std::move(k);
      },
      std::move(kind));
}

}  // namespace zelvane::analyze
