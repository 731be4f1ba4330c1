/*
 * Builds the Python capture module by joining an embedded head, the value codec cut out of the
 * driver's text, and the capture code with its limits filled in. Taking the codec from the driver
 * keeps the encoding in one place for both scripts. When the codec cannot be cut out, an `enc`
 * that returns its argument takes its place, so the module still defines the name.
 */
#include "harness/drivers/python/capture_shim.h"

#include <string>
#include <string_view>

#include "base/embedded.h"
#include "base/text.h"

namespace zelvane::harness {
namespace {

constexpr std::string_view kDriverTemplate = "harness/drivers/python/templates/driver.py";
constexpr std::string_view kIdentityCodec = "def enc(v, stack=()):\n    return v\n";

/// The offset of the first line of `text` that starts with `prefix`.
size_t find_line_start(std::string_view text, std::string_view prefix) {
  // Tests offset 0 and the offset after each newline, so an indented or mid-line match is passed
  // over.
  for (size_t at = 0; at < text.size();) {
    if (text.substr(at).starts_with(prefix)) return at;
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return std::string_view::npos;
}

}  // namespace

// The result points into `driver_text` or at a constant, so the driver's text must outlive it.
std::string_view python_value_codec(std::string_view driver_text) {
  // The opening parenthesis matters: `def enc_str(` does not match.
  const size_t start = driver_text.find("def enc(");
  const size_t end = find_line_start(driver_text, "def dec(");
  // A `dec` that comes before `enc` counts as missing too, as the length below would otherwise
  // wrap around.
  if (start == std::string_view::npos || end == std::string_view::npos || end < start)
    return kIdentityCodec;
  return driver_text.substr(start, end - start);
}

std::string python_capture_shim() {
  // Searching the list instead of asking for the file by name lets an absent driver end in the
  // fallback codec.
  for (const EmbeddedFile& file : embedded_files())
    if (file.path == kDriverTemplate) return python_capture_shim(file.text);
  return python_capture_shim(std::string_view());
}

std::string python_capture_shim(std::string_view driver_text) {
  std::string capture(embedded_file("harness/drivers/python/templates/sitecustomize_capture.py"));
  // The placeholders are filled in before the parts are joined, so the head and the codec are left
  // exactly as they are.
  capture = replace_all(capture, "__MAX_SEEN_BYTES__", "67108864");
  capture = replace_all(capture, "__MAX_SEEN__", "100000");
  capture = replace_all(capture, "__DEFAULT_CAP__", "1073741824");
  std::string text(embedded_file("harness/drivers/python/templates/sitecustomize_head.py"));
  text += '\n';
  text += python_value_codec(driver_text);
  text += '\n';
  text += capture;
  return text;
}

}  // namespace zelvane::harness
