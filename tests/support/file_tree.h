// Building small file trees in a test's scratch folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zelvane::testing {

/// Writes `content` to `path`, creating the missing parent folders.
void write_file(const std::filesystem::path& path, std::string_view content = {});

/// Reads the whole of `path`; fails the test (by throwing) when it cannot.
std::string read_file(const std::filesystem::path& path);

/// Appends to the JSON Lines file at `path` a blank line and a copy of its first record padded
/// with whitespace past `padding` bytes, with no newline after it: records a line reader must
/// take across many reads and at the end of the file. Returns how many records it now holds.
std::size_t append_padded_record(const std::filesystem::path& path,
                                 std::size_t padding = 200 * 1024);

/// Makes a character device node at `path` for the device `dev_major:dev_minor` (1:3 is the null
/// device, 1:7 the full one), so that a test never writes near the machine's own nodes. Returns
/// false where this process may not make device nodes.
bool make_char_device(const std::filesystem::path& path, unsigned dev_major, unsigned dev_minor);

/// Makes a FIFO at `fifo`, runs `write` on a thread of its own while this one reads the FIFO, and
/// returns what was read once the last writer closed it. A FIFO that nobody writes to for ten
/// seconds ends the reading, so a writer that never opens it fails a test instead of hanging it.
/// Rethrows what `write` threw.
std::string read_fifo_while(const std::filesystem::path& fifo, const std::function<void()>& write);

}  // namespace zelvane::testing
