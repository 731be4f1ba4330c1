// The package vocabularies the TS/JS readers judge a file's imports by: the router frameworks,
// Node's built-in modules, the environment-configuration packages, the packages that declare no
// routes or commands, and the server packages without a route detector; and the two tests over
// them. Names compare exactly, except the rows marked as prefixes.
#pragma once

#include <span>
#include <string_view>

namespace zelvane::obligations::ts {

/// The ten packages whose routes the readers follow.
std::span<const std::string_view> router_frameworks();

/// Node's built-in modules, without the `node:` prefix.
std::span<const std::string_view> node_builtin_modules();

/// The packages that read the environment in their own way.
std::span<const std::string_view> env_config_packages();

/// The command-line parsers the readers know, with or without a detector.
std::span<const std::string_view> cli_parser_packages();

bool is_router_framework(std::string_view name);
bool is_node_builtin(std::string_view name);
bool is_env_config_package(std::string_view name);
/// A package that declares no routes or commands (user-interface kits, utilities, clients, ...).
bool declares_no_routes(std::string_view name);
/// A server package the readers have no route detector for (with the prefix rows).
bool is_server_without_detector(std::string_view name);

/// Whether the readers know the package at all.
bool is_known_package(std::string_view name);

/// Whether a known package has no detector of its own: the environment-configuration packages
/// and the server packages without a route detector.
bool package_without_detector(std::string_view name);

}  // namespace zelvane::obligations::ts
