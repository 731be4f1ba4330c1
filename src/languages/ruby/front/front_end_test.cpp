/*
 * Checks the Ruby front end through its public functions: the risk scan, the export list, YARD
 * types, symbol names, import classification, gem manifests and the project listing. The tests
 * pass source text or small tables straight to the functions, and the project listing alone writes
 * files, into a scratch folder. Many expectations pin down edge cases, so a changed result here
 * means a changed rule and not just a changed format.
 */
#include "languages/ruby/front/front_end.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_end {
namespace {

// Gives the prototypes, not the bare names, so that a test also sees the receiver, as in "M.y()".
// The path ends in .rb because the listing is empty for other files.
std::vector<std::string> exported_names(std::string_view source) {
  std::vector<std::string> names;
  for (const model::ExportedFn& f : ruby_list_functions("lib/x.rb", source))
    names.push_back(f.prototype.value_or(""));
  return names;
}

TEST(Ruby, EmptyFile) {
  model::FileRisks empty = ruby_scan_file("");
  EXPECT_EQ(empty.loc, 0u);
  EXPECT_TRUE(empty.imports.empty());
  EXPECT_TRUE(empty.risk_lines.empty());
  EXPECT_EQ(empty.parse_errors, 0u);
  // The =begin block and the # line are comments, which leaves `y = 1` as the one line of code.
  EXPECT_EQ(ruby_scan_file("=begin\nx\n=end\n# c\ny = 1\n").loc, 1u);
}

TEST(Ruby, WhichFunctionsAreListed) {
  // This module would export `x` in a .rb file; the .rake ending alone makes the list empty.
  EXPECT_TRUE(ruby_list_functions("calc.rake", "module C\n def self.x; end\nend\n").empty());
  EXPECT_TRUE(exported_names("def hello; end\n").empty());
  // A `def self.x` outside any class or module has no constant to be called on, so `M.y` is the
  // only export.
  EXPECT_EQ(exported_names("def self.x; end\nmodule M\n def self.y; end\nend\n"),
            std::vector<std::string>{"M.y()"});
}

// Each source is compared with the full list in order, so both a missing and a repeated export
// fail the test.
TEST(Ruby, ModuleFunctionExportsEachMethodOnce) {
  struct Case {
    const char* source;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // Named once each, after each definition or after both.
      {"module U\n def a; end\n module_function :a\n def b; end\n module_function :b\nend\n",
       {"U.a()", "U.b()"}},
      {"module U\n def a; end\n def b; end\n module_function :a\n module_function :b\nend\n",
       {"U.a()", "U.b()"}},
      // Named again: still one definition.
      {"module U\n def a; end\n module_function :a\n module_function :a, :a\nend\n", {"U.a()"}},
      // A name that starts with another's (popen2 and popen2e) exports the shorter one once.
      {"module U\n def popen2; end\n module_function :popen2\n def popen2e; end\n"
       " module_function :popen2e\nend\n",
       {"U.popen2()", "U.popen2e()"}},
      // In module-function mode already, and named as well.
      {"module U\n module_function\n def a; end\n module_function :a\nend\n", {"U.a()"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exported_names(c.source), c.want) << c.source;
  }
}

// Several types in one list become a union, which gets parentheses before "[]". `nil` becomes
// `undefined`, names are matched with their case, so "string" is unknown, and a Hash gets a record
// type when its braces give Symbol keys but not Integer ones.
TEST(Ruby, YardTypes) {
  struct Case {
    const char* yard;
    const char* want;
  } cases[] = {
      {"Array<String>", "string[]"},
      {"String, nil", "string | undefined"},
      {"Hash{Symbol => Integer}", "Record<string, int>"},
      {"Hash{Integer => String}", "unknown"},
      {"Array<String, Integer>", "(string | int)[]"},
      {"Array<String, nil>", "(string | undefined)[]"},
      {"Array", "unknown[]"},
      {"Hash", "unknown"},
      {"Hash<String, Integer>", "unknown"},
      {"Boolean", "boolean"},
      {"void", "undefined"},
      {"Float", "number"},
      {"string", "unknown"},
      {"", "unknown"},
      {"String,", "unknown"},
      {",String", "unknown | string"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(yard_type_to_ts(c.yard), c.want) << c.yard;
  // Nests 5000 arrays around a String. The call has to return, and the inner type must not show up
  // in the result.
  std::string deep;
  for (int i = 0; i < 5000; ++i)
    deep += "Array<";
  deep += "String" + std::string(5000, '>');
  EXPECT_EQ(yard_type_to_ts(deep).find("string"), std::string::npos);
}

TEST(Ruby, SymbolNames) {
  EXPECT_EQ(ruby_symbol_names("private :save, :valid?"),
            (std::vector<std::string>{"save", "valid?"}));
  // An exclamation mark is not part of a name here, so ":save!" gives "save".
  EXPECT_EQ(ruby_symbol_names("private :save!"), std::vector<std::string>{"save"});
  // The method name after `def` has no colon and is not taken for a symbol.
  EXPECT_TRUE(ruby_symbol_names("private def x; end").empty());
}

TEST(Ruby, ImportClassification) {
  model::ProjectSources sources;
  // Both packages have a source folder, lib and gems/tool/lib, against which a plain `require` can
  // be resolved.
  sources.packages = {{.name = "app", .dir = "", .src_dir = "lib"},
                      {.name = "tool", .dir = "gems/tool", .src_dir = "gems/tool/lib"}};
  std::vector<std::string> paths = {
      "lib/app/util.rb", "lib/config.rb", "lib/x.rb", "a/x/y/z.rb", "gems/tool/lib/tool/runner.rb",
      "lib/json.rb"};
  model::FileTable files;
  // Each path maps to its position in the list, which is the number expected in `ImportInternal`:
  // lib/app/util.rb is 0 and lib/json.rb is 5.
  for (std::size_t i = 0; i < paths.size(); ++i)
    files[paths[i]] = i;
  auto kind = [&](std::string_view importer, std::string_view import) {
    return ruby_import_kind(importer, import, files, sources);
  };
  using model::ImportExternal;
  using model::ImportInternal;
  using model::ImportKind;
  using model::ImportStandard;
  using model::ImportUnknown;
  // A leading "./" makes the name relative to the importer's folder, so "./util" from lib/app is
  // lib/app/util.rb.
  EXPECT_EQ(kind("lib/app/cli.rb", "./util"), ImportKind(ImportInternal{0}));
  EXPECT_EQ(kind("lib/app/cli.rb", "./../config.rb"), ImportKind(ImportInternal{1}));
  EXPECT_EQ(kind("main.rb", "./lib/x"), ImportKind(ImportInternal{2}));
  // Two steps up from the folder "a" leave the project, so nothing can be named.
  EXPECT_EQ(kind("a/b.rb", "./../../x"), ImportKind(ImportUnknown{}));
  // Empty and "." segments are dropped: the path becomes a/x/y/z.rb, file 3.
  EXPECT_EQ(kind("a/b.rb", "./x//y/./z"), ImportKind(ImportInternal{3}));
  // A relative name that matches no file stays unknown and does not fall back to lib/json.rb or
  // the standard library.
  EXPECT_EQ(kind("main.rb", "./json"), ImportKind(ImportUnknown{}));
  // Found as gems/tool/lib/tool/runner.rb, although the importer lies outside that package.
  EXPECT_EQ(kind("main.rb", "tool/runner"), ImportKind(ImportInternal{4}));
  // The project's own lib/json.rb comes before the standard library's json.
  EXPECT_EQ(kind("main.rb", "json"), ImportKind(ImportInternal{5}));
  for (std::string_view name :
       {"net/http", "io/console", "digest/md5", "json/add/core", "digest/sha1", "English", "set"}) {
    EXPECT_EQ(kind("main.rb", name), ImportKind(ImportStandard{})) << name;
  }
  // `net/http` is standard but `net/smtp` is not, so the first segment alone does not decide; it
  // only names the outside gem.
  EXPECT_EQ(kind("main.rb", "net/smtp"), ImportKind(ImportExternal{"net"}));
  // The lookup respects case: "English" above is standard and "english" is a gem.
  EXPECT_EQ(kind("main.rb", "english"), ImportKind(ImportExternal{"english"}));
  EXPECT_EQ(kind("main.rb", "rails/all"), ImportKind(ImportExternal{"rails"}));
  EXPECT_EQ(kind("main.rb", "active_support/core_ext/string"),
            ImportKind(ImportExternal{"active_support"}));
  // Without the leading "./" the name is treated as a plain one, and its first segment ".."
  // becomes the gem name.
  EXPECT_EQ(kind("main.rb", "../x"), ImportKind(ImportExternal{".."}));
  EXPECT_EQ(kind("main.rb", ""), ImportKind(ImportExternal{""}));
}

// A group option of any name, even `:production`, puts a gem in the development list, while the
// string 'group: x' is not an option. `gem x` without quotes names no gem, and comments are
// ignored. An `if` inside a group has its own `end`, so the gem after it still belongs to the
// group.
TEST(Ruby, GemManifests) {
  struct Case {
    const char* text;
    std::vector<std::string> runtime;
    std::vector<std::string> development;
  } cases[] = {
      {"gem 'rails', '~> 7.0'\ngroup :development, :test do\n  gem 'rspec-rails'\nend\ngem 'pg'\n",
       {"rails", "pg"},
       {"rspec-rails"}},
      {"gem 'pg', group: :production\ngem 'x', :group => :test\ngem 'y', groups: [:a]\n"
       "gem 'z', require: false\ngem 'w', 'group: x'\n",
       {"z", "w"},
       {"pg", "x", "y"}},
      {"gemspec\ngem('x')\ngem   'y'\ngem x\n", {"x", "y"}, {}},
      {"Gem::Specification.new do |spec|\n  spec.add_dependency 'thor'\n"
       "  spec.add_runtime_dependency('json', '>= 2')\n  spec.add_development_dependency 'rake'\n"
       "end\n",
       {"thor", "json"},
       {"rake"}},
      {"group :test { gem 'minitest' }\ngem 'after'\n", {"after"}, {"minitest"}},
      {"group :test do\n  def helper\n  end\n  gem 'late'\nend\n", {"late"}, {}},
      {"# gem 'x'\ngem 'y' # group: :test\n", {"y"}, {}},
      {"if ENV['CI'] then gem 'ci' end\ngroup :dev do\n  if true\n    gem 'a'\n  end\n  gem "
       "'b'\nend\ngem 'c'\n",
       {"ci", "c"},
       {"a", "b"}},
      {"gem \"esc\\\"aped\"\n", {"esc\"aped"}, {}},
  };
  // Both lists are compared in full, so a gem put in the wrong one fails twice.
  for (const Case& c : cases) {
    GemLists gems = read_gem_manifest(c.text);
    EXPECT_EQ(gems.runtime, c.runtime) << c.text;
    EXPECT_EQ(gems.development, c.development) << c.text;
  }
}

TEST(Ruby, ProjectSources) {
  testing::ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "proj";
  // The tree mixes files to be listed with near misses: other file names, a README.rb.txt, a
  // vendored file and a folder whose name differs from "test" only in case.
  for (const auto& [path, content] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Gemfile", "gem 'rails'\n"},
           {"gems/tool/tool.gemspec", "spec.add_dependency 'thor'\n"},
           {"gems/tool/Gemfile", "gem 'rake', group: :dev\n"},
           {"gems/tool/lib/tool.rb", ""},
           {"lib/foo.rb", ""},
           {"test/foo_test.rb", ""},
           {"spec/foo_spec.rb", ""},
           {"lib/test_helper.rb", ""},
           {"features/steps.rb", ""},
           {"lib/spec/x.rb", ""},
           {"Test/x.rb", ""},
           {"Rakefile", ""},
           {"x.rake", ""},
           {"Gemfile.lock", ""},
           {"README.rb.txt", ""},
           {"vendor/skip.rb", ""}}) {
    testing::write_file(root / path, content);
  }
  model::ProjectSources sources = ruby_list_sources(root);
  // The Gemfile and the gemspec in gems/tool share a folder and make one package; the root is the
  // other.
  ASSERT_EQ(sources.packages.size(), 2u);
  // The name comes from the project folder, as the Gemfile gives none.
  EXPECT_EQ(sources.packages[0].name, "proj");
  EXPECT_EQ(sources.packages[0].src_dir, "lib");
  EXPECT_EQ(sources.packages[0].dependencies, std::vector<std::string>{"rails"});
  EXPECT_EQ(sources.packages[1].name, "tool");
  EXPECT_EQ(sources.packages[1].dir, "gems/tool");
  EXPECT_EQ(sources.packages[1].src_dir, "gems/tool/lib");
  // The two manifests of the folder are merged: `thor` comes from the gemspec and `rake` from the
  // Gemfile's group option.
  EXPECT_EQ(sources.packages[1].dependencies, std::vector<std::string>{"thor"});
  EXPECT_EQ(sources.packages[1].dev_dependencies, std::vector<std::string>{"rake"});
  std::string listing;
  for (const model::SourceFile& f : sources.files) {
    listing += fmt::format("{} {} {}\n", f.path, f.package,
                           f.kind == model::FileKind::Test ? "test" : "source");
  }
  // Paths are in byte order, so the capital of Test/x.rb puts it first. That file counts as a
  // source because folder names are matched with their case, while lib/spec/x.rb is a test because
  // of a folder below lib. The vendored file, the Rakefile and x.rake are absent.
  EXPECT_EQ(listing,
            "Test/x.rb 0 source\nfeatures/steps.rb 0 test\ngems/tool/lib/tool.rb 1 source\n"
            "lib/foo.rb 0 source\nlib/spec/x.rb 0 test\nlib/test_helper.rb 0 test\n"
            "spec/foo_spec.rb 0 test\ntest/foo_test.rb 0 test\n");

  // Without a Gemfile or gemspec the root is still a package, and its source folder stays empty
  // when there is no lib folder.
  std::filesystem::path bare = scratch.path() / "bare";
  testing::write_file(bare / "main.rb", "");
  model::ProjectSources plain = ruby_list_sources(bare);
  ASSERT_EQ(plain.packages.size(), 1u);
  EXPECT_EQ(plain.packages[0].name, "bare");
  EXPECT_EQ(plain.packages[0].src_dir, "");
}

}  // namespace
}  // namespace zelvane::front_end
