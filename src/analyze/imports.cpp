#include "analyze/imports.h"

#include <type_traits>
#include <utility>

#include "lang/lang.h"

namespace zelvane::analyze {

ImportTarget resolve_unit_imports(ResolutionContext& context, std::string_view importer,
                                  std::string_view specifier) {
  const lang::ImportScope scope{
      .files = *context.files, .sources = *context.sources, .root = context.root};
  model::ImportKind kind =
      lang::classify_import(context.language, importer, specifier, scope, context.language_state);
  return std::visit(
      [](auto&& k) -> ImportTarget {
        if constexpr (std::is_same_v<std::decay_t<decltype(k)>, model::ImportWorkspace>)
          return TargetWorkspace{std::move(k.package)};
        else
          return std::move(k);
      },
      std::move(kind));
}

}  // namespace zelvane::analyze
