/*
 * Runs the pin and guard functions against real files in a scratch folder and compares what is
 * left on disk and which error comes back. Each test starts from a crate that holds just a
 * `zelvane.json`, since the language and bridge kind in that manifest decide whether a pin is
 * accepted. Steps inside a test share the folder, so their order matters: later checks rely on
 * files that earlier calls left behind.
 */
#include "recording/settings_guard.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "harness/common/protocol.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Doubled braces are how fmt writes a literal brace; the two single `{}` take the language and the
// kind.
std::string manifest_text(std::string_view language, std::string_view kind) {
  return fmt::format(
      R"({{"schema": "zelvane/bridge@1", "root": "..", "unit": "a", "language": "{}", "kind": "{}",
 "crate_name": "a-rs", "exports": [], "classes": [], "js_only": []}})",
      language, kind);
}

// `scratch` has to stay declared before `dir`, because members are initialized in declaration
// order and `dir` is built from `scratch.path()`.
struct Crate {
  ScratchDir scratch;
  std::filesystem::path dir = scratch.path() / "a-rs";
  Crate(std::string_view language, std::string_view kind) {
    write_file(dir / "zelvane.json", manifest_text(language, kind));
  }
};

TEST(PinClock, PinningATsNapiCrateWritesThePinAndTheModuleOnce) {
  const Crate crate("ts", "napi");
  const auto module = apply_pin_clock(crate.dir, true);
  ASSERT_EQ(module, crate.dir / "src/port/pinned.rs");
  EXPECT_EQ(read_file(crate.dir / "pinned.json"),
            "{\n  \"now_ms\": 1700000000000,\n  \"seed\": 1\n}\n");
  testing::expect_golden("src/recording/testdata/pinned.rs.golden", read_file(*module));
  EXPECT_EQ(pinned_module_written_message(*module),
            "Wrote " + module->string() +
                ": add `mod pinned;` to port.rs and call `pinned::now_ms()` and "
                "`pinned::random()` where the original reads the clock or draws a number");

  // Hand-made contents show that a second pin overwrites neither file. The array form `[5, 7]`
  // must read back as `now_ms` 5 and `seed` 7, and the empty result means that no module was
  // written.
  write_file(crate.dir / "pinned.json", "[5, 7]");
  write_file(*module, "// mine\n");
  EXPECT_FALSE(apply_pin_clock(crate.dir, true));
  EXPECT_EQ(harness::read_pinned_json(crate.dir), (harness::Pin{5, 7}));
  EXPECT_EQ(read_file(*module), "// mine\n");

  // Unpinning removes `pinned.json` but leaves the module, which may hold the user's edits;
  // repeating it with no pin left must not throw.
  EXPECT_FALSE(apply_pin_clock(crate.dir, false));
  EXPECT_FALSE(std::filesystem::exists(crate.dir / "pinned.json"));
  EXPECT_TRUE(std::filesystem::exists(*module));
  EXPECT_FALSE(apply_pin_clock(crate.dir, false));
}

TEST(PinClock, OtherUnitsAreRefused) {
  struct Case {
    std::string_view language;
    std::string_view kind;
    std::string_view tail;
  };
  const Case cases[] = {
      {"ts", "wasm", "TypeScript/JavaScript with the wasm-bindgen bridge"},
      {"go", "c-abi", "Go with the C ABI bridge"},
      {"ruby", "ffi", "Ruby with a JSON dispatcher bridge"},
  };
  for (const Case& c : cases) {
    const Crate crate(c.language, c.kind);
    try {
      apply_pin_clock(crate.dir, true);
      ADD_FAILURE() << c.language;
    } catch (const Error& e) {
      EXPECT_EQ(e.render(),
                "`--pin-clock` covers TS/JS units with the napi bridge and Python units; this "
                "crate is " +
                    std::string(c.tail));
    }
    // The refusal has to come before the first write, so a rejected crate gains no pin.
    EXPECT_FALSE(std::filesystem::exists(crate.dir / "pinned.json"));
  }
  const Crate python("python", "pyo3");
  EXPECT_TRUE(apply_pin_clock(python.dir, true));
}

TEST(SettingsGuard, AFailedRecordPutsTheSettingsBack) {
  const Crate crate("ts", "napi");
  const std::string manifest = read_file(crate.dir / "zelvane.json");
  // The guard reads the files in its constructor, so it must exist before the two changes below.
  const SettingsGuard guard(crate.dir);
  write_file(crate.dir / "zelvane.json", manifest + " ");
  apply_pin_clock(crate.dir, true);
  const Error reported = restore_run_settings(guard, Error("the driver failed"));
  EXPECT_EQ(reported.render(), "the driver failed");
  EXPECT_EQ(read_file(crate.dir / "zelvane.json"), manifest);
  EXPECT_FALSE(std::filesystem::exists(crate.dir / "pinned.json"));
  EXPECT_FALSE(std::filesystem::exists(crate.dir / "src/port/pinned.rs"));
}

TEST(SettingsGuard, AFailedRestoreIsReportedBeforeTheRecordError) {
  const Crate crate("ts", "napi");
  // `pinned.json` is absent at this point, so restoring means removing it. The child `x` keeps the
  // folder non-empty, as an empty one could still be deleted by `std::filesystem::remove`.
  const SettingsGuard guard(crate.dir);
  // A folder where pinned.json was absent cannot be removed as a file.
  std::filesystem::create_directories(crate.dir / "pinned.json" / "x");
  const Error reported = restore_run_settings(guard, Error("the driver failed"));
  // The comparison stops at the opening parenthesis because the system's error text differs
  // between platforms.
  const std::string prefix =
      "the settings this run changed were not put back, restore them by hand: " +
      (crate.dir / "pinned.json").string() + " (";
  EXPECT_EQ(reported.render().substr(0, prefix.size()), prefix);
  EXPECT_TRUE(reported.render().ends_with("): the driver failed"));
  EXPECT_EQ(reported.messages().back(), "the driver failed");
}

}  // namespace
}  // namespace zelvane::recording
