// The texts of the C# driver: Driver.cs (the shared codec and the driver program) and its
// project file, which compiles the original's sources (or the wrapper) beside it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::codegen {

/// The Driver.cs text.
std::string csharp_driver_source();

/// The value of `<name>` in the project text (comments removed, first element, trimmed), or
/// "disable" when there is none.
std::string csproj_property(const std::optional<std::string>& project, std::string_view name);

/// The `PackageReference` elements of the project to copy into the driver's project, as written:
/// conditional ones and build-time tools are left out.
std::vector<std::string> csproj_copied_references(std::string_view project);

/// The Driver.csproj text.
std::string csharp_driver_project(std::string_view target_framework,
                                  std::span<const std::string> sources,
                                  const std::optional<std::string>& project);

}  // namespace zelvane::codegen
