// The places where a Python module fails on purpose: `raise` statements, calls that end the
// process with a failure status, and `error` calls on the file's argparse parsers, each named by
// the function that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "languages/python/obligations/node_kinds.h"
#include "obligations/file_surface.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::python {

/// The text with every run of white space collapsed into one space and none at either end.
std::string squeeze_whitespace(std::string_view text);

/// The texts of the assignment targets, anywhere in the file, that receive an argparse parser
/// (`parser = argparse.ArgumentParser()`, `self.cmd = sub.add_parser("x")`).
std::set<std::string, std::less<>> collect_argparse_parsers(TSNode root, std::string_view source);

/// The error paths of a module, in document order, and the line of the first node the walk left
/// unread because it lies more than 255 levels deep.
struct ErrorPathReading {
  std::vector<ErrorPathSite> found;
  std::optional<std::uint32_t> depth_hit;
};

/// Collects the error paths of a module from a walk of its named nodes in document order, so that
/// other readers can share the walk. A node's depth is the number of nodes above it; nodes more
/// than 255 levels deep are not read.
class ErrorPathCollector {
 public:
  explicit ErrorPathCollector(std::string_view source) : source_(source) {}

  /// Looks at one node of the walk.
  void visit(TSNode node, std::size_t depth, PyKind kind);
  /// The error paths found; `error` calls count only on the file's argparse parsers.
  ErrorPathReading finish() &&;

 private:
  struct Scope {
    bool is_class = false;
    std::string name;
    std::size_t depth = 0;
  };
  struct Found {
    ErrorPathSite site;
    std::optional<std::string> parser;  // for an `error` call: the receiver, which must be a parser
  };

  std::string_view source_;
  std::set<std::string, std::less<>> parsers_;
  std::vector<Scope> scopes_;
  std::vector<Found> found_;
  std::optional<std::uint32_t> depth_hit_;
};

/// Reads the error paths below the module node `root`.
ErrorPathReading python_error_paths(TSNode root, std::string_view source);

}  // namespace zelvane::obligations::python
