#include "bridge/crate_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <iterator>
#include <optional>
#include <system_error>

#include "base/embedded.h"
#include "base/error.h"
#include "bridge/rustfmt_form.h"
#include "codegen/common/port_scan.h"
#include "paths/guarded_read.h"
#include "process/child.h"
#include "process/command.h"
#include "toml/document.h"

namespace zelvane::bridge {
namespace {

using model::BindingKind;

namespace fs = std::filesystem;

// ---- Formatters: started directly, waited for, their outcome ignored.

// A file the formatter may rewrite: a regular file (not a link, which could lead anywhere) whose
// extension is exactly "rs".
bool keep_rs_entry(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.path().extension() == ".rs" && entry.is_regular_file(ec) && !entry.is_symlink(ec);
}

// An absolute path, so that a crate folder named like an option ("-x") reaches the formatter as
// a path.
std::string argument_path(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).native();
}

// True when the command ran and exited with 0.
bool run_quietly(process::Command command) {
  command.set_stdin(process::Stdio::null())
      .set_stdout(process::Stdio::null())
      .set_stderr(process::Stdio::null());
  try {
    process::Child child = process::start_child(command);
    return child.wait().success();
  } catch (const std::exception&) {
    // A missing or failing formatter leaves valid, unformatted files.
    return false;
  }
}

// The module name of a top-level out-of-line declaration ("mod x;", "pub mod x;",
// "pub(crate) mod x;" at the start of a line), or empty.
std::string_view declared_module(std::string_view line) {
  if (line.starts_with("pub")) {
    line.remove_prefix(3);
    if (line.starts_with('(')) {
      const size_t close = line.find(')');
      if (close == std::string_view::npos) return {};
      line.remove_prefix(close + 1);
    }
    if (!line.starts_with(' ')) return {};
    line.remove_prefix(1);
  }
  if (!line.starts_with("mod ")) return {};
  line.remove_prefix(4);
  if (!line.ends_with(';')) return {};
  line.remove_suffix(1);
  if (line.empty()) return {};
  for (const char c : line)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return {};
  return line;
}

// The files among `files` (sorted, absolute) that rustfmt reaches anyway as out-of-line modules
// of `<src>/lib.rs` when that file is among them: each `<src>/x.rs` that lib.rs declares with a
// plain `mod x;` (no path attribute on the line before, no `<src>/x/mod.rs` beside it). rustfmt
// formats a file's modules with it, so naming them as well would format them twice.
std::vector<std::string> modules_of_lib(const fs::path& src,
                                        const std::vector<std::string>& files) {
  std::vector<std::string> children;
  const std::string lib = argument_path(src / "lib.rs");
  if (!std::binary_search(files.begin(), files.end(), lib)) return children;
  const std::optional<std::string> text =
      paths::read_regular_file(src / "lib.rs", paths::FinalLink::Refuse);
  if (!text) return children;
  std::string_view rest = *text;
  std::string_view previous;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view name = declared_module(line);
    const bool has_path = previous.starts_with("#[path");
    if (!line.empty()) previous = line;
    if (name.empty() || has_path) continue;
    std::error_code ec;
    if (fs::exists(src / name / "mod.rs", ec) || ec) continue;
    const std::string child = argument_path(src / fmt::format("{}.rs", name));
    if (child != lib && std::binary_search(files.begin(), files.end(), child))
      children.push_back(child);
  }
  std::sort(children.begin(), children.end());
  children.erase(std::unique(children.begin(), children.end()), children.end());
  return children;
}

// ---- Cargo.toml pieces.

constexpr std::string_view kSerdeLine = R"(serde = { version = "1", features = ["derive"] })";
constexpr std::string_view kSerdeJsonOrderedLine =
    R"(serde_json = { version = "1", features = ["preserve_order", "float_roundtrip"] })";
constexpr std::string_view kSerdeJsonGoLine =
    R"(serde_json = { version = "1", features = ["float_roundtrip"] })";

constexpr std::string_view kCAbiFeatures =
    "\n[features]\n"
    "# Export only the `zelvane_` names, to link beside the original C code.\n"
    "shadow = []\n";
constexpr std::string_view kNapiTail = "\n[build-dependencies]\nnapi-build = \"2\"\n";
constexpr std::string_view kPyo3Tail =
    "\n[features]\ndefault = [\"python-module\"]\npython-module = []\n";

// How the sections of a generated Cargo.toml differ between crates; the rest is shared.
struct CargoShape {
  std::vector<std::string_view> crate_types;
  std::string_view before_dependencies;  // whole sections, each opening with a blank line
  std::vector<std::string> dependency_lines;
  std::string_view after_dependencies;
  std::vector<std::string_view> profile_lines = {"lto = true"};
};

// The [package] section, its values written as TOML strings whatever the names hold.
std::string package_section(const model::Manifest& manifest) {
  toml::Document doc = toml::Document::parse(template_text(Template::kBridgeCargoPackageToml));
  doc.set({"package", "name"}, toml::Value::string(manifest.crate_name));
  doc.set({"package", "rust-version"}, toml::Value::string(kRustVersion));
  doc.set(
      {"package", "description"},
      toml::Value::string(fmt::format("Rust port of `{}`, generated by zelvane", manifest.unit)));
  return doc.to_string();
}

std::string cargo_text(const model::Manifest& manifest, const CargoShape& shape) {
  std::string text = package_section(manifest);
  text += "\n[lib]\ncrate-type = [";
  for (size_t i = 0; i < shape.crate_types.size(); ++i)
    text += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", shape.crate_types[i]);
  text += "]\n";
  text += shape.before_dependencies;
  text += "\n[dependencies]\n";
  for (const std::string& line : shape.dependency_lines)
    text += line + "\n";
  text += shape.after_dependencies;
  text += "\n[profile.release]\n";
  for (const std::string_view line : shape.profile_lines)
    text += fmt::format("{}\n", line);
  text += "\n";
  text += template_text(Template::kBridgeCargoLintsToml);
  return text;
}

// An `ffi` crate's Cargo.toml: serde, then `extra` when there is one, then `serde_json`.
std::string ffi_cargo_text(const model::Manifest& manifest, CargoShape shape,
                           std::string_view extra, std::string_view serde_json) {
  shape.dependency_lines.emplace_back(kSerdeLine);
  if (!extra.empty()) shape.dependency_lines.emplace_back(extra);
  shape.dependency_lines.emplace_back(serde_json);
  return cargo_text(manifest, shape);
}

bool any_async(const model::PortScan& scan) {
  const auto async_fn = [](const model::PortFn& fn) { return fn.is_async; };
  if (std::any_of(scan.functions.begin(), scan.functions.end(), async_fn)) return true;
  for (const model::PortClass& cls : scan.classes) {
    if (cls.constructor.is_async) return true;
    for (const model::PortMethod& method : cls.methods)
      if (method.function.is_async) return true;
  }
  return false;
}

// ---- Batch dependencies.

bool holds_string(const toml::Value& array, std::string_view text) {
  return std::any_of(array.items().begin(), array.items().end(), [&](const toml::Value& item) {
    const std::string* s = item.as_string();
    return s != nullptr && *s == text;
  });
}

// The `features` array with `feature` in it: an array gets it appended when missing, anything
// else becomes [feature]. Nothing when the array holds it already.
std::optional<toml::Value> features_with(const toml::Value* features, std::string_view feature) {
  if (features != nullptr && features->is_array()) {
    if (holds_string(*features, feature)) return std::nullopt;
    toml::Value out = *features;
    out.push(toml::Value::string(feature));
    return out;
  }
  toml::Value out = toml::Value::array();
  out.push(toml::Value::string(feature));
  return out;
}

void add_missing_dependency(toml::Document& doc, std::string_view name, std::string_view version) {
  if (!doc.get({"dependencies", name}))
    doc.set({"dependencies", name}, toml::Value::string(version));
}

}  // namespace

void run_rustfmt(const fs::path& crate_dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(crate_dir / "src", ec), end; !ec && it != end; it.increment(ec))
    if (keep_rs_entry(*it)) files.push_back(argument_path(it->path()));
  // The listing order is the file system's; sorting keeps the command the same on every run.
  std::sort(files.begin(), files.end());
  // Files the generators wrote in rustfmt's own layout need no run; when every file is such,
  // rustfmt is not started at all. Settings of the user's own could ask for another layout.
  if (!files.empty() && !rustfmt_settings_apply(crate_dir / "src")) {
    const size_t listed = files.size();
    std::erase_if(files, [](const std::string& file) {
      const std::optional<std::string> text =
          paths::read_regular_file(file, paths::FinalLink::Refuse);
      return text && in_rustfmt_form(*text);
    });
    if (files.empty() && listed != 0) return;
  }
  const std::vector<std::string> children = modules_of_lib(crate_dir / "src", files);
  std::vector<std::string> roots;
  std::set_difference(files.begin(), files.end(), children.begin(), children.end(),
                      std::back_inserter(roots));
  process::Command command("rustfmt");
  command.args_from({"--edition", "2024"}).args_from(roots);
  if (run_quietly(std::move(command)) || children.empty()) return;
  // A file rustfmt could not parse stops it from formatting that file's modules: format them
  // on their own, as if they had been named.
  process::Command retry("rustfmt");
  retry.args_from({"--edition", "2024"}).args_from(children);
  run_quietly(std::move(retry));
}

void run_gofmt(const fs::path& crate_dir) {
  const fs::path go_dir = crate_dir / "go";
  std::error_code ec;
  if (!fs::is_directory(go_dir, ec)) return;
  process::Command command("gofmt");
  command.arg("-w").arg(argument_path(go_dir));
  run_quietly(std::move(command));
}

std::string allocator_block(std::string_view lib_rs, const model::Manifest& manifest) {
  if (manifest.batches.empty()) return std::string(lib_rs);
  if (manifest.allocator == model::Allocator::Mimalloc && manifest.kind == BindingKind::Wasm)
    return std::string(lib_rs);
  constexpr std::string_view kLine = "pub mod port;";
  const size_t at = lib_rs.find(kLine);
  if (at == std::string_view::npos) return std::string(lib_rs);
  std::string_view block;
  switch (manifest.allocator) {
    case model::Allocator::Mimalloc:
      block =
          "/// Batches allocate on all cores at once; mimalloc keeps that from serializing.\n"
          "#[global_allocator]\n"
          "static GLOBAL: mimalloc::MiMalloc = mimalloc::MiMalloc;\n";
      break;
    case model::Allocator::RustyAlloc:
      block =
          "/// Batches allocate on all cores at once; rusty_alloc keeps that from serializing.\n"
          "#[global_allocator]\n"
          "static GLOBAL: rusty_alloc_api::RustyAlloc = rusty_alloc_api::RustyAlloc;\n";
      break;
  }
  std::string out(lib_rs.substr(0, at));
  out += kLine;
  out += "\n\n";
  out += block;
  out += lib_rs.substr(at + kLine.size());
  return out;
}

bool add_dependency_feature(toml::Document& doc, std::string_view name, std::string_view feature) {
  const std::optional<toml::Item> entry = doc.get({"dependencies", name});
  if (!entry) return false;
  if (entry->kind() == toml::ItemKind::Table) {
    if (auto features = features_with(doc.value({"dependencies", name, "features"}), feature))
      doc.set({"dependencies", name, "features"}, std::move(*features));
    return true;
  }
  const toml::Value* value = entry->value();
  if (value == nullptr) return false;
  toml::Value table = toml::Value::inline_table();
  bool changed = false;
  if (const std::string* version = value->as_string()) {
    table.set("version", toml::Value::string(*version));
    changed = true;
  } else if (value->is_inline_table()) {
    table = *value;
  } else {
    return false;
  }
  if (auto features = features_with(table.find("features"), feature)) {
    table.set("features", std::move(*features));
    changed = true;
  }
  if (changed) doc.set({"dependencies", name}, std::move(table));
  return true;
}

std::string add_batch_dependencies(std::string_view cargo_toml, const model::Manifest& manifest) {
  return with_context(
      [&] {
        toml::Document doc = toml::Document::parse(cargo_toml);
        if (manifest.batches.empty()) return doc.to_string();
        if (manifest.kind == BindingKind::Napi) add_dependency_feature(doc, "napi", "serde-json");
        add_missing_dependency(doc, "rayon", "1");
        const bool default_allocator =
            manifest.kind == BindingKind::Wasm && manifest.allocator == model::Allocator::Mimalloc;
        if (!default_allocator) {
          switch (manifest.allocator) {
            case model::Allocator::Mimalloc:
              add_missing_dependency(doc, "mimalloc", "0.1");
              break;
            case model::Allocator::RustyAlloc:
              add_missing_dependency(doc, "rusty_alloc-api", "2.6");
              break;
          }
        }
        return doc.to_string();
      },
      [] { return std::string("Cargo.toml"); });
}

std::vector<CrateDependency> binding_crate_dependencies(BindingKind kind,
                                                        const model::PortScan& scan,
                                                        bool wants_json) {
  const bool async = any_async(scan);
  std::vector<CrateDependency> out;
  switch (kind) {
    case BindingKind::Napi:
      out.push_back({"napi", async ? R"({ version = "3", features = ["async"] })" : R"("3")"});
      out.push_back({"napi-derive", R"("3")"});
      if (async) out.push_back({"futures", R"("0.3")"});
      break;
    case BindingKind::Wasm:
      out.push_back({"wasm-bindgen", R"("0.2")"});
      if (async) out.push_back({"wasm-bindgen-futures", R"("0.4")"});
      break;
    case BindingKind::Pyo3:
      out.push_back(
          {"pyo3", R"({ version = "0.30", features = ["extension-module", "abi3-py39"] })"});
      break;
    case BindingKind::CAbi:
    case BindingKind::Ffi:
      break;
  }
  const bool json = wants_json || codegen::port_needs_json(scan);
  const bool sync_function = std::any_of(scan.functions.begin(), scan.functions.end(),
                                         [](const model::PortFn& fn) { return !fn.is_async; });
  if (json) out.push_back({"serde", R"("1")"});
  if (json || (kind == BindingKind::Napi && sync_function)) {
    out.push_back(
        {"serde_json",
         R"({ version = "1", features = ["preserve_order", "float_roundtrip", "unbounded_depth"] })"});
  }
  return out;
}

std::string binding_cargo_toml(const model::Manifest& manifest, const model::PortScan& scan) {
  return binding_cargo_toml(manifest, scan, false);
}

std::string binding_cargo_toml(const model::Manifest& manifest, const model::PortScan& scan,
                               bool wants_json) {
  CargoShape shape{.crate_types = {"cdylib", "rlib"}};
  for (const CrateDependency& dependency :
       binding_crate_dependencies(manifest.kind, scan, wants_json))
    shape.dependency_lines.push_back(fmt::format("{} = {}", dependency.name, dependency.value));
  switch (manifest.kind) {
    case BindingKind::Napi:
      shape.after_dependencies = kNapiTail;
      break;
    case BindingKind::Pyo3:
      shape.after_dependencies = kPyo3Tail;
      break;
    case BindingKind::Wasm:
    case BindingKind::CAbi:
    case BindingKind::Ffi:
      break;
  }
  return cargo_text(manifest, shape);
}

std::string ffi_cargo_toml(const model::Manifest& manifest, const codegen::NativeCargo& native) {
  CargoShape shape;
  shape.crate_types = native.static_library
                          ? std::vector<std::string_view>{"cdylib", "staticlib", "rlib"}
                          : std::vector<std::string_view>{"cdylib", "rlib"};
  if (native.overflow_checks) shape.profile_lines.push_back("overflow-checks = true");
  if (!native.first_dependency.empty())
    shape.dependency_lines.emplace_back(native.first_dependency);
  return ffi_cargo_text(manifest, std::move(shape), native.binding_dependency,
                        native.ordered_json ? kSerdeJsonOrderedLine : kSerdeJsonGoLine);
}

std::string c_abi_cargo_toml(const model::Manifest& manifest) {
  return cargo_text(manifest, {.crate_types = {"cdylib", "staticlib", "rlib"},
                               .before_dependencies = kCAbiFeatures});
}

std::string_view gitignore_text(BindingKind kind) {
  switch (kind) {
    case BindingKind::Napi:
    case BindingKind::Wasm:
    case BindingKind::Pyo3:
      return template_text(Template::kBridgeGitignoreBinding);
    case BindingKind::Ffi:
      return template_text(Template::kBridgeGitignoreFfi);
    case BindingKind::CAbi: {
      // The first seven lines of the ffi list: the build output, the state and PHP's libraries.
      const std::string_view ffi = template_text(Template::kBridgeGitignoreFfi);
      size_t end = 0;
      for (int line = 0; line < 7; ++line)
        end = ffi.find('\n', end) + 1;
      return ffi.substr(0, end);
    }
  }
  return {};
}

std::string_view napi_build_script() {
  return template_text(Template::kBridgeBuildNapiRs);
}

}  // namespace zelvane::bridge
