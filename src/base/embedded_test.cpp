/*
 * Holds the embedded templates against a hand-kept table of the placeholder names in each one. The
 * walks over all ids compare id order, paths and placeholder names with the embedded texts, then
 * fill each template with marker values. The other tests pin what happens to odd input: values
 * that look like placeholders, missing, stray or repeated names, and malformed forms. A template
 * that gains, loses or reorders a placeholder fails until its row here is changed, and so does a
 * new one with placeholders but no row.
 */
#include "base/embedded.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvane {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The placeholders of every template that has any, as its callers fill them. A template not
// listed here has none and is read whole.
const std::map<Template, std::vector<std::string>>& placeholders_by_template() {
  // Names stand in the order of their first occurrence in the template, each once, because the
  // test compares them in order with what `template_placeholders` returns. The table is built on
  // the first call and lives to the end of the program, so callers may keep the reference.
  static const std::map<Template, std::vector<std::string>> table = {
      {Template::kBridgeReadmeMd,
       {"crate_name", "unit", "bridged_with", "sections", "language", "build_the", "shadow_line"}},
      {Template::kLanguagesCGluePortHeaderRs, {"unit"}},
      {Template::kCodegenCommonJsonBridgeHelpersRs, {"arg_attribute"}},
      {Template::kCodegenCommonPortHeaderRs, {"unit"}},
      {Template::kLanguagesCsharpGlueCodecCs, {"visibility", "codec"}},
      {Template::kLanguagesCsharpGlueNativeClassCs, {"native", "library", "codec"}},
      {Template::kLanguagesGoGlueJsonEntryRs, {"arms"}},
      {Template::kLanguagesGoGlueWrapperSentinelsGo, {"rows"}},
      {Template::kLanguagesPhpGlueNativeClassPhp,
       {"native_class", "library_macos", "library_windows", "library_other"}},
      {Template::kLanguagesPythonGlueErrorBlockRs, {"original_packages"}},
      {Template::kLanguagesSwiftGlueSupportSwift, {"ints"}},
      {Template::kFrontDoorCliOriginalRs, {"run", "fresh_words", "journal"}},
      {Template::kFrontDoorServerOriginalRs,
       {"run", "fresh_words", "ready", "fresh", "ready_secs", "journal"}},
      {Template::kGateSelftestShellOutPrefixRs, {"script", "program", "args"}},
      {Template::kGoTaskMd,
       {"function", "location", "total_pct", "workload", "crate", "batch_note", "project_rules"}},
      {Template::kGoTaskBatchNoteMd, {"batch", "batch_function", "struct_name"}},
      {Template::kLanguagesCDriverBenchMainC, {"min_ms", "untimed", "total"}},
      {Template::kLanguagesGoDriverDriverGo, {"import_path", "sentinels", "cases", "prepares"}},
      {Template::kLanguagesPythonDriverDriverPy, {"codec"}},
      {Template::kLanguagesPythonDriverSitecustomizeCapturePy,
       {"default_cap", "max_seen", "max_seen_bytes"}},
      {Template::kLanguagesPythonDriverSitecustomizeHeadPy, {"codec", "capture"}},
      {Template::kLanguagesTsDriverCaptureBlockMjs,
       {"max_seen", "max_seen_bytes", "default_cap", "codec", "wraps"}},
      {Template::kPackagingCliNpmWorkflowYml,
       {"name", "version", "head", "crate", "binaries", "built", "tarballs"}},
      {Template::kPackagingNapiNpmWorkflowYml,
       {"name", "version", "head", "crate", "ident", "binaries", "built", "tarballs"}},
      {Template::kPackagingNpmWorkflowHeadYml, {"name", "tag", "working_directory", "matrix"}},
      {Template::kSwitchingShadowPy,
       {"sources", "package_dir", "switch", "block", "codec", "module"}},
      {Template::kLanguagesTsGlueLoaderRestJs, {"rest"}},
      {Template::kLanguagesTsGlueBatchLoaderJs, {"joined", "packed", "split"}},
      {Template::kDiffingBatchTestGroupCaseRs,
       {"decode", "count", "pattern", "items", "new_call", "head", "args", "checks"}},
      {Template::kDiffingBatchTestGroupCheckRs,
       {"slot", "flag_chain", "function", "index", "group", "item", "others", "expected"}},
      {Template::kDiffingBatchTestGroupItemRs, {"item"}},
      {Template::kDiffingBatchTestRankCheckRs, {"results", "args", "function", "index", "where"}},
      {Template::kDiffingBatchTestSingleCaseRs,
       {"decode", "pattern", "new_call", "head", "args", "on_error", "on_ok"}},
      {Template::kDiffingBatchTestSingleErrorRs, {"flag_chain", "head"}},
      {Template::kDiffingBatchTestSingleOkRs, {"flag_chain", "rank", "head"}},
      {Template::kDiffingBatchTestSingleUnexpectedRs, {"head", "actual"}},
      {Template::kDiffingBatchTestTestFunctionRs,
       {"test_name", "rank_mut", "cases", "total", "function", "index", "groups", "report_file",
        "report_tmp", "assert_message"}},
      {Template::kSwitchingShadowBodyTs, {"native", "codec", "effectful", "switch", "source_of"}},
  };
  return table;
}

TEST(Templates, EveryTemplateHasTheIdOfItsPathAndTheBytesOfItsFile) {
  const auto files = embedded_files();
  // An assertion that stops the test: with a differing count, the loop below would turn indices
  // into ids that name no template.
  ASSERT_EQ(files.size(), kTemplateCount);
  for (size_t i = 0; i < files.size(); ++i) {
    const auto id = static_cast<Template>(i);
    EXPECT_EQ(template_path(id), files[i].path);
    // Strictly less, so a path embedded twice fails as well as one out of order.
    if (i > 0) {
      EXPECT_LT(files[i - 1].path, files[i].path);
    }
  }
  // The loop makes its ids from indices and never uses an enumerator's name. These two tie named
  // ids to literal paths, which would catch an enum generated in another order than the files.
  EXPECT_EQ(template_path(Template::kLanguagesGoDriverDriverGo),
            "languages/go/driver/templates/driver.go");
  EXPECT_EQ(template_path(Template::kLanguagesCGlueAbiCCharsRs),
            "languages/c/glue/templates/abi/c_chars.rs");
  // Reading it also shows that the template has no placeholders, since `template_text` would throw
  // otherwise.
  EXPECT_TRUE(template_text(Template::kRecordingPinnedRs).size() > 0);
}

// Over every id: the placeholders the template holds are the ones its callers fill, filling them
// leaves none behind, and a template without any reads whole.
TEST(Templates, EveryTemplateFillsWithTheValuesItsCallersGive) {
  const auto& table = placeholders_by_template();
  for (size_t i = 0; i < kTemplateCount; ++i) {
    const auto id = static_cast<Template>(i);
    // Adds the template's path to each failure in this round, which would otherwise not tell which
    // of the ids failed.
    SCOPED_TRACE(std::string(template_path(id)));
    // Taken from the file table because `template_text` refuses the templates that have
    // placeholders.
    const std::string_view raw = embedded_files()[i].text;
    const auto row = table.find(id);
    // Without a row the template must be plain text: reading it and filling it with no values both
    // give the embedded bytes unchanged.
    if (row == table.end()) {
      EXPECT_THAT(template_placeholders(raw), ::testing::IsEmpty());
      EXPECT_EQ(template_text(id), raw);
      EXPECT_EQ(fill_template(id, {}), raw);
      continue;
    }
    // Compares order as well as names, so a row with the right names in another order fails.
    EXPECT_THAT(template_placeholders(raw), ElementsAreArray(row->second));
    // Owns the marker texts, "<unit>" for `unit`. A `TemplateValue` only holds views, so this
    // vector must outlive `values` and be complete before any view is taken: growing it moves the
    // strings, and views of short ones would dangle.
    std::vector<std::string> texts;
    for (const std::string& name : row->second)
      texts.push_back("<" + name + ">");
    std::vector<TemplateValue> values;
    for (size_t k = 0; k < row->second.size(); ++k)
      values.emplace_back(row->second[k], texts[k]);
    // Succeeds only when the row matches the template exactly, as a missing name and a stray one
    // both throw.
    const std::string filled = fill_template(id, values);
    // No marker contains the opening form, so one found here can only be a placeholder that was
    // left in place.
    EXPECT_EQ(filled.find(kPlaceholderOpen), std::string::npos);
    for (const std::string& text : texts)
      EXPECT_THAT(filled, HasSubstr(text));
    EXPECT_THROW(template_text(id), std::logic_error);
  }
}

TEST(Templates, FillReplacesEveryOccurrenceInOnePass) {
  // A value holding a placeholder's form is text, not a placeholder: a path named after one
  // must not pull another value into the output.
  const std::string filled = fill_template(
      Template::kLanguagesPythonDriverSitecustomizeCapturePy,
      {{"default_cap", "{{zelvane:max_seen}}"}, {"max_seen", "7"}, {"max_seen_bytes", "8"}});
  // The value of `default_cap` arrives as written. Had inserted text been searched again, this
  // would read "return 7".
  EXPECT_THAT(filled, HasSubstr("return {{zelvane:max_seen}}\n"));
  EXPECT_THAT(filled, HasSubstr("_MAX_SEEN = 7\n_MAX_SEEN_BYTES = 8\n"));
  size_t count = 0;
  // Counts the inserted text over the whole output: a count of 1 would mean that only the first
  // occurrence of `default_cap` was replaced, and 0 that the inserted texts were filled in turn.
  for (size_t at = filled.find("{{zelvane:max_seen}}"); at != std::string::npos;
       at = filled.find("{{zelvane:max_seen}}", at + 1))
    ++count;
  EXPECT_EQ(count, 2u);  // default_cap occurs twice
}

// Pins the wording of the errors, which have to name both the template and the placeholder for a
// reader to find the mistake.
TEST(Templates, FillRefusesLeftoversAndStrayValues) {
  struct Case {
    const char* what;
    std::vector<TemplateValue> values;
    const char* message;
  };
  // The template used has the single placeholder `unit`. The stray name `units` differs from it by
  // one letter at the end, so matching by prefix would not pass, and the repeated name comes with
  // two different values.
  const Case cases[] = {
      {"no value",
       {},
       "template languages/c/glue/templates/port_header.rs: the placeholder unit is left "
       "unfilled"},
      {"a stray value",
       {{"unit", "u"}, {"units", "x"}},
       "template languages/c/glue/templates/port_header.rs: the placeholder units does not occur "
       "in it"},
      {"a name twice",
       {{"unit", "u"}, {"unit", "v"}},
       "template languages/c/glue/templates/port_header.rs: the placeholder unit is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      fill_template(Template::kLanguagesCGluePortHeaderRs, c.values);
      // Reached only when nothing was thrown. It records the failure without leaving the test, so
      // the remaining cases still run.
      ADD_FAILURE() << "filled";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  try {
    // A template without any placeholder must refuse a value too, instead of returning its text
    // and dropping the value.
    fill_template(Template::kRecordingPinnedRs, {{"unit", "u"}});
    ADD_FAILURE() << "filled";
  } catch (const std::logic_error& e) {
    EXPECT_THAT(e.what(),
                HasSubstr("recording/templates/pinned.rs: the placeholder unit does not"));
  }
  try {
    // The text itself is discarded, as only the exception matters here.
    static_cast<void>(template_text(Template::kLanguagesPythonDriverDriverPy));
    ADD_FAILURE() << "read";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(),
                 "template languages/python/driver/templates/driver.py has placeholders: fill it "
                 "instead of reading it");
  }
}

TEST(Templates, PlaceholdersAreFoundByTheirWholeForm) {
  struct Case {
    std::string_view text;
    std::vector<std::string> names;
  };
  // The first two texts hold nothing to find: other brace styles are plain text, and so is the
  // opening form with a space after its braces. The third has two placeholders back to back and
  // repeats `x_1`, which is listed once, at its first position.
  const Case cases[] = {
      {"", {}},
      {"{unit} {{unit}} __UNIT__ @UNIT@ {{ zelvane:unit }}", {}},
      {"a{{zelvane:x_1}}b{{zelvane:y}}{{zelvane:x_1}}", {"x_1", "y"}},
  };
  for (const Case& c : cases)
    EXPECT_THAT(template_placeholders(c.text), ElementsAreArray(c.names)) << c.text;
  // Once the opening form is there, a bad rest is an error and not plain text: an empty name, an
  // upper-case letter, a single closing brace, and a text that ends too early.
  for (std::string_view bad : {"{{zelvane:}}", "{{zelvane:Unit}}", "{{zelvane:unit}", "{{zelvane:"})
    EXPECT_THROW(template_placeholders(bad), std::logic_error) << bad;
}

}  // namespace
}  // namespace zelvane
