#include "codegen/dispatch.h"

#include "base/error.h"
#include "codegen/csharp/bindings.h"
#include "codegen/go/bindings.h"
#include "codegen/java/bindings.h"
#include "codegen/php/bindings.h"
#include "codegen/powershell/bindings.h"
#include "codegen/ruby/bindings.h"
#include "codegen/swift/bindings.h"

namespace zelvane::codegen {

BindingEntries language_binding_entries(const model::Manifest& manifest,
                                        const model::PortScan& scan) {
  BindingEntries generated;
  switch (manifest.language) {
    case Language::Ts:
    case Language::Python:
    case Language::C:
      bail("no wrapper generator for {}", display_name(manifest.language));
    case Language::Go:
      generated = go_binding_entries(manifest, scan);
      break;
    case Language::Java:
    case Language::Kotlin:
      generated = java_binding_entries(manifest, scan);
      break;
    case Language::Ruby:
      generated = ruby_binding_entries(manifest, scan);
      break;
    case Language::Php:
      generated = php_binding_entries(manifest, scan);
      break;
    case Language::CSharp:
      generated = csharp_binding_entries(manifest, scan);
      break;
    case Language::PowerShell:
      generated = powershell_binding_entries(manifest, scan);
      break;
    case Language::Swift:
      generated = swift_binding_entries(manifest, scan);
      break;
  }
  return generated;
}

}  // namespace zelvane::codegen
