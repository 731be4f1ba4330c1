/*
 * Assembles the capture module from embedded templates. The capture part is filled first, because
 * its finished text is itself a value for the head template, beside the shared codec.
 */
#include "languages/python/driver/capture_shim.h"

#include "base/embedded.h"

namespace zelvane::harness {

std::string python_capture_shim() {
  const std::string capture = fill_template(
      Template::kLanguagesPythonDriverSitecustomizeCapturePy,
      {{"max_seen_bytes", "67108864"}, {"max_seen", "100000"}, {"default_cap", "1073741824"}});
  return fill_template(
      Template::kLanguagesPythonDriverSitecustomizeHeadPy,
      {{"codec", template_text(Template::kLanguagesPythonDriverCodecPy)}, {"capture", capture}});
}

}  // namespace zelvane::harness
