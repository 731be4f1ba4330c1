/*
 * Keeps only the contents of the script blocks and replaces all other text, tags included, with
 * the line feeds it held, so a token stays on its line although its column may move.
 */
#include "languages/ts/front/sfc.h"

#include <algorithm>

namespace zelvane::ts {

bool is_component_file(std::string_view file_name) {
  return file_name.ends_with(".vue") || file_name.ends_with(".svelte") ||
         file_name.ends_with(".astro");
}

std::string extract_sfc_script(std::string_view file_name, std::string_view text) {
  if (!is_component_file(file_name)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  auto line_feeds = [&](std::string_view stretch) {
    out.append(static_cast<std::size_t>(std::count(stretch.begin(), stretch.end(), '\n')), '\n');
  };
  std::string_view rest = text;
  for (;;) {
    std::size_t open = rest.find("<script");
    if (open == std::string_view::npos) return out;
    line_feeds(rest.substr(0, open));
    std::size_t close_tag = rest.find('>', open);
    if (close_tag == std::string_view::npos) return out;
    line_feeds(rest.substr(open, close_tag + 1 - open));
    rest.remove_prefix(close_tag + 1);
    std::size_t end = rest.find("</script>");
    std::string_view content = rest.substr(0, end);
    out.append(content);
    // Blocks on one line would otherwise run together: `<script>a</script><script>b</script>`
    // gives `a b `. Content ending in a line feed is already set apart.
    if (content.empty() || content.back() != '\n') out.push_back(' ');
    if (end == std::string_view::npos) return out;
    rest.remove_prefix(end + 9);
  }
}

}  // namespace zelvane::ts
