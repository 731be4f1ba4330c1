// The case inputs of a unit as a record run hands them to the driver: the `--inputs` file read
// and checked line by line against the unit manifest, and the messages of those checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "harness/inputs/case_list.h"
#include "json/value.h"
#include "model/exported_fn.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// One call on the original: a plain call {"fn", "module", "args", "kwargs"?} or a class
/// scenario {"class", "module", "ctor", "calls"}; other keys are kept as given.
using CaseInput = json::Object;

/// The module path of a case: `module` made canonical when given, else `root` joined with
/// `file`, as text. Throws Error when `module` cannot be made canonical.
std::string unit_module_path(const std::optional<std::filesystem::path>& module,
                             const std::filesystem::path& root, std::string_view file);

/// The lines of the `--inputs` file at `path`, checked against `manifest` and completed with
/// "module", in file order (a leading byte-order mark and blank lines skipped). Throws Error
/// on the first line that does not parse or does not pass the checks, naming "<path>:<line>";
/// no line is used then.
std::vector<CaseInput> read_case_inputs(const std::filesystem::path& path,
                                        const std::optional<std::filesystem::path>& module,
                                        const model::Manifest& manifest);

/// The lines of an `--inputs` file and, when asked for, their texts for a driver (below).
struct CaseInputLines {
  std::vector<CaseInput> inputs;
  /// One per input when asked for, else none: `driver_line_text` of its line.
  std::vector<std::string> texts;
  /// The inputs as texts, in place of `inputs`, when asked for.
  CaseList list;
};

/// Takes a run of checked lines while the rest are still read: their inputs and, when kept,
/// their texts.
using CheckedLines =
    std::function<void(std::span<const CaseInput> inputs, std::span<const std::string> texts)>;

/// Takes a run of checked lines kept as texts, a piece of the list, while the rest are still read.
using CheckedList = std::function<void(const CaseList& piece)>;

/// `read_case_inputs`, also keeping the texts of the lines when `keep_texts` is set. Given
/// `checked`, every input goes to it once, in file order, a run of whole lines at a time as
/// soon as they and all the lines before them passed; one call at a time. A line that fails
/// leaves it without that line and all after it. With `as_list`, the inputs are kept as texts in
/// `list` (`inputs` and `texts` stay empty), each value held only while it is checked and handed
/// on; given `checked_list` as well, the runs go to it as pieces of the list in place of
/// `checked`, and no value is made of a plain call. Given `spill_crate_dir` as well, the list
/// spills into that crate's work folder (`CaseList::spill_into`).
CaseInputLines read_case_input_lines(const std::filesystem::path& path,
                                     const std::optional<std::filesystem::path>& module,
                                     const model::Manifest& manifest, bool keep_texts,
                                     const CheckedLines& checked = {}, bool as_list = false,
                                     const CheckedList& checked_list = {},
                                     const std::filesystem::path& spill_crate_dir = {});

/// The compact text (white space outside strings left out) of an input line whose object holds
/// `fn` and `args` and nothing else, when a driver that reads it without its "module" gets the
/// same values from it as from the line written out again: the line escapes nothing in its
/// strings and has no negative integer that a 64-bit integer does not hold (a "-0" among them),
/// which the JSON reader turns into floats. Empty otherwise. `line` must have parsed as
/// `object`.
std::string driver_line_text(std::string_view line, const json::Object& object);

/// Checks one case line against the manifest (a string `class` makes it a class scenario,
/// anything else a plain call), drops a null "kwargs", and returns the source file of its
/// function or class. Throws "<location>: <problem>" on the first problem.
std::string_view check_case_input(json::Object& line, const model::Manifest& manifest,
                                  std::string_view location);

/// The text for `name` when it is no export of the unit: a function that stays in the original
/// with its reason, else the exports and classes the unit has.
std::string not_an_export_message(const model::Manifest& manifest, std::string_view name);

/// The text for `name` when it is no ported class of the unit, listing the classes it has.
std::string not_a_class_message(std::span<const model::ExportedClass> classes,
                                std::string_view name);

/// Adds to `error` (a JSON parse error of line `line_index` + 1 of the inputs file `path`) the
/// context naming the location with the note on the case coding; returns it.
Error& input_line_parse_context(Error& error, const std::filesystem::path& path,
                                std::size_t line_index);

/// The same for line `line_index` + 1 printed by the case generator `command` with `seed`.
Error& generator_line_parse_context(Error& error, std::string_view command, std::uint64_t seed,
                                    std::size_t line_index);

/// Adds to `error` (a UTF-8 decoding error of the output of `command`) the context "the
/// generator `<command>` printed text that is not UTF-8"; returns it.
Error& generator_output_not_utf8(Error& error, std::string_view command);

}  // namespace zelvane::harness
