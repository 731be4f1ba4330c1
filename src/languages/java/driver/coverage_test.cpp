#include "languages/java/driver/coverage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "json/write.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

TEST(JvmCoverage, SourceKeyIsThePackagePathAndTheFileName) {
  struct Case {
    std::string text;
    std::string file;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"package org.example.text;\n\npublic class A {}\n", "A.java", "org/example/text/A.java"},
      {"/*\n * Licensed under the Apache License.\n */\n// note\npackage a.b ;\nclass A {}\n",
       "A.java", "a/b/A.java"},
      {"/* one line */ package a.b;\n", "A.java", "a/b/A.java"},
      {"@file:JvmName(\"Grades\")\n\npackage demo.`fun`.grades\n\nfun f() = 1\n", "Grade.kt",
       "demo/fun/grades/Grade.kt"},
      {"package demo // trailing\n", "Grade.kt", "demo/Grade.kt"},
      {"import java.util.List;\npackage later;\n", "A.java", "A.java"},
      {"public class A {}\n", "A.java", "A.java"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(jvm_source_key(c.text, fs::path("/src") / c.file), c.key) << c.text;
}

// What a measure wrote and the probes that ran become the lines of the report: a constructor's
// lines (its field initializers sit anywhere in the class) are functions of their own, lines past
// the file's end (Kotlin's inlined library code) are no code, and a method ran when any probe of
// it ran, inlined ones included.
TEST(JvmCoverage, LineReportCountsTheProbesThatRan) {
  testing::ScratchDir scratch;
  const fs::path source = scratch.path() / "Grade.kt";
  {
    std::ofstream out(source);
    for (int line = 1; line <= 20; ++line)
      out << "line " << line << "\n";
  }
  const std::string probes =
      "M 0 <init>\nP 0 2\nP 1 19\n"
      "M 0 band\nP 2 10\nP 3 11\nP 4 13\nP 5 250\n"
      "M 0 kept\nP 6 4\n"
      "M 0 onlyInlined\nP 7 300\n"
      "M 5 elsewhere\nP 8 3\n";
  const std::vector<fs::path> sources = {source};
  const std::vector<std::string> hits = {"2\n5\n", "0\n10"};
  const json::Object report = jvm_line_report(probes, sources, hits);
  EXPECT_EQ(json::to_string(json::Value(report)),
            "{\"" + source.string() +
                R"(":{"lines":[2,4,10,11,13,19],"reached":[2,10],"functions":[)"
                R"({"first":2,"last":2,"ran":true},{"first":19,"last":19,"ran":true},)"
                R"({"first":10,"last":13,"ran":true},{"first":4,"last":4,"ran":false}]}})");
  EXPECT_TRUE(jvm_line_report(probes, sources, {}).find(source.string()) != nullptr);
}

}  // namespace
}  // namespace zelvane::harness
