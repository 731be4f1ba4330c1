#include "harness/build_port.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zelvane::harness {
namespace {

TEST(WasmBindgenVersionInLock, TakesTheVersionLineRightAfterTheName) {
  const struct {
    std::string_view lock;
    std::optional<std::string> want;
  } cases[] = {
      {"[[package]]\nname = \"wasm-bindgen\"\nversion = \"0.2.100\"\n", "0.2.100"},
      {"[[package]]\r\n  name = \"wasm-bindgen\"  \r\n  version = \"0.2.99\"\r\n", "0.2.99"},
      // The source line before the version: counts as missing.
      {"name = \"wasm-bindgen\"\nsource = \"registry\"\nversion = \"0.2.100\"\n", std::nullopt},
      {"name = \"wasm-bindgen-macro\"\nversion = \"0.2.100\"\n", std::nullopt},
      {"name = \"wasm-bindgen\"\n", std::nullopt},
      {"name = \"wasm-bindgen\"\nversion = \"\"\n", ""},
      {"name = \"wasm-bindgen\"\nversion = \"0.2\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wasm_bindgen_version_in_lock(c.lock), c.want) << c.lock;
}

TEST(NapiLibnodeExplanation, EndsWithTheToolchainNoteOnlyForAGnuToolchain) {
  const std::string head =
      "cargo build failed (exit code: 1):\nlibnode.dll not found\n\nnapi-rs links a build for a "
      "`windows-gnu` Rust target against libnode.dll, which only MSYS2's Node ships, not the "
      "Node.js installer. Build with the MSVC toolchain instead, or bridge a new crate with "
      "`--kind wasm --name <name>` and record it again.\nfix: ";
  const std::string failure = "cargo build failed (exit code: 1):\nlibnode.dll not found";
  EXPECT_EQ(napi_libnode_explanation(failure, std::nullopt, std::nullopt),
            head + "rustup default stable-msvc");
  EXPECT_EQ(napi_libnode_explanation(failure, "install cc", "stable-x86_64-pc-windows-gnu"),
            head +
                "install cc\nrustup default stable-msvc\nRUSTUP_TOOLCHAIN is set to "
                "`stable-x86_64-pc-windows-gnu`, which overrides the default: unset it, or set it "
                "to stable-msvc");
  EXPECT_EQ(napi_libnode_explanation(failure, std::nullopt, "stable-msvc"),
            head + "rustup default stable-msvc");
}

}  // namespace
}  // namespace zelvane::harness
