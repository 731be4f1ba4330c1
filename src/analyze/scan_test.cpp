#include "analyze/scan.h"

#include <gtest/gtest.h>

namespace zelvane::analyze {
namespace {

TEST(SourceText, DecodesUtf8AndUtf16) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    std::string_view text;
    bool replaced;
  };
  const Case cases[] = {
      {"plain é"sv, "plain é", false},
      {"a\xff"
       "b"sv,
       "a\uFFFDb", true},
      // Little-endian, with a surrogate pair for U+1F600.
      {"\xff\xfeh\0\x3d\xd8\x00\xde"sv, "h\U0001F600", false},
      // Big-endian, with a two-byte and a three-byte character.
      {"\xfe\xff\0h\0\xe9\x20\xac"sv, "hé€", false},
      // A lone low surrogate or an odd length is not UTF-16: the bytes are read as UTF-8.
      {"\xff\xfe\x00\xdc"sv, "\uFFFD\uFFFD\0\uFFFD"sv, true},
      {"\xff\xfeh"sv, "\uFFFD\uFFFDh", true},
  };
  for (const Case& c : cases) {
    const SourceText decoded = decode_source_bytes(c.bytes);
    EXPECT_EQ(decoded.text, c.text) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.replaced, c.replaced) << testing::PrintToString(c.bytes);
  }
}

// The units of a listing whose files of one folder do not stand together, with a test file and
// a component among them.
TEST(UnitCut, UnitsComeInTheOrderOfTheirFirstFiles) {
  model::ProjectSources sources;
  sources.packages = {{.name = "app"}, {.name = "lib", .dir = "lib", .src_dir = "lib/src"}};
  sources.files = {
      {.path = "src/b/one.ts"},
      {.path = "lib/src/x/y.ts", .package = 1},
      {.path = "src/a/one.ts"},
      {.path = "src/b/two.ts", .kind = model::FileKind::Test},
      {.path = "src/b/three.vue", .kind = model::FileKind::Ui},
      {.path = "top.ts"},
      {.path = "lib/src/x/z.ts", .package = 1},
  };
  struct Want {
    std::string_view id;
    std::vector<std::size_t> files;
    std::size_t package;
    bool has_ui;
  };
  const Want want[] = {
      {"src/b/", {0, 4}, 0, true},
      {"lib/src/x/", {1, 6}, 1, false},
      {"src/a/", {2}, 0, false},
      {"top.ts", {5}, 0, false},
  };
  const std::vector<std::optional<std::size_t>> want_units = {0, 1, 2, std::nullopt, 0, 3, 1};
  std::vector<std::string> given(sources.files.size());
  for (std::size_t i = 0; i < sources.files.size(); ++i)
    if (sources.files[i].kind != model::FileKind::Test)
      given[i] = unit_id_of(sources.files[i], sources.packages[sources.files[i].package]);
  // Ids worked out here, on one thread or several, or given beforehand cut the same units.
  for (auto [threads, ids] : {std::pair{1u, std::vector<std::string>{}},
                              std::pair{4u, std::vector<std::string>{}}, std::pair{1u, given}}) {
    SCOPED_TRACE(testing::Message() << threads << " threads, " << ids.size() << " ids given");
    const UnitCut cut = cut_units(sources, threads, ids);
    ASSERT_EQ(cut.units.size(), std::size(want));
    for (std::size_t u = 0; u < cut.units.size(); ++u) {
      EXPECT_EQ(cut.units[u].id, want[u].id);
      EXPECT_EQ(cut.units[u].files, want[u].files) << want[u].id;
      EXPECT_EQ(cut.units[u].package, want[u].package) << want[u].id;
      EXPECT_EQ(cut.units[u].has_ui, want[u].has_ui) << want[u].id;
    }
    EXPECT_EQ(cut.unit_of_file, want_units);
    EXPECT_EQ(cut.by_id, (std::vector<std::size_t>{1, 2, 0, 3}));
    ASSERT_EQ(cut.files.size(), sources.files.size());
    for (std::size_t i = 0; i < sources.files.size(); ++i)
      EXPECT_EQ(cut.files.at(sources.files[i].path), i);
  }
}

}  // namespace
}  // namespace zelvane::analyze
