/*
 * Gives doctor rows their status words and JSON form. The JSON takes its status from
 * `doctor_status_word`, so renaming a word there changes the JSON report and the text summary
 * together.
 */
#include "setup/doctor_rows.h"

namespace zelvane::setup {

std::string_view doctor_status_word(DoctorStatus status) {
  switch (status) {
    case DoctorStatus::Ok:
      return "ok";
    case DoctorStatus::Missing:
      return "missing";
    case DoctorStatus::Outdated:
      return "outdated";
    case DoctorStatus::Foreign:
      return "foreign";
  }
  // Reached only by a value outside the four cases.
  return "foreign";
}

json::Value doctor_check_json(const DoctorCheck& check) {
  return json::Object{
      {"name", check.name},
      {"status", doctor_status_word(check.status)},
      {"required", check.required},
      {"detail", check.detail},
      {"fix", check.fix ? json::Value(*check.fix) : json::Value(nullptr)},
  };
}

}  // namespace zelvane::setup
