/*
 * Builds the text of the PHP wrapper file that forwards a unit's functions to the Rust library.
 * The fixed parts come first: a header, the codec and the native class that holds the library
 * names. Each export is then checked by php_undeclarable_reason, turned into a signature and a
 * body, and sorted by namespace and class. Printing starts only after that sorting, so exports
 * scattered over the manifest still end up in one block. Groups and members keep the order in
 * which the manifest first names them.
 */
#include "languages/php/glue/wrapper.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/embedded.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "codegen/common/port_scan.h"

namespace zelvane::codegen {
namespace {

// PHP accepts bytes from 0x80 up in names, so UTF-8 letters pass. A digit is refused only in first
// place: "v2" passes and "2v" does not. The unsigned cast matters where char is signed, as such
// bytes would otherwise compare as negative.
bool is_php_name(std::string_view name) {
  if (name.empty()) return false;
  const auto word_char = [](char c, bool first) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (!first && c >= '0' && c <= '9');
  };
  for (std::size_t i = 0; i < name.size(); ++i)
    if (!word_char(name[i], i == 0)) return false;
  return true;
}

// The empty name stands for the global namespace and is valid.
bool is_php_namespace(std::string_view name) {
  if (name.empty()) return true;
  for (const std::string_view part : split_on(name, '\\'))
    if (!is_php_name(part)) return false;
  return true;
}

// The last "::" counts: "Math::add" gives "add". This reads the export's name, while the namespace
// and class come from the prototype when there is one.
std::string function_name(const model::ExportedFn& function) {
  const std::size_t at = function.name.rfind("::");
  return at == std::string::npos ? function.name : function.name.substr(at + 2);
}

/// The class of a static method: the head before its first "::", after its last backslash.
std::optional<std::string> class_of(std::string_view head) {
  const std::size_t at = head.find("::");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view owner = head.substr(0, at);
  const std::size_t slash = owner.rfind('\\');
  if (slash != std::string_view::npos) owner.remove_prefix(slash + 1);
  return std::string(owner);
}

// Takes what follows the first "(" and drops one closing parenthesis at the end, so "add($a, $b =
// array())" gives "$a, $b = array()". Without a prototype the list is empty.
std::string parameter_text(const model::ExportedFn& function) {
  if (!function.prototype) return "";
  std::string_view text = *function.prototype;
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return "";
  text.remove_prefix(open + 1);
  if (text.ends_with(")")) text.remove_suffix(1);
  return std::string(text);
}

// The generated variable must not overwrite a parameter. If one is called "__response", the result
// is "$___response"; underscores are added until no parameter has the name.
std::string response_var(const model::ExportedFn& function) {
  std::string name = "__response";
  const auto taken = [&] {
    return std::any_of(function.params.begin(), function.params.end(),
                       [&](const model::Param& param) { return param.name == name; });
  };
  while (taken())
    name.insert(0, "_");
  return "$" + name;
}

// An export that neither mutates nor prints returns the call's result directly. Otherwise the call
// yields a response array, which the generated lines unpack.
std::string member_body(const model::ExportedFn& function, const std::string& native,
                        std::span<const model::PortFn> functions) {
  std::vector<std::string> args;
  for (const model::Param& param : function.params)
    args.push_back("$" + param.name);
  // The leading backslash makes the class resolve from the root, whichever namespace the member is
  // written into.
  const std::string call =
      fmt::format("\\Zelvane\\{}::call('{}', [{}]);", native, function.name, fmt::join(args, ", "));
  if (function.mutates.empty() && !function.prints)
    return fmt::format("{{\n    return {}\n}}", call);
  const std::string r = response_var(function);
  std::string body = fmt::format("{{\n    {} = {}\n", r, call);
  // Arguments are written back and output is echoed before the error is thrown, so a caller that
  // catches the exception still sees the effects that came before it.
  body += php_write_back_lines(in_place_params(function, functions), r);
  fmt::format_to(std::back_inserter(body),
                 "    if ({0}['stdout'] !== '') {{\n        echo {0}['stdout'];\n    }}\n"
                 "    if ({0}['error'] !== null) {{\n"
                 "        throw \\Zelvane\\Codec::error((string) {0}['error']);\n    }}\n"
                 "    return {0}['ret'];\n}}",
                 r);
  return body;
}

/// One member of a namespace group: a plain function, or a class with its methods.
struct Member {
  // Empty for a plain function, in which case `functions` holds exactly one entry.
  std::optional<std::string> class_name;
  std::vector<std::pair<std::string, std::string>> functions;  // (signature, body)
};

struct Group {
  std::string name;
  std::vector<Member> members;
};

}  // namespace

std::string php_native_class(const model::Manifest& manifest) {
  const std::string base = crate_ident(manifest);
  const std::vector<std::string_view> parts = split_on(base, '_');
  return "Native" + pascal_case_join(parts);
}

// The namespace is also kept inside the head: "App\run($x)" gives "App" and "App\run". With no
// parenthesis, find returns npos and the whole text is the head.
std::pair<std::string, std::string> php_signature_receiver(const model::ExportedFn& function) {
  std::string_view head = function.prototype ? *function.prototype : function.name;
  head = trim(head.substr(0, head.find('(')));
  const std::size_t slash = head.rfind('\\');
  std::string space = slash == std::string_view::npos ? "" : std::string(head.substr(0, slash));
  return {std::move(space), std::string(head)};
}

std::optional<std::string> php_undeclarable_reason(const model::ExportedFn& function) {
  // The leading backslash is tested first because the later checks would miss it: "\run" has an
  // empty namespace, which counts as valid.
  const auto [space, head] = php_signature_receiver(function);
  if (head.starts_with("\\"))
    return fmt::format("its signature `{}` begins with a backslash", head);
  const std::optional<std::string> owner = class_of(head);
  if (owner && !is_php_name(*owner)) return fmt::format("its signature `{}` names no class", head);
  const std::string_view namespace_part =
      owner ? std::string_view(head).substr(0, head.find("::")) : std::string_view(space);
  // For "App\Math::add" the part checked is "App", since the class was checked above. A class
  // without a backslash is global and needs no check.
  const std::size_t slash = namespace_part.rfind('\\');
  if (owner && slash != std::string_view::npos &&
      !is_php_namespace(namespace_part.substr(0, slash)))
    return fmt::format("its signature `{}` has no valid namespace", head);
  if (!owner && !is_php_namespace(space))
    return fmt::format("its signature `{}` has no valid namespace", head);
  if (!is_php_name(function_name(function)))
    return fmt::format("`{}` is not a PHP function name", function_name(function));
  return std::nullopt;
}

std::string php_write_back_lines(std::span<const std::pair<std::size_t, model::Param>> mutated,
                                 std::string_view response_var) {
  std::string out;
  // `response_var` already carries its "$", while a parameter's name does not. Index 1 and "list"
  // give "$list = $__response['after'][1];".
  for (const auto& [k, param] : mutated)
    fmt::format_to(std::back_inserter(out), "    ${} = {}['after'][{}];\n", param.name,
                   response_var, k);
  return out;
}

void php_write_member(std::string& out, std::pair<std::string_view, std::string_view> member,
                      std::string_view indent) {
  const std::vector<std::string_view> signature = split_on(member.first, '\n');
  for (std::size_t i = 0; i < signature.size(); ++i) {
    if (i == 0) out += indent;
    out += signature[i];
    out += '\n';
  }
  for (std::string_view line : split_on(member.second, '\n')) {
    // Splitting at "\n" leaves the "\r" of a CRLF ending, which would mix line endings in the
    // wrapper.
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += indent;
    out += line;
    out += '\n';
  }
}

std::string php_wrapper_source(const model::Manifest& manifest,
                               std::span<const model::PortFn> functions,
                               std::vector<std::string>* skipped) {
  const std::string native = php_native_class(manifest);
  const std::string base = crate_ident(manifest);
  std::string out = fmt::format(
      "<?php\n\n"
      "// The Rust port of `{}`, generated by zelvane: the same functions and static\n"
      "// methods, each calling the Rust library through PHP's FFI extension. Require it in "
      "place\n"
      "// of the original files it bridges; classes kept in PHP stay in their own files.\n"
      "// Outside the CLI, PHP allows FFI only with ffi.enable=true in php.ini: the default,\n"
      "// \"preload\", allows it in the CLI and in preloaded scripts only.\n"
      "// Regenerate with `zelvane refresh`.\n\n",
      manifest.unit);
  out += template_text(Template::kLanguagesPhpGlueCodecPhp);
  out += "\n";
  out += fill_template(Template::kLanguagesPhpGlueNativeClassPhp,
                       {{"native_class", native},
                        {"library_macos", fmt::format("lib{}.dylib", base)},
                        {"library_windows", fmt::format("{}.dll", base)},
                        {"library_other", fmt::format("lib{}.so", base)}});

  std::vector<Group> groups;
  for (const model::ExportedFn& function : manifest.exports) {
    // A refused export is left out even when `skipped` is null; only the note is lost.
    if (const std::optional<std::string> reason = php_undeclarable_reason(function)) {
      if (skipped)
        skipped->push_back(
            fmt::format("skipped `{}` in the PHP wrapper: {}, which PHP cannot declare",
                        function.name, *reason));
      continue;
    }
    const auto [space, head] = php_signature_receiver(function);
    const std::optional<std::string> owner = class_of(head);
    // A static method's namespace is the part of its class path before the class.
    std::string group_name = space;
    if (owner) {
      const std::string_view path = std::string_view(head).substr(0, head.find("::"));
      const std::size_t slash = path.rfind('\\');
      group_name = slash == std::string_view::npos ? "" : std::string(path.substr(0, slash));
    }
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const Group& g) { return g.name == group_name; });
    if (group == groups.end()) {
      // push_back may move the vector's storage, so the iterator is taken again afterwards.
      groups.push_back({group_name, {}});
      group = std::prev(groups.end());
    }
    const std::string signature = fmt::format("{}function {}({})", owner ? "public static " : "",
                                              function_name(function), parameter_text(function));
    std::pair<std::string, std::string> entry{signature, member_body(function, native, functions)};
    if (owner) {
      // PHP cannot declare a class twice, so methods of one class share a member even when other
      // exports stand between them. A plain function gets a member of its own.
      auto member = std::find_if(group->members.begin(), group->members.end(),
                                 [&](const Member& m) { return m.class_name == owner; });
      if (member != group->members.end()) {
        member->functions.push_back(std::move(entry));
        continue;
      }
    }
    group->members.push_back({owner, {std::move(entry)}});
  }

  for (const Group& group : groups) {
    // Once one namespace in a PHP file uses braces, all must, so global functions need a block
    // without a name.
    out += group.name.empty() ? "\nnamespace {\n" : fmt::format("\nnamespace {} {{\n", group.name);
    for (std::size_t m = 0; m < group.members.size(); ++m) {
      if (m > 0) out += "\n";
      const Member& member = group.members[m];
      if (!member.class_name) {
        php_write_member(out, member.functions.front(), "    ");
        continue;
      }
      fmt::format_to(std::back_inserter(out), "    final class {}\n    {{\n", *member.class_name);
      for (std::size_t f = 0; f < member.functions.size(); ++f) {
        if (f > 0) out += "\n";
        php_write_member(out, member.functions[f], "        ");
      }
      out += "    }\n";
    }
    out += "}\n";
  }
  return out;
}

}  // namespace zelvane::codegen
