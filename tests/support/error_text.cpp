/*
 * Runs an operation and returns the rendered text of the Error it throws; exceptions of unrelated
 * types pass through.
 */
#include "support/error_text.h"

#include "base/error.h"

namespace zelvane::testing {

std::string error_of(const std::function<void()>& op) {
  try {
    op();
  } catch (const Error& e) {
    return e.render();
  }
  return "no error";
}

}  // namespace zelvane::testing
