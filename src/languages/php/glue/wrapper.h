// The PHP wrapper of a crate: `php/<crate>.php`, declaring the unit's functions and static methods
// over the port's library, called through PHP's FFI and the crate's JSON bridge.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// "Native" and the Pascal-case join of the crate identifier ("my-unit_lib" gives
/// "NativeMyUnitLib").
std::string php_native_class(const model::Manifest& manifest);

/// The namespace and the signature head of an export: its prototype (else its name) cut before
/// the first "(", trimmed; the namespace is the head before its last backslash.
std::pair<std::string, std::string> php_signature_receiver(const model::ExportedFn& function);

/// Why the wrapper cannot declare `function` as valid PHP (a head that begins with a backslash,
/// a static method with no class, a function name that is not a PHP name); none when it can.
std::optional<std::string> php_undeclarable_reason(const model::ExportedFn& function);

/// The lines "    $<name> = <response>['after'][<k>];" of the mutated arguments.
std::string php_write_back_lines(std::span<const std::pair<std::size_t, model::Param>> mutated,
                                 std::string_view response_var);

/// Appends a member: the signature's first line after `indent`, its further lines as they are,
/// then each body line after `indent`; every line ends with "\n".
void php_write_member(std::string& out, std::pair<std::string_view, std::string_view> member,
                      std::string_view indent);

/// The whole wrapper file. Exports the wrapper cannot declare are left out; `skipped` receives
/// one note for each.
std::string php_wrapper_source(const model::Manifest& manifest,
                               std::span<const model::PortFn> functions,
                               std::vector<std::string>* skipped = nullptr);

}  // namespace zelvane::codegen
