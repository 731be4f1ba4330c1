// The script blocks of single-file components (.vue, .svelte, .astro) as a TS/JS text whose
// lines are the component's lines.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::ts {

/// For a `file_name` ending in ".vue", ".svelte" or ".astro": the contents of its `<script>`
/// blocks, every other line left empty so that line numbers match the file. Any other file's
/// `text` comes back unchanged. Never fails.
std::string extract_sfc_script(std::string_view file_name, std::string_view text);

}  // namespace zelvane::ts
