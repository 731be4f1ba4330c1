// The value enums of the command line: the C++ type of each (`Language` is the analysis'), and
// the words that select its variants in declaration order (the variant's index), with their
// help lines and aliases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "model/language.h"

namespace zelvane {

/// Where a crate is built and run: this machine or Android.
enum class TargetProfile : uint8_t { Host, Android };

/// The binding of a TypeScript/JavaScript unit (`bridge --kind`).
enum class TsBindingKind : uint8_t { Napi, Wasm };

/// The global allocator of a crate with batches, kept in the unit manifest.
enum class Allocator : uint8_t { Mimalloc, RustyAlloc };

/// What a unit's bindings are for once the port is done, kept in the unit manifest.
enum class EndState : uint8_t { Replace, Bindings, Scaffold };

/// Which fresh cases `fuzz --keep` appends to the recorded cases.
enum class CaseSelection : uint8_t { Mismatches, All };

/// The coding agents `setup` registers with.
enum class Agent : uint8_t { Claude, Codex, Cursor, Gemini, Opencode };

/// The families of obligations `obligations attest` takes.
enum class Family : uint8_t { Export, Command, Flag, Route, Env, ErrorPath };

}  // namespace zelvane

namespace zelvane::cli {

/// The words of enum `E`, in declaration order.
template <typename E>
const ValueEnum& value_enum();

template <>
const ValueEnum& value_enum<Language>();
template <>
const ValueEnum& value_enum<TargetProfile>();
template <>
const ValueEnum& value_enum<TsBindingKind>();
template <>
const ValueEnum& value_enum<Allocator>();
template <>
const ValueEnum& value_enum<EndState>();
template <>
const ValueEnum& value_enum<CaseSelection>();
template <>
const ValueEnum& value_enum<Agent>();
template <>
const ValueEnum& value_enum<Family>();

/// The word, help line and aliases of one variant.
template <typename E>
const ValueWord& value_word(E variant) {
  return value_enum<E>().words[static_cast<size_t>(variant)];
}

/// The refusal of a word that names no family: "unknown family `{}` (one of {})".
std::string family_refusal(std::string_view word);

}  // namespace zelvane::cli
