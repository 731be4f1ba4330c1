/*
 * Hands out the embedded source of the Ruby tracer as text.
 */
#include "languages/ruby/profile/ruby_tracer.h"

#include "base/embedded.h"

namespace zelvane::profile {

std::string_view ruby_tracer_module() {
  return template_text(Template::kProfileZelvaneProfileRb);
}

}  // namespace zelvane::profile
