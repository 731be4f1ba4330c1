// The exported functions of a PowerShell script or module: its top-level functions, limited by
// the module's `Export-ModuleMember` calls, each with its parameters, output type, prototype and
// note; and where a switching block goes after them.
#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/text.h"
#include "base/utf8.h"
#include "effects/effect_notes.h"
#include "effects/patterns.h"
#include "languages/powershell/front/front_end.h"

namespace zelvane::front_end {
namespace {

// The function statements directly in the script's top-level statement lists.
std::vector<TSNode> top_level_functions(TSNode root) {
  // A function nested in an `if` or in another function is not a direct child of the list, so it
  // is neither exported nor used to place a switching block.
  std::vector<TSNode> functions;
  for (TSNode list : syntax::node_children(root)) {
    if (syntax::node_kind(list) != "statement_list") continue;
    for (TSNode statement : syntax::node_children(list)) {
      if (syntax::node_kind(statement) == "function_statement") functions.push_back(statement);
    }
  }
  return functions;
}

// Appends the function patterns of one `Export-ModuleMember` call's arguments.
void read_export_patterns(std::string_view elements, std::vector<std::string>& patterns) {
  // Values given without a parameter name count as functions, so `Export-ModuleMember Get-A,Set-B`
  // yields both names. In `-Function 'Get-A', 'Set-B'` the token `'Get-A',` gives Get-A and keeps
  // the list open through its comma; `'Set-B'` then closes it.
  std::string parameter = "-function";
  bool continues = false;
  for (std::string_view token : split_whitespace(elements)) {
    // After a comma the token is still a value, even when it starts with a hyphen.
    if (!continues && token.starts_with('-')) {
      parameter = ascii_lower(token);
      continue;
    }
    // Shortened names are accepted, so `-F Get-A` reads the same as `-Function Get-A`.
    if (parameter.size() >= 2 && parameter.starts_with("-f")) {
      std::size_t start = 0;
      for (;;) {
        std::size_t comma = token.find(',', start);
        std::string_view piece =
            token.substr(start, comma == std::string_view::npos ? comma : comma - start);
        // Strips quotes and array marks: `@('Get-A',` splits at the comma into `@('Get-A'`, which
        // becomes Get-A, and an empty piece that is dropped.
        piece = trim_chars(trim(piece), "'\"@()");
        if (!piece.empty()) patterns.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    }
    if (token.ends_with(',')) {
      continues = true;
    } else {
      // The list is complete, so later bare tokens are ignored until another parameter starting
      // with `-f` appears.
      parameter = "-cmdlet";
      continues = false;
    }
  }
}

// The patterns of the module's top-level `Export-ModuleMember` calls; none without a call.
std::optional<std::vector<std::string>> export_patterns(TSNode root, std::string_view source) {
  // No value and an empty list mean different things to the caller: without a call every function
  // is exported, while a call that names no function, such as `-Variable Count`, exports none.
  // Several calls add to one list.
  std::optional<std::vector<std::string>> patterns;
  for (TSNode list : syntax::node_children(root)) {
    if (syntax::node_kind(list) != "statement_list") continue;
    for (TSNode statement : syntax::node_children(list)) {
      // A call inside a function body runs only when that function does, so it does not limit the
      // module. Calls nested in other statements, such as an `if`, are still found by the walk.
      if (syntax::node_kind(statement) == "function_statement") continue;
      syntax::walk_preorder(statement, [&](TSNode node) {
        if (syntax::node_kind(node) != "command") return;
        auto name = syntax::child_by_field(node, "command_name");
        if (!name || syntax::node_kind(*name) != "command_name" ||
            ascii_lower(syntax::node_text(*name, source)) != "export-modulemember") {
          return;
        }
        // Set before the arguments are read, so that a call without any still counts as a call.
        if (!patterns) patterns.emplace();
        auto elements = syntax::child_by_field(node, "command_elements");
        read_export_patterns(elements ? syntax::node_text(*elements, source) : std::string_view(),
                             *patterns);
      });
    }
  }
  return patterns;
}

// The param block re-indented: later lines lose up to `column` leading blanks and tabs.
std::string reindent(std::string_view text, std::uint32_t column) {
  // The first line is left alone because the text starts at the block itself, without its indent.
  // With column 4, eight leading blanks become four, and a line with only two loses both. A final
  // newline is not kept.
  std::string out;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!first) {
      out += '\n';
      std::size_t strip = 0;
      while (strip < line.size() && strip < column && (line[strip] == ' ' || line[strip] == '\t'))
        ++strip;
      line.remove_prefix(strip);
    }
    out += line;
    first = false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

// Compares code points instead of bytes, so that `?` matches a whole "é", which takes two bytes in
// UTF-8.
bool powershell_wildcard_match(std::string_view pattern, std::string_view name) {
  auto code_points = [](std::string_view text) {
    std::string lowered = ascii_lower(text);
    std::u32string out;
    for (Utf8Char c : Utf8Chars(lowered))
      out += c.code_point;
    return out;
  };
  std::u32string p = code_points(pattern);
  std::u32string n = code_points(name);
  // Greedy matching that backtracks only to the last "*" met: linear in practice, never
  // recursive.
  std::size_t pi = 0;
  std::size_t ni = 0;
  std::size_t star = std::u32string::npos;
  std::size_t resume = 0;
  while (ni < n.size()) {
    // The star test must come before the literal one, or a `*` in the name would use up the
    // pattern's star as an ordinary character. For `a*b*c` and `aXbYbZc`, the first star takes X,
    // b matches, and the second star grows over Y, b and Z until c matches.
    if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      resume = ni;
    } else if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (star != std::u32string::npos) {
      // Lets the last star take one more character and retries the pattern just after it. Earlier
      // stars need no second try, since the last one can absorb whatever they would have.
      pi = star + 1;
      ni = ++resume;
    } else {
      return false;
    }
  }
  // Stars left over match the empty rest, which is why `*` matches an empty name.
  while (pi < p.size() && p[pi] == U'*')
    ++pi;
  return pi == p.size();
}

// Collects one blocker note at most, and the first one found wins: workflow or filter, then
// parameters, pipeline blocks, `$input`, `$PSCmdlet` or `$args`, and last the effect scan.
// Reordering these checks changes which reason is reported.
std::optional<model::ExportedFn> powershell_function_record(std::string_view path, TSNode function,
                                                            std::string_view source) {
  auto name = syntax::first_child_of_kind(function, "function_name");
  if (!name) return std::nullopt;
  model::ExportedFn record;
  record.name = std::string(trim(syntax::node_text(*name, source)));
  record.file = std::string(path);
  record.line = syntax::node_line(function);
  record.returns = "unknown";

  std::string_view function_text = syntax::node_text(function, source);
  std::vector<std::string_view> words = split_whitespace(function_text);
  // Functions, filters and workflows are told apart by their first word, lower-cased because
  // PowerShell keywords ignore case.
  std::string keyword = words.empty() ? std::string() : ascii_lower(words[0]);
  std::optional<std::string> note;
  if (keyword == "workflow") {
    note = "a workflow";
  } else if (keyword == "filter") {
    note = "a filter: it runs once per pipeline item";
  }

  std::optional<TSNode> declaration =
      syntax::first_child_of_kind(function, "function_parameter_declaration");
  std::optional<TSNode> param_block;
  // Parameters declared after the name take precedence: the body's param block is then not
  // searched, so its OutputType is not read and the return type stays "unknown".
  if (!declaration) {
    for (TSNode child : syntax::node_children(function)) {
      std::string_view kind = syntax::node_kind(child);
      if (kind != "ERROR" && kind != "script_block") continue;
      if ((param_block = syntax::first_child_of_kind(child, "param_block"))) break;
    }
  }
  std::optional<TSNode> parameter_list;
  if (declaration) parameter_list = syntax::first_child_of_kind(*declaration, "parameter_list");
  if (param_block) {
    parameter_list = syntax::first_child_of_kind(*param_block, "parameter_list");
    for (TSNode attribute :
         powershell_attribute_nodes(syntax::first_child_of_kind(*param_block, "attribute_list"))) {
      // Only the first type literal of each OutputType attribute is used. With several attributes
      // the last one that has a mapping wins, and an unmapped type leaves the earlier value in
      // place.
      if (powershell_attribute_name(attribute, source) != "outputtype") continue;
      std::optional<TSNode> literal;
      syntax::walk_preorder(attribute, [&](TSNode node) {
        if (!literal && syntax::node_kind(node) == "type_literal") literal = node;
      });
      if (!literal) continue;
      if (auto mapped = powershell_type_text(powershell_type_literal_text(*literal, source)))
        record.returns = std::move(*mapped);
    }
  }

  record.params = read_powershell_params(parameter_list, source, note);

  bool command_access = false;
  bool pipeline_input = false;
  bool streams = false;
  // The walk covers the whole function, so `$args` inside a nested script block counts too.
  syntax::walk_preorder(function, [&](TSNode node) {
    std::string_view kind = syntax::node_kind(node);
    if (kind == "variable") {
      std::string text = ascii_lower(syntax::node_text(node, source));
      if (text == "$args" || text == "$pscmdlet") command_access = true;
      if (text == "$input") pipeline_input = true;
    } else if (kind == "named_block") {
      // An `end` block alone runs once, after the input, so it does not count as streaming;
      // another named block does.
      if (!ascii_lower(trim_start(syntax::node_text(node, source))).starts_with("end"))
        streams = true;
    }
  });
  if (!note && streams) {
    note = "has `begin`/`process` blocks: it streams the pipeline";
  } else if (!note && pipeline_input) {
    note = "reads pipeline input (`$input`)";
  }
  if (!note && command_access) note = "reads `$PSCmdlet` or `$args`";
  if (!note) {
    std::vector<std::string> names;
    for (const model::Param& p : record.params)
      names.push_back(p.name);
    note = effects::effect_blocker_note(Language::PowerShell, names, function_text, false);
  }
  record.blocker = std::move(note);

  if (declaration) {
    // Rewrites the inline form as a block: `function F($a)` gives `param($a)`, and an empty list
    // gives `param()`.
    record.prototype =
        fmt::format("param({})", parameter_list ? syntax::node_text(*parameter_list, source)
                                                : std::string_view());
  } else if (param_block) {
    record.prototype =
        reindent(syntax::node_text(*param_block, source), ts_node_start_point(*param_block).column);
  } else {
    record.prototype = "param()";
  }
  return record;
}

std::vector<model::ExportedFn> powershell_list_functions(std::string_view path,
                                                         std::string_view source) {
  return powershell_list_functions(
      path, syntax::parse_source(syntax::Grammar::PowerShell, std::string(source)));
}

// Only modules are limited by patterns; in a ".ps1" file the call is not looked at. An empty
// pattern list rejects every function, and the rest keep their source order.
std::vector<model::ExportedFn> powershell_list_functions(std::string_view path,
                                                         const syntax::SyntaxTree& tree) {
  std::string lowered = ascii_lower(path);
  if (!lowered.ends_with(".psm1") && !lowered.ends_with(".ps1")) return {};
  std::string_view text = tree.source();
  std::optional<std::vector<std::string>> patterns;
  if (lowered.ends_with(".psm1")) patterns = export_patterns(tree.root(), text);
  std::vector<model::ExportedFn> functions;
  for (TSNode function : top_level_functions(tree.root())) {
    std::optional<model::ExportedFn> record = powershell_function_record(path, function, text);
    if (!record) continue;
    if (patterns && std::none_of(patterns->begin(), patterns->end(), [&](const std::string& p) {
          return powershell_wildcard_match(p, record->name);
        })) {
      continue;
    }
    functions.push_back(std::move(*record));
  }
  return functions;
}

// In `function A { } # done` followed by a newline, the function ends at byte 14 and the newline
// is byte 21, so the result is 22 and the trailing comment stays on its line. Without a newline
// the result is the text's length.
std::optional<std::size_t> powershell_block_insert_offset(std::string_view text) {
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::PowerShell, std::string(text));
  std::vector<TSNode> functions = top_level_functions(tree.root());
  if (functions.empty()) return std::nullopt;
  std::size_t end = 0;
  // Takes the furthest end, so the block goes after every top-level function.
  for (TSNode function : functions)
    end = std::max<std::size_t>(end, ts_node_end_byte(function));
  std::size_t newline = text.find('\n', std::min(end, text.size()));
  return newline == std::string_view::npos ? text.size() : newline + 1;
}

}  // namespace zelvane::front_end
