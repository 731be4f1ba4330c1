/*
 * Pins down the build file readers and the package merge on small literal inputs, comparing whole
 * lists so that order and repeated entries count as well as content. The Maven and Gradle cases
 * both go through the same reader, which is given only text and no file name. The tag and comment
 * helpers are also tested directly, mostly on unclosed or nested input.
 */
#include "front_end/common/build_files.h"

#include <gtest/gtest.h>

namespace zelvane::front_end {
namespace {

using Deps = std::vector<std::string>;

TEST(BuildFiles, MavenDependenciesByScope) {
  BuildFileDeps got = read_maven_deps(R"(<project>
  <parent><artifactId>parent</artifactId></parent>
  <dependencyManagement><dependencies>
    <dependency><groupId>org.managed</groupId><artifactId>bom</artifactId></dependency>
  </dependencies></dependencyManagement>
  <dependencies>
    <dependency><groupId>junit</groupId><artifactId>junit</artifactId><scope>test</scope></dependency>
    <dependency>
      <groupId>com.google.guava</groupId>
      <artifactId>guava</artifactId>
    </dependency>
    <!-- <dependency><groupId>old</groupId><artifactId>gone</artifactId></dependency> -->
    <dependency><groupId></groupId><artifactId>nogroup</artifactId></dependency>
    <dependency><artifactId>missing</artifactId></dependency>
    <dependency><groupId>a</groupId><artifactId>b</artifactId><scope> test </scope></dependency>
    <dependency><groupId>p</groupId><artifactId>q</artifactId><scope>provided</scope></dependency>
    <dependency><groupId>com.google.guava</groupId><artifactId>guava</artifactId></dependency>
  </dependencies>
</project>)");
  // Managed and provided entries count as ordinary dependencies, and guava stays twice because
  // repeats are kept. The parent's artifact, the commented block and the entries with an empty or
  // absent group give nothing.
  EXPECT_EQ(got.deps,
            (Deps{"org.managed:bom", "com.google.guava:guava", "p:q", "com.google.guava:guava"}));
  // The scope of a:b is written with blanks around it and must still match.
  EXPECT_EQ(got.test_deps, (Deps{"junit:junit", "a:b"}));
}

TEST(BuildFiles, GradleDeclarations) {
  BuildFileDeps got = read_maven_deps(R"(dependencies {
    implementation 'org.slf4j:slf4j-api:2.0.9'
    testImplementation("org.junit.jupiter:junit-jupiter:5.10.0")
    androidTestImplementation "androidx.test:runner:1.5.2"
    compileOnly 'a:b'
    runtimeOnly 'c:d'
    // implementation 'commented:out:1'
    /* implementation 'block:out:1'
       api 'block:out2:1' */
    implementation(platform("org.bom:bom:1"))
    implementation project(':core')
    implementation libs.guava
    def u = "http://x"; api 'after:quoted:1'
    implementation 'org.slf4j:slf4j-api:2.0.9'
})");
  EXPECT_EQ(got.deps,
            (Deps{"org.slf4j:slf4j-api", "a:b", "c:d", "after:quoted", "org.slf4j:slf4j-api"}));
  EXPECT_EQ(got.test_deps, (Deps{"org.junit.jupiter:junit-jupiter", "androidx.test:runner"}));
}

TEST(BuildFiles, XmlTagText) {
  EXPECT_EQ(xml_tag_text("<a> x </a>", "a"), "x");
  // A second opening tag ends the text just as a closing one does.
  EXPECT_EQ(xml_tag_text("<a>x<a>y</a>", "a"), "x");
  EXPECT_EQ(xml_tag_text("<a>open", "a"), "open");
  EXPECT_EQ(xml_tag_text("<b>x</b>", "a"), "");
}

TEST(BuildFiles, StripCComments) {
  EXPECT_EQ(strip_c_comments("a // c\nb"), "a \nb");
  // The newline inside a block comment goes with it, while a line comment leaves its newline in
  // place.
  EXPECT_EQ(strip_c_comments("a /* c\n d */b"), "a b");
  EXPECT_EQ(strip_c_comments("a /* open"), "a ");
  EXPECT_EQ(strip_c_comments(R"("x // y" z)"), R"("x // y" z)");
  // The escaped quote does not close the literal, so the first slashes are still quoted text.
  EXPECT_EQ(strip_c_comments(R"('a\'//' b // c)"), R"('a\'//' b )");
  // An unclosed quote ends with its line; otherwise it would shield the comment on the next one.
  EXPECT_EQ(strip_c_comments("\"open\n// gone"), "\"open\n");
  EXPECT_EQ(strip_c_comments("a / b"), "a / b");
}

TEST(BuildFiles, PackagesOfOneFolderMerge) {
  std::vector<model::SourcePackage> packages = {
      {.name = "lib", .dir = "lib", .dependencies = {"x:lib"}},
      {.name = "first", .dir = "", .src_dir = "src/main/java", .dependencies = {"a:1"}},
      {.name = "second", .dir = "", .dependencies = {"b:2"}, .dev_dependencies = {"t:1"}},
      {.name = "third", .dir = "", .dependencies = {"c:3"}},
  };
  // The empty folder sorts before "lib", and stability keeps "first" ahead of "second" and
  // "third", so its name and source folder survive.
  sort_and_merge_packages(packages);
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0].name, "first");
  EXPECT_EQ(packages[0].src_dir, "src/main/java");
  EXPECT_EQ(packages[0].dependencies, (Deps{"a:1", "b:2", "c:3"}));
  EXPECT_EQ(packages[0].dev_dependencies, (Deps{"t:1"}));
  EXPECT_EQ(packages[1].name, "lib");

  model::SourcePackage other{.dir = "x", .dependencies = {"d"}};
  EXPECT_FALSE(merge_same_dir_package(other, packages[0]));
  // A refused merge must leave the dependencies where they were.
  EXPECT_EQ(other.dependencies, (Deps{"d"}));
}

}  // namespace
}  // namespace zelvane::front_end
