/*
 * Reads a package.json into a SourcePackage in three steps: load the text through the guarded
 * reader, parse it as JSON, then fill the fields from the path and the manifest. The folder comes
 * from the path alone, and the fallback name and the source folder are both derived from it, so it
 * has to be settled before them. A manifest that parses but is not an object still gives a
 * package, with empty dependency lists.
 */
#include "languages/ts/front/deps.h"

#include <cerrno>

#include "base/error.h"
#include "front_end/common/probe.h"
#include "json/read.h"
#include "paths/guarded_read.h"

namespace zelvane::ts {
namespace {

// A missing member, or one that is not an object, adds nothing. Names are appended without a
// duplicate check, so a package listed under two members appears twice.
void append_member_names(const json::Value& manifest, std::string_view member,
                         std::vector<std::string>& names) {
  const json::Value* value = manifest.find(member);
  if (value == nullptr || !value->is_object()) return;
  for (const auto& [name, version] : value->as_object())
    names.push_back(name);
}

}  // namespace

model::SourcePackage read_package_deps(const std::filesystem::path& root, std::string_view path) {
  std::string text = with_file_context(FileAction::Reading, std::filesystem::path(path), [&] {
    paths::RepoTextRead read = paths::read_repo_text_file(root, std::filesystem::path(path));
    switch (read.kind) {
      case paths::RepoTextRead::Kind::Text:
        return std::move(read.text);
      case paths::RepoTextRead::Kind::Absent:
        // An absent file is turned into the OS error for a missing file, while a refused one
        // leaves the switch and throws with the reader's own reason.
        throw Error::os(ENOENT);
      case paths::RepoTextRead::Kind::Refused:
        break;
    }
    throw Error(read.reason);
  });
  std::string_view body = text;
  // A leading UTF-8 byte order mark is not part of the JSON grammar, so its three bytes are
  // skipped. `body` is a view into `text`, which must stay alive until the parse is done.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  json::Value manifest = with_file_context(FileAction::Parsing, std::filesystem::path(path),
                                           [&] { return json::parse(body); });

  model::SourcePackage package;
  // The file name is 12 characters long: "libs/a/package.json" (19) keeps its first 7, "libs/a/",
  // and the loop below trims that to "libs/a". A bare "package.json" leaves the folder empty,
  // which stands for the root.
  if (path.size() > 11 && path.ends_with("package.json")) {
    package.dir = std::string(path.substr(0, path.size() - 12));
  }
  while (!package.dir.empty() && package.dir.back() == '/')
    package.dir.pop_back();
  if (manifest.is_object()) {
    for (std::string_view member : {"dependencies", "peerDependencies", "optionalDependencies"})
      append_member_names(manifest, member, package.dependencies);
    append_member_names(manifest, "devDependencies", package.dev_dependencies);
  }
  const json::Value* name = manifest.is_object() ? manifest.find("name") : nullptr;
  if (name != nullptr && name->is_string()) {
    package.name = name->as_string();
  } else {
    package.name = package.dir.empty() ? "root" : package.dir;
  }
  std::string candidate = package.dir.empty() ? "src" : package.dir + "/src";
  package.src_dir = folder_exists(root / candidate) ? candidate : package.dir;
  return package;
}

}  // namespace zelvane::ts
