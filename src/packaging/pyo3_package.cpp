/*
 * Plans the files of a Python source package around a PyO3 crate and works out the dotted name it
 * is imported by. The layout checks its inputs first, then appends to a caller-owned list in which
 * each file is either literal contents or a copy of an existing path; here nothing is written to
 * disk. Folder listings are sorted and relative, so they serve both as copy sources and as paths
 * inside the package.
 */
#include "packaging/pyo3_package.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "harness/common/protocol.h"
#include "harness/pyo3_module.h"
#include "paths/file_io.h"
#include "toml/document.h"
#include "toml/value.h"

namespace zelvane::packaging {
namespace fs = std::filesystem;

namespace {

// Gives one part more than there are slashes, so empty text yields a single empty part. The result
// is never empty, which `python_import_name` relies on when it subtracts one from the size.
std::vector<std::string> split_slash(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('/', start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string join(const std::vector<std::string>& parts, size_t from, std::string_view sep) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += sep;
    out += parts[i];
  }
  return out;
}

// Whether `inner` lies in `outer`, compared component by component.
bool is_within(const fs::path& inner, const fs::path& outer) {
  // Normalising works on the text alone: `c/x/../src` becomes `c/src`, but links are not resolved.
  const fs::path a = inner.lexically_normal();
  const fs::path b = outer.lexically_normal();
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty() && std::next(bi) == b.end()) break;  // a trailing separator
    // Here `c/src2` is told apart from `c/src`. A path equal to `outer` passes the loop and counts
    // as within.
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// The value is rendered as TOML, so quotes or backslashes in a name cannot break the text that
// `lay_out_pyo3_package` assembles by hand.
std::string toml_text(std::string_view text) {
  return toml::Value::string(text).to_toml();
}

}  // namespace

std::string python_import_name(const model::Manifest& manifest) {
  std::string unit = manifest.unit;
  while (unit.ends_with('/'))
    unit.pop_back();
  if (unit.ends_with("/__init__.py")) {
    // 12 is the length of "/__init__.py": `pkg/sub/__init__.py` becomes `pkg/sub`, as Python names
    // a package by its folder.
    unit.resize(unit.size() - 12);
  } else if (unit == "__init__.py") {
    unit.clear();
  }
  if (unit.ends_with(".py")) unit.resize(unit.size() - 3);
  const std::vector<std::string> parts = split_slash(unit);
  std::error_code code;
  const fs::path rest = manifest.root / unit;
  // The suffix is gone by now, so the unit may be a package folder or a `.py` file. With an error
  // code passed, a failing lookup reads as absent instead of throwing.
  if (fs::exists(rest, code) || fs::exists(manifest.root / (unit + ".py"), code)) {
    // Up from the folder holding the module while each folder is a package.
    size_t start = 0;
    // For `src/app/io.py` the parts are src, app, io. k = 2 finds src/app/__init__.py and goes on;
    // k = 1 finds none in src, so the name starts at part 1: `app.io`. If every folder is a
    // package, the start stays 0.
    for (size_t k = parts.size() - 1; k >= 1; --k) {
      fs::path folder = manifest.root;
      for (size_t i = 0; i < k; ++i)
        folder /= parts[i];
      if (!fs::exists(folder / "__init__.py", code)) {
        start = k;
        break;
      }
    }
    return join(parts, start, ".");
  }
  // More than one part is required, so a lone module named `src` or `lib` keeps its name.
  const size_t start = parts.size() > 1 && (parts[0] == "src" || parts[0] == "lib") ? 1 : 0;
  return join(parts, start, ".");
}

std::vector<fs::path> list_files_under(const fs::path& folder) {
  std::vector<fs::path> result;
  // The empty path stands for `folder` itself. Subfolders are queued as relative paths and visited
  // in no particular order, which the final sort evens out.
  std::vector<fs::path> work{fs::path()};
  while (!work.empty()) {
    const fs::path relative = work.back();
    work.pop_back();
    std::error_code code;
    fs::directory_iterator entries(folder / relative, code);
    if (code)
      throw Error::from_code(code).add_context(fmt::format("reading {}", display_path(folder)));
    for (const fs::directory_entry& entry : entries) {
      // The status of the link itself is taken, so a link to a folder is listed and not entered,
      // and a cycle of links cannot trap the walk.
      const fs::file_status status = entry.symlink_status(code);
      if (code) throw Error::from_code(code);
      const fs::path child = relative / entry.path().filename();
      if (fs::is_directory(status)) {
        work.push_back(child);
      } else {
        result.push_back(child);
      }
    }
  }
  std::sort(result.begin(), result.end());
  return result;
}

std::string slash_path(const fs::path& relative) {
  std::string out;
  for (const fs::path& part : relative) {
    if (!out.empty()) out += '/';
    out += display_path(part);
  }
  return out;
}

void lay_out_pyo3_package(const fs::path& crate_dir, const model::Manifest& manifest,
                          std::string_view name, std::string_view version,
                          std::string_view import_name, const fs::path& out,
                          std::vector<PackageFile>& plan) {
  // An output folder in there would be picked up by the listings below, and the package would copy
  // its own files.
  if (is_within(out, crate_dir / "src") || is_within(out, crate_dir / "python")) {
    throw Error("--out cannot be inside the crate's src/ or python/ folder");
  }
  const fs::path wrapper = harness::python_module_location(crate_dir, manifest).first /
                           harness::python_module_location(crate_dir, manifest).second;
  if (!fs::is_regular_file(wrapper / "__init__.py")) {
    bail("{} has no __init__.py; run `zelvane refresh {}`", display_path(wrapper),
         harness::shell_quote_path(crate_dir));
  }
  const std::string cargo_text =
      with_context([&] { return paths::read_file_bytes(crate_dir / "Cargo.toml"); },
                   [] { return std::string("reading Cargo.toml"); });
  toml::Document cargo = with_context([&] { return toml::Document::parse(cargo_text); },
                                      [] { return std::string("parsing Cargo.toml"); });
  // An empty `[workspace]` table makes the package its own workspace root. Without it, cargo
  // searches the parent folders and may tie the package to a workspace it happens to lie in.
  if (!cargo.root().get("workspace")) cargo.ensure_table({"workspace"});
  plan.push_back({"Cargo.toml", Contents{cargo.to_string()}});
  for (const char* file : {"Cargo.lock", "build.rs"}) {
    if (fs::exists(crate_dir / file)) plan.push_back({file, CopyOf{crate_dir / file}});
  }
  for (const fs::path& path : list_files_under(crate_dir / "src")) {
    plan.push_back({"src/" + slash_path(path), CopyOf{crate_dir / "src" / path}});
  }
  std::string import_path(import_name);
  // The import name decides the folder: for `a.b` the wrapper's `__init__.py` lands in
  // python/a/b/.
  std::replace(import_path.begin(), import_path.end(), '.', '/');
  for (const fs::path& path : list_files_under(wrapper)) {
    // A compiled module already in the wrapper is left out, since maturin builds `_native` anew
    // from the sources.
    if (path.filename().string().starts_with("_native.")) continue;
    if (std::find(path.begin(), path.end(), fs::path("__pycache__")) != path.end()) continue;
    plan.push_back(
        {fmt::format("python/{}/{}", import_path, slash_path(path)), CopyOf{wrapper / path}});
  }
  // `module-name` places the compiled module inside the wrapper package, as `a.b._native` for
  // `a.b`, and `python-source` matches the python/ prefix used above.
  plan.push_back(
      {"pyproject.toml",
       Contents{fmt::format(
           "[build-system]\nrequires = [\"maturin>=1.7,<2\"]\nbuild-backend = \"maturin\"\n\n"
           "[project]\nname = {}\nversion = {}\ndescription = {}\nrequires-python = \">=3.9\"\n"
           "classifiers = [\"Programming Language :: Rust\", \"Programming Language :: Python "
           ":: Implementation :: CPython\"]\n\n[tool.maturin]\nbindings = \"pyo3\"\n"
           "module-name = {}\npython-source = \"python\"\n",
           toml_text(name), toml_text(version),
           toml_text(fmt::format("Rust port of `{}`, generated by zelvane", manifest.unit)),
           toml_text(fmt::format("{}._native", import_name)))}});
  plan.push_back({".gitignore", Contents{"target/\ndist/\n*.so\n*.pyd\n__pycache__/\n"}});
}

}  // namespace zelvane::packaging
