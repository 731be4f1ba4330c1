#include "analyze/imports.h"

#include "lang/lang.h"

namespace zelvane::analyze {

ImportTarget resolve_unit_imports(ResolutionContext& context, std::string_view importer,
                                  std::string_view specifier) {
  // TypeScript/JavaScript imports are resolved by their own analysis, which this build lacks;
  // the classifier answers `Unknown` for them.
  ImportKind kind = lang::classify_import(context.language, importer, specifier, *context.files,
                                          *context.sources, context.python_context);
  return std::visit([](auto&& k) -> ImportTarget { return k; }, std::move(kind));
}

}  // namespace zelvane::analyze
