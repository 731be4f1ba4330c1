/*
 * Pins the exact text that merging a template and updating for a binding kind give back, so a lost
 * comment, a reordered key or changed spacing fails a test just as a wrong dependency does. Two
 * helpers build the inputs that are long to spell out, a one-function port and a generated Go
 * manifest; the remaining inputs are TOML literals handed straight to the call. Failure cases look
 * at the messages of the thrown Error, because the context put in front of the cause is part of
 * the contract.
 */
#include "bridge/cargo_update.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "bridge/crate_files.h"
#include "bridge/dispatch.h"

namespace zelvane::bridge {
namespace {

using model::BindingKind;
using model::PortFn;
using model::PortScan;

// The f64 signature asks for no JSON, so with `wants_json` false the flag alone decides what a
// napi crate gets: true brings the "async" feature and futures, false brings serde_json for the
// sync function.
PortScan scan_of(bool is_async) {
  PortFn fn;
  fn.name = fn.rust_name = "area";
  fn.params.push_back({"x", "f64"});
  fn.returns = "f64";
  fn.is_async = is_async;
  PortScan scan;
  scan.functions.push_back(fn);
  return scan;
}

// Goes through the real generator, so a change to the dependencies or crate types of Go crates
// also changes what the merge test must expect.
std::string go_template() {
  model::Manifest manifest;
  manifest.language = Language::Go;
  manifest.kind = BindingKind::Ffi;
  manifest.crate_name = "calc";
  manifest.unit = "calc";
  return native_cargo_toml(manifest);
}

// A user's Cargo.toml after some editing: a comment, a pinned version, an extra dependency, a
// removed one, their own crate types and profile.
constexpr std::string_view kUserFfi = R"([package]
name = "calc"  # renamed later
version = "0.3.0"
edition = "2024"

[lib]
crate-type = ["staticlib"]

[dependencies]
# pinned for the old toolchain
serde_json = "1.0.100"
anyhow = "1"

[profile.release]
lto = "thin"
)";

TEST(CargoUpdate, MergeKeepsTheUsersEntriesAndAddsMissingOnes) {
  // Crate types are replaced, not united, so "staticlib" disappears. serde_json keeps its pin
  // although the template has an entry of that name, and serde lands after the last entry, ahead
  // of the blank line that closes the table.
  EXPECT_EQ(merge_cargo_template(kUserFfi, go_template()), R"([package]
name = "calc"  # renamed later
version = "0.3.0"
edition = "2024"

[lib]
crate-type = ["cdylib", "rlib"]

[dependencies]
# pinned for the old toolchain
serde_json = "1.0.100"
anyhow = "1"
serde = { version = "1", features = ["derive"] }

[profile.release]
lto = "thin"
)");
}

TEST(CargoUpdate, MergeAddsFeaturesAndMissingTables) {
  constexpr std::string_view kTemplate =
      "[lib]\ncrate-type = [\"cdylib\", \"staticlib\", \"rlib\"]\n\n[features]\n"
      "# Export only the `zelvane_` names.\nshadow = []\n\n[dependencies]\n";
  // The comment above `shadow` does not travel with the entry, and the template's empty
  // [dependencies] still creates a table. New tables follow the existing ones with [dependencies]
  // first, although the template opens with [lib].
  EXPECT_EQ(merge_cargo_template("[package]\nname = \"c\"\n\n[features]\nextra = []\n", kTemplate),
            "[package]\nname = \"c\"\n\n[features]\nextra = []\nshadow = []\n\n[dependencies]\n\n"
            "[lib]\ncrate-type = [\"cdylib\", \"staticlib\", \"rlib\"]\n");
  // Crate types the user laid out as the template has them stay as they are written.
  constexpr std::string_view kSame =
      "[lib]\ncrate-type = [\n  \"cdylib\",\n  \"staticlib\",\n  \"rlib\",\n]\n";
  EXPECT_EQ(
      merge_cargo_template(kSame, "[lib]\ncrate-type = [\"cdylib\", \"staticlib\", \"rlib\"]\n"),
      kSame);
}

TEST(CargoUpdate, MergeErrorsNameTheDocument) {
  struct Case {
    std::string_view cargo;
    std::string_view template_text;
    std::string_view outermost;
  };
  // The third case parses on both sides and fails only when serde has to be set below the integer
  // 3, which shows that the edit carries the context as well as the parse.
  const Case cases[] = {
      {"[package\n", "[lib]\n", "Cargo.toml"},
      {"[package]\n", "lib = [\n", "Cargo.toml template"},
      {"dependencies = 3\n", "[dependencies]\nserde = \"1\"\n", "Cargo.toml"},
  };
  for (const Case& c : cases) {
    try {
      merge_cargo_template(c.cargo, c.template_text);
      ADD_FAILURE() << c.cargo << ": no error";
    } catch (const Error& e) {
      // Only the outermost message is compared; what lies below it is the wording of the TOML
      // code.
      EXPECT_EQ(e.outermost(), c.outermost) << e.what();
    }
  }
}

TEST(CargoUpdate, NapiFollowsTheAsyncnessOfThePort) {
  constexpr std::string_view kNapi =
      "[lib]\ncrate-type = [\"staticlib\"]\n\n[dependencies]\nnapi = \"3\"\nnapi-derive = \"3\"\n";
  const std::string async_toml =
      update_binding_cargo_toml(kNapi, BindingKind::Napi, scan_of(true), false);
  // An existing list gets "cdylib" in front and nothing else: "rlib" is not added here, unlike in
  // a crate without any crate types.
  EXPECT_EQ(async_toml,
            "[lib]\ncrate-type = [\"cdylib\", \"staticlib\"]\n\n[dependencies]\n"
            "napi = { version = \"3\", features = [\"async\"] }\nnapi-derive = \"3\"\n"
            "futures = \"0.3\"\n");
  // Back to sync: what the async port added stays; serde_json comes for the sync function.
  EXPECT_EQ(update_binding_cargo_toml(async_toml, BindingKind::Napi, scan_of(false), false),
            async_toml +
                "serde_json = { version = \"1\", features = [\"preserve_order\", "
                "\"float_roundtrip\", \"unbounded_depth\"] }\n");
}

TEST(CargoUpdate, NapiKeepsThePinAndFeaturesWhenItGoesAsync) {
  constexpr std::string_view kPinned =
      "[dependencies]\nnapi = { version = \"3.1\", features = [\"serde-json\"] }  # mine\n";
  // The value is rebuilt with "async" after the user's own feature, yet the trailing `# mine`
  // stays on its line. With no [lib] at all, the table is created with the default pair of crate
  // types.
  EXPECT_EQ(update_binding_cargo_toml(kPinned, BindingKind::Napi, scan_of(true), false),
            "[dependencies]\nnapi = { version = \"3.1\", features = [\"serde-json\", \"async\"] }  "
            "# mine\nnapi-derive = \"3\"\nfutures = \"0.3\"\n\n[lib]\n"
            "crate-type = [\"cdylib\", \"rlib\"]\n");
}

TEST(CargoUpdate, Pyo3GetsItsModuleFeature) {
  struct Case {
    std::string_view before;
    std::string_view after;
  };
  // Without [features], `python-module` is written before `default`; with one, the user's
  // `default` is extended where it stands and `python-module` goes to the end of the table.
  const Case cases[] = {
      {"[lib]\ncrate-type = [\"cdylib\"]\n",
       "[lib]\ncrate-type = [\"cdylib\"]\n\n[dependencies]\npyo3 = { version = \"0.30\", features "
       "= "
       "[\"extension-module\", \"abi3-py39\"] }\n\n[features]\npython-module = []\n"
       "default = [\"python-module\"]\n"},
      {"[lib]\ncrate-type = [\"cdylib\"]\n\n[features]\ndefault = [\"fast\"]\nfast = []\n",
       "[lib]\ncrate-type = [\"cdylib\"]\n\n[features]\ndefault = [\"fast\", \"python-module\"]\n"
       "fast = []\npython-module = []\n\n[dependencies]\npyo3 = { version = \"0.30\", features = "
       "[\"extension-module\", \"abi3-py39\"] }\n"},
  };
  for (const Case& c : cases) {
    const std::string text =
        update_binding_cargo_toml(c.before, BindingKind::Pyo3, scan_of(false), false);
    EXPECT_EQ(text, c.after);
    // A second update on its own output must change nothing, or each regeneration would pile up
    // duplicate features.
    EXPECT_EQ(update_binding_cargo_toml(text, BindingKind::Pyo3, scan_of(false), false), text);
  }
}

TEST(CargoUpdate, UpdateWorksInTheLayoutTheUserChose) {
  struct Case {
    std::string_view name;
    std::string_view before;
    std::string_view after;
  };
  // In the first case napi exists only as a table of its own, so "async" goes in there, while the
  // other crates need a new [dependencies] header, placed ahead of it.
  const Case cases[] = {
      {"an inline lib table and a napi table",
       "lib = { name = \"calc\" }\n\n[dependencies.napi]\nversion = \"3.2\"\n",
       "lib = { name = \"calc\", crate-type = [\"cdylib\", \"rlib\"] }\n\n[dependencies]\n"
       "napi-derive = \"3\"\nfutures = \"0.3\"\n\n[dependencies.napi]\nversion = \"3.2\"\n"
       "features = [\"async\"]\n"},
      {"crate types that hold cdylib stay as written",
       "[lib]\ncrate-type = [\n  \"rlib\",\n  \"cdylib\",\n]\n\n[dependencies]\nnapi = { version = "
       "\"3\", features = [\"async\"] }\nnapi-derive = \"3\"\nfutures = \"0.3\"\n",
       "[lib]\ncrate-type = [\n  \"rlib\",\n  \"cdylib\",\n]\n\n[dependencies]\nnapi = { version = "
       "\"3\", features = [\"async\"] }\nnapi-derive = \"3\"\nfutures = \"0.3\"\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(update_binding_cargo_toml(c.before, BindingKind::Napi, scan_of(true), false), c.after)
        << c.name;
}

TEST(CargoUpdate, UpdateErrors) {
  struct Case {
    std::string_view cargo;
    std::string_view message;
  };
  // Each text has a single defect, so the order of the checks does not matter. An inline table is
  // refused for `dependencies`, though the layout test accepts one for `lib`.
  const Case cases[] = {
      {"dependencies = 1\n", "Cargo.toml: [dependencies] is not a table"},
      {"dependencies = { napi = \"3\" }\n", "Cargo.toml: [dependencies] is not a table"},
      {"features = []\n", "Cargo.toml: [features] is not a table"},
      {"[features]\ndefault = \"python-module\"\n", "Cargo.toml: `default` features is not a list"},
      {"lib = \"cdylib\"\n", "Cargo.toml: [lib] is not a table"},
      {"lib = { crate-type = \"cdylib\" }\n", "Cargo.toml: [lib] crate-type is not an array"},
      {"[lib]\ncrate-type = \"cdylib\"\n", "Cargo.toml: [lib] crate-type is not an array"},
  };
  for (const Case& c : cases) {
    try {
      // Pyo3 is the kind that also edits [features], so one call can reach each of these errors.
      update_binding_cargo_toml(c.cargo, BindingKind::Pyo3, scan_of(false), false);
      ADD_FAILURE() << c.cargo << ": no error";
    } catch (const Error& e) {
      // Comparing the whole list shows that a layout error is one message with its prefix, not a
      // context over an inner error as in the merge.
      EXPECT_EQ(e.messages(), std::vector<std::string>{std::string(c.message)}) << c.cargo;
    }
  }
  try {
    update_binding_cargo_toml("[lib\n", BindingKind::Napi, scan_of(false), false);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Cargo.toml: TOML parse error at line 1"))
        << e.what();
  }
}

}  // namespace
}  // namespace zelvane::bridge
