/*
 * Checks which files an `ffi` crate gets for each language and in what order. Some tests run the
 * real generators on a manifest without exports and compare the paths. Others hand-write the
 * generated entries and pass them to the assembling step alone, which isolates the placing of the
 * build script, the wire module and the allocator block.
 */
#include "bridge/binding_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/error.h"

namespace zelvane::bridge {
namespace {

using model::BindingKind;
using model::Manifest;

// The smallest manifest the tests need. The crate name "calc-rs" shows up in the expected paths in
// each language's style: calc_rs.php, CalcRs.cs, CalcRsNative.java.
Manifest ffi_manifest(Language language) {
  Manifest manifest;
  manifest.language = language;
  manifest.kind = BindingKind::Ffi;
  manifest.crate_name = "calc-rs";
  manifest.unit = "calc";
  return manifest;
}

// Keeps the order of the list, so comparing the result checks the write order as well as the set
// of files.
std::vector<std::string> paths_of(const LanguageBindings& bindings) {
  std::vector<std::string> out;
  for (const paths::CrateFile& file : bindings.files)
    out.push_back(file.path);
  return out;
}

TEST(BindingFiles, LanguagesWithoutAWrapperGenerator) {
  const std::pair<Language, std::string_view> cases[] = {
      {Language::Ts, "no wrapper generator for TypeScript/JavaScript"},
      {Language::Python, "no wrapper generator for Python"},
      {Language::C, "no wrapper generator for C"},
  };
  for (const auto& [language, message] : cases) {
    try {
      // The empty braces are a scan without any port functions; the error has to come from the
      // language alone.
      write_language_bindings(ffi_manifest(language), {});
      // Reached only when nothing was thrown. Without it a language that gained a generator would
      // pass unnoticed.
      ADD_FAILURE() << message << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), message);
    }
  }
}

TEST(BindingFiles, PhpGetsTheJsonBridgeAndItsWrapper) {
  const LanguageBindings bindings = write_language_bindings(ffi_manifest(Language::Php), {});
  EXPECT_EQ(paths_of(bindings), (std::vector<std::string>{"src/lib.rs", "php/calc_rs.php"}));
  EXPECT_TRUE(bindings.notes.empty());
}

TEST(BindingFiles, JvmUnitsGetTheWireModuleTheNativeClassAndTheSupportClasses) {
  // Both languages share one set of expectations, so a Kotlin unit gets .java support classes too.
  for (const Language language : {Language::Java, Language::Kotlin}) {
    const LanguageBindings bindings = write_language_bindings(ffi_manifest(language), {});
    EXPECT_EQ(
        paths_of(bindings),
        (std::vector<std::string>{"src/lib.rs", "src/wire.rs", "java/zelvane/CalcRsNative.java",
                                  "java/zelvane/ZelvaneJson.java", "java/zelvane/ZelvaneWire.java",
                                  "java/zelvane/ZelvaneError.java"}));
    EXPECT_TRUE(bindings.notes.empty());
    // lib.rs declares the wire module beside the port and is entered through JNI, not C.
    const std::string& lib_rs = bindings.files[0].text;
    // The two declarations must stand on neighbouring lines, as no batches means no allocator
    // block between them.
    EXPECT_NE(lib_rs.find("pub mod port;\npub mod wire;"), std::string::npos);
    EXPECT_NE(lib_rs.find("fn Java_zelvane_CalcRsNative_call<'local>("), std::string::npos);
    // Here equality with `npos` means the text is absent: the C entry point must not be exported.
    EXPECT_EQ(lib_rs.find("zelvane_call"), std::string::npos);
  }
}

// A Ruby crate gets its value module and build script but no wire module; the JSON-bridge
// languages get neither a wire module nor a build script.
TEST(BindingFiles, EachLanguageWritesItsOwnFiles) {
  // The lists are compared whole, so an extra wire module or build script fails the case just as a
  // missing file does.
  const std::tuple<Language, std::vector<std::string>> cases[] = {
      {Language::Ruby, {"src/lib.rs", "build.rs", "src/rbconv.rs", "ruby/calc_rs.rb"}},
      {Language::CSharp, {"src/lib.rs", "cs/CalcRs.cs"}},
      {Language::PowerShell, {"src/lib.rs", "ps/calc_rs.ps1"}},
      {Language::Swift,
       {"src/lib.rs", "swift/CalcRs.swift", "swift/CalcRsNative/module.modulemap",
        "swift/CalcRsNative/zelvane.h"}},
  };
  for (const auto& [language, files] : cases)
    EXPECT_EQ(paths_of(write_language_bindings(ffi_manifest(language), {})), files)
        << display_name(language);
}

TEST(BindingFiles, AssembledInOrder) {
  codegen::BindingEntries ruby;
  // Hand-written entries take the generator out of the test: what differs from them in the result
  // was added by the assembly.
  ruby.lib_rs = "pub mod port;\n";
  ruby.files = {{"ruby/calc_rs.rb", "# wrapper\n"}};
  const LanguageBindings out = assemble_language_bindings(ffi_manifest(Language::Ruby), ruby);
  // The build script goes between src/lib.rs and the wrapper, though the entries never mention it.
  EXPECT_EQ(paths_of(out), (std::vector<std::string>{"src/lib.rs", "build.rs", "ruby/calc_rs.rb"}));
  // A Ruby crate has no wire module.
  EXPECT_EQ(out.files[0].text, "pub mod port;\n");
  // Pins the embedded script byte for byte. The linker argument is emitted for a macOS target
  // only.
  EXPECT_EQ(out.files[1].text,
            "fn main() {\n"
            "    println!(\"cargo:rerun-if-changed=build.rs\");\n"
            "    if std::env::var(\"CARGO_CFG_TARGET_OS\").as_deref() == Ok(\"macos\") {\n"
            "        println!(\"cargo:rustc-link-arg=-Wl,-undefined,dynamic_lookup\");\n"
            "    }\n"
            "}\n");
}

TEST(BindingFiles, GoLibRsGetsTheWireModuleAndTheAllocatorBetween) {
  codegen::BindingEntries go;
  go.lib_rs = "pub mod port;\nuse serde_json::Value;\n";
  Manifest manifest = ffi_manifest(Language::Go);
  // Without batches only the wire line is added, directly after `port`.
  EXPECT_EQ(assemble_language_bindings(manifest, go).files.at(0).text,
            "pub mod port;\npub mod wire;\nuse serde_json::Value;\n");
  // One batch is enough to bring in the allocator block. The wire line is inserted first and the
  // allocator block then goes in right behind `port`, which pushes `pub mod wire;` below it.
  manifest.batches.push_back({"score", "items"});
  EXPECT_EQ(assemble_language_bindings(manifest, go).files.at(0).text,
            "pub mod port;\n\n"
            "/// Batches allocate on all cores at once; mimalloc keeps that from serializing.\n"
            "#[global_allocator]\n"
            "static GLOBAL: mimalloc::MiMalloc = mimalloc::MiMalloc;\n"
            "\npub mod wire;\nuse serde_json::Value;\n");
  // PHP goes through the JSON dispatcher alone.
  EXPECT_EQ(assemble_language_bindings(ffi_manifest(Language::Php), go).files.at(0).text,
            *go.lib_rs);
}

}  // namespace
}  // namespace zelvane::bridge
