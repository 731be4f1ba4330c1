/*
 * Checks the kind lookup, which is split by name length, against a plain set holding the same
 * names. Each name in the set must be accepted, each symbol name of the three grammars must get
 * the same answer from both, and a few near misses must be refused. A kind added to one side and
 * not the other makes the test fail.
 */
#include "languages/ts/obligations/ts_file_visitor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "syntax/grammar.h"

namespace zelvane::obligations {
namespace {

// The kinds that are no level of nesting, as a plain set.
const std::set<std::string_view> kGroupingKinds = {"arguments",
                                                   "formal_parameters",
                                                   "required_parameter",
                                                   "optional_parameter",
                                                   "variable_declarator",
                                                   "pair",
                                                   "pair_pattern",
                                                   "template_substitution",
                                                   "computed_property_name",
                                                   "switch_body",
                                                   "switch_case",
                                                   "switch_default",
                                                   "else_clause",
                                                   "catch_clause",
                                                   "finally_clause",
                                                   "type_annotation",
                                                   "type_arguments",
                                                   "class_body",
                                                   "class_heritage",
                                                   "extends_clause",
                                                   "export_clause",
                                                   "export_specifier",
                                                   "enum_body",
                                                   "interface_body",
                                                   "comment"};

TEST(TsFileVisitor, GroupingKindsAreThePlainSet) {
  for (std::string_view kind : kGroupingKinds)
    EXPECT_TRUE(is_grouping_kind(kind)) << kind;
  // Every kind name of the three grammars, the grouping ones among them, and near misses.
  std::size_t grouping = 0;
  for (syntax::Grammar grammar :
       {syntax::Grammar::TypeScript, syntax::Grammar::Tsx, syntax::Grammar::JavaScript}) {
    const TSLanguage* language = syntax::tree_sitter_language(grammar);
    for (TSSymbol symbol = 0; symbol < ts_language_symbol_count(language); ++symbol) {
      const char* name = ts_language_symbol_name(language, symbol);
      // The set lookup and the function both build a string_view from this pointer, which is
      // undefined for null, so symbols without a name are skipped first.
      if (name == nullptr) continue;
      EXPECT_EQ(is_grouping_kind(name), kGroupingKinds.contains(name)) << name;
      grouping += kGroupingKinds.contains(name) ? 1 : 0;
    }
  }
  // Guards against an empty comparison: if the grammars used other names, both sides would answer
  // false everywhere and the loop would still pass. The set has 25 names and matches are added up
  // over three grammars, so a total above 40 shows that many of them really occur.
  EXPECT_GT(grouping, 40u);
  // Several of these share a length with a real kind and so reach a comparison: `enum_bodx` has
  // the 9 characters of `enum_body`, and `Comment` differs from `comment` only in case. Others,
  // such as `pairs` with 5, have a length no case covers.
  for (std::string_view kind : {"", "pairs", "argument", "comments", "Comment", "class_bodies",
                                "switch_cases", "type_annotatio", "ERROR", "enum_bodx"})
    EXPECT_FALSE(is_grouping_kind(kind)) << kind;
}

}  // namespace
}  // namespace zelvane::obligations
