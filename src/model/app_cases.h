// The records of a whole-app cases folder: the configuration `zelvane.json`, the cases index
// `zelvane.cases.json` and one case's input, as plain values that the readers and writers of
// the cases folder fill and store.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvane::model {

inline constexpr const char* kAppCasesSchema = "zelvane/app-cases@1";
inline constexpr const char* kCasesIndexSchema = "zelvane-cases/1";
inline constexpr std::uint64_t kDefaultCaseTimeoutSecs = 30;

/// Server-recording settings saved with the cases (the `http` object of `Config`).
struct HttpConfig {
  std::optional<std::uint16_t> port;  // none: a free port for every start
  std::vector<std::string> args;      // "{port}" in them becomes the port
  std::vector<std::string> fresh;     // repository paths copied fresh before every start
  std::optional<std::uint64_t> pace_ms;
  std::optional<std::uint64_t> ready_secs;   // none means 60
  std::optional<std::string> ready_request;  // "METHOD /path" or "/path"

  bool operator==(const HttpConfig&) const = default;
};

/// One saved answer of the HTTP effect sink.
struct HttpResponseRule {
  std::string method;  // "*" matches every method
  std::string path;    // may hold `*` wildcards
  std::uint16_t status = 0;
  std::optional<std::string> content_type;
  std::string body;  // the base64 form of the bytes when `body_base64`
  bool body_base64 = false;

  bool operator==(const HttpResponseRule&) const = default;
};

/// Effect-sink settings saved with the cases (the `effects` object of `Config`).
struct EffectsConfig {
  bool http = false;
  bool smtp = false;
  bool smtp_parts = false;
  std::map<std::string, std::string> env;  // variable name to sink kind ("http-url", ...)
  std::vector<HttpResponseRule> http_responses;
  std::optional<std::string> db_reset;
  std::optional<std::string> db_dump;
  bool effects_listed = false;  // never stored

  /// Lays the settings `given` for a new recording over those `saved` by an earlier one: the
  /// sink flags come from `given` when it listed effects, else are added to the saved ones;
  /// `env` entries and present commands replace saved ones; a non-empty response list replaces
  /// the saved list. None when the result asks for no sink and no database command.
  static std::optional<EffectsConfig> merge(std::optional<EffectsConfig> saved,
                                            std::optional<EffectsConfig> given);

  bool operator==(const EffectsConfig&) const = default;
};

/// The cases configuration `zelvane.json`.
struct Config {
  std::string schema = kAppCasesSchema;
  std::string name;
  std::vector<std::string> run;  // the words that run the original
  std::vector<std::string> normalize;
  std::map<std::string, std::string> normalizers;  // name to pattern
  std::uint64_t timeout_secs = kDefaultCaseTimeoutSecs;
  std::optional<HttpConfig> http;
  std::optional<double> float_tolerance;
  std::map<std::string, std::string> float_files;             // path to "f32le" or "f64le"
  std::map<std::string, std::vector<std::string>> unordered;  // case name to fields
  std::optional<std::map<std::string, std::vector<std::string>>> across_lines;
  std::optional<EffectsConfig> effects;
  std::vector<std::string> fresh;
  std::vector<std::string> recorded;

  /// A configuration for a new recording of the application `name`.
  static Config new_app(std::string name) {
    Config config;
    config.name = std::move(name);
    return config;
  }

  bool operator==(const Config&) const = default;
};

/// One entry of the cases index.
struct CaseEntry {
  std::string digest;             // 64 lower-case hex digits
  std::vector<std::string> wild;  // fields whose wildcards the recording made

  bool operator==(const CaseEntry&) const = default;
};

/// The cases index `zelvane.cases.json`.
struct CaseMeta {
  std::string schema;
  std::map<std::string, std::string> original;  // "runtime", "package" versions
  std::map<std::string, CaseEntry> cases;       // case name to entry

  bool operator==(const CaseMeta&) const = default;
};

/// One case's input. Texts hold bytes; `files` maps relative paths to contents.
struct Input {
  std::optional<std::string> name;
  std::vector<std::string> args;
  std::optional<std::string> stdin;
  std::map<std::string, std::string> env;    // added variables, by name
  std::map<std::string, std::string> files;  // relative path to bytes
  std::vector<std::string> remove;           // relative paths deleted before the run
  // Only a case file can change these two.
  bool env_inherit = true;
  std::vector<std::string> env_remove;

  bool operator==(const Input&) const = default;
};

}  // namespace zelvane::model
