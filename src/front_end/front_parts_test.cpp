#include "front_end/front_parts.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::front_end {
namespace {

// Readers of each shape a language's import reader comes in; each says what it was handed.
model::ImportKind by_packages(std::string_view import, const model::FileTable& files,
                              const std::vector<model::SourcePackage>& packages) {
  return model::ImportExternal{fmt::format("{} {} {}", import, files.size(), packages.size())};
}
// Differs from `by_packages` only in the type of its last parameter, which is what
// `import_kind_by` selects its branch on at compile time.
model::ImportKind by_sources(std::string_view import, const model::FileTable& files,
                             const model::ProjectSources& sources) {
  return model::ImportExternal{fmt::format("{} {} {}", import, files.size(), sources.files.size())};
}
model::ImportKind from_importer_by_sources(std::string_view importer, std::string_view import,
                                           const model::FileTable& files,
                                           const model::ProjectSources& sources) {
  return model::ImportExternal{
      fmt::format("{} {} {} {}", importer, import, files.size(), sources.files.size())};
}
// Matches none of the three signatures `import_kind_by` tests for, so it is reached through the
// final `else`.
model::ImportKind from_importer(std::string_view importer, std::string_view import,
                                const model::FileTable& files) {
  return model::ImportExternal{fmt::format("{} {} {}", importer, import, files.size())};
}

// Each shape gets the import, and the importer, files, sources or packages it asks for.
TEST(FrontParts, AnImportReaderGetsWhatItTakes) {
  const model::FileTable files = {{"a.x", 0}};
  // One file in the table, two packages and three source files: the counts differ so that a reader
  // handed the wrong collection produces different text. `by_packages` gives "lib 1 2" where
  // `by_sources` gives "lib 1 3".
  const model::ProjectSources sources = {.packages = {{.name = "p"}, {.name = "q"}},
                                         .files = {{.path = "a.x"}, {.path = "b.x"}, {}}};
  struct Case {
    ClassifyImportFn classify;
    std::string want;
  };
  const Case cases[] = {
      {import_kind_by<by_packages>, "lib 1 2"},
      {import_kind_by<by_sources>, "lib 1 3"},
      {import_kind_by<from_importer_by_sources>, "src/main.x lib 1 3"},
      {import_kind_by<from_importer>, "src/main.x lib 1"},
  };
  const std::filesystem::path root = "/repo";
  const ImportScope scope{.files = files, .sources = sources, .root = root};
  for (const Case& c : cases) {
    // Stays null throughout, since `import_kind_by` takes the state without reading or setting it.
    std::unique_ptr<LanguageState> state;
    EXPECT_EQ(c.classify("src/main.x", "lib", scope, state),
              model::ImportKind(model::ImportExternal{c.want}));
  }
}

// This and the next three functions only lend their addresses to the row; the tests never call
// them, so their empty results don't matter.
model::FileRisks scan(const syntax::SyntaxTree&, std::string_view) {
  return {};
}
void list_exports(const ExportListing&, const ParsedFile&, const std::vector<model::ImportRef>&,
                  UnitExports&) {}
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view, std::string_view, const ProjectTypes&) {
  return {};
}
model::ProjectSources list_sources(const std::filesystem::path&) {
  return {};
}
// Doubles the bytes so that its result can't be mistaken for that of the default `cost_of_bytes`.
std::uint64_t double_cost(std::string_view, std::uint64_t bytes) {
  return 2 * bytes;
}

// A member the parts leave out is the shared one; one they give is theirs, in its own place.
TEST(FrontParts, TheRowHasTheSharedMembersSaveThoseGiven) {
  // Being `constexpr`, this also requires that `front_row_from` can build a row at compile time.
  constexpr FrontRow row = front_row_from({
      .classify_import = import_kind_by<by_packages>,
      .file = {.grammar = one_grammar<syntax::Grammar::Go>,
               .scan = scan,
               .list_exports = list_exports,
               .list_functions = list_functions},
      .list_sources = list_sources,
      .parse_cost = double_cost,
  });
  EXPECT_EQ(row.classify_import.get(), &import_kind_by<by_packages>);
  EXPECT_EQ(row.grammar(""), syntax::Grammar::Go);
  // This default comes from the nested `FileReaders`, so it holds even though `.file` is given
  // with its other members set.
  EXPECT_EQ(row.prepare_text.get(), &text_as_it_is);
  EXPECT_EQ(row.scan.get(), &scan);
  EXPECT_EQ(row.other_files_risks.get(), &no_other_files_risks);
  EXPECT_EQ(row.start_listing.get(), &nothing_to_start);
  EXPECT_EQ(row.file_types.get(), &no_file_types);
  EXPECT_EQ(row.keep_file_types.get(), &no_file_types_kept);
  EXPECT_EQ(row.list_exports.get(), &list_exports);
  EXPECT_EQ(row.finish_listing.get(), &nothing_to_finish);
  EXPECT_EQ(row.list_functions.get(), &list_functions);
  EXPECT_EQ(row.mark_state_reads.get(), &state_reads_noted);
  EXPECT_EQ(row.list_sources.get(), &list_sources);
  EXPECT_EQ(row.entry_points.get(), &no_entry_points);
  EXPECT_EQ(row.project_types.get(), &no_project_types);
  EXPECT_EQ(row.compared_literals.get(), &no_compared_literals);
  EXPECT_EQ(row.body_literals.get(), &no_body_literals);
  // Calls through the row: 5 bytes become 10, where the default would return 5.
  EXPECT_EQ(row.parse_cost(".x", 5), 10u);
}

}  // namespace
}  // namespace zelvane::front_end
