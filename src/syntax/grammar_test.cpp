#include "syntax/grammar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "syntax/syntax.h"

#if defined(ZELVANE_SANITIZED)
#include <sanitizer/lsan_interface.h>
#endif

// The runtime's allocator, as the runtime calls it.
extern "C" {
extern void* (*ts_current_malloc)(std::size_t size);
extern void* (*ts_current_calloc)(std::size_t count, std::size_t size);
extern void* (*ts_current_realloc)(void* buffer, std::size_t size);
extern void (*ts_current_free)(void* buffer);
}

namespace zelvane::syntax {
namespace {

struct Case {
  Grammar grammar;
  const char* source;
  const char* root_kind;
};

TEST(Grammar, EveryGrammarParsesASnippetWithoutErrors) {
  const Case cases[] = {
      {Grammar::Python, "def add(a, b):\n    return a + b\n", "module"},
      {Grammar::PowerShell, "function Add($a, $b) { return $a + $b }\n", "program"},
      {Grammar::Ruby, "def add(a, b)\n  a + b\nend\n", "program"},
      {Grammar::Php, "<?php\nfunction add($a, $b) { return $a + $b; }\n", "program"},
      {Grammar::Kotlin, "fun add(a: Int, b: Int): Int = a + b\n", "source_file"},
      {Grammar::C, "int add(int a, int b) { return a + b; }\n", "translation_unit"},
      {Grammar::CSharp, "class M { public static int Add(int a, int b) => a + b; }\n",
       "compilation_unit"},
      {Grammar::Go, "package m\n\nfunc Add(a, b int) int { return a + b }\n", "source_file"},
      {Grammar::Java, "class M { static int add(int a, int b) { return a + b; } }\n", "program"},
      {Grammar::Swift, "func add(_ a: Int, _ b: Int) -> Int { return a + b }\n", "source_file"},
      {Grammar::JavaScript, "export function add(a, b) { return a + b; }\n", "program"},
      {Grammar::TypeScript, "export function add(a: number, b: number): number { return a + b; }\n",
       "program"},
      {Grammar::Tsx, "export const View = (p: {n: number}) => <b>{p.n}</b>;\n", "program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(grammar_name(c.grammar));
    const SyntaxTree tree = parse_source(c.grammar, c.source);
    EXPECT_STREQ(ts_node_type(tree.root()), c.root_kind);
    EXPECT_FALSE(ts_node_has_error(tree.root()));
  }
}

TEST(Grammar, BrokenSourceStillParsesWithAnErrorNode) {
  const SyntaxTree tree = parse_source(Grammar::Python, "def (:\n");
  EXPECT_TRUE(ts_node_has_error(tree.root()));
  EXPECT_EQ(tree.text(tree.root()), "def (:\n");
}

// A tree-sitter allocator that counts allocations and, like the program's own when memory runs
// out, throws std::bad_alloc at the one numbered `fail_at`.
struct CountingAllocator {
  static inline std::uint64_t count = 0;
  static inline std::uint64_t fail_at = UINT64_MAX;

  static void take_one() {
    if (++count == fail_at) throw std::bad_alloc();
  }
  static void* allocate(std::size_t size) {
    take_one();
    return std::malloc(size);
  }
  static void* allocate_zeroed(std::size_t n, std::size_t size) {
    take_one();
    return std::calloc(n, size);
  }
  static void* reallocate(void* buffer, std::size_t size) {
    take_one();
    return std::realloc(buffer, size);
  }
};

TEST(Grammar, MemoryRunningOutWhileParsingIsAnError) {
  std::string source = "x = [";
  for (int i = 0; i < 5000; ++i)
    source += "f(a, 'b'), ";
  source += "0]\n";
  parse_source(Grammar::Python, "");  // the program's allocator goes in on the first parse
  ts_set_allocator(CountingAllocator::allocate, CountingAllocator::allocate_zeroed,
                   CountingAllocator::reallocate, std::free);
  CountingAllocator::count = 0;
  std::uint64_t allocations = 0;
  {
    SyntaxTree whole = parse_source(Grammar::Python, source);
    allocations = CountingAllocator::count;
  }
  ASSERT_GT(allocations, 100u);

  // The first allocation makes the parser, the last one the tree; a tree freed when no memory is
  // left stays allocated instead of ending the program.
  for (std::uint64_t fail_at : {std::uint64_t{1}, allocations / 2, allocations}) {
    CountingAllocator::count = 0;
    CountingAllocator::fail_at = fail_at;
    {
#if defined(ZELVANE_SANITIZED)
      // The parser cut short is given up with what it holds, by design.
      __lsan::ScopedDisabler keep;
#endif
      try {
        parse_source(Grammar::Python, source);
        ADD_FAILURE() << "the parse at " << fail_at << " of " << allocations << " succeeded";
      } catch (const Error& e) {
        EXPECT_EQ(e.render(), "out of memory");
      }
    }
  }
  {
#if defined(ZELVANE_SANITIZED)
    __lsan::ScopedDisabler keep;
#endif
    SyntaxTree tree = parse_source(Grammar::Python, source);
    CountingAllocator::count = 0;
    CountingAllocator::fail_at = 1;
  }
  CountingAllocator::fail_at = UINT64_MAX;
  install_tree_sitter_allocator();
  EXPECT_FALSE(ts_node_has_error(parse_source(Grammar::Python, source).root()));
}

// What a walk over every node of `tree` meets: each node's symbol, depth and bytes.
std::vector<std::uint64_t> walk_of(const SyntaxTree& tree) {
  std::vector<std::uint64_t> seen;
  for_each_entered(tree.root(), [&](TSNode node, std::uint32_t depth, bool named, TSSymbol symbol) {
    seen.push_back((std::uint64_t{symbol} << 40) | (std::uint64_t{depth} << 32) |
                   (named ? 1u << 31 : 0u) | ts_node_start_byte(node));
    seen.push_back(ts_node_end_byte(node));
  });
  return seen;
}

TEST(Grammar, TreesOfAParseArenaAreTheUsualOnes) {
  // Large enough to need several of the arena's chunks, with errors for the parser to recover
  // from, which frees and reallocates much of what it made.
  std::string source;
  for (int i = 0; i < 4000; ++i)
    source += "def f" + std::to_string(i) + "(a, b=[1, {'k': (2, 3)}]):\n    return a + b * " +
              std::to_string(i) + (i % 97 == 0 ? " +\n" : "\n");
  const SyntaxTree usual = parse_source(Grammar::Python, source);
  const std::vector<std::uint64_t> expected = walk_of(usual);
  ASSERT_GT(expected.size(), 100000u);
  ASSERT_TRUE(ts_node_has_error(usual.root()));

  std::optional<SyntaxTree> before = parse_source(Grammar::Python, source);
  auto in_arenas = [&] {
    for (int round = 0; round < 3; ++round) {
      ParseArena arena;
      ParseArena inner;  // does nothing while the outer one is open
      // A tree from before the scope may end in it.
      before.reset();
      SyntaxTree small = parse_source(Grammar::Python, "x = 1\n");
      SyntaxTree tree = parse_source(Grammar::Python, source);
      EXPECT_EQ(walk_of(tree), expected) << "round " << round;
      EXPECT_EQ(ts_node_child_count(small.root()), 1u);
    }
  };
  in_arenas();
  // The same on a thread of its own, and afterwards with the usual memory again.
  std::thread other(in_arenas);
  other.join();
  EXPECT_EQ(walk_of(parse_source(Grammar::Python, source)), expected);

  // Arenas on threads side by side, where the chunks one gives back serve the next files of the
  // others: sources of different sizes, so that a chunk taken back must fit what is asked of it.
  std::string larger = source + source;
  const std::vector<std::uint64_t> expected_larger = walk_of(parse_source(Grammar::Python, larger));
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        ParseArena arena;
        const bool large = (t + round) % 2 == 0;
        SyntaxTree tree = parse_source(Grammar::Python, large ? larger : source);
        if (walk_of(tree) != (large ? expected_larger : expected)) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(Grammar, BlocksOfAParseArenaAreAlignedKeepTheirBytesAndGrowAnySize) {
  parse_source(Grammar::Python, "");  // the program's allocator goes in on the first parse
  // Sizes about each size class's edges, a block larger than any chunk, and one of nothing.
  const std::size_t sizes[] = {
      0, 1, 7, 8, 9, 80, 512, 513, 1024, 1025, 4095, 65536, (std::size_t{8} << 20) + 1};
  auto fill = [](void* block, std::size_t size, unsigned seed) {
    for (std::size_t i = 0; i < size; ++i)
      static_cast<unsigned char*>(block)[i] = static_cast<unsigned char>(seed + i * 7);
  };
  auto holds = [](const void* block, std::size_t size, unsigned seed) {
    for (std::size_t i = 0; i < size; ++i)
      if (static_cast<const unsigned char*>(block)[i] != static_cast<unsigned char>(seed + i * 7))
        return false;
    return true;
  };
  auto round_of = [&](unsigned seed) {
    ParseArena arena;
    std::vector<std::pair<void*, std::size_t>> blocks;
    for (std::size_t size : sizes) {
      void* block = ts_current_malloc(size);
      EXPECT_NE(block, nullptr) << size;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(void*), 0u) << size;
      fill(block, size, seed + static_cast<unsigned>(size));
      blocks.emplace_back(block, size);
    }
    void* zeroed = ts_current_calloc(300, 7);
    EXPECT_TRUE(std::all_of(static_cast<const char*>(zeroed),
                            static_cast<const char*>(zeroed) + 2100,
                            [](char c) { return c == 0; }));
    ts_current_free(zeroed);
    // Growing moves a block where it has no room, shrinking keeps it; the bytes stay.
    for (auto& [block, size] : blocks) {
      const std::size_t grown = size + size / 2 + 5;
      block = ts_current_realloc(block, grown);
      EXPECT_TRUE(holds(block, size, seed + static_cast<unsigned>(size))) << size;
      block = ts_current_realloc(block, size / 2);
      EXPECT_TRUE(holds(block, size / 2, seed + static_cast<unsigned>(size))) << size;
    }
    // Freed blocks serve the next ones of their sizes, which no other block overlaps.
    for (auto& [block, size] : blocks)
      ts_current_free(block);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      blocks[k].first = ts_current_malloc(blocks[k].second);
      fill(blocks[k].first, blocks[k].second, seed + 1 + static_cast<unsigned>(k));
    }
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      EXPECT_TRUE(holds(blocks[k].first, blocks[k].second, seed + 1 + static_cast<unsigned>(k)))
          << blocks[k].second;
      ts_current_free(blocks[k].first);
    }
  };
  round_of(1);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (unsigned round = 0; round < 3; ++round)
        round_of(10 * t + round);
    });
  for (std::thread& thread : threads)
    thread.join();
}

#if defined(ZELVANE_SANITIZED)
TEST(GrammarDeathTest, TheSanitizerSeesPastTheBlocksOfAParseArenaAndIntoFreedOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  parse_source(Grammar::Python, "");  // the program's allocator goes in on the first parse
  // Through memset, which the sanitizer checks whoever calls it (the runtime is not built with
  // the sanitizers); a size the compiler cannot see keeps it a call.
  volatile std::size_t bytes = 24;
  // Asked for 20 bytes, the block has room for 24, of which the last 4 were not asked.
  EXPECT_DEATH(
      {
        ParseArena arena;
        std::memset(ts_current_malloc(20), 0, bytes);
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        ParseArena arena;
        void* block = ts_current_malloc(24);
        ts_current_free(block);
        std::memset(block, 0, bytes);
      },
      "use-after-poison");
  // The same within the bytes asked passes.
  ParseArena arena;
  void* block = ts_current_malloc(24);
  std::memset(block, 0, bytes);
  ts_current_free(block);
}
#endif

}  // namespace
}  // namespace zelvane::syntax
