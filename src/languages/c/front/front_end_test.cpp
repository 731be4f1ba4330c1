/*
 * Runs the C front end on small C texts and compares the results with values written out by hand.
 * The project-wide readers, such as the type collection, the source listing and the companion
 * search, get files in a scratch folder, while the scan, the walkers and the export reader mostly
 * get text or a parsed tree. The type tables that a collection yields are then passed on to the
 * display and classification of parameters. The last part compares functions read with and without
 * macro words in their heads. Each test builds its own folders, tables and trees, so no test
 * depends on another having run.
 */
#include "languages/c/front/front_end.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "front_end/front_end.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_end {
namespace {

using testing::write_file;

// The types of a project made of one file holding `text`.
CTypes types_of(std::string_view text) {
  testing::ScratchDir scratch;
  // The name must end in ".h" or ".c", since the collection reads no other files and the tables
  // would come back empty.
  write_file(scratch.path() / "types.h", text);
  // The tables own their strings, so the caller can keep using them after `scratch` has gone out
  // of scope.
  return collect_c_types(scratch.path());
}

// The order of words must not matter because C allows any. By the ranks of `c_type_word_rank`,
// "int unsigned long" sorts to unsigned (0), long (1), int (2), the same sequence as "unsigned
// long int", so one table entry serves every spelling of the type.
TEST(CTypes, MapsScalarsInAnyWordOrder) {
  struct Case {
    std::string_view text;
    // None means that the text must have no mapping at all. That covers pointers, structs and
    // texts without words, but also "u32", which only a project's typedef table could resolve, and
    // "__restrict int", because only the plain word "restrict" is dropped.
    std::optional<std::string_view> ffi;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"unsigned long int", "std::ffi::c_ulong"},
           {"long unsigned int", "std::ffi::c_ulong"},
           {"int unsigned long", "std::ffi::c_ulong"},
           {"const unsigned long int", "std::ffi::c_ulong"},
           {"long", "std::ffi::c_long"},
           {"long long", "std::ffi::c_longlong"},
           {"int long long", "std::ffi::c_longlong"},
           {"int64_t", "i64"},
           {"signed short int", "std::ffi::c_short"},
           {"short signed int", "std::ffi::c_short"},
           {"signed long long int", "std::ffi::c_longlong"},
           {"char signed", "std::ffi::c_schar"},
           {"volatile int", "std::ffi::c_int"},
           {"int restrict", "std::ffi::c_int"},
           {"char", "std::ffi::c_char"},
           {"void", "()"},
           {"size_t", "usize"},
           {"__restrict int", std::nullopt},
           {"long double", std::nullopt},
           {"struct point", std::nullopt},
           {"char *", std::nullopt},
           {"u32", std::nullopt},
           {"", std::nullopt},
           {"   ", std::nullopt},
       }) {
    std::optional<CTypeMapping> mapping = c_type_to_rust(c.text);
    // Being an ASSERT, this ends the test when only one side has a value. The dereference of
    // `c.ffi` below relies on it: once `mapping` holds a value, the expected spelling does too.
    ASSERT_EQ(mapping.has_value(), c.ffi.has_value()) << c.text;
    if (mapping) {
      EXPECT_EQ(mapping->ffi_type, *c.ffi) << c.text;
    }
  }
  // The kind is coarser than the foreign-function spelling: "char" keeps its own type `c_char`
  // there but crosses the bridge as an "int".
  EXPECT_EQ(c_type_to_rust("char")->kind, "int");
  EXPECT_EQ(c_type_to_rust("double")->kind, "number");
  EXPECT_EQ(c_type_to_rust("_Bool")->kind, "boolean");
  EXPECT_EQ(c_type_to_rust("void")->kind, "void");
  EXPECT_EQ(normalize_c_type("  const   unsigned  char "), "unsigned char");
  // Normalizing drops qualifiers and surplus blanks but keeps the star, so a pointer text stays
  // recognizable and finds no scalar entry.
  EXPECT_EQ(normalize_c_type("char *"), "char *");
}

TEST(CTypes, CollectsTypedefChainsAndScalarStructs) {
  testing::ScratchDir scratch;
  // One header holds the readable and the unreadable forms side by side. The two `cyc_` typedefs
  // name each other, so following the chain must come to an end without a scalar instead of
  // looping. `struct rejected_here` is defined twice, and the pointer in one definition is enough
  // to drop the key, because rejected keys are removed after the file's entries are added.
  write_file(scratch.path() / "a.h",
             "typedef unsigned   long ulong;\n"
             "typedef ulong size_type;\n"
             "typedef unsigned int u32; typedef u32 handle_t;\n"
             "typedef enum { RED, GREEN } color;\n"
             "typedef char *string_t; typedef int arr_t[4]; typedef int (*fn_t)(int);\n"
             "typedef cyc_a cyc_b; typedef cyc_b cyc_a;\n"
             "typedef FILE file_t;\n"
             "typedef void nothing;\n"
             "struct Pair { long a; unsigned char b; };\n"
             "typedef struct Pair Pair2;\n"
             "typedef struct { int x, y; } anon_t;\n"
             "typedef struct tagged { const int n; } tagged_t;\n"
             "typedef struct { const char *name; } item;\n"
             "struct flags { unsigned a : 1; };\n"
             "struct nested { struct Pair p; };\n"
             "struct via_unknown { point_t p; };\n"
             "struct via_void { nothing n; };\n"
             "struct via_typedef { u32 id; handle_t h; };\n"
             "struct empty_one { };\n"
             "struct later { int a; };\n"
             "struct rejected_here { int a; };\n"
             "struct rejected_here { int *p; };\n");
  // This file comes after a.h in the walk, so its unreadable definition removes the `struct later`
  // that a.h had already supplied.
  write_file(scratch.path() / "b.c", "struct later { int *p; };\n");
  write_file(scratch.path() / "c.c", "struct again { int a; };\n");
  write_file(scratch.path() / "d.cpp", "struct cpp_only { int a; };\n");
  write_file(scratch.path() / "e.h", "typedef struct Own { int z; } Pair2_own;\n");
  const CTypes collected = collect_c_types(scratch.path());
  // The names bind to the members of `CTypes` in the order of declaration, typedefs first. They
  // refer into `collected`, which therefore has to stay alive as a named variable.
  const auto& [typedefs, structs] = collected;

  EXPECT_EQ(typedefs.at("ulong"), "unsigned long");
  // The chain is followed to its end: `size_type` leads to `ulong`, which leads to "unsigned
  // long", and the surplus blanks are gone from the result.
  EXPECT_EQ(typedefs.at("size_type"), "unsigned long");
  EXPECT_EQ(typedefs.at("handle_t"), "unsigned int");
  EXPECT_EQ(typedefs.at("color"), "int");
  // A typedef of void is kept in this table, although a struct field of that type is refused, as
  // `struct via_void` shows below.
  EXPECT_EQ(typedefs.at("nothing"), "void");
  for (std::string_view absent : {"string_t", "arr_t", "fn_t", "cyc_a", "cyc_b", "file_t"})
    EXPECT_FALSE(typedefs.contains(std::string(absent))) << absent;

  using F = std::vector<CField>;
  EXPECT_EQ(structs.at("struct Pair"), (F{{"long", "a"}, {"unsigned char", "b"}}));
  EXPECT_EQ(structs.at("Pair2"), structs.at("struct Pair"));
  // One declaration with two declarators gives two fields, each with the shared type, in the order
  // written.
  EXPECT_EQ(structs.at("anon_t"), (F{{"int", "x"}, {"int", "y"}}));
  EXPECT_EQ(structs.at("tagged_t"), (F{{"int", "n"}}));
  EXPECT_EQ(structs.at("struct tagged"), (F{{"int", "n"}}));
  // Field types are stored resolved: `h` goes from `handle_t` over `u32` to "unsigned int", so
  // users of the struct table need no second lookup.
  EXPECT_EQ(structs.at("struct via_typedef"), (F{{"unsigned int", "id"}, {"unsigned int", "h"}}));
  EXPECT_EQ(structs.at("struct again"), (F{{"int", "a"}}));
  // One field that is not a plain scalar drops the whole struct: a pointer in `item`, a bit field
  // in `struct flags`, a nested struct, an unknown name or void behind a typedef. A struct without
  // fields is dropped too, and `struct cpp_only` stands in a ".cpp" file, which is not read.
  for (std::string_view absent :
       {"item", "struct flags", "struct nested", "struct via_unknown", "struct via_void",
        "struct empty_one", "struct later", "struct rejected_here", "struct cpp_only"}) {
    EXPECT_FALSE(structs.contains(std::string(absent))) << absent;
  }
}

TEST(CTypes, ReadsTypesDeclaredInsideFunctions) {
  // Function bodies that name neither keyword are passed over; the ones that do are read, in
  // order with the declarations around them, also under an include guard.
  const CTypes types = types_of(
      "#ifndef GUARD\n#define GUARD\n"
      "typedef int count_t;\n"
      "int plain(int a) { return a + 1; }\n"
      "void local(void) { typedef unsigned char byte_t; struct inner { int a; } v; (void)v; }\n"
      "static int broken(void) { return ( ; }\n"
      "long count(void) { typedef long count_t; return 0; }\n"
      "struct after { short b; };\n"
      "#endif\n");
  EXPECT_EQ(types.typedefs.at("byte_t"), "unsigned char");
  // The tables know no scopes. The `count_t` inside `count` comes after the one at file level and
  // replaces it for the whole project, so "int" becomes "long".
  EXPECT_EQ(types.typedefs.at("count_t"), "long");
  using F = std::vector<CField>;
  EXPECT_EQ(types.structs.at("struct inner"), (F{{"int", "a"}}));
  // The syntax error in `broken` stands before this struct, so reading has to go on past a damaged
  // function body.
  EXPECT_EQ(types.structs.at("struct after"), (F{{"short", "b"}}));
}

TEST(CTypes, FilesAlreadyParsedGiveTheSameTables) {
  // Each file's own entries replace the earlier files' and its unreadable structs drop theirs,
  // so the types read beside the risk scan must be merged in the walk's order, not the scan's.
  testing::ScratchDir scratch;
  // The files are listed in the order of the walk, and each one gives `id_t` another type: int,
  // long, short, then unsigned. The final value thus shows which file was merged last. `struct
  // gone` is readable in a.h and rejected in b/c.c, so it must be missing at the end.
  const std::pair<std::string_view, std::string_view> files[] = {
      {"a.h", "typedef int id_t;\nstruct s { int a; };\nstruct gone { int a; };\n"},
      {"b/c.c", "typedef long id_t;\nstruct gone { int *p; };\nstruct t { char c; };\n"},
      {"b/d.h", "typedef short id_t;\nstruct s { long b; };\n"},
      {"e.c", "typedef unsigned id_t;\n"},
  };
  for (const auto& [path, text] : files)
    write_file(scratch.path() / path, text);
  const CTypes read = collect_c_types(scratch.path());
  EXPECT_EQ(read.typedefs.at("id_t"), "unsigned");
  EXPECT_EQ(read.structs.at("struct s"), (std::vector<CField>{{"long", "b"}}));
  EXPECT_FALSE(read.structs.contains("struct gone"));

  // Each round leaves out one file, which the collection must then read from disk and merge at its
  // proper place between the types handed over.
  for (std::size_t skip = 0; skip < std::size(files); ++skip) {
    std::unordered_map<std::string, CFileTypes> parsed;
    // The files are parsed from last to first, so the order of parsing is the reverse of the order
    // in which they must be merged.
    for (std::size_t i = std::size(files); i-- > 0;) {
      if (i == skip) continue;
      syntax::SyntaxTree tree =
          syntax::parse_source(syntax::Grammar::C, std::string(files[i].second));
      // The key is the path relative to the root, which is how the collection recognizes a file it
      // need not read again. `CFileTypes` owns its strings, so the tree may end with this turn of
      // the loop.
      parsed.emplace(files[i].first, c_file_types(tree.root(), tree.source()));
    }
    const CTypes merged = collect_c_types(scratch.path(), parsed);
    EXPECT_EQ(merged.typedefs, read.typedefs) << "all but " << files[skip].first;
    EXPECT_EQ(merged.structs, read.structs) << "all but " << files[skip].first;
  }
}

TEST(CParams, DisplayPointeeAndClassification) {
  const CTypes types = types_of("typedef unsigned int u32;\nstruct point { int x, y; };\n");
  // A const on either side of the base means the same in C, and the display puts it in front in
  // both cases.
  EXPECT_EQ(c_display_type("char const*", types), "const char*");
  EXPECT_EQ(c_display_type("const unsigned char*", types), "const unsigned char*");
  EXPECT_EQ(c_display_type("struct point", types), "struct point");
  EXPECT_EQ(c_display_type("enum color*", types), "int*");
  EXPECT_EQ(c_display_type("u32", types), "unsigned int");
  EXPECT_EQ(c_display_type("char*[]", types), "char*[]*");
  EXPECT_EQ(c_display_type("", types), "");
  EXPECT_EQ(c_display_type("**", types), "**");

  EXPECT_EQ(c_single_pointee("char const*"), (std::pair<std::string, bool>{"char", true}));
  EXPECT_EQ(c_single_pointee("const char*"), (std::pair<std::string, bool>{"char", true}));
  EXPECT_EQ(c_single_pointee("unsigned char*"),
            (std::pair<std::string, bool>{"unsigned char", false}));
  // Only exactly one pointer level has a pointee here. Two levels, a plain scalar and a text with
  // a function's parentheses all give none.
  EXPECT_FALSE(c_single_pointee("int**"));
  EXPECT_FALSE(c_single_pointee("int"));
  EXPECT_FALSE(c_single_pointee("int*(fn)"));

  struct Case {
    std::string_view type;
    std::string_view text;
    bool blocked;
  };
  // A struct by value is written as "struct:", its key, a colon and its fields joined by commas,
  // and an outer const is dropped. `union u` and `struct other` are not in the struct table, so
  // they get a note and `blocked` set instead of a kind.
  for (const Case& c : std::initializer_list<Case>{
           {"int[]", "passes a pointer (`int[]`): ownership must be designed", true},
           {"int(fn)", "takes a function pointer", true},
           {"FILE", "uses `FILE`, which is not a C scalar the bridge knows", true},
           {"union u", "passes `union u` by value, and not all of its fields are scalars", true},
           {"struct other", "passes `struct other` by value, and not all of its fields are scalars",
            true},
           {"double", "number", false},
           {"bool", "boolean", false},
           {"const struct point", "struct:struct point:int x,int y", false},
       }) {
    CTypeClass got = classify_c_param_type(c.type, types);
    EXPECT_EQ(got.text, c.text) << c.type;
    EXPECT_EQ(got.blocked, c.blocked) << c.type;
  }

  // The match ignores case and accepts a length word inside a longer name, as "size" in "bufsize".
  // A bare "n" is not enough.
  for (std::string_view name : {"nmemb", "LEN", "bufsize", "count_max"})
    EXPECT_TRUE(is_length_name(name)) << name;
  for (std::string_view name : {"n", "cap"})
    EXPECT_FALSE(is_length_name(name)) << name;
  for (std::string_view name : {"xs", "points", "src_buf", "Values"})
    EXPECT_TRUE(is_collection_name(name)) << name;
  for (std::string_view name : {"s", "ptr", "n"})
    EXPECT_FALSE(is_collection_name(name)) << name;
}

TEST(CScan, EmptyAndBrokenFiles) {
  model::FileRisks empty = c_scan_file("");
  EXPECT_EQ(empty.loc, 0u);
  EXPECT_EQ(empty.parse_errors, 0u);
  EXPECT_TRUE(empty.risk_lines.empty());
  // Broken text does not throw; the parser still gives a tree and the scan counts the error in it.
  EXPECT_EQ(c_scan_file("int f( {").parse_errors, 1u);
}

TEST(CScan, DispatchAddsClockAndEnvironmentReadsOnce) {
  std::string_view source =
      "#include <stdlib.h>\n"
      "int seed(void) {\n"
      "  const char* home = getenv(\"HOME\"); /* getenv( in a comment */\n"
      "  srand(time(0));\n"
      "  return rand();\n"
      "}\n";
  model::FileRisks risks = scan_file_risks(Language::C, source);
  EXPECT_EQ(risks.risk_lines[model::RiskKind::SharedState], std::vector<std::uint32_t>{3});
  EXPECT_EQ(risks.risk_lines[model::RiskKind::ClockAndRandom], (std::vector<std::uint32_t>{4, 5}));
}

TEST(CScan, WalkersCollectIncludesCalleesAndAllocations) {
  syntax::SyntaxTree tree = syntax::parse_source(
      syntax::Grammar::C,
      "#include <stdio.h>\n#include \"util.h\"\n"
      "void f(void) { g(h(1)); ops->run(); char *s = strdup(\"x\"); strlen(s); }\n"
      "void k(void) { strlen(\"x\"); }\n");
  std::vector<std::string> includes;
  c_quoted_includes(tree.root(), tree.source(), includes);
  EXPECT_EQ(includes, std::vector<std::string>{"util.h"});
  std::set<std::string> called;
  c_called_names(tree.root(), tree.source(), called);
  // The callee is taken as its whole text, so a call through a member reads "ops->run". Nested
  // calls count too, and the set folds the two calls of `strlen` into one.
  EXPECT_EQ(called, (std::set<std::string>{"g", "h", "ops->run", "strdup", "strlen"}));
  // The two includes are children 0 and 1 of the root, which makes `f` child 2 and `k` child 3.
  std::vector<TSNode> defs = syntax::node_children(tree.root());
  bool found = false;
  c_calls_allocator(defs[3], tree.source(), found);
  EXPECT_FALSE(found);
  c_calls_allocator(defs[2], tree.source(), found);
  EXPECT_TRUE(found);
  // The walker only sets the flag and never clears it. A caller must start with false, and can
  // pass the same flag over several nodes to ask whether one of them allocates.
  c_calls_allocator(defs[3], tree.source(), found);
  EXPECT_TRUE(found);
}

TEST(CScan, HeaderCandidates) {
  testing::ScratchDir scratch;
  std::filesystem::path root = scratch.path();
  write_file(root / "include/socket.h", "#include <sys/socket.h>\n");
  // The fallback uses only the file's name: src/net/socket.c looks for include/socket.h, without
  // the folders src/net.
  EXPECT_EQ(c_header_candidates(root, "src/net/socket.c"),
            (std::pair<std::string, std::string>{"include/socket.h", "#include <sys/socket.h>\n"}));
  write_file(root / "src/net/socket.h", "#include \"config.h\"\n");
  // With both headers present, the one beside the source wins.
  EXPECT_EQ(c_header_candidates(root, "src/net/socket.c")->first, "src/net/socket.h");
  EXPECT_FALSE(c_header_candidates(root, "src/net/socket.cpp"));
  EXPECT_FALSE(c_header_candidates(root, "src/other.c"));
  model::FileRisks risks;
  // The source file itself was never written here, since only its path is needed to find the
  // header.
  append_c_header_imports(root, "src/net/socket.c", risks);
  ASSERT_EQ(risks.imports.size(), 1u);
  EXPECT_EQ(risks.imports[0].specifier, "config.h");
}

TEST(CScan, HeaderReadForItsIncludesKeepsItsTypes) {
  // The includes come in the header's order, nested ones too; its types are the ones its own
  // reading finds, and a path already held keeps what it holds.
  testing::ScratchDir scratch;
  const std::filesystem::path root = scratch.path();
  const std::string header =
      "#ifndef IO_H\n#define IO_H\n#include \"config.h\"\n#ifdef POSIX\n#include <unistd.h>\n"
      "#endif\ntypedef unsigned int fd_t;\nstruct buf { int len; };\n#endif\n";
  write_file(root / "src/io.h", header);
  model::FileRisks risks;
  std::unordered_map<std::string, CFileTypes> types;
  append_c_header_imports(root, "src/io.c", risks, &types);
  std::vector<std::string> specifiers;
  for (const model::ImportRef& import : risks.imports)
    specifiers.push_back(import.specifier);
  // A quoted include loses its quotes while a system include keeps its angle brackets.
  // `c_import_kind` relies on that difference to tell the two apart.
  EXPECT_EQ(specifiers, (std::vector<std::string>{"config.h", "<unistd.h>"}));
  const syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::C, header);
  const CFileTypes own = c_file_types(tree.root(), tree.source());
  ASSERT_TRUE(types.contains("src/io.h"));
  EXPECT_EQ(types.at("src/io.h").found.typedefs, own.found.typedefs);
  EXPECT_EQ(types.at("src/io.h").found.structs, own.found.structs);
  EXPECT_EQ(own.found.typedefs.at("fd_t"), "unsigned int");

  write_file(root / "src/io.h", "typedef long fd_t;\n");
  // The header now says long, but the map already holds its path, so the types kept first remain.
  append_c_header_imports(root, "src/io.c", risks, &types);
  EXPECT_EQ(types.at("src/io.h").found.typedefs.at("fd_t"), "unsigned int");
}

TEST(CExports, HeadersListNothing) {
  EXPECT_TRUE(c_list_functions("util.h", "int f(void) { return 1; }", CTypes{}).empty());
}

TEST(CExports, ReadsOnlyTopLevelDefinitions) {
  // Definitions inside an include guard or another preprocessor conditional may not be compiled,
  // so only the root's own definitions are read.
  const std::string source =
      "#ifndef UTIL_C\n#define UTIL_C\nint guarded(int a) { return a; }\n#endif\n"
      "#ifdef HAVE_FAST\nint fast(int a) { return a; }\n#endif\n"
      "int add(int a, int b) { return a + b; }\n";
  std::vector<std::string> names;
  for (const model::ExportedFn& fn : c_list_functions("util.c", source, CTypes{}))
    names.push_back(fn.name);
  EXPECT_EQ(names, std::vector<std::string>{"add"});
}

TEST(CImports, ClassifiesIncludes) {
  // The numbers are the indices that an internal import reports. socket.h is listed as 1, yet
  // including it must give 0, because a header is looked up through its ".c" first.
  model::FileTable files = {{"src/net/socket.c", 0}, {"src/net/socket.h", 1}, {"src/net/conn.c", 2},
                            {"common/log.h", 3},     {"util.c", 4},           {"include/api.h", 5}};
  using model::ImportExternal;
  using model::ImportInternal;
  using model::ImportKind;
  using model::ImportStandard;
  using model::ImportUnknown;
  struct Case {
    std::string_view importer;
    std::string_view include;
    ImportKind kind;
  };
  // A path that does not fit exactly can still find a file: "../common/log.h" from the root gives
  // common/log.h, and "mylib/util.h" gives util.c. Only an include in angle brackets can be
  // external; a quoted path or a macro name that matches nothing is unknown.
  for (const Case& c : std::initializer_list<Case>{
           {"main.c", "<stdio.h>", ImportStandard{}},
           {"main.c", "<setjmp.h>", ImportStandard{}},
           {"main.c", "<iso646.h>", ImportStandard{}},
           {"main.c", "<uchar.h>", ImportStandard{}},
           {"main.c", "<pthread.h>", ImportExternal{"<pthread.h>"}},
           {"main.c", "<windows.h>", ImportExternal{"<windows.h>"}},
           {"src/net/conn.c", "socket.h", ImportInternal{0}},
           {"main.c", "util.h", ImportInternal{4}},
           {"app/main.c", "../common/log.h", ImportInternal{3}},
           {"main.c", "../common/log.h", ImportInternal{3}},
           {"main.c", "api.h", ImportInternal{5}},
           {"main.c", "mylib/util.h", ImportInternal{4}},
           {"main.c", "common/missing.h", ImportUnknown{}},
           {"main.c", "", ImportUnknown{}},
           {"main.c", "LOCAL_HEADER", ImportUnknown{}},
       }) {
    EXPECT_EQ(c_import_kind(c.importer, c.include, files), c.kind)
        << c.importer << " " << c.include;
  }
  EXPECT_EQ(c_import_kind("main.c", "util.h", {}), ImportKind(ImportUnknown{}));
}

TEST(CSources, ListsPackagesAndFiles) {
  testing::ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "proj";
  for (std::string_view file : {"CMakeLists.txt", "main.c",          "lib/CMakeLists.txt",
                                "lib/Makefile",   "lib/src/a.c",     "tools/Makefile",
                                "src/foo.c",      "include/foo.h",   "include/bar.h",
                                "test_parser.c",  "parser_test.c",   "tests/helpers.h",
                                "test/a.c",       "testing/b.c",     "Tests/c.c",
                                "parser_tests.c", "third_party/x.c", "build/CMakeLists.txt",
                                "examples/e.c",   "src/widget.cpp",  "src/.hidden.c"}) {
    // Empty files are enough, as the listing goes by paths and names alone.
    write_file(root / file, "");
  }
  model::ProjectSources sources = c_list_sources(root);
  std::string listing;
  for (const model::SourcePackage& p : sources.packages)
    listing += fmt::format("package {} dir={} src={}\n", p.name, p.dir, p.src_dir);
  for (const model::SourceFile& f : sources.files) {
    listing +=
        fmt::format("{} {}{}\n", f.path, f.package, f.kind == model::FileKind::Test ? " test" : "");
  }
  // The number after a path is the index of its package, so lib/src/a.c belongs to 1. The build
  // files of lib give one package, not two, and a package without a src folder uses its own
  // folder. include/foo.h is missing because src/foo.c is its twin. Test names are matched
  // exactly: "Tests", "testing" and "_tests" do not count. Upper case sorts before lower case.
  EXPECT_EQ(listing,
            "package proj dir= src=src\n"
            "package lib dir=lib src=lib/src\n"
            "package tools dir=tools src=tools\n"
            "Tests/c.c 0\n"
            "include/bar.h 0\n"
            "lib/src/a.c 1\n"
            "main.c 0\n"
            "parser_test.c 0 test\n"
            "parser_tests.c 0\n"
            "src/foo.c 0\n"
            "test/a.c 0 test\n"
            "test_parser.c 0 test\n"
            "testing/b.c 0\n"
            "tests/helpers.h 0 test\n");

  std::filesystem::path bare = scratch.path() / "bare";
  write_file(bare / "x.c", "");
  write_file(bare / "tools/Makefile", "");
  model::ProjectSources only = c_list_sources(bare);
  // The project folder is a package even without a build file, and tools is one even though it
  // holds no source.
  ASSERT_EQ(only.packages.size(), 2u);
  EXPECT_EQ(only.packages[0].name, "bare");
  EXPECT_EQ(only.packages[0].src_dir, "");
  EXPECT_EQ(only.packages[1].dir, "tools");
}

TEST(CReaders, DefinesMain) {
  EXPECT_TRUE(c_defines_main("int main(int argc, char **argv) { return 0; }"));
  EXPECT_TRUE(c_defines_main("int main(void) { return 0; }"));
  EXPECT_FALSE(c_defines_main("static int helper(void) { return 0; }"));
  // A prototype is not a definition, and a `main` inside a preprocessor conditional is not
  // top-level, the same rule that the export listing follows.
  EXPECT_FALSE(c_defines_main("int main(void);"));
  EXPECT_FALSE(c_defines_main("int *main() { return 0; }"));
  EXPECT_FALSE(c_defines_main("#ifdef X\nint main(void) { return 0; }\n#endif\n"));
}

TEST(CReaders, CompanionSources) {
  testing::ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "p";
  write_file(root / "src/api.c",
             "#include <stdio.h>\n#include \"util.h\"\n#include \"config.h\"\n"
             "#include \"util.h\"\n#include \"api.h\"\n#include \"lib/helpers.h\"\n"
             "#include \"../shared/x.h\"\n"
             "int api_sum(int a) { return util_add(a, 1) + help(a) + outside(a); }\n");
  write_file(root / "src/util.c", "int util_add(int a, int b) { return a + b; }\n");
  write_file(root / "src/config.c", "int config_get(void) { return 0; }\n");
  write_file(root / "lib/helpers.c", "int help(int a) { return a; }\n");
  write_file(scratch.path() / "shared/x.c", "int outside(int a) { return a; }\n");
  std::vector<std::filesystem::path> found = c_companion_sources(root, "src/api.c", {"api_sum"});
  // util.c appears once although its header is included twice, and config.c is left out because
  // `api_sum` calls nothing in it. "lib/helpers.h" is found from the root rather than from src.
  // shared/x.c defines the called `outside` but lies beyond the project folder, so it is not a
  // companion.
  EXPECT_EQ(found,
            (std::vector<std::filesystem::path>{root / "src/util.c", root / "lib/helpers.c"}));
  EXPECT_TRUE(c_companion_sources(root, "src/api.c", {}).empty());
  // A unit that does not exist gives an empty list, not an error.
  EXPECT_TRUE(c_companion_sources(root, "src/missing.c", {"api_sum"}).empty());
}

}  // namespace
}  // namespace zelvane::front_end

namespace zelvane::front_end {
namespace {

// What the export listing reads of a function, beyond the spelling of its prototype.
std::vector<std::string> function_heads(std::string_view source) {
  std::vector<std::string> heads;
  // The drafts own their strings, so the loop does not need the temporary tree they were read
  // from.
  for (const CFunctionDraft& fn : c_function_drafts("lib.c", c_parse(std::string(source)))) {
    // The line is part of the head, so both texts of a case must break their lines at the same
    // places to compare equal.
    std::string head = fmt::format("{}@{} -> {} (", fn.name, fn.line, fn.return_type);
    for (const auto& [type, name] : fn.params)
      head += fmt::format("{} {}, ", type, name);
    heads.push_back(head + (fn.variadic ? "...)" : ")"));
  }
  return heads;
}

TEST(CAttributeMacros, FunctionsReadAsWithoutTheMacro) {
  struct Case {
    std::string_view with_macro;
    std::string_view without;
  };
  const std::string_view pure = "#define ATTRIBUTE_PURE __attribute__((pure))\n";
  // The cases move the macro word around: after the return type, after a pointer's star, before
  // the type, two in a row, and in a prototype as well as its definition. Some of the words have
  // no `#define` in the text, so they must be recognized by their shape and place.
  for (const Case& c : std::initializer_list<Case>{
           {"int ATTRIBUTE_PURE twice(int x) { return 2 * x; }\n",
            "int twice(int x) { return 2 * x; }\n"},
           {"static int ATTRIBUTE_PURE helper(int x) { return x; }\n"
            "int user(int x) { return helper(x); }\n",
            "static int helper(int x) { return x; }\nint user(int x) { return helper(x); }\n"},
           {"const char * _GL_ATTRIBUTE_PURE name_of(int code) { return \"\"; }\n",
            "const char * name_of(int code) { return \"\"; }\n"},
           {"XXH_PUBLIC_API XXH_PUREF unsigned long long hash64(const void* p, unsigned long n)\n"
            "{ (void)p; return n; }\n",
            "unsigned long long hash64(const void* p, unsigned long n)\n{ (void)p; return n; }\n"},
           {"LZ4_FORCE_INLINE int count(const char* s) { return *s; }\n"
            "int first(const char* s) { return count(s); }\n",
            "int count(const char* s) { return *s; }\n"
            "int first(const char* s) { return count(s); }\n"},
           {"int ATTRIBUTE_CONST square(int);\nint ATTRIBUTE_CONST square(int x) { return x * x; "
            "}\n",
            "int square(int);\nint square(int x) { return x * x; }\n"},
           {"int sum(int n, ...) { return n; }\nlong ATTRIBUTE_PURE last(long a) { return a; }\n",
            "int sum(int n, ...) { return n; }\nlong last(long a) { return a; }\n"},
       }) {
    const std::string source = std::string(pure) + std::string(c.with_macro);
    const std::string plain = std::string(pure) + std::string(c.without);
    // The plain text has to parse without errors first, or the comparison with it would prove
    // nothing.
    ASSERT_EQ(c_scan_file(plain).parse_errors, 0u) << plain;
    EXPECT_EQ(c_scan_file(source).parse_errors, 0u) << source;
    EXPECT_EQ(function_heads(source), function_heads(plain)) << source;
    // Two empty lists would also compare equal, so at least one function must have been read.
    EXPECT_FALSE(function_heads(source).empty()) << source;
    // The macro's own definition and every offset stay.
    const std::string read = c_without_attribute_macros(source);
    EXPECT_EQ(read.size(), source.size());
    EXPECT_TRUE(read.starts_with(pure)) << read;
  }
  // Inside a block of C linkage too.
  EXPECT_EQ(
      c_scan_file("extern \"C\" {\n"
                  "unsigned ATTRIBUTE_PURE crc(const unsigned char *p, int n) { return *p; }\n"
                  "}\n")
          .parse_errors,
      0u);
}

TEST(CAttributeMacros, OtherTextsStayAsTheyAre) {
  for (std::string_view source : {
           // Parses whole already: a macro-named type stays the return type.
           "BOOL FASTCALL ready(int x) { return x; }\n",
           "typedef int BOOL;\nstatic BOOL ready(int x) { return x; }\n",
           // An error of its own: the file is read as it is and its error is still counted.
           "int ATTRIBUTE_PURE twice(int x) { return 2 * x; }\nint broken(int x) { return x +; }\n",
           // No other type would remain for the function.
           "static UINT32 ATTRIBUTE_PURE f(int x) { return x; }\n",
           // Not a function's head.
           "int x = MAX_SIZE;\nint ATTRIBUTE_PURE ;\n",
       }) {
    EXPECT_EQ(c_without_attribute_macros(std::string(source)), source);
  }
  // Blanking is all or nothing for a file. Without the macro the error in `broken` would remain,
  // so the text is not read whole and the macro word stays as well.
  EXPECT_EQ(c_scan_file("int ATTRIBUTE_PURE twice(int x) { return 2 * x; }\n"
                        "int broken(int x) { return x +; }\n")
                .parse_errors,
            1u);
}

}  // namespace
}  // namespace zelvane::front_end
