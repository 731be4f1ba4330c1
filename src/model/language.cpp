/*
 * Holds the fixed facts about each source language and answers lookups on them. The small arrays
 * at the top feed one row per language in kLanguageFacts, and a compile-time check proves that a
 * language's enum value is its row number. On that rests facts_of, which the forward lookups go
 * through, while the lookups from a name or an extension walk kLanguages and compare. A new
 * language therefore needs its enumerator, its place in kLanguages and its row at the same
 * position. The data is constant, so the lookups need no set-up and no locking.
 */
#include "model/language.h"

#include <array>

namespace zelvane {
namespace {

// JavaScript and TypeScript count as one language here, together with the component formats that
// embed them. Extensions are written without the dot and in lower case, because the lookups below
// compare them exactly as they stand.
constexpr std::string_view kTs[] = {"ts",  "mts", "cts", "js",     "mjs",  "cjs",
                                    "tsx", "jsx", "vue", "svelte", "astro"};
constexpr std::string_view kPython[] = {"py"};
// Headers belong to C whatever includes them, so "h" finds C, while "cpp" and "hpp" find no
// language.
constexpr std::string_view kC[] = {"c", "h"};
constexpr std::string_view kGo[] = {"go"};
constexpr std::string_view kRuby[] = {"rb"};
constexpr std::string_view kJava[] = {"java"};
constexpr std::string_view kKotlin[] = {"kt"};
// Each entry gives a type name, whether it is an array, whether it is the character type, and the
// lowest and highest value, both included. An array entry holds the range of its elements: Java's
// byte is signed, so 200 fits neither "byte" nor an element of "byte[]". The character type runs
// from 0 to 65535, one UTF-16 unit.
constexpr NativeRange kJavaRanges[] = {
    {"byte", false, false, -128, 127},      {"byte[]", true, false, -128, 127},
    {"short", false, false, -32768, 32767}, {"short[]", true, false, -32768, 32767},
    {"char", false, true, 0, 65535},
};
// The ranges equal Java's, but Kotlin gives its primitive arrays names of their own, so the array
// entries are "ByteArray" and "ShortArray" and not a name with brackets.
constexpr NativeRange kKotlinRanges[] = {
    {"Byte", false, false, -128, 127},      {"ByteArray", true, false, -128, 127},
    {"Short", false, false, -32768, 32767}, {"ShortArray", true, false, -32768, 32767},
    {"Char", false, true, 0, 65535},
};
constexpr std::string_view kPhp[] = {"php"};
constexpr std::string_view kCSharp[] = {"cs"};
constexpr std::string_view kPowerShell[] = {"ps1", "psm1"};
constexpr std::string_view kSwift[] = {"swift"};

constexpr std::string_view kHashComments[] = {"#"};
// "=begin" opens Ruby's block comment. The lines inside such a block carry no mark of their own.
constexpr std::string_view kRubyComments[] = {"#", "=begin"};
constexpr std::string_view kPhpComments[] = {"//", "#", "/*", "* ", "*/"};
// "<#" needs its own entry because a block comment's first line does not begin with "#".
constexpr std::string_view kPowerShellComments[] = {"#", "<#"};
// Shared by seven rows, so a change here reaches TypeScript, C, Go, Java, Kotlin, C# and Swift
// alike. "* " stands for the inner lines of a block comment. Its space matters: a C statement such
// as "*p = 0;" does not begin with it.
constexpr std::string_view kSlashComments[] = {"//", "/*", "* ", "*/"};

// The number counts the characters of the opener that come before the embedded expression. The
// flag after the quote tells how to read that quote: false names the quote whose strings
// interpolate, here the backtick, and true, as in the Python, Ruby and C# entries, names one to
// leave out.
constexpr InterpolationOpener kTsInterpolations[] = {
    {"${", 2, "`", false, StringPrefix::None, false, InterpolationComments::Flat}};
// A brace in a Python string opens an expression only when the string has the f prefix, so the
// entry asks for the format letter. Without it, the braces of plain strings and dict texts would
// count.
constexpr InterpolationOpener kPythonInterpolations[] = {
    {"{", 1, "`", true, StringPrefix::FormatLetter, false, InterpolationComments::None}};
// Ruby interpolates in several kinds of string but not in single quotes, so the entry names the
// one quote to leave out.
constexpr InterpolationOpener kRubyInterpolations[] = {
    {"#{", 2, "'", true, StringPrefix::None, false, InterpolationComments::None}};
constexpr InterpolationOpener kKotlinInterpolations[] = {
    {"${", 2, "\"", false, StringPrefix::None, false, InterpolationComments::Nesting}};
// PHP has two openers with different lengths. In "{$name}" the dollar already belongs to the
// expression, so only the brace is counted, 1; in "${name}" both characters are the opener, 2.
constexpr InterpolationOpener kPhpInterpolations[] = {
    {"{$", 1, "\"", false, StringPrefix::None, false, InterpolationComments::Flat},
    {"${", 2, "\"", false, StringPrefix::None, false, InterpolationComments::Flat}};
constexpr InterpolationOpener kCSharpInterpolations[] = {
    {"{", 1, "`", true, StringPrefix::Dollar, false, InterpolationComments::Flat}};
// The second flag is true for the two openers that end in a parenthesis, this one and Swift's; the
// others open with a brace.
constexpr InterpolationOpener kPowerShellInterpolations[] = {
    {"$(", 2, "\"", false, StringPrefix::None, true, InterpolationComments::None}};
constexpr InterpolationOpener kSwiftInterpolations[] = {
    {"\\(", 2, "\"", false, StringPrefix::None, true, InterpolationComments::Nesting}};

// Regex literals are found by the TypeScript/JavaScript analysis itself.
constexpr std::string_view kTsRegexMarkers[] = {"RegExp("};
// "import re" alone would also be found in "import requests", so the entry appears once with a
// line break and once with a space after it, as in "import re as r". The separate regex package
// has its own entry.
constexpr std::string_view kPythonRegexMarkers[] = {"import re\n", "import re ", "from re import",
                                                    "import regex", "re.compile("};
constexpr std::string_view kCRegexMarkers[] = {"<regex.h>", "pcre", "regcomp("};
constexpr std::string_view kGoRegexMarkers[] = {"\"regexp\""};
// The entries ending in "(/" ask for a regex literal as the argument: ".split(/,/)" fits and
// ".split(\",\")", which splits on plain text, does not. ".match?(" is listed because ".match(" is
// not part of it.
constexpr std::string_view kRubyRegexMarkers[] = {
    "=~", "Regexp", "%r{", ".match(", ".scan(/", ".gsub(/", ".sub(/", ".split(/", ".match?("};
// Java's String methods replaceAll, matches and split take a regex as a plain string, so a file
// can use regexes without importing java.util.regex.
constexpr std::string_view kJavaRegexMarkers[] = {"java.util.regex", "Pattern.compile",
                                                  ".replaceAll(", ".matches(", ".split("};
// Java's ".split(" is not repeated here, since Kotlin's split takes a string delimiter literally.
constexpr std::string_view kKotlinRegexMarkers[] = {"kotlin.text.Regex", "Regex(", ".toRegex("};
constexpr std::string_view kPhpRegexMarkers[] = {"preg_", "mb_ereg"};
// Both are needed: the namespace name "RegularExpressions" does not contain "Regex".
constexpr std::string_view kCSharpRegexMarkers[] = {"Regex", "RegularExpressions"};
// PowerShell ignores the case of operators and commands, and scripts usually write
// "Select-String". The entries are in lower case, and this is the one row that sets
// regex_markers_any_case.
constexpr std::string_view kPowerShellRegexMarkers[] = {"-match", "-replace", "-split", "[regex]",
                                                        "select-string"};
// "NSRegularExpression" does not contain "Regex", so it has its own entry; "#/" opens Swift's
// extended regex literal.
constexpr std::string_view kSwiftRegexMarkers[] = {"NSRegularExpression", "Regex", "#/", "try /"};

// Besides installed packages and build output, this list names fixtures, examples and docs,
// folders that hold code but usually not the project's own modules. The TypeScript row has no
// list.
constexpr std::string_view kPythonSkipped[] = {
    "node_modules",  "venv", ".venv", "env",    "__pycache__", "build",    "dist",
    "site-packages", ".tox", ".nox",  "target", "fixtures",    "examples", "docs"};
constexpr std::string_view kCSkipped[] = {
    "build", "dist", "target", "vendor", "third_party", "external", "fixtures", "examples", "docs"};
// "vendor" holds copies of dependencies, and the go tool itself passes over "testdata".
constexpr std::string_view kGoSkipped[] = {"vendor", "testdata", "node_modules", "target", ".git"};
constexpr std::string_view kRubySkipped[] = {"vendor",   "node_modules", "tmp",    "log",
                                             "coverage", "pkg",          "target", ".bundle"};
constexpr std::string_view kJavaSkipped[] = {"target", "build",        "out", ".gradle",
                                             ".idea",  "node_modules", "bin"};
// Maven writes to "target" and Gradle to "build", so both are needed whichever tool a project
// uses.
constexpr std::string_view kKotlinSkipped[] = {"build",  ".gradle",      ".idea", "out",
                                               "target", "node_modules", "bin",   ".kotlin"};
constexpr std::string_view kPhpSkipped[] = {"vendor", "node_modules", "var",           "storage",
                                            "cache",  "target",       ".phpunit.cache"};
constexpr std::string_view kCSharpSkipped[] = {
    "bin", "obj", ".vs", "packages", "TestResults", "node_modules", "artifacts"};
constexpr std::string_view kPowerShellSkipped[] = {"node_modules", "target", "bin",
                                                   "obj",          "out",    "Output"};
constexpr std::string_view kSwiftSkipped[] = {".build",   ".swiftpm",     "DerivedData", "Pods",
                                              "Carthage", "node_modules", "target",      "build"};

// A Go slice or map passed to a function still refers to the caller's data, so "[]int" and
// "map[string]int" can be changed through the parameter. A fixed array such as "[4]int" is copied
// on the call and does not begin with "[]".
constexpr std::string_view kGoMutablePrefixes[] = {"[]", "map["};
// Interfaces stand beside the concrete classes because a parameter may be declared as either. The
// names carry no type arguments, and arrays are covered by native_arrays in the rows that use this
// list, Java and Kotlin.
constexpr std::string_view kJvmCollections[] = {
    "List",          "ArrayList",  "LinkedList", "Map",       "HashMap",       "TreeMap",
    "LinkedHashMap", "Set",        "HashSet",    "TreeSet",   "LinkedHashSet", "Collection",
    "Deque",         "ArrayDeque", "Queue",      "SortedMap", "SortedSet"};
// IEnumerable and the read-only interfaces are not listed; they offer no method that changes the
// collection.
constexpr std::string_view kCSharpCollections[] = {
    "List",  "IList", "ICollection", "Dictionary",       "IDictionary", "HashSet",  "ISet",
    "Queue", "Stack", "LinkedList",  "SortedDictionary", "SortedList",  "SortedSet"};
// Values of these types cannot be changed by the function that receives them, so a parameter of
// another type is the one to watch.
constexpr std::string_view kScalarTsTypes[] = {"string", "number", "bigint", "boolean"};
// "string" is missing on purpose of the language: a Ruby string can be changed in place, for
// instance with "<<", and the caller sees it.
constexpr std::string_view kRubyFixedTsTypes[] = {"number", "boolean"};

// Six rows share this rule: TypeScript, Python, C, PHP, PowerShell and Swift. It decides by the
// TypeScript-style type and names the types that stay fixed, so the fields about native types are
// empty. Go, Java, Kotlin and C# turn it round and name the native types that can change.
constexpr ParamMutability kByTsType = {
    .by_native_type = false,
    .native_prefixes = {},
    .native_arrays = false,
    .native_collections = {},
    .fixed_ts_types = kScalarTsTypes,
};

// These library calls change the object passed as an argument, so a body can alter its parameter
// without assigning to it or calling a method on it. The owner's name is part of each entry, which
// keeps a project's own "sort(" apart.
constexpr std::string_view kJavaCalls[] = {
    "Collections.sort(", "Collections.reverse(", "Collections.shuffle(", "Collections.swap(",
    "Collections.fill(", "Arrays.sort(",         "Arrays.fill(",         "Arrays.setAll("};
constexpr std::string_view kKotlinCalls[] = {"Collections.sort(", "Collections.reverse(",
                                             "Collections.shuffle("};
// The closing parenthesis ends the name, so "sort.Slice(" does not cover "sort.SliceStable(" and
// both are listed. "copy(" is a builtin without a package name; it writes into its first argument.
constexpr std::string_view kGoCalls[] = {
    "sort.Ints(", "sort.Strings(", "sort.Float64s(",   "sort.Slice(",     "sort.SliceStable(",
    "sort.Sort(", "slices.Sort(",  "slices.SortFunc(", "slices.Reverse(", "copy("};
// These functions take their array by reference. PHP passes arrays by value, so the change reaches
// the caller only when the function's own parameter is declared with "&".
constexpr std::string_view kPhpCalls[] = {
    "array_push(", "array_pop(", "array_shift(", "array_unshift(", "array_splice(",
    "sort(",       "rsort(",     "usort(",       "ksort(",         "shuffle("};
constexpr std::string_view kCSharpCalls[] = {"Array.Sort(", "Array.Reverse(", "Array.Fill(",
                                             "Array.Copy("};

}  // namespace

// Designated initializers must follow the order in which the struct declares its fields, so a new
// field goes to the same place in each row. The views in a row point at the arrays above, which
// live as long as the program. The rows with batches false use "other" as batch_error_key, and
// Kotlin shares "java" with Java. In big_integer_hint doubled braces stand for single ones once
// formatted: with 12, Python's text ends in {"$int": "12"}. A row left out in the middle shifts
// the later ones and fails the check below.
constexpr std::array<LanguageFacts, std::size(kLanguages)> kLanguageFacts = {{
    {
        .language = Language::Ts,
        .name = "ts",
        .display_name = "TypeScript/JavaScript",
        .short_name = "TS",
        .extensions = kTs,
        .program = "node",
        .ecosystem = "npm",
        .bridge = model::BridgeKind::NapiRs,
        .bridge_name = "napi-rs",
        .entry_pattern = R"(^#!.*\bnode\b)",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = false,
        .defaults_fill_in = false,
        .named_arguments = false,
        .null_references = false,
        .batches = true,
        .fuzzed = true,
        .captures_tests = true,
        .crate_key_before_colon = false,
        .clock_pinning = ClockPinning::NapiUnits,
        .body_extent = BodyExtent::Braces,
        .error_marks = ErrorMarks::Throw,
        .interpolations = kTsInterpolations,
        .regex_markers = kTsRegexMarkers,
        .regex_markers_any_case = false,
        .surface_detector = "tree-sitter-surface",
        .export_caveat = "",
        .skipped_folders = {},
        .export_surface = ExportSurface::ModuleExports,
        .error_messages_always_compared = false,
        .batch_error_key = "js",
        .param_mutability = kByTsType,
        .mutating_calls = {},
        .big_integer_hint = R"(: write {{"$bigint": "{}"}} to pass a bigint)",
        .native_ranges = {},
    },
    {
        .language = Language::Python,
        .name = "python",
        .display_name = "Python",
        .short_name = "Python",
        .extensions = kPython,
        .program = "",
        .ecosystem = "PyPI",
        .bridge = model::BridgeKind::Pyo3,
        .bridge_name = "PyO3",
        .entry_pattern = R"(if\s+__name__\s*==\s*['"]__main__['"])",
        .comment_starts = kHashComments,
        .hash_comments = true,
        .slash_comments = false,
        .binary_wire = false,
        .defaults_fill_in = true,
        .named_arguments = true,
        .null_references = false,
        .batches = true,
        .fuzzed = true,
        .captures_tests = true,
        .crate_key_before_colon = false,
        .clock_pinning = ClockPinning::EveryUnit,
        .body_extent = BodyExtent::Indented,
        .error_marks = ErrorMarks::Raise,
        .interpolations = kPythonInterpolations,
        .regex_markers = kPythonRegexMarkers,
        .regex_markers_any_case = false,
        .surface_detector = "tree-sitter-surface",
        .export_caveat = "",
        .skipped_folders = kPythonSkipped,
        .export_surface = ExportSurface::PublicNames,
        .error_messages_always_compared = false,
        .batch_error_key = "python",
        .param_mutability = kByTsType,
        .mutating_calls = {},
        .big_integer_hint = R"(: write it as {{"$int": "{}"}})",
        .native_ranges = {},
    },
    {
        .language = Language::C,
        .name = "c",
        .display_name = "C",
        .short_name = "C",
        .extensions = kC,
        .program = "cc",
        .ecosystem = "system libraries",
        .bridge = model::BridgeKind::CAbi,
        .bridge_name = "C ABI",
        .entry_pattern = R"(\bint\s+main\s*\()",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = false,
        .defaults_fill_in = false,
        .named_arguments = false,
        .null_references = false,
        .batches = false,
        .fuzzed = true,
        .captures_tests = false,
        .crate_key_before_colon = false,
        .clock_pinning = ClockPinning::None,
        .body_extent = BodyExtent::Braces,
        .error_marks = ErrorMarks::None,
        .interpolations = {},
        .regex_markers = kCRegexMarkers,
        .regex_markers_any_case = false,
        .surface_detector = "c-surface",
        .export_caveat =
            "the C scan lists non-static function definitions in .c files; global variables, "
            "macros, types and header declarations are not listed",
        .skipped_folders = kCSkipped,
        .export_surface = ExportSurface::ListedFunctions,
        .error_messages_always_compared = true,
        .batch_error_key = "other",
        .param_mutability = kByTsType,
        .mutating_calls = {},
        .big_integer_hint = "",
        .native_ranges = {},
    },
    {
        .language = Language::Go,
        .name = "go",
        .display_name = "Go",
        .short_name = "Go",
        .extensions = kGo,
        .program = "go",
        .ecosystem = "Go modules",
        .bridge = model::BridgeKind::Cgo,
        .bridge_name = "cgo",
        .entry_pattern = R"(^func\s+main\s*\(\s*\))",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = true,
        .defaults_fill_in = false,
        .named_arguments = false,
        .null_references = false,
        .batches = true,
        .fuzzed = true,
        .captures_tests = false,
        .crate_key_before_colon = false,
        .clock_pinning = ClockPinning::None,
        .body_extent = BodyExtent::Braces,
        .error_marks = ErrorMarks::ErrorReturns,
        .interpolations = {},
        .regex_markers = kGoRegexMarkers,
        .regex_markers_any_case = false,
        .surface_detector = "go-surface",
        .export_caveat =
            "the Go scan lists exported top-level functions; methods, types, constants and "
            "variables are not listed",
        .skipped_folders = kGoSkipped,
        .export_surface = ExportSurface::ListedFunctions,
        .error_messages_always_compared = true,
        .batch_error_key = "go",
        .param_mutability =
            ParamMutability{
                .by_native_type = true,
                .native_prefixes = kGoMutablePrefixes,
                .native_arrays = false,
                .native_collections = {},
                .fixed_ts_types = {},
            },
        .mutating_calls = kGoCalls,
        .big_integer_hint = "",
        .native_ranges = {},
    },
    {
        .language = Language::Ruby,
        .name = "ruby",
        .display_name = "Ruby",
        .short_name = "Ruby",
        .extensions = kRuby,
        .program = "ruby",
        .ecosystem = "gems",
        .bridge = model::BridgeKind::Fiddle,
        .bridge_name = "magnus",
        .entry_pattern = R"(^#!.*\bruby\b|\bARGV\b|__FILE__\s*==\s*\$0)",
        .comment_starts = kRubyComments,
        .hash_comments = true,
        .slash_comments = false,
        .binary_wire = false,
        .defaults_fill_in = true,
        .named_arguments = true,
        .null_references = false,
        .batches = true,
        .fuzzed = true,
        .captures_tests = false,
        .crate_key_before_colon = false,
        .clock_pinning = ClockPinning::None,
        .body_extent = BodyExtent::EndKeyword,
        .error_marks = ErrorMarks::Raise,
        .interpolations = kRubyInterpolations,
        .regex_markers = kRubyRegexMarkers,
        .regex_markers_any_case = false,
        .surface_detector = "ruby-surface",
        .export_caveat =
            "the Ruby scan lists module functions (`def self.x`, `module_function`); instance "
            "methods, constants and classes are not listed",
        .skipped_folders = kRubySkipped,
        .export_surface = ExportSurface::ListedFunctions,
        .error_messages_always_compared = false,
        .batch_error_key = "ruby",
        .param_mutability =
            ParamMutability{
                .by_native_type = false,
                .native_prefixes = {},
                .native_arrays = false,
                .native_collections = {},
                .fixed_ts_types = kRubyFixedTsTypes,
            },
        .mutating_calls = {},
        .big_integer_hint = "",
        .native_ranges = {},
    },
    {
        .language = Language::Java,
        .name = "java",
        .display_name = "Java",
        .short_name = "Java",
        .extensions = kJava,
        .program = "javac",
        .ecosystem = "Maven",
        .bridge = model::BridgeKind::Jni,
        .bridge_name = "JNI",
        .entry_pattern = R"(public\s+static\s+void\s+main\s*\()",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = true,
        .defaults_fill_in = false,
        .named_arguments = false,
        .null_references = true,
        .batches = true,
        .fuzzed = true,
        .captures_tests = false,
        .crate_key_before_colon = true,
        .clock_pinning = ClockPinning::None,
        .body_extent = BodyExtent::Braces,
        .error_marks = ErrorMarks::Throw,
        .interpolations = {},
        .regex_markers = kJavaRegexMarkers,
        .regex_markers_any_case = false,
        .surface_detector = "java-surface",
        .export_caveat =
            "the Java scan lists public static methods of public top-level classes; instance "
            "methods, constructors, fields and nested types are not listed",
        .skipped_folders = kJavaSkipped,
        .export_surface = ExportSurface::ListedFunctions,
        .error_messages_always_compared = false,
        .batch_error_key = "java",
        .param_mutability =
            ParamMutability{
                .by_native_type = true,
                .native_prefixes = {},
                .native_arrays = true,
                .native_collections = kJvmCollections,
                .fixed_ts_types = {},
            },
        .mutating_calls = kJavaCalls,
        .big_integer_hint = "",
        .native_ranges = kJavaRanges,
    },
    {
        .language = Language::Kotlin,
        .name = "kotlin",
        .display_name = "Kotlin",
        .short_name = "Kotlin",
        .extensions = kKotlin,
        .program = "kotlinc",
        .ecosystem = "Maven",
        .bridge = model::BridgeKind::Jni,
        .bridge_name = "JNI",
        .entry_pattern = R"(\bfun\s+main\s*\()",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = true,
        .defaults_fill_in = false,
        .named_arguments = false,
        .null_references = false,
        .batches = true,
        .fuzzed = true,
        .captures_tests = false,
        .crate_key_before_colon = true,
        .clock_pinning = ClockPinning::None,
        .body_extent = BodyExtent::Braces,
        .error_marks = ErrorMarks::Throw,
        .interpolations = kKotlinInterpolations,
        .regex_markers = kKotlinRegexMarkers,
        .regex_markers_any_case = false,
        .surface_detector = "kotlin-surface",
        .export_caveat =
            "the Kotlin scan lists JVM-visible functions; classes, properties and objects are "
            "not listed",
        .skipped_folders = kKotlinSkipped,
        .export_surface = ExportSurface::ListedFunctions,
        .error_messages_always_compared = false,
        .batch_error_key = "java",
        .param_mutability =
            ParamMutability{
                .by_native_type = true,
                .native_prefixes = {},
                .native_arrays = true,
                .native_collections = kJvmCollections,
                .fixed_ts_types = {},
            },
        .mutating_calls = kKotlinCalls,
        .big_integer_hint = "",
        .native_ranges = kKotlinRanges,
    },
    {
        .language = Language::Php,
        .name = "php",
        .display_name = "PHP",
        .short_name = "PHP",
        .extensions = kPhp,
        .program = "php",
        .ecosystem = "Composer",
        .bridge = model::BridgeKind::PhpFfi,
        .bridge_name = "PHP FFI (C ABI)",
        .entry_pattern = R"(^#!.*\bphp\b|\$argv\b|PHP_SAPI\s*===?\s*['"]cli['"])",
        .comment_starts = kPhpComments,
        .hash_comments = true,
        .slash_comments = true,
        .binary_wire = false,
        .defaults_fill_in = true,
        .named_arguments = false,
        .null_references = false,
        .batches = false,
        .fuzzed = true,
        .captures_tests = false,
        .crate_key_before_colon = false,
        .clock_pinning = ClockPinning::None,
        .body_extent = BodyExtent::Braces,
        .error_marks = ErrorMarks::Throw,
        .interpolations = kPhpInterpolations,
        .regex_markers = kPhpRegexMarkers,
        .regex_markers_any_case = false,
        .surface_detector = "php-surface",
        .export_caveat =
            "the PHP scan lists functions and public static methods; instance methods, "
            "constants and classes are not listed",
        .skipped_folders = kPhpSkipped,
        .export_surface = ExportSurface::ListedFunctions,
        .error_messages_always_compared = false,
        .batch_error_key = "other",
        .param_mutability = kByTsType,
        .mutating_calls = kPhpCalls,
        .big_integer_hint = "",
        .native_ranges = {},
    },
    {
        .language = Language::CSharp,
        .name = "csharp",
        .display_name = "C#",
        .short_name = "C#",
        .extensions = kCSharp,
        .program = "dotnet",
        .ecosystem = "NuGet",
        .bridge = model::BridgeKind::DotnetFfi,
        .bridge_name = "P/Invoke (C ABI)",
        .entry_pattern = R"(\bstatic\s+(?:async\s+)?(?:void|int|Task(?:<int>)?)\s+Main\s*\()",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = false,
        .defaults_fill_in = true,
        .named_arguments = false,
        .null_references = false,
        .batches = false,
        .fuzzed = false,
        .captures_tests = false,
        .crate_key_before_colon = false,
        .clock_pinning = ClockPinning::None,
        .body_extent = BodyExtent::Braces,
        .error_marks = ErrorMarks::Throw,
        .interpolations = kCSharpInterpolations,
        .regex_markers = kCSharpRegexMarkers,
        .regex_markers_any_case = false,
        .surface_detector = "c#-surface",
        .export_caveat =
            "the C# scan lists public static methods of public classes; instance methods, "
            "properties, constants and types are not listed",
        .skipped_folders = kCSharpSkipped,
        .export_surface = ExportSurface::ListedFunctions,
        .error_messages_always_compared = false,
        .batch_error_key = "other",
        .param_mutability =
            ParamMutability{
                .by_native_type = true,
                .native_prefixes = {},
                .native_arrays = true,
                .native_collections = kCSharpCollections,
                .fixed_ts_types = {},
            },
        .mutating_calls = kCSharpCalls,
        .big_integer_hint = "",
        .native_ranges = {},
    },
    {
        .language = Language::PowerShell,
        .name = "powershell",
        .display_name = "PowerShell",
        .short_name = "PowerShell",
        .extensions = kPowerShell,
        .program = "pwsh",
        .ecosystem = "the PowerShell Gallery",
        .bridge = model::BridgeKind::PwshFfi,
        .bridge_name = "PowerShell P/Invoke (C ABI)",
        .entry_pattern = R"((?i)^#!.*\bpwsh\b|\$args\b|^\s*param\s*\()",
        .comment_starts = kPowerShellComments,
        .hash_comments = true,
        .slash_comments = false,
        .binary_wire = false,
        .defaults_fill_in = true,
        .named_arguments = false,
        .null_references = false,
        .batches = false,
        .fuzzed = false,
        .captures_tests = false,
        .crate_key_before_colon = false,
        .clock_pinning = ClockPinning::None,
        .body_extent = BodyExtent::Braces,
        .error_marks = ErrorMarks::Throw,
        .interpolations = kPowerShellInterpolations,
        .regex_markers = kPowerShellRegexMarkers,
        .regex_markers_any_case = true,
        .surface_detector = "powershell-surface",
        .export_caveat =
            "the PowerShell scan lists functions; variables, aliases and classes are not "
            "listed",
        .skipped_folders = kPowerShellSkipped,
        .export_surface = ExportSurface::ListedFunctions,
        .error_messages_always_compared = false,
        .batch_error_key = "other",
        .param_mutability = kByTsType,
        .mutating_calls = {},
        .big_integer_hint = "",
        .native_ranges = {},
    },
    {
        .language = Language::Swift,
        .name = "swift",
        .display_name = "Swift",
        .short_name = "Swift",
        .extensions = kSwift,
        .program = "swiftc",
        .ecosystem = "Swift packages",
        .bridge = model::BridgeKind::SwiftFfi,
        .bridge_name = "Swift module map (C ABI)",
        .entry_pattern = R"((?m)^\s*@main\b|\bCommandLine\.arguments\b)",
        .comment_starts = kSlashComments,
        .hash_comments = false,
        .slash_comments = true,
        .binary_wire = false,
        .defaults_fill_in = false,
        .named_arguments = false,
        .null_references = false,
        .batches = false,
        .fuzzed = false,
        .captures_tests = false,
        .crate_key_before_colon = false,
        .clock_pinning = ClockPinning::None,
        .body_extent = BodyExtent::Braces,
        .error_marks = ErrorMarks::Throw,
        .interpolations = kSwiftInterpolations,
        .regex_markers = kSwiftRegexMarkers,
        .regex_markers_any_case = false,
        .surface_detector = "swift-surface",
        .export_caveat =
            "the Swift scan lists top-level functions that are not `private` or "
            "`fileprivate`; methods, functions in an `extension`, properties and types "
            "are not listed",
        .skipped_folders = kSwiftSkipped,
        .export_surface = ExportSurface::ListedFunctions,
        .error_messages_always_compared = true,
        .batch_error_key = "other",
        .param_mutability = kByTsType,
        .mutating_calls = {},
        .big_integer_hint = "",
        .native_ranges = {},
    },
}};

namespace {

// A row out of place would give one language another's facts.
constexpr bool rows_in_value_order() {
  for (std::size_t i = 0; i < kLanguageFacts.size(); ++i) {
    // Catches a row that was put in, left out or moved without the same change in kLanguages.
    if (kLanguageFacts[i].language != kLanguages[i]) return false;
    // Catches an enumerator whose value is not its position, which the first test cannot see: Go
    // is the fourth entry, so its value must be 3 for facts_of to reach its row.
    if (static_cast<std::size_t>(kLanguages[i]) != i) return false;
  }
  return true;
}
// Evaluated while compiling, so a wrong order stops the build and facts_of needs no search at run
// time. It has to stand after the table and the function, as both must be defined before their use
// in a constant.
static_assert(rows_in_value_order());

}  // namespace

const LanguageFacts& facts_of(Language language) {
  // The enum value is the index, with no range check: a number from outside must be turned into a
  // Language by a lookup such as parse_language_name and not by a cast. The reference stays valid
  // for the whole run.
  return kLanguageFacts[static_cast<std::size_t>(language)];
}

// Returns the short key that parse_language_name reads back, "csharp" for C#, and not the text
// meant for people.
std::string_view language_name(Language language) {
  return facts_of(language).name;
}

std::string_view display_name(Language language) {
  return facts_of(language).display_name;
}

// The span looks into a constant array, so callers may keep it. It has at least one entry for each
// language in the table.
std::span<const std::string_view> extensions(Language language) {
  return facts_of(language).extensions;
}

// Expects the extension without its dot, in the form file_extension returns. "psm1" passes the
// nine lists before PowerShell's and matches its second entry; "TS" and ".ts" match nothing. No
// extension stands in two lists, so the order of the search does not affect the answer. Adding one
// that another language already has would make the earlier language win.
std::optional<Language> language_of_extension(std::string_view extension) {
  for (Language language : kLanguages) {
    for (std::string_view known : extensions(language)) {
      if (known == extension) return language;
    }
  }
  return std::nullopt;
}

// Accepts the exact key only: "ts" and "csharp" are found, while "TypeScript", "C#" and "Python"
// give none because display names are not compared.
std::optional<Language> parse_language_name(std::string_view name) {
  for (Language language : kLanguages) {
    if (language_name(language) == name) return language;
  }
  return std::nullopt;
}

// Takes a bare file name, not a path: "lib.d/Makefile" would give "d/Makefile". The result is a
// view into the caller's text and must not outlive it.
std::optional<std::string_view> file_extension(std::string_view file_name) {
  // The last dot counts, so "types.d.ts" gives "ts".
  std::size_t dot = file_name.rfind('.');
  // A dot in first place marks a hidden file and not an extension, so ".gitignore" gives none, as
  // does "Makefile" with no dot at all.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // A name that ends in a dot gives an empty view and not none; no language lists an empty
  // extension, so the lookups still find nothing.
  return file_name.substr(dot + 1);
}

// Tests one language only, with the same exact comparison as language_of_extension: "util.h" is
// true for C, and "Main.JAVA" is false for Java.
bool has_extension_of(Language language, std::string_view file_name) {
  std::optional<std::string_view> extension = file_extension(file_name);
  // Must come before the loop, which reads the extension through the optional.
  if (!extension) return false;
  for (std::string_view known : extensions(language)) {
    if (known == *extension) return true;
  }
  return false;
}

}  // namespace zelvane
