// The script blocks of single-file components (.vue, .svelte, .astro) as a TS/JS text whose
// lines are the component's lines.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::ts {

/// Whether `file_name` names a single-file component: it ends in ".vue", ".svelte" or ".astro".
bool is_component_file(std::string_view file_name);

/// For a component `file_name`: the contents of its `<script>` blocks, every other line left
/// empty so that line numbers match the file. Any other file's `text` comes back unchanged.
/// Never fails.
std::string extract_sfc_script(std::string_view file_name, std::string_view text);

}  // namespace zelvane::ts
