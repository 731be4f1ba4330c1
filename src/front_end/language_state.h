// A language's own state that a shared record keeps for it without knowing its form.
#pragma once

namespace zelvane::front_end {

/// What one language keeps from call to call of a stage's row members (the import resolutions
/// of one scan): made by the language's own members on first use and read back only by them,
/// as the type they made.
struct LanguageState {
  virtual ~LanguageState() = default;
};

}  // namespace zelvane::front_end
