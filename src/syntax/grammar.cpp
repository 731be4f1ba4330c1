#include "syntax/grammar.h"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/error.h"
#include "syntax/tree_steps.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

extern "C" {
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_powershell();
const TSLanguage* tree_sitter_ruby();
const TSLanguage* tree_sitter_php();
const TSLanguage* tree_sitter_kotlin();
const TSLanguage* tree_sitter_c();
const TSLanguage* tree_sitter_c_sharp();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_swift();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
}

namespace zelvane::syntax {

const TSLanguage* tree_sitter_language(Grammar grammar) {
  switch (grammar) {
    case Grammar::Python:
      return tree_sitter_python();
    case Grammar::PowerShell:
      return tree_sitter_powershell();
    case Grammar::Ruby:
      return tree_sitter_ruby();
    case Grammar::Php:
      return tree_sitter_php();
    case Grammar::Kotlin:
      return tree_sitter_kotlin();
    case Grammar::C:
      return tree_sitter_c();
    case Grammar::CSharp:
      return tree_sitter_c_sharp();
    case Grammar::Go:
      return tree_sitter_go();
    case Grammar::Java:
      return tree_sitter_java();
    case Grammar::Swift:
      return tree_sitter_swift();
    case Grammar::JavaScript:
      return tree_sitter_javascript();
    case Grammar::TypeScript:
      return tree_sitter_typescript();
    case Grammar::Tsx:
      return tree_sitter_tsx();
  }
  throw std::logic_error("unknown grammar");
}

std::string_view grammar_name(Grammar grammar) {
  switch (grammar) {
    case Grammar::Python:
      return "python";
    case Grammar::PowerShell:
      return "powershell";
    case Grammar::Ruby:
      return "ruby";
    case Grammar::Php:
      return "php";
    case Grammar::Kotlin:
      return "kotlin";
    case Grammar::C:
      return "c";
    case Grammar::CSharp:
      return "c_sharp";
    case Grammar::Go:
      return "go";
    case Grammar::Java:
      return "java";
    case Grammar::Swift:
      return "swift";
    case Grammar::JavaScript:
      return "javascript";
    case Grammar::TypeScript:
      return "typescript";
    case Grammar::Tsx:
      return "tsx";
  }
  throw std::logic_error("unknown grammar");
}

namespace {
bool in_open_arena(const void* memory);
}  // namespace

void SyntaxTree::TreeDeleter::operator()(TSTree* tree) const noexcept {
  // A tree of the open ParseArena goes with the arena's memory, unwalked.
  if (in_open_arena(tree)) return;
  // Freeing a tree walks it with a stack it grows; with no memory left to grow it, what is left
  // of the tree stays allocated rather than ending the program.
  try {
    ts_tree_delete(tree);
  } catch (const std::bad_alloc&) {
  }
}

SyntaxTree::SyntaxTree(std::string source, TSTree* tree)
    : source_(std::move(source)), tree_(tree) {}

std::string_view SyntaxTree::text(TSNode node) const {
  const uint32_t start = ts_node_start_byte(node);
  const uint32_t end = ts_node_end_byte(node);
  if (start > end || end > source_.size()) return {};
  return std::string_view(source_).substr(start, end - start);
}

namespace {

struct ParserDeleter {
  void operator()(TSParser* parser) const noexcept {
    // Freeing walks the parser's trees with a stack it grows; with no memory left to grow it,
    // what is left stays allocated.
    try {
      ts_parser_delete(parser);
    } catch (const std::bad_alloc&) {
    }
  }
};

// A little memory set aside and given back when the runtime runs out, so that reporting the
// failure has room: the parser that was cut short keeps what it holds.
constexpr std::size_t kReserveBytes = std::size_t{1} << 20;
std::atomic<void*> reserve{nullptr};

[[noreturn]] void out_of_memory() {
  std::free(reserve.exchange(nullptr));
  throw std::bad_alloc();
}

// The runtime's allocator aborts the program when memory runs out; these throw instead, so that
// the file being parsed can be named in the error.
void* malloc_or_throw(std::size_t size) {
  void* memory = std::malloc(size);
  if (memory == nullptr && size > 0) out_of_memory();
  return memory;
}

void* calloc_or_throw(std::size_t count, std::size_t size) {
  void* memory = std::calloc(count, size);
  if (memory == nullptr && count > 0 && size > 0) out_of_memory();
  return memory;
}

void* realloc_or_throw(void* buffer, std::size_t size) {
  void* memory = std::realloc(buffer, size);
  if (memory == nullptr && size > 0) out_of_memory();
  return memory;
}

// Chunks that arenas gave back, kept mapped for the next arena on any thread that needs one, up
// to a bound on their bytes. A file's arena grows by chunks of doubling size: mapping fresh pages
// for every file, then unmapping them, costs more time than the pages hold, while each thread
// keeping its own grown chunks held them to the end, idle while it parsed small files.
class SpareChunks {
 public:
  static SpareChunks& instance() {
    // Never destroyed: arenas on other threads may still give chunks back as the process ends.
    static SpareChunks* spares = new SpareChunks;
    return *spares;
  }

  // A chunk of at least `need` bytes, the smallest kept one of `wanted` bytes or more if any,
  // else the largest that fits; none when none fits.
  std::pair<char*, std::size_t> take(std::size_t need, std::size_t wanted) {
    std::lock_guard guard(lock_);
    std::size_t best = chunks_.size();
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
      const std::size_t size = chunks_[i].second;
      if (size < need) continue;
      if (best == chunks_.size()) {
        best = i;
        continue;
      }
      const std::size_t held = chunks_[best].second;
      const bool better = size >= wanted ? (held < wanted || size < held) : size > held;
      if (better) best = i;
    }
    if (best == chunks_.size()) return {nullptr, 0};
    const std::pair<char*, std::size_t> chunk = chunks_[best];
    chunks_[best] = chunks_.back();
    chunks_.pop_back();
    bytes_ -= chunk.second;
    return chunk;
  }

  // Keeps the chunk if the bound leaves room for it, else unmaps it.
  void give(char* begin, std::size_t size) {
    {
      std::lock_guard guard(lock_);
      if (bytes_ + size <= kBytes) {
        chunks_.emplace_back(begin, size);
        bytes_ += size;
        return;
      }
    }
    ::munmap(begin, size);
  }

 private:
  SpareChunks() { chunks_.reserve(64); }

  static constexpr std::size_t kBytes = std::size_t{4} << 20;
  std::mutex lock_;
  std::vector<std::pair<char*, std::size_t>> chunks_;
  std::size_t bytes_ = 0;
};

// In a sanitized build an arena's memory is poisoned but for the bytes asked of the blocks in
// use, so that reaching past a block, into its size class or into a freed block is reported: by
// the checks of the program's own code, and by the sanitizer's memcpy, memmove and memset, which
// the runtime calls (the runtime's own loads and stores are not checked, as it is built without
// the sanitizers).
void poison(const void* at, std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(at, size);
#else
  (void)at;
  (void)size;
#endif
}

void unpoison(const void* at, std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(at, size);
#else
  (void)at;
  (void)size;
#endif
}

// The memory of a ParseArena: blocks cut from chunks mapped for it, each with its size class in
// the 8 bytes before it, and the freed blocks of each class kept for reuse. Ending the scope
// gives back the chunks but the first, which the thread keeps for its next files.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (const Chunk& chunk : chunks_) {
      // What is mapped at these addresses next starts out usable.
      unpoison(chunk.begin, chunk.size);
      ::munmap(chunk.begin, chunk.size);
    }
  }

  void* allocate(std::size_t size) {
    const std::size_t kind = class_of(size);
    if (void* block = free_[kind]) {
      unpoison(block, sizeof(void*));
      std::memcpy(&free_[kind], block, sizeof(void*));
      poison(block, capacity_of(kind));
      unpoison(block, size);
      return block;
    }
    const std::size_t need = capacity_of(kind) + kHeader;
    if (static_cast<std::size_t>(end_ - next_) < need) add_chunk(need);
    const std::uint64_t header = kind;
    unpoison(next_, kHeader);
    std::memcpy(next_, &header, kHeader);
    poison(next_, kHeader);
    char* block = next_ + kHeader;
    next_ += need;
    unpoison(block, size);
    return block;
  }

  void* reallocate(void* block, std::size_t size) {
    if (block == nullptr) return allocate(size);
    const std::size_t capacity = capacity_of(class_at(block));
    // The bytes asked of the block before are not known; what was not asked is copied as it is.
    unpoison(block, capacity);
    if (size <= capacity) {
      poison(block, capacity);
      unpoison(block, size);
      return block;
    }
    void* moved = allocate(size);
    std::memcpy(moved, block, capacity);
    release(block);
    return moved;
  }

  void release(void* block) {
    const std::size_t kind = class_at(block);
    unpoison(block, sizeof(void*));
    std::memcpy(block, &free_[kind], sizeof(void*));
    poison(block, capacity_of(kind));
    free_[kind] = block;
  }

  bool owns(const void* block) const {
    const char* at = static_cast<const char*>(block);
    for (auto chunk = chunks_.rbegin(); chunk != chunks_.rend(); ++chunk) {
      if (at >= chunk->begin && at < chunk->begin + chunk->size) return true;
    }
    return false;
  }

  // Gives every block back: the first chunks, up to kKeptBytes, stay for the thread's next
  // files; the others go to the spare chunks.
  void reset() {
    free_.fill(nullptr);
    std::size_t kept = 0;
#if !defined(__SANITIZE_ADDRESS__)
    // A sanitized build keeps nothing, so that a tree used after its scope is caught.
    for (std::size_t bytes = 0; kept < chunks_.size() && bytes + chunks_[kept].size <= kKeptBytes;
         ++kept)
      bytes += chunks_[kept].size;
    for (std::size_t i = kept; i < chunks_.size(); ++i)
      SpareChunks::instance().give(chunks_[i].begin, chunks_[i].size);
#else
    for (std::size_t i = kept; i < chunks_.size(); ++i) {
      unpoison(chunks_[i].begin, chunks_[i].size);
      ::munmap(chunks_[i].begin, chunks_[i].size);
    }
#endif
    chunks_.resize(kept);
    current_ = 0;
    next_ = kept ? chunks_.front().begin : nullptr;
    end_ = kept ? chunks_.front().begin + chunks_.front().size : nullptr;
  }

 private:
  static constexpr std::size_t kHeader = 8;
  static constexpr std::size_t kFirstChunk = std::size_t{256} << 10;
  // The first chunk (256 KiB), which most files fit in; a larger file's next chunks come from
  // the spare chunks.
  static constexpr std::size_t kKeptBytes = kFirstChunk;
  static constexpr std::size_t kLargestChunk = std::size_t{8} << 20;
  // Classes 0 to 63 hold sizes of 8 to 512 bytes by steps of 8; the ones above, the powers of
  // two from 1 KiB.
  static constexpr std::size_t kSmallClasses = 64;
  static constexpr std::size_t kClasses = kSmallClasses + 54;

  struct Chunk {
    char* begin = nullptr;
    std::size_t size = 0;
  };

  static std::size_t class_of(std::size_t size) {
    if (size <= 512) return size <= 8 ? 0 : (size + 7) / 8 - 1;
    if (size > (std::size_t{1} << 63)) out_of_memory();
    return kSmallClasses + static_cast<std::size_t>(std::bit_width(size - 1)) - 10;
  }
  static std::size_t capacity_of(std::size_t kind) {
    return kind < kSmallClasses ? (kind + 1) * 8 : std::size_t{1} << (kind - kSmallClasses + 10);
  }
  static std::size_t class_at(const void* block) {
    std::uint64_t header = 0;
    const char* at = static_cast<const char*>(block) - kHeader;
    unpoison(at, kHeader);
    std::memcpy(&header, at, kHeader);
    poison(at, kHeader);
    return static_cast<std::size_t>(header);
  }

  void add_chunk(std::size_t need) {
    // A chunk kept from the files before comes first.
    if (current_ + 1 < chunks_.size() && chunks_[current_ + 1].size >= need) {
      ++current_;
      next_ = chunks_[current_].begin;
      end_ = next_ + chunks_[current_].size;
      poison(next_, chunks_[current_].size);
      return;
    }
    std::size_t size =
        chunks_.empty() ? kFirstChunk : std::min(kLargestChunk, chunks_.back().size * 2);
    if (size < need) size = (need + 4095) & ~std::size_t{4095};
    void* memory = nullptr;
#if !defined(__SANITIZE_ADDRESS__)
    // A thread's first chunk is its own, kept from file to file; the next come from the spares.
    if (!chunks_.empty()) {
      const auto [spare, spare_size] = SpareChunks::instance().take(need, size);
      if (spare != nullptr) {
        memory = spare;
        size = spare_size;
      }
    }
#endif
    if (memory == nullptr)
      memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) out_of_memory();
    chunks_.push_back({static_cast<char*>(memory), size});
    current_ = chunks_.size() - 1;
    next_ = static_cast<char*>(memory);
    end_ = next_ + size;
    poison(next_, size);
  }

  std::vector<Chunk> chunks_;
  std::size_t current_ = 0;  // the chunk blocks are cut from
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::array<void*, kClasses> free_{};
};

Arena& thread_arena() {
  thread_local Arena arena;
  return arena;
}

// The arena of the ParseArena open on this thread, if any.
thread_local Arena* open_arena = nullptr;

void* runtime_malloc(std::size_t size) {
  if (open_arena != nullptr) return open_arena->allocate(size);
  return malloc_or_throw(size);
}

void* runtime_calloc(std::size_t count, std::size_t size) {
  if (open_arena == nullptr) return calloc_or_throw(count, size);
  if (size != 0 && count > SIZE_MAX / size) out_of_memory();
  void* memory = open_arena->allocate(count * size);
  std::memset(memory, 0, count * size);
  return memory;
}

void* runtime_realloc(void* buffer, std::size_t size) {
  if (open_arena != nullptr && (buffer == nullptr || open_arena->owns(buffer)))
    return open_arena->reallocate(buffer, size);
  return realloc_or_throw(buffer, size);
}

void runtime_free(void* buffer) {
  if (buffer == nullptr) return;
  if (open_arena != nullptr && open_arena->owns(buffer)) {
    open_arena->release(buffer);
  } else {
    std::free(buffer);
  }
}

// Whether `memory` belongs to the arena open on this thread.
bool in_open_arena(const void* memory) {
  return open_arena != nullptr && open_arena->owns(memory);
}

}  // namespace

void install_tree_sitter_allocator() {
  if (reserve.load() == nullptr) std::free(reserve.exchange(std::malloc(kReserveBytes)));
  ts_set_allocator(runtime_malloc, runtime_calloc, runtime_realloc, runtime_free);
}

ParseArena::ParseArena() {
  static const bool installed = (install_tree_sitter_allocator(), true);
  (void)installed;
  if (open_arena != nullptr) return;
  open_arena = &thread_arena();
  opened_ = true;
}

ParseArena::~ParseArena() {
  if (!opened_) return;
  // The walks' spare arrays would outlive the memory they were cut from.
  tree_steps_drop_spares();
  open_arena->reset();
  open_arena = nullptr;
}

SyntaxTree parse_source(Grammar grammar, std::string source) {
  static const bool installed = (install_tree_sitter_allocator(), true);
  (void)installed;
  if (source.size() > UINT32_MAX) bail("a source of {} bytes is too large to parse", source.size());
  std::unique_ptr<TSParser, ParserDeleter> parser;
  TSTree* tree = nullptr;
  try {
    parser.reset(ts_parser_new());
    if (!ts_parser_set_language(parser.get(), tree_sitter_language(grammar))) {
      throw std::logic_error(
          fmt::format("grammar {} does not fit the tree-sitter runtime", grammar_name(grammar)));
    }
    tree = ts_parser_parse_string(parser.get(), nullptr, source.data(),
                                  static_cast<uint32_t>(source.size()));
  } catch (const std::bad_alloc&) {
    // A parse cut short leaves the parser's stacks half updated, so the parser is neither used
    // nor freed again: what it holds stays allocated, and the run ends with this error.
    (void)parser.release();
    bail("out of memory");
  }
  if (tree == nullptr) bail("the {} parser gave up", grammar_name(grammar));
  return SyntaxTree(std::move(source), tree);
}

}  // namespace zelvane::syntax
