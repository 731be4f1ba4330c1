/*
 * Stores converted values under argument ids and hands them out by moving them away, so a value
 * can be read once. An id has to be registered before it is read, because reading an unknown one
 * counts as a programming error. A matched subcommand is owned by its parent's matches, which
 * makes nested commands a chain of owners.
 */
#include "cli/matches.h"

#include <fmt/format.h>

#include <stdexcept>

namespace zelvane::cli {

ConversionError ConversionError::missing_subcommand() {
  return {Kind::MissingSubcommand, "a subcommand is required but one was not provided"};
}

ConversionError ConversionError::invalid_subcommand(std::string_view name) {
  return {Kind::InvalidSubcommand, fmt::format("the subcommand '{}' wasn't recognized", name)};
}

ConversionError ConversionError::missing_argument(std::string_view id) {
  return {Kind::MissingRequiredArgument,
          fmt::format("the following required argument was not provided: {}", id)};
}

void Matches::define(std::string_view id) {
  args_.try_emplace(std::string(id));
}

void Matches::add(std::string_view id, Value value, bool given) {
  // Creates the entry if the id was not defined, so an unknown id shows up on reading, not here.
  Entry& entry = args_[std::string(id)];
  entry.values.push_back(std::move(value));
  entry.given = entry.given || given;
}

void Matches::clear(std::string_view id) {
  const auto it = args_.find(id);
  // The id stays registered, so a later read finds no value instead of throwing.
  if (it != args_.end()) it->second = Entry{};
}

bool Matches::given(std::string_view id) const {
  const auto it = args_.find(id);
  return it != args_.end() && it->second.given;
}

bool Matches::present(std::string_view id) const {
  const auto it = args_.find(id);
  return it != args_.end() && !it->second.values.empty();
}

std::vector<Value> Matches::take_values(std::string_view id) {
  const auto it = args_.find(id);
  if (it == args_.end()) {
    throw std::logic_error(fmt::format(
        "Mismatch between definition and access of `{}`. Unknown argument or group id.  Make "
        "sure you are using the argument id and not the short or long flags",
        id));
  }
  // Only the values go; `given` stays set, so afterwards given() may be true while present() is
  // false.
  return std::exchange(it->second.values, {});
}

void Matches::type_mismatch(std::string_view id) {
  throw std::logic_error(fmt::format(
      "Mismatch between definition and access of `{}`. Could not downcast to the requested "
      "type",
      id));
}

void Matches::set_subcommand(std::string name, Matches matches) {
  subcommand_name_ = std::move(name);
  subcommand_ = std::make_unique<Matches>(std::move(matches));
}

std::optional<std::pair<std::string, Matches>> Matches::take_subcommand() {
  if (!subcommand_) return std::nullopt;
  std::pair<std::string, Matches> out{std::exchange(subcommand_name_, {}), std::move(*subcommand_)};
  // Makes a second call return none.
  subcommand_.reset();
  return out;
}

}  // namespace zelvane::cli
