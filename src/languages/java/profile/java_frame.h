// Mapping the frames of Java flight-recorder samples to methods of the repository: the source
// file of the frame's class, a name of their own for lambdas, and the method's declaration line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "json/value.h"
#include "profile/stats.h"

namespace zelvane::profile {

/// Class name with "/" between package parts ("com/acme/Parser") to its repository-relative
/// source file.
using JavaClassTable = std::unordered_map<std::string, std::string>;
/// (path, method name) to the smallest executed line seen for that method.
using JavaLineTable = std::map<std::pair<std::string, std::string>, uint32_t>;
/// Path to the text of the source file, filled on first use (an unreadable file is "").
using JavaSourceCache = std::unordered_map<std::string, std::string>;

/// A frame of the repository before naming: its file, method and executed line.
struct JavaFrame {
  std::string path;
  std::string method;
  uint32_t line = 0;
};

/// The repository method of one recorder frame object (`method`.`type`.`name`, `method`.`name`,
/// `lineNumber`), or nothing for a class outside the table or a frame without a method name.
/// Inner and anonymous classes count as their outermost class.
std::optional<JavaFrame> map_java_frame(const json::Value& frame, const JavaClassTable& classes);

/// The frame named and placed: a lambda becomes "(anonymous) lambda$..." at line 0, any other
/// method is placed at its declaration at or above the line table's line (read through `cache`
/// from `root`), or at that line when no declaration is found.
SampleFrame place_java_frame(const std::optional<JavaFrame>& frame,
                             const std::filesystem::path& root, JavaSourceCache& cache,
                             const JavaLineTable& lines);

/// The last line, up to line max(`limit`, 1), of `text` that declares the method `name`;
/// nothing when none does.
std::optional<uint32_t> java_declaration_line(std::string_view text, std::string_view name,
                                              uint32_t limit);

}  // namespace zelvane::profile
