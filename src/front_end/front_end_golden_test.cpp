// The risk-scan and export goldens of every language front end, one row per language: each
// source under the language's testdata/ folder is scanned or listed and its dump compared with
// the golden file beside it. What only one language does is tested in its own front_end_test.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "front_end/front_end.h"
#include "front_end/front_row.h"
#include "support/exports_dump.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/lang_dump.h"
#include "support/run_binary.h"
#include "syntax/grammar.h"

namespace zelvane::front_end {
namespace {

using testing::expect_golden;
using testing::read_source_file;

// How a language's export goldens print the listed functions.
enum class ExportsDump {
  Functions,           // testing::dump_function for each, then the classes (Python's)
  WithNativeReturn,    // the same, each function followed by its native return or "-"
  FunctionsWithCalls,  // testing::dump_functions: native types in brackets, and the calls
};

struct ExportsGolden {
  std::string_view source;     // under the language's testdata/
  std::string_view listed_as;  // the path the listing is given
  std::string_view golden;     // under the language's testdata/
};

struct FrontEndGoldens {
  Language language;
  // Each is compared with "<name without extension>.risks.txt".
  std::vector<std::string_view> risk_sources;
  // A golden named by more than one row holds their listings one after another.
  std::vector<ExportsGolden> exports;
  ExportsDump dump = ExportsDump::Functions;
  // For the languages whose listing looks project types up: the types of a project, read from
  // `types_source` written under `types_written_as` in a scratch project.
  std::string_view types_source;
  std::string_view types_written_as;
};

const FrontEndGoldens kGoldens[] = {
    {.language = Language::C,
     .risk_sources = {"risks.c"},
     .exports = {{"exports.c", "exports.c", "exports.exports.txt"}},
     .types_source = "exports.c",
     .types_written_as = "types.h"},
    {.language = Language::CSharp,
     .risk_sources = {"Risks.cs"},
     .exports = {{"Exports.cs", "Exports.cs", "Exports.exports.txt"},
                 {"FileScoped.cs", "FileScoped.cs", "Exports.exports.txt"}},
     .types_source = "Exports.cs",
     .types_written_as = "Exports.cs"},
    {.language = Language::Go,
     .risk_sources = {"risks.go", "broken.go"},
     .exports = {{"exports.go", "shapes/exports.go", "exports.txt"}},
     .dump = ExportsDump::FunctionsWithCalls},
    {.language = Language::Java,
     .risk_sources = {"risks.java", "broken.java"},
     .exports = {{"Main.java", "src/com/acme/Main.java", "exports.txt"}},
     .dump = ExportsDump::FunctionsWithCalls},
    {.language = Language::Kotlin,
     .risk_sources = {"risks.kt"},
     .exports = {{"exports.kt", "src/my-utils.kt", "exports.exports.txt"}},
     .dump = ExportsDump::WithNativeReturn},
    {.language = Language::Php,
     .risk_sources = {"risks.php", "broken.php", "comments.php"},
     .exports = {{"signatures.php", "signatures.php", "signatures.exports.txt"},
                 {"classes.php", "classes.php", "classes.exports.txt"}}},
    {.language = Language::PowerShell,
     .risk_sources = {"risks.ps1", "params.ps1", "syntax_error.ps1"},
     .exports = {{"params.ps1", "params.ps1", "params.ps1.exports.txt"},
                 {"module.psm1", "module.psm1", "module.psm1.exports.txt"}}},
    {.language = Language::Python,
     .risk_sources = {"risks.py", "exports.py", "syntax_error.py"},
     .exports = {{"exports.py", "exports.py", "exports.exports.txt"},
                 {"dunder_all.py", "dunder_all.py", "dunder_all.exports.txt"},
                 {"syntax_error.py", "syntax_error.py", "syntax_error.exports.txt"}}},
    {.language = Language::Ruby,
     .risk_sources = {"risks.rb", "syntax_error.rb"},
     .exports = {{"signatures.rb", "signatures.rb", "signatures.exports.txt"},
                 {"exports.rb", "exports.rb", "exports.exports.txt"}}},
    {.language = Language::Swift,
     .risk_sources = {"risks.swift"},
     .exports = {{"exports.swift", "Sources/App/exports.swift", "exports.txt"}},
     .dump = ExportsDump::FunctionsWithCalls},
};

// The front end's own scan of a text without a name, without the clock and environment reads
// the dispatch adds.
model::FileRisks own_scan(Language language, std::string text) {
  const FrontRow& row = front_row(language);
  bool verbatim = true;
  row.prepare_text("", text, verbatim);
  return row.scan(syntax::parse_source(row.grammar(""), std::move(text)), "");
}

std::string dump_exports(
    ExportsDump dump,
    const std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>>& listed) {
  const auto& [functions, classes] = listed;
  if (dump == ExportsDump::FunctionsWithCalls) return testing::dump_functions(functions);
  std::string out;
  for (const model::ExportedFn& f : functions) {
    out += testing::dump_function(f);
    if (dump == ExportsDump::WithNativeReturn)
      out += fmt::format("  native return: {}\n", f.native_return.value_or("-"));
  }
  for (const model::ExportedClass& c : classes) {
    out += fmt::format("class {} ({}:{})\n", c.name, c.file, c.line);
    for (const model::Param& p : c.constructor)
      out += fmt::format("  init {}\n", testing::dump_param(p));
    for (const model::ExportedFn& m : c.methods)
      out += testing::dump_function(m, "  ");
    if (c.blocker) out += fmt::format("  blocker: {}\n", *c.blocker);
  }
  return out;
}

// Names the row in a failure's message.
void PrintTo(const FrontEndGoldens& goldens, std::ostream* out) {
  *out << language_name(goldens.language);
}

class FrontEndGolden : public ::testing::TestWithParam<FrontEndGoldens> {
 protected:
  static std::string data(std::string_view name) {
    return fmt::format("src/languages/{}/front/testdata/{}", language_name(GetParam().language),
                       name);
  }
};

TEST_P(FrontEndGolden, RiskScan) {
  const FrontEndGoldens& goldens = GetParam();
  for (std::string_view source : goldens.risk_sources) {
    const std::string_view stem = source.substr(0, source.rfind('.'));
    expect_golden(data(fmt::format("{}.risks.txt", stem)),
                  testing::dump_risks(own_scan(goldens.language, read_source_file(data(source)))));
  }
}

TEST_P(FrontEndGolden, Exports) {
  const FrontEndGoldens& goldens = GetParam();
  testing::ScratchDir scratch;
  ProjectTypes types;
  if (!goldens.types_source.empty()) {
    testing::write_file(scratch.path() / goldens.types_written_as,
                        read_source_file(data(goldens.types_source)));
    types = front_row(goldens.language).project_types(scratch.path());
  }
  std::map<std::string_view, std::string> dumps;
  for (const ExportsGolden& file : goldens.exports) {
    dumps[file.golden] +=
        dump_exports(goldens.dump, list_unit_functions(goldens.language, file.listed_as,
                                                       read_source_file(data(file.source)), types));
  }
  for (const auto& [golden, dump] : dumps)
    expect_golden(data(golden), dump);
}

INSTANTIATE_TEST_SUITE_P(Languages, FrontEndGolden, ::testing::ValuesIn(kGoldens),
                         [](const ::testing::TestParamInfo<FrontEndGoldens>& info) {
                           return std::string(language_name(info.param.language));
                         });

}  // namespace
}  // namespace zelvane::front_end
