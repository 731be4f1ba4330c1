// The declaration lists the TS/JS unit walks share: a file's list is its walk's modules'
// declarations in the walk's order, whoever made it, and the files whose walks saw the same
// declarations hold one list.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "front_end/front_end.h"

namespace zelvane::front_end {
namespace {

std::shared_ptr<const ts::TsModule> module_of(std::vector<std::string> names) {
  auto module = std::make_shared<ts::TsModule>();
  for (const std::string& name : names)
    module->declarations.push_back({.name = name, .text = "{ " + name + ": number }"});
  return module;
}

std::optional<UnitExports> walked(std::vector<std::shared_ptr<const ts::TsModule>> modules) {
  UnitExports exports;
  exports.ts_module = std::make_shared<ts::TsModule>();
  exports.ts_walked = std::move(modules);
  return exports;
}

std::vector<std::string> names_of(const UnitExports& exports) {
  std::vector<std::string> names;
  for (const model::TypeDecl& declaration : unit_declarations(exports))
    names.push_back(declaration.name);
  return names;
}

TEST(UnitWalkShares, EachFileSeesItsWalksDeclarationsInOrderAndSameWalksShareOneList) {
  const auto a = module_of({"A1", "A2"});
  const auto b = module_of({"B"});
  const auto none = module_of({});
  std::vector<std::optional<UnitExports>> files;
  files.push_back(walked({a, b}));
  files.push_back(walked({b, a}));
  files.push_back(std::nullopt);
  files.push_back(walked({a, none, b}));  // a module without declarations adds nothing
  files.push_back(walked({none, b}));
  files.push_back(walked({}));
  UnitWalkShares shares(files);
  // Applied from the last file on, so a list is made by a file other than the first of its walk.
  for (std::size_t i = files.size(); i-- > 0;)
    if (files[i]) apply_unit_walk(*files[i], shares, i);

  const std::vector<std::vector<std::string>> expected = {
      {"A1", "A2", "B"}, {"B", "A1", "A2"}, {}, {"A1", "A2", "B"}, {"B"}, {}};
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i]) continue;
    EXPECT_EQ(names_of(*files[i]), expected[i]) << "file " << i;
  }
  EXPECT_EQ(files[0]->declarations, files[3]->declarations);
  EXPECT_NE(files[0]->declarations, files[1]->declarations);
  // One module's declarations are that module's own list, which the file keeps alive.
  EXPECT_EQ(files[4]->declarations.get(), &b->declarations);
  EXPECT_EQ(files[5]->declarations, nullptr);
}

}  // namespace
}  // namespace zelvane::front_end
