// The fixed catalogue of porting risks: each kind's JSON name, title, severity and advice, and
// the host runtimes a file's imports can need.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelvane::model {

/// A construct of the source language that behaves differently in Rust. Sorted collections of
/// kinds order by this value.
enum class RiskKind : std::uint8_t {
  StringOffsets,
  RegexSyntax,
  DynamicRegex,
  DynamicCode,
  DynamicTyping,
  OrderedCollections,
  Exceptions,
  Async,
  Generators,
  ClassInheritance,
  Reflection,
  Callbacks,
  NumberSemantics,
  Json,
  IntegerSemantics,
  DivisionSemantics,
  UnorderedIteration,
  Pointers,
  Concurrency,
  NullReferences,
  Monkeypatching,
  AlreadyCompiled,
  ArrayParameters,
  PlatformSpecific,
  ClockAndRandom,
  PipelineOutput,
  CaseInsensitive,
  LooseConversion,
  Intl,
  DateParsing,
  WebApis,
  SwiftTraps,
  GraphemeStrings,
  DoubleFormatting,
  SharedState,
  AppState,
};

inline constexpr std::size_t kRiskKindCount = 36;

enum class RiskSeverity : std::uint8_t { Low, Medium, High };

/// A host platform that a file's imports need.
enum class Runtime : std::uint8_t { Node, Browser, Editor, Ui };

/// The kebab-case JSON name ("string-offsets", ...).
std::string_view risk_kind_name(RiskKind kind);
/// The title the plan shows ("String offsets and slicing", ...).
std::string_view risk_title(RiskKind kind);
RiskSeverity risk_severity(RiskKind kind);
/// The advice the plan's risk guide prints.
std::string_view risk_advice(RiskKind kind);

/// "low", "medium" or "high".
std::string_view severity_name(RiskSeverity severity);
/// "Low", "Medium" or "High".
std::string_view severity_label(RiskSeverity severity);

/// "node", "browser", "editor" or "ui".
std::string_view runtime_name(Runtime runtime);

}  // namespace zelvane::model
