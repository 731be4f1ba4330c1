// The outcomes a recorded case accepts in the generated batch test: the error a recorded failure
// stands for, the alternatives the unit's known differences allow, their display in mismatch
// records, the emitted chain of conditions, and the Go sentinel table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "diffing/batch/batch_cases.h"
#include "json/value.h"
#include "model/language.h"

namespace zelvane::diffing {

namespace expected_error {
struct Any {
  bool operator==(const Any&) const = default;
};
struct Typed {
  std::string error_type;
  bool operator==(const Typed&) const = default;
};
struct TypedMessage {
  std::string error_type;
  std::string message;
  bool operator==(const TypedMessage&) const = default;
};
struct GoError {
  std::string text;
  std::optional<std::string> sentinel;
  bool operator==(const GoError&) const = default;
};
struct Listed {
  std::string text;
  std::optional<std::string> error_type;
  bool operator==(const Listed&) const = default;
};
}  // namespace expected_error

using ExpectedError =
    std::variant<expected_error::Any, expected_error::Typed, expected_error::TypedMessage,
                 expected_error::GoError, expected_error::Listed>;

struct ErrorAlternative {
  ExpectedError error;
  size_t known_diff = 0;
};

struct OkAlternative {
  std::string literal;
  std::string display;
  size_t known_diff = 0;
};

struct KnownAlternatives {
  std::vector<ErrorAlternative> errors;  // no two equal
  std::vector<OkAlternative> oks;
};

/// One accepted outcome as a Rust boolean expression, with the known difference behind it.
struct FlagCondition {
  std::string text;
  std::optional<size_t> known_diff;
};

struct GoSentinel {
  std::string name;
  std::optional<std::string> text;
  std::optional<std::string> alias;
};

/// The error a recorded outcome (a case, or a known difference's `actual`) stands for.
ExpectedError expected_error_of_case(const json::Value& outcome, Language language);

/// The own expectation of a failed case: as above, with the message added to a typed
/// expectation when the unit compares messages.
ExpectedError own_expected_error(const json::Value& recorded_case, Language language,
                                 bool messages);

/// The error and ok alternatives the known differences allow for `recorded_case`, in
/// known-difference order. Sets `needs_json_helpers` when an ok literal calls the JSON helpers.
KnownAlternatives known_alternatives(const json::Value& recorded_case,
                                     const BatchCheckInputs& inputs, const BatchTestSpec& spec,
                                     bool& needs_json_helpers);

/// The text shown as `expected` for an expectation in mismatch records.
std::string describe_expected_error(const ExpectedError& expected);

/// Appends the lines setting `flag` when one of the conditions holds, recording the known
/// difference behind the first that does.
void write_flag_chain(std::string& out, std::string_view indent,
                      const std::vector<FlagCondition>& conditions, std::string_view flag);

/// The `GO_SENTINELS` constant of the generated test.
std::string go_sentinels_const(const std::vector<GoSentinel>& entries);

/// The compact JSON text of a recorded value, or "<value>" when it cannot be written.
std::string value_display(const json::Value& value);

}  // namespace zelvane::diffing

namespace zelvane::diffing {

/// The language key the error helpers of the generated test take ("js", "python", ...).
std::string_view error_language_key(Language language);

/// The Rust boolean expression over `err` (the error text) that tests the expectation.
std::string error_condition_text(const ExpectedError& expected, Language language);

}  // namespace zelvane::diffing
