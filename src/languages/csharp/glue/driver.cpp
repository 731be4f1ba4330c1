/*
 * Builds two texts: a C# program source that joins the shared codec with an embedded template, and
 * the project file that compiles it together with the given sources. Some of the project's
 * settings and packages come from an optional existing csproj, which is scanned as plain text
 * rather than parsed as XML. Comments are stripped before each scan, so a commented-out setting or
 * package is not picked up.
 */
#include "languages/csharp/glue/driver.h"

#include <fmt/format.h>

#include <array>

#include "base/ascii.h"
#include "base/embedded.h"
#include "base/text.h"
#include "languages/csharp/glue/wrapper.h"
#include "syntax/syntax.h"

namespace zelvane::codegen {
namespace {

// Prefixes of package ids that csproj_copied_references leaves out. An entry ending in a dot
// covers a family: "coverlet." matches coverlet.collector.
constexpr std::array<std::string_view, 11> kToolPackages = {
    "Microsoft.SourceLink.",
    "Microsoft.NETFramework.ReferenceAssemblies",
    "Microsoft.CodeAnalysis.NetAnalyzers",
    "Microsoft.CodeAnalysis.PublicApiAnalyzers",
    "Microsoft.CodeAnalysis.BannedApiAnalyzers",
    "StyleCop.Analyzers",
    "Nerdbank.GitVersioning",
    "MinVer",
    "coverlet.",
    "Roslynator.",
    "SonarAnalyzer.",
};

// The result is a view into element and must not outlive it. With no closing quote it runs to the
// end of element.
std::optional<std::string_view> include_value(std::string_view element) {
  constexpr std::string_view kInclude = "Include=\"";
  const std::size_t at = element.find(kInclude);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = element.substr(at + kInclude.size());
  return rest.substr(0, rest.find('"'));
}

}  // namespace

// The nullable directive is in the file itself, so this code does not depend on the Nullable value
// of the project. The template goes in as an argument, which keeps fmt from reading its braces as
// placeholders.
std::string csharp_driver_source() {
  return fmt::format("#nullable enable\n\nnamespace Zelvane.Driver\n{{\n{}}}\n\n{}",
                     csharp_codec_text("DriverCodec", "internal"),
                     template_text(Template::kLanguagesCsharpGlueDriverCs));
}

std::string csproj_property(const std::optional<std::string>& project, std::string_view name) {
  if (!project) return "disable";
  const std::string text = syntax::strip_xml_comments(*project);
  const std::string open = fmt::format("<{}>", name);
  const std::string close = fmt::format("</{}>", name);
  // Only a start tag without attributes matches, since the bracket must follow the name directly.
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return "disable";
  const std::size_t end = text.find(close, start + open.size());
  if (end == std::string::npos) return "disable";
  const std::string_view value =
      trim(std::string_view(text).substr(start + open.size(), end - start - open.size()));
  return value.empty() ? "disable" : std::string(value);
}

std::vector<std::string> csproj_copied_references(std::string_view project) {
  const std::string text = syntax::strip_xml_comments(project);
  std::vector<std::string> out;
  constexpr std::string_view kGroup = "<ItemGroup";
  constexpr std::string_view kReference = "<PackageReference";
  for (std::size_t at = text.find(kGroup); at != std::string::npos;
       at = text.find(kGroup, at + 1)) {
    std::string_view group = std::string_view(text).substr(at + kGroup.size());
    const std::string_view next_group = group.substr(0, group.find(kGroup));
    group = next_group;
    // Looks at the opening tag only; a condition on a single reference is tested separately below.
    if (group.substr(0, group.find('>')).find("Condition") != std::string_view::npos) continue;
    group = group.substr(0, group.find("</ItemGroup>"));
    for (std::size_t r = group.find(kReference); r != std::string_view::npos;
         r = group.find(kReference, r + 1)) {
      std::string_view element = group.substr(r + kReference.size());
      // Stops at the next reference, so an end mark found below belongs to this one.
      element = element.substr(0, element.find(kReference));
      const std::size_t self_close = element.find("/>");
      const std::size_t close = element.find("</PackageReference>");
      std::size_t end = std::string_view::npos;
      if (self_close != std::string_view::npos) end = self_close + 2;
      // The earlier of the two end forms wins. npos is the largest size_t, so the comparison also
      // holds when no self-closing mark was found; 19 is the length of the closing tag.
      if (close != std::string_view::npos && close + 19 < end) end = close + 19;
      if (end == std::string_view::npos) continue;
      element = element.substr(0, end);
      if (element.substr(0, element.find('>')).find("Condition") != std::string_view::npos)
        continue;
      // An element without Include, such as one using Update, is not compared with the tool
      // prefixes and is copied.
      if (const std::optional<std::string_view> include = include_value(element)) {
        bool tool = false;
        for (const std::string_view prefix : kToolPackages)
          tool = tool || ascii_istarts_with(*include, prefix);
        if (tool) continue;
      }
      out.push_back(std::string(kReference) + std::string(element));
    }
  }
  return out;
}

std::string csharp_driver_project(std::string_view target_framework,
                                  std::span<const std::string> sources,
                                  const std::optional<std::string>& project) {
  const std::string nullable_value = csproj_property(project, "Nullable");
  std::string nullable = "disable";
  // Brings the value to the spelling in this list, so "Enable" becomes "enable"; an unknown value
  // stays "disable".
  for (const std::string_view known : {"annotations", "warnings", "enable"})
    if (ascii_iequals(nullable_value, known)) nullable = std::string(known);
  const std::string implicit_value = csproj_property(project, "ImplicitUsings");
  const std::string implicit =
      ascii_iequals(implicit_value, "true") || ascii_iequals(implicit_value, "enable") ? "enable"
                                                                                       : "disable";
  std::string items;
  for (const std::string& source : sources)
    fmt::format_to(std::back_inserter(items), "    <Compile Include=\"{}\" />\n",
                   xml_escape(source));
  if (project)
    for (const std::string& reference : csproj_copied_references(*project))
      fmt::format_to(std::back_inserter(items), "    {}\n", reference);
  // Default compile items are off because the SDK would otherwise add Driver.cs a second time. The
  // startup object is named because the compiled sources may have a Main of their own. Each entry
  // of items ends in its own newline, so an empty list leaves no blank line.
  return fmt::format(
      "<Project Sdk=\"Microsoft.NET.Sdk\">\n"
      "  <PropertyGroup>\n"
      "    <OutputType>Exe</OutputType>\n"
      "    <TargetFramework>{}</TargetFramework>\n"
      "    <AssemblyName>ZelvaneDriver</AssemblyName>\n"
      "    <RootNamespace>Zelvane.Driver</RootNamespace>\n"
      "    <StartupObject>Zelvane.Driver.Program</StartupObject>\n"
      "    <EnableDefaultCompileItems>false</EnableDefaultCompileItems>\n"
      "    <Nullable>{}</Nullable>\n"
      "    <ImplicitUsings>{}</ImplicitUsings>\n"
      "    <LangVersion>latest</LangVersion>\n"
      "    <AllowUnsafeBlocks>true</AllowUnsafeBlocks>\n"
      "    <WarningLevel>0</WarningLevel>\n"
      "    <TreatWarningsAsErrors>false</TreatWarningsAsErrors>\n"
      "    <RollForward>Major</RollForward>\n"
      "    <SatelliteResourceLanguages>en</SatelliteResourceLanguages>\n"
      "  </PropertyGroup>\n"
      "  <ItemGroup>\n"
      "{}"
      "    <Compile Include=\"Driver.cs\" />\n"
      "  </ItemGroup>\n"
      "</Project>\n",
      xml_escape(target_framework), nullable, implicit, items);
}

}  // namespace zelvane::codegen
