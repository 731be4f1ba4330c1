// Test helpers that read the shape of a generated Rust function: its parameter names, the names
// it calls unqualified, and the locals it declares before calling into the port. The glue tests
// use them to show that no parameter name hides a name the glue needs.
#pragma once

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::codegen {

struct RustFnShape {
  /// The parameters' names in order (`self` and a leading `mut` left out); empty when the
  /// function is not found.
  std::vector<std::string> params;
  std::string body;
};

/// The Rust function of `text` whose head line holds `head`, up to its closing brace.
inline RustFnShape rust_fn_shape(const std::string& text, std::string_view head) {
  RustFnShape out;
  const size_t found = text.find(head);
  if (found == std::string::npos) return out;
  const size_t line = text.rfind('\n', found) + 1;
  const std::string indent = text.substr(line, text.find_first_not_of(' ', line) - line);
  const size_t open = text.find('(', found);
  const size_t close = text.find(')', open);
  std::string list = text.substr(open + 1, close - open - 1);
  for (size_t at = 0; at < list.size();) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    std::string part = list.substr(at, comma - at);
    at = comma + 1;
    part.erase(0, part.find_first_not_of(" \n"));
    if (part.starts_with("mut ")) part.erase(0, 4);
    const size_t colon = part.find(':');
    if (colon == std::string::npos) continue;  // `&self` and a trailing comma
    out.params.push_back(part.substr(0, colon));
  }
  const size_t end = text.find("\n" + indent + "}\n", close);
  out.body = text.substr(close, end == std::string::npos ? std::string::npos : end - close);
  return out;
}

/// The names `body` calls without a path or receiver: `name(` not after `::`, `.` or `fn `.
inline std::set<std::string> bare_calls(const std::string& body) {
  std::set<std::string> out;
  static const std::regex call(R"((\w+)\()");
  for (std::sregex_iterator it(body.begin(), body.end(), call), end; it != end; ++it) {
    const size_t at = static_cast<size_t>(it->position(0));
    const std::string before = body.substr(at >= 3 ? at - 3 : 0, at >= 3 ? 3 : at);
    if (before.ends_with("::") || before.ends_with(".") || before.ends_with("fn ")) continue;
    out.insert((*it)[1].str());
  }
  return out;
}

/// The parameters a `let` hides before the line where the body first calls `.run(` or `.rank(`;
/// a `let` that reads the parameter it hides (a conversion of it) does not count.
inline std::vector<std::string> hidden_params(const RustFnShape& fn) {
  std::vector<std::string> out;
  const size_t call = std::min(fn.body.find(".run("), fn.body.find(".rank("));
  const std::string before =
      call == std::string::npos ? fn.body : fn.body.substr(0, fn.body.rfind('\n', call) + 1);
  static const std::regex let(R"(let (?:mut )?(?:\w+\()?(\w+)\)?[^\n]*)");
  for (std::sregex_iterator it(before.begin(), before.end(), let), end; it != end; ++it) {
    const std::string name = (*it)[1].str();
    const std::string statement = it->str();
    const std::string rest = statement.substr(std::min(statement.find('='), statement.size()));
    const bool param = std::find(fn.params.begin(), fn.params.end(), name) != fn.params.end();
    if (param && !std::regex_search(rest, std::regex("\\b" + name + "\\b"))) out.push_back(name);
  }
  return out;
}

}  // namespace zelvane::codegen
