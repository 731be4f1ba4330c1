/*
 * Folds a new recording's effect settings into the saved ones, which serve as the base.
 */
#include "model/app_cases.h"

namespace zelvane::model {

std::optional<EffectsConfig> EffectsConfig::merge(std::optional<EffectsConfig> saved,
                                                  std::optional<EffectsConfig> given) {
  // A side that stands alone is returned unchanged, without the emptiness check at the end.
  if (!saved) return given;
  if (!given) return saved;
  EffectsConfig merged = std::move(*saved);
  if (given->effects_listed) {
    merged.http = given->http;
    merged.smtp = given->smtp;
    merged.smtp_parts = given->smtp_parts;
  } else {
    // Must come before smtp is merged below: it needs the saved flag, so that parts already saved
    // with smtp on stay as they were.
    if (given->smtp && !merged.smtp) merged.smtp_parts = given->smtp_parts;
    merged.http = merged.http || given->http;
    merged.smtp = merged.smtp || given->smtp;
  }
  for (auto& [name, kind] : given->env)
    merged.env.insert_or_assign(name, std::move(kind));
  if (!given->http_responses.empty()) merged.http_responses = std::move(given->http_responses);
  if (given->db_reset) merged.db_reset = std::move(given->db_reset);
  if (given->db_dump) merged.db_dump = std::move(given->db_dump);
  if (!merged.http && !merged.smtp && !merged.db_dump && !merged.db_reset) return std::nullopt;
  return merged;
}

}  // namespace zelvane::model
