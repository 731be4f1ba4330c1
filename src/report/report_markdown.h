// REPORT.md: a unit's result as Markdown for a pull request or a README.
#pragma once

#include <string>

#include "report/card.h"

namespace zelvane::report {

/// The Markdown of REPORT.md for `card`.
std::string render_report_markdown(const Card& card);

}  // namespace zelvane::report
