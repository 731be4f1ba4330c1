// Writing to the standard streams: one whole piece at a time under a lock, a closed pipe
// ignored so that it never changes a command's outcome, and any other failure of standard
// output kept so that the program can end with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvane {

/// Writes `text` to standard output in one piece under the standard-output lock. Returns false
/// when the write failed; callers may ignore it. A failure other than a closed pipe or a closed
/// descriptor (a full disk, /dev/full) is kept for `stdout_write_error`.
bool print_out(std::string_view text);

/// Writes `text` to standard error in one piece under its lock; failures are ignored.
bool print_err(std::string_view text);

/// The OS error number of the first write to standard output that failed other than by a
/// closed pipe or a closed descriptor; none while every such write has succeeded.
std::optional<int> stdout_write_error();

/// While it lives, what the calling thread prints with `print_out` is appended to `sink`
/// instead of reaching standard output, and a report offered with `offer_report` is kept in
/// `report`. Captures nest: the innermost one of the thread receives. Used where a caller
/// other than the terminal wants a command's report (a tool call of the MCP server).
class StdoutCapture {
 public:
  StdoutCapture(std::string& sink, std::optional<std::string>& report);
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

 private:
  StdoutCapture* outer_;
  std::string& sink_;
  std::optional<std::string>& report_;
  friend bool print_out(std::string_view text);
  friend void offer_report(std::string json_text);
};

/// Offers the JSON text of a command's report to a capture of the calling thread, which takes
/// it in place of what the command prints. Outside a capture it does nothing, so a command may
/// offer its report whether or not anyone wants it.
void offer_report(std::string json_text);

}  // namespace zelvane
