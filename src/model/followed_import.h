// Where following one import of a file into the repository's other files leads, as the
// obligations scan reads it.
#pragma once

#include <string>
#include <variant>

namespace zelvane::model {

/// The import loads a file of the repository that the scan reads.
struct ImportResolved {
  std::string file;
  friend bool operator==(const ImportResolved&, const ImportResolved&) = default;
};

/// The import is not followed, and there is nothing to tell the user (an outside package or a
/// runtime module).
struct ImportSkipped {
  friend bool operator==(const ImportSkipped&, const ImportSkipped&) = default;
};

/// The import is not followed, with the note that tells the user why.
struct ImportNotFollowed {
  std::string note;
  friend bool operator==(const ImportNotFollowed&, const ImportNotFollowed&) = default;
};

/// The outcome of following one import.
using ImportResolution = std::variant<ImportResolved, ImportSkipped, ImportNotFollowed>;

}  // namespace zelvane::model
