/*
 * Edits the text of a crate's Cargo.toml in two ways: merging in a template, or adding what a
 * binding kind needs. Both parse the text into a document, change that in memory and return it as
 * text, so an error on the way yields no half-edited manifest. Dependencies and features already
 * there are mostly kept, while the two paths treat `crate-type` differently: the merge takes the
 * template's list, the binding update only adds to the crate's own.
 */
#include "bridge/cargo_update.h"

#include <algorithm>
#include <optional>

#include "base/error.h"
#include "bridge/crate_files.h"
#include "toml/document.h"

namespace zelvane::bridge {
namespace {

using toml::Document;
using toml::ItemKind;
using toml::Value;

// Items that are not strings are passed over rather than treated as errors.
bool holds_string(const Value& array, std::string_view text) {
  return std::any_of(array.items().begin(), array.items().end(), [&](const Value& item) {
    const std::string* s = item.as_string();
    return s != nullptr && *s == text;
  });
}

// Whether two arrays hold the same strings in the same order, however they are laid out.
bool same_strings(const Value& a, const Value& b) {
  // Passing both end iterators makes arrays of different length unequal. An item that is not a
  // string also makes the result false, even against an identical one.
  return a.is_array() && b.is_array() &&
         std::equal(a.items().begin(), a.items().end(), b.items().begin(), b.items().end(),
                    [](const Value& x, const Value& y) {
                      return x.as_string() != nullptr && y.as_string() != nullptr &&
                             *x.as_string() == *y.as_string();
                    });
}

// Copies the template's entries of `table` that the crate lacks.
void add_missing_entries(Document& crate, const Document& template_doc, std::string_view table) {
  const std::optional<toml::Item> wanted = template_doc.get({table});
  if (!wanted || !wanted->is_table_like()) return;
  if (!crate.get({table})) crate.ensure_table({table});
  for (const auto& [name, item] : wanted->entries()) {
    // An entry of the same name wins whatever its value, so a version the user pinned survives the
    // merge.
    if (crate.get({table, name})) continue;
    // Generated templates write every entry as a value.
    if (const Value* value = item.value()) crate.set({table, name}, *value);
  }
}

void update_binding(Document& doc, model::BindingKind kind, const model::PortScan& scan,
                    bool wants_json) {
  // A missing table is fine, since the entries are then set from nothing; only an existing item of
  // another kind stops the update.
  if (const auto deps = doc.get({"dependencies"}); deps && deps->kind() != ItemKind::Table)
    bail("[dependencies] is not a table");
  for (const CrateDependency& dependency : binding_crate_dependencies(kind, scan, wants_json)) {
    Value value = Value::parse(dependency.value);
    if (!doc.get({"dependencies", dependency.name})) {
      doc.set({"dependencies", dependency.name}, std::move(value));
    } else if (dependency.name == "napi" && dependency.value.find("async") != std::string::npos) {
      // An async port needs napi's "async" feature; the user's version and other features stay.
      if (!add_dependency_feature(doc, "napi", "async"))
        doc.set({"dependencies", dependency.name}, std::move(value));
    }
  }

  if (kind == model::BindingKind::Pyo3) {
    if (const auto features = doc.get({"features"});
        features && features->kind() != ItemKind::Table)
      bail("[features] is not a table");
    if (!doc.get({"features", "python-module"}))
      doc.set({"features", "python-module"}, Value::array());
    // Starts empty for a crate without defaults, giving ["python-module"]; an existing ["x"]
    // becomes ["x", "python-module"].
    Value defaults = Value::array();
    if (const auto item = doc.get({"features", "default"})) {
      if (item->value() == nullptr || !item->value()->is_array())
        bail("`default` features is not a list");
      defaults = *item->value();
    }
    if (!holds_string(defaults, "python-module")) {
      defaults.push(Value::string("python-module"));
      doc.set({"features", "default"}, std::move(defaults));
    }
  }

  if (const auto lib = doc.get({"lib"}); lib && !lib->is_table_like()) bail("[lib] is not a table");
  Value crate_types = Value::array();
  if (const auto item = doc.get({"lib", "crate-type"})) {
    if (item->value() == nullptr || !item->value()->is_array())
      bail("[lib] crate-type is not an array");
    crate_types = *item->value();
  } else {
    // An explicit `crate-type` replaces Cargo's default library type, so "rlib" is listed to keep
    // the crate usable from other Rust crates. With the insertion below the result is ["cdylib",
    // "rlib"].
    crate_types.push(Value::string("rlib"));
  }
  // A list that already names "cdylib" is not set again; ["staticlib"] becomes ["cdylib",
  // "staticlib"].
  if (!holds_string(crate_types, "cdylib")) {
    crate_types.insert(0, Value::string("cdylib"));
    doc.set({"lib", "crate-type"}, std::move(crate_types));
  }
}

}  // namespace

std::string merge_cargo_template(std::string_view cargo_toml, std::string_view template_text) {
  Document crate = with_context([&] { return Document::parse(cargo_toml); },
                                [] { return std::string("Cargo.toml"); });
  // Parsed under its own label, so a syntax error tells the template apart from the crate's
  // manifest.
  const Document template_doc = with_context([&] { return Document::parse(template_text); },
                                             [] { return std::string("Cargo.toml template"); });
  return with_context(
      [&] {
        add_missing_entries(crate, template_doc, "dependencies");
        add_missing_entries(crate, template_doc, "features");
        if (const Value* crate_types = template_doc.value({"lib", "crate-type"})) {
          const Value* current = crate.value({"lib", "crate-type"});
          // Order counts: ["rlib", "cdylib"] is replaced by a template's ["cdylib", "rlib"]. A
          // list that differs only in layout is left as the user wrote it.
          if (current == nullptr || !same_strings(*current, *crate_types))
            crate.set({"lib", "crate-type"}, *crate_types);
        }
        return crate.to_string();
      },
      [] { return std::string("Cargo.toml"); });
}

std::string update_binding_cargo_toml(std::string_view cargo_toml, model::BindingKind kind,
                                      const model::PortScan& scan, bool wants_json) {
  try {
    Document doc = Document::parse(cargo_toml);
    update_binding(doc, kind, scan, wants_json);
    return doc.to_string();
  } catch (const Error& e) {
    // Puts the file name before parse errors and the refusals of update_binding alike, as these
    // name only the table or key.
    bail("Cargo.toml: {}", e.render());
  }
}

}  // namespace zelvane::bridge
