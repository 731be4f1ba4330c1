/*
 * Indexes functions by two regexes and brace counting rather than by parsing. Each `fn` name found
 * starts a scan for its opening brace, then for the matching closing one, and the names followed
 * by `(` in between become its calls. Braces count wherever they stand, so those in strings and
 * comments must be masked beforehand.
 */
#include "recording/fn_index.h"

#include "base/regex.h"

namespace zelvane::recording {

std::vector<PortFunction> port_call_graph(std::string_view code) {
  static const Regex definition(R"(\bfn\s+([A-Za-z_]\w*))");
  static const Regex call(R"(\b([A-Za-z_]\w*)\s*(?:::\s*<[^>]*>\s*)?\()");
  std::vector<PortFunction> functions;
  for (const Captures& def : definition.captures_all(code)) {
    size_t k = def.get(0)->end;
    long brackets = 0;
    bool declaration = false;
    for (; k < code.size(); ++k) {
      const char c = code[k];
      // Bracket depth keeps the `;` in `fn f(x: [u8; 4])` from passing for the end of a bodiless
      // declaration.
      if (c == '(' || c == '[') {
        ++brackets;
      } else if (c == ')' || c == ']') {
        --brackets;
      } else if (c == '{' && brackets <= 0) {
        break;
      } else if (c == ';' && brackets <= 0) {
        declaration = true;
        break;
      }
    }
    if (declaration || k >= code.size()) continue;
    PortFunction function;
    function.name = std::string(def.text(1));
    function.body_start = k;
    function.body_end = code.size();
    long depth = 0;
    for (size_t j = k; j < code.size(); ++j) {
      if (code[j] == '{') {
        ++depth;
      } else if (code[j] == '}' && --depth == 0) {
        function.body_end = j;
        break;
      }
    }
    const std::string_view body = code.substr(k, function.body_end - k);
    for (const Captures& called : call.captures_all(body)) {
      if (called.text(1) != function.name) function.calls.emplace(called.text(1));
    }
    functions.push_back(std::move(function));
  }
  return functions;
}

}  // namespace zelvane::recording
