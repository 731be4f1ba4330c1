// The C# wrapper of a crate, `cs/<Pascal>.cs`: for each class of the original with exported
// static methods, a static class of the same name under `<namespace>.Rust` whose methods call the
// port's library through P/Invoke and the crate's JSON bridge, with the codec shared with the
// C# driver.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The namespace, class and method of an export, from its prototype (else its name) cut at the
/// first "(".
struct CSharpMemberPath {
  std::string ns;
  std::string cls;
  std::string method;
};

CSharpMemberPath csharp_member_path(const model::ExportedFn& function);

/// "<type> <name>" or "<type> <name> = <default>" per parameter, the type "object" when unknown.
std::vector<std::string> csharp_param_decls(std::span<const model::Param> params);

/// The codec class text with its name and accessibility filled in.
std::string csharp_codec_text(std::string_view codec_class, std::string_view visibility);

/// The whole wrapper file. An export without a class in its signature cannot be declared as C#:
/// it is left out, and `skipped` receives a note for it.
std::string csharp_wrapper_source(const model::Manifest& manifest,
                                  std::span<const model::PortFn> functions,
                                  std::vector<std::string>* skipped = nullptr);

}  // namespace zelvane::codegen
