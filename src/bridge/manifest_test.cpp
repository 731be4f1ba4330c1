/*
 * Checks that manifests survive reading and saving byte for byte, that defaults are filled in and
 * left out as intended, and that each refusal carries the right message. Expected files are
 * spelled out as raw strings, so key order, indentation and number format are all part of what is
 * tested. Tests that touch the disk work in a scratch `Repo`; the others pass "/tmp/crate" only as
 * the folder named in messages, since their roots are absolute.
 */
#include "bridge/manifest.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/error.h"
#include "paths/canonical.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::bridge {
namespace {

using testing::ScratchDir;
using testing::write_file;

// A freshly bridged TS/JS unit with one function, as `bridge` writes it.
constexpr std::string_view kFresh = R"({
  "schema": "zelvane/bridge@1",
  "root": "../..",
  "unit": "src/slug.ts",
  "language": "ts",
  "kind": "napi",
  "crate_name": "slug-rs",
  "exports": [
    {
      "name": "slugify",
      "file": "src/slug.ts",
      "line": 3,
      "params": [
        {
          "name": "text",
          "ts_type": "string",
          "optional": false,
          "rest": false
        }
      ],
      "returns": "string",
      "is_async": false,
      "is_generator": false,
      "type_params": [],
      "uses_instanceof": false
    }
  ],
  "classes": [],
  "js_only": []
})";

std::string read_back(const std::filesystem::path& path) {
  // Binary mode keeps line feeds as stored, which a byte comparison needs on platforms that
  // translate them.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The repository, with a crate folder two levels below it.
struct Repo {
  // Must stay declared before `crate`, whose initializer calls `scratch.path()`; members are
  // initialized in declaration order.
  ScratchDir scratch;
  std::filesystem::path crate = scratch.path() / "rust" / "slug-rs";
  // The folders have to exist before a test writes the manifest into them or resolves "../.." from
  // them.
  Repo() { std::filesystem::create_directories(crate); }
};

TEST(UnitManifest, AFreshManifestReadsAndSavesByteForByte) {
  Repo repo;
  write_file(repo.crate / "zelvane.json", std::string(kFresh) + "\n");
  const model::Manifest manifest = read_unit_manifest(repo.crate);
  // Compared in canonical form because the scratch path itself may run through a symbolic link.
  EXPECT_EQ(manifest.root, paths::canonical_path(repo.scratch.path()));
  EXPECT_EQ(manifest.root_as_written, "../..");
  ASSERT_EQ(manifest.exports.size(), 1u);
  EXPECT_EQ(manifest.exports[0].params[0].ts_type, "string");

  // The first save starts from the manifest in memory, the second from the file that save
  // produced. Together they show that saving is stable and that the resolved absolute root does
  // not leak into the file.
  save_unit_manifest(manifest, repo.crate);
  EXPECT_EQ(read_back(repo.crate / "zelvane.json"), std::string(kFresh) + "\n");
  save_unit_manifest(read_unit_manifest(repo.crate), repo.crate);
  EXPECT_EQ(read_back(repo.crate / "zelvane.json"), std::string(kFresh) + "\n");
}

TEST(UnitManifest, MissingOptionalKeysReadAsDefaultsAndDefaultsAreNotWritten) {
  // Mixes the ways to say "default": `language`, `classes` and `js_only` are absent, two optional
  // fields are null, two flags are false and `batches` is empty. The unknown key has to be skipped
  // without an error.
  const model::Manifest manifest = parse_unit_manifest(R"({
    "schema": "anything else", "root": "/abs/repo", "unit": "u", "kind": "pyo3",
    "crate_name": "u-rs", "exports": [], "allocator": "mimalloc", "batches": [],
    "ignore_key_order": false, "messages": false, "float_tolerance": null, "end_state": null,
    "unknown": {"nested": [1, 2]}
  })",
                                                       "/tmp/crate");
  EXPECT_EQ(manifest.language, Language::Ts);
  EXPECT_EQ(manifest.allocator, model::Allocator::Mimalloc);
  EXPECT_FALSE(manifest.float_tolerance);
  EXPECT_FALSE(manifest.end_state);
  EXPECT_EQ(manifest.root, "/abs/repo");
  // Unset because the root is absolute, so the writer falls back to `root`.
  EXPECT_FALSE(manifest.root_as_written);
  // The output is not the input: `language`, `classes` and `js_only` appear, while the allocator,
  // the empty batches, the false flags, the nulls and the unknown key are gone.
  EXPECT_EQ(write_unit_manifest(manifest), R"({
  "schema": "anything else",
  "root": "/abs/repo",
  "unit": "u",
  "language": "ts",
  "kind": "pyo3",
  "crate_name": "u-rs",
  "exports": [],
  "classes": [],
  "js_only": []
})");
}

TEST(UnitManifest, SetOptionsAreWrittenInFileOrder) {
  // The schema is not assigned below, so the expected text also pins the struct's initial schema.
  model::Manifest manifest;
  manifest.root = "/r";
  manifest.unit = "lib/";
  manifest.language = Language::Python;
  manifest.kind = model::BindingKind::CAbi;
  manifest.crate_name = "lib";
  // 4294967295 is the largest value a u32 can hold; the refusal test uses the next one up.
  model::ExportedFn function{.name = "f", .file = "a.c", .line = 4294967295u, .returns = "int"};
  function.params.push_back(
      {.name = "p", .ts_type = "int", .default_value = "1", .keyword_only = true});
  function.blocker = "why";
  function.mutates = {"p"};
  function.prints = true;
  function.native_return = "int";
  function.prototype = "int f(int p)";
  manifest.exports = {function};
  // No blocker is set, so the expected text has a null for the class, while the function's blocker
  // is a string.
  manifest.classes = {{.name = "C", .file = "c.py", .line = 2}};
  manifest.js_only = {{.name = "g", .file = "a.c", .line = 9, .reason = "callback"}};
  manifest.batches = {{.function = "f", .param = "p"}};
  manifest.allocator = model::Allocator::RustyAlloc;
  manifest.float_tolerance = 1e-9;
  manifest.ignore_key_order = true;
  manifest.messages = true;
  manifest.end_state = model::EndState::Bindings;
  const std::string text = write_unit_manifest(manifest);
  // The `zv` delimiter is needed because the prototype line contains `)"`, which would end a plain
  // raw string.
  EXPECT_EQ(text, R"zv({
  "schema": "zelvane/bridge@1",
  "root": "/r",
  "unit": "lib/",
  "language": "python",
  "kind": "c-abi",
  "crate_name": "lib",
  "exports": [
    {
      "name": "f",
      "file": "a.c",
      "line": 4294967295,
      "params": [
        {
          "name": "p",
          "ts_type": "int",
          "optional": false,
          "rest": false,
          "default": "1",
          "keyword_only": true
        }
      ],
      "returns": "int",
      "is_async": false,
      "is_generator": false,
      "type_params": [],
      "uses_instanceof": false,
      "blocker": "why",
      "mutates": [
        "p"
      ],
      "prints": true,
      "native_return": "int",
      "prototype": "int f(int p)"
    }
  ],
  "classes": [
    {
      "name": "C",
      "file": "c.py",
      "line": 2,
      "constructor": [],
      "methods": [],
      "blocker": null
    }
  ],
  "js_only": [
    {
      "name": "g",
      "file": "a.c",
      "line": 9,
      "reason": "callback"
    }
  ],
  "batches": [
    {
      "function": "f",
      "param": "p"
    }
  ],
  "allocator": "rusty_alloc",
  "float_tolerance": 1e-9,
  "ignore_key_order": true,
  "messages": true,
  "end_state": "bindings"
})zv");
  // Reading the text back and writing it again shows that no set option is lost on the way in.
  const model::Manifest again = parse_unit_manifest(text, "/tmp/crate");
  EXPECT_EQ(write_unit_manifest(again), text);
}

TEST(UnitManifest, RefusalsNameTheKeyOrValue) {
  // Stops inside the open `exports` array, so each case below can add items, must close the array
  // with `]`, and then gives its own `kind`. The case for a missing `exports` cannot use it and
  // spells out the whole object.
  const std::string head =
      R"({"schema": "s", "root": "/r", "unit": "u", "crate_name": "c", "exports": [)";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {head + R"(], "kind": "napi-rs"})",
       "unknown variant `napi-rs`, expected one of `napi`, `wasm`, `pyo3`, `c-abi`, `ffi`"},
      {head + R"(], "kind": "NAPI"})", "unknown variant `NAPI`"},
      {head + R"(], "kind": "napi", "language": "typescript"})", "unknown variant `typescript`"},
      {head + R"(], "kind": "napi", "allocator": "rusty-alloc"})",
       "unknown variant `rusty-alloc`, expected one of `mimalloc`, `rusty_alloc`"},
      {R"({"schema": "s", "root": "/r", "unit": "u", "kind": "napi", "crate_name": "c"})",
       "missing field `exports`"},
      {head + R"(], "kind": "napi", "kind": "wasm"})", "duplicate field `kind`"},
      {head + R"({"name": "f", "file": "a", "line": 4294967296, "params": [], "returns": "",
          "is_async": false}], "kind": "napi"})",
       "invalid value: integer `4294967296`, expected u32"},
      {head + R"({"name": "f", "file": "a", "line": -1, "params": [], "returns": "",
          "is_async": false}], "kind": "napi"})",
       "invalid value: integer `-1`, expected u32"},
      {head + R"({"name": "f", "file": "a", "line": 3.5, "params": [], "returns": "",
          "is_async": false}], "kind": "napi"})",
       "invalid type: floating point `3.5`, expected u32"},
      {head + R"({"name": "f", "file": "a", "line": 1, "params": [{"name": "p"}],
          "returns": "", "is_async": false}], "kind": "napi"})",
       "missing field `ts_type`"},
      {head + R"(7], "kind": "napi"})", "expected struct ExportedFn"},
  };
  // The line cases bracket the u32 range: 4294967296 is one too large, -1 is below it, and 3.5 is
  // not an integer at all.
  for (const Case& c : cases) {
    try {
      parse_unit_manifest(c.text, "/tmp/crate");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const Error& e) {
      // The first message is the outermost context, so this proves that each refusal names the
      // manifest file.
      EXPECT_EQ(e.messages().front(), "parsing /tmp/crate/zelvane.json") << c.text;
      // A search, not an equality, because the rendered text also holds the context and some cases
      // give only part of the message.
      EXPECT_NE(e.render().find(c.message), std::string::npos) << e.render();
    }
  }
}

TEST(UnitManifest, AMissingOrBrokenFileSaysToBridgeFirst) {
  Repo repo;
  try {
    // The repository has its folders but no manifest yet, so the read itself fails.
    read_unit_manifest(repo.crate);
    ADD_FAILURE() << "read a manifest that is not there";
  } catch (const Error& e) {
    EXPECT_EQ(e.messages().front(), "reading " + (repo.crate / "zelvane.json").string() +
                                        " (run `zelvane bridge` first)");
  }
  // The byte 0xff cannot occur in UTF-8, so the read succeeds and the check after it refuses. The
  // same hint to bridge first is expected, with the cause behind it.
  write_file(repo.crate / "zelvane.json", "{\"schema\": \"\xff\"}");
  try {
    read_unit_manifest(repo.crate);
    ADD_FAILURE() << "read a manifest that is not UTF-8";
  } catch (const Error& e) {
    EXPECT_NE(e.render().find("(run `zelvane bridge` first): stream did not contain valid UTF-8"),
              std::string::npos)
        << e.render();
  }
}

TEST(UnitManifest, ARelativeRootToNoFolderIsJoinedAndAFailedSaveKeepsTheFile) {
  Repo repo;
  const model::Manifest manifest = parse_unit_manifest(
      R"({"schema": "s", "root": "../../gone", "unit": "u", "kind": "ffi", "crate_name": "c",
          "exports": []})",
      repo.crate);
  // The folder "gone" does not exist, so no canonical path can be made and the joined path is kept
  // with its ".." parts.
  EXPECT_EQ(manifest.root, repo.crate / "../../gone");
  EXPECT_EQ(manifest.root_as_written, "../../gone");

  model::Manifest bad = manifest;
  // Without this reset the writer would use the valid text "../../gone" and the broken root would
  // go unnoticed.
  bad.root_as_written.reset();
  bad.root = std::filesystem::path("/r\xff");
  write_file(repo.crate / "zelvane.json", "old\n");
  try {
    save_unit_manifest(bad, repo.crate);
    ADD_FAILURE() << "saved a root that is not UTF-8";
  } catch (const Error& e) {
    // The whole text is compared, which shows that no "writing" context was put around the render
    // error.
    EXPECT_EQ(e.render(), "path contains invalid UTF-8 characters");
  }
  // The old content is still there because rendering failed before the file was opened for
  // writing.
  EXPECT_EQ(read_back(repo.crate / "zelvane.json"), "old\n");
}

}  // namespace
}  // namespace zelvane::bridge
