/*
 * Stores inputs as compact JSON texts, one after the other in `tail_`, with an end offset and a
 * mark for each, and writes driver batches from them. Inputs come in through `add`, `add_text` and
 * `append`, which end in `spill_if_full`; this moves a full tail to the spill file and raises
 * `tail_.first`, so that indexes keep counting over the whole list. Reads go through `entry`,
 * which finds the tail or a spilled block and leaves it in the caller's `hold`, and the text it
 * returns is valid only while that is kept. A list over values views the caller's span instead.
 */
#include "harness/inputs/case_list.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "base/error.h"
#include "base/unique_fd.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/crate_folder.h"
#include "paths/crate_layout.h"

namespace zelvane::harness {
namespace {

constexpr std::string_view kModule = "module";

bool names(std::span<const std::string_view> list, std::string_view key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// True for the one list of names that `append_batch_entry` can serve from the text without parsing
// it.
bool only_module(std::span<const std::string_view> list) {
  return list.size() == 1 && list.front() == kModule;
}

// Adds an object input to the batch without the members named in `omits`, and without those
// named in `carried` that hold what they held in `before`; one of those that the input lacks and
// `before` holds is written as null.
void append_carrying_object(std::string& text, const json::Object& input, const json::Value* before,
                            std::span<const std::string_view> omits,
                            std::span<const std::string_view> carried) {
  // Null when there is no input ahead or it is not an object; each carried member is then written
  // in full.
  const json::Object* ahead = before && before->is_object() ? &before->as_object() : nullptr;
  text += '{';
  bool first = true;
  const auto member = [&](std::string_view key) {
    if (!first) text += ',';
    first = false;
    json::append_quoted(text, key);
    text += ':';
  };
  for (const auto& [key, value] : input) {
    if (names(omits, key)) continue;
    // With "module" carried, {"module":"m","fn":"g"} after an input of the same module becomes
    // {"fn":"g"}.
    if (names(carried, key) && ahead)
      if (const json::Value* held = ahead->find(key); held && *held == value) continue;
    member(key);
    json::append_json(text, value);
  }
  if (ahead)
    for (std::string_view key : carried)
      if (!names(omits, key) && ahead->find(key) && !input.find(key)) {
        // An absent carried member means "as before", so one that is gone has to be written out as
        // null.
        member(key);
        text += "null";
      }
  text += '}';
}

}  // namespace

void append_batch_object(std::string& text, const json::Object& input,
                         std::span<const std::string_view> omits) {
  text += '{';
  bool first = true;
  for (const auto& [key, value] : input) {
    // Skipped before the comma is decided, so leaving out the first member does not leave a
    // leading comma.
    if (names(omits, key)) continue;
    if (!first) text += ',';
    first = false;
    json::append_quoted(text, key);
    text += ':';
    json::append_json(text, value);
  }
  text += '}';
}

void append_batch_input(std::string& text, const json::Value& input, const json::Value* before,
                        std::span<const std::string_view> omits,
                        std::span<const std::string_view> carried) {
  // An input that is not an object has no members to leave out and is written whole.
  if (!input.is_object() || (omits.empty() && carried.empty())) {
    json::append_json(text, input);
    return;
  }
  if (carried.empty()) {
    append_batch_object(text, input.as_object(), omits);
    return;
  }
  append_carrying_object(text, input.as_object(), before, omits, carried);
}

// The file a list spills into: unnamed, in the crate's work folder, so that it is gone with the
// list however the process ends. Each block there is its marks, then where each text ends among
// its texts, then the texts.
struct CaseList::Spill {
  // Where one block lies in the file. The number of its inputs is not kept: `entry` works it out
  // from where the next block begins.
  struct Placed {
    std::size_t first = 0;  // the index of its first input
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
  };

  std::filesystem::path crate_dir;
  UniqueFd file;
  bool failed = false;  // the file could not be made or written: the rest stays in memory
  // The end of the last block written whole, where the next one goes.
  std::uint64_t size = 0;
  // In ascending order of `first`, which the binary search in `entry` needs.
  std::vector<Placed> blocks;
  // The block read back last, for the reads of one input at a time.
  std::mutex cache_lock;
  // Shared, so that a reader still using a block keeps it when another takes its place here.
  std::shared_ptr<const Block> cached;

  // Writes `block` at the end of the file; false, writing nothing more, when it cannot.
  bool put(const Block& block) {
    if (failed) return false;
    if (!file) {
      // The file is made only when a first block is full. A thrown `Error` and a failed open both
      // end in the check below, which gives up on spilling for good.
      try {
        const paths::CrateFolder work(crate_dir, paths::CrateLayout::kWorkDir);
        file = UniqueFd(::openat(work.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
      } catch (const Error&) {
      }
      if (!file) {
        failed = true;
        return false;
      }
    }
    // The raw memory of the items, in the machine's own layout; that is enough, as only this
    // process reads it back.
    const auto bytes_of = [](const auto& items) {
      return std::string_view(reinterpret_cast<const char*>(items.data()),
                              items.size() * sizeof(items[0]));
    };
    // Advanced in place of `size`, so a write that fails halfway leaves the earlier blocks and
    // their places as they were.
    std::uint64_t at = size;
    // `read` splits the bytes by this same order. Three inputs with 50 bytes of text take 12 bytes
    // of marks, 24 of ends and 50 of texts, 86 in all.
    for (const std::string_view part :
         {bytes_of(block.marks), bytes_of(block.ends), std::string_view(block.texts)}) {
      // `pwrite` may take fewer bytes than asked, so the loop goes on with the rest.
      for (std::string_view rest = part; !rest.empty();) {
        const ssize_t n = ::pwrite(file.get(), rest.data(), rest.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure too, or the loop might never end.
        if (n <= 0) {
          failed = true;
          return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
      }
    }
    // Recorded only once all its bytes are written, so a listed block is complete.
    blocks.push_back(Placed{block.first, size, at - size});
    size = at;
    return true;
  }

  // The block `placed` read back, holding `count` inputs.
  std::shared_ptr<const Block> read(const Placed& placed, std::size_t count) const {
    std::string bytes(placed.bytes, '\0');
    for (std::size_t got = 0; got < bytes.size();) {
      const ssize_t n = ::pread(file.get(), bytes.data() + got, bytes.size() - got,
                                static_cast<off_t>(placed.offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        throw Error::os(errno).add_context(fmt::format("reading back the inputs kept in {}",
                                                       display_path(crate_dir / kWorkFolder)));
      }
      // Zero bytes means the end of the file, though the block should still have more.
      if (n == 0) {
        throw Error(fmt::format("reading back the inputs kept in {}: the file ended early",
                                display_path(crate_dir / kWorkFolder)));
      }
      got += static_cast<std::size_t>(n);
    }
    auto block = std::make_shared<Block>();
    block->first = placed.first;
    // `count` must be the number of inputs the block was written with, as the split of the bytes
    // below rests on it.
    block->marks.resize(count);
    block->ends.resize(count);
    const std::size_t mark_bytes = count * sizeof(std::uint32_t);
    const std::size_t end_bytes = count * sizeof(std::uint64_t);
    // Copied rather than viewed in place, since the ends may lie unaligned: after three marks they
    // start at byte 12.
    std::memcpy(block->marks.data(), bytes.data(), mark_bytes);
    std::memcpy(block->ends.data(), bytes.data() + mark_bytes, end_bytes);
    // The ends count from the start of the texts, so the marks and ends in front have to go.
    bytes.erase(0, mark_bytes + end_bytes);
    block->texts = std::move(bytes);
    return block;
  }

  static constexpr std::string_view kWorkFolder = paths::CrateLayout::kWorkDir;
};

// These members are defined here because `Spill` is complete only in this file, and destroying its
// `unique_ptr` needs the full type.
CaseList::CaseList() = default;
CaseList::CaseList(std::span<const json::Value> values) : values_(values), held_(true) {}
CaseList::CaseList(CaseList&&) noexcept = default;
CaseList& CaseList::operator=(CaseList&&) noexcept = default;
CaseList::~CaseList() = default;

// Only notes the folder; the file is opened by the first `put`.
void CaseList::spill_into(std::filesystem::path crate_dir) {
  spill_ = std::make_unique<Spill>();
  spill_->crate_dir = std::move(crate_dir);
}

void CaseList::spill_if_full() {
  // When `put` fails the tail stays as it is and simply goes on growing in memory.
  if (!spill_ || tail_.texts.size() < kSpillBlockBytes || !spill_->put(tail_)) return;
  // Must come before the clearing, since `size` counts the ends: a tail of 900 inputs starting at
  // 0 next starts at 900.
  tail_.first += tail_.size();
  tail_.texts.clear();
  tail_.ends.clear();
  tail_.marks.clear();
}

// `index` must be below `size()`. A `hold` kept from one call to the next spares looking up and
// reading the block again while the indexes stay within it.
CaseList::Entry CaseList::entry(std::size_t index, std::shared_ptr<const Block>& hold) const {
  if (!hold || !hold->holds(index)) {
    if (tail_.holds(index)) {
      // A view of the tail, which the list owns.
      hold = std::shared_ptr<const Block>(std::shared_ptr<const Block>(), &tail_);
    } else {
      // Finds the first block that starts after `index` and steps back one. With blocks starting
      // at 0, 900 and 1700, index 950 finds 1700 and gives the block at 900. There is a block to
      // step back to, as the first starts at 0.
      const auto placed =
          std::upper_bound(spill_->blocks.begin(), spill_->blocks.end(), index,
                           [](std::size_t i, const Spill::Placed& p) { return i < p.first; }) -
          1;
      // The last block ends where the tail begins; in the example the middle one holds 1700 - 900
      // = 800 inputs.
      const std::size_t next =
          placed + 1 == spill_->blocks.end() ? tail_.first : (placed + 1)->first;
      {
        const std::lock_guard lock(spill_->cache_lock);
        if (spill_->cached && spill_->cached->first == placed->first) hold = spill_->cached;
      }
      // `hold` may still be the caller's earlier block when the cache had no match, so being set
      // is not enough.
      if (!hold || !hold->holds(index)) {
        // Read without the lock, so a slow read does not hold up others; two threads may then both
        // read the same block, and the later one stays cached.
        hold = spill_->read(*placed, next - placed->first);
        const std::lock_guard lock(spill_->cache_lock);
        spill_->cached = hold;
      }
    }
  }
  const std::size_t local = index - hold->first;
  return Entry{hold->text(local), hold->marks[local]};
}

std::uint32_t CaseList::mark_at(std::size_t index, std::shared_ptr<const Block>& hold) const {
  return entry(index, hold).mark;
}

// Gives the module's position in `modules_`, adding it on first use. Positions do not change
// afterwards, so marks already stored remain valid.
std::uint32_t CaseList::module_mark(std::string_view module) {
  auto known = module_index_.find(module);
  if (known == module_index_.end()) {
    known = module_index_.emplace(std::string(module), static_cast<std::uint32_t>(modules_.size()))
                .first;
    modules_.emplace_back(module);
  }
  return known->second;
}

// The text is not parsed here but marked as a plain call, so it must hold "fn" then "args" and no
// "module".
void CaseList::add_text(std::string_view text, std::string_view module) {
  const std::uint32_t mark = module_mark(module) | kPlainCall;
  tail_.texts += text;
  tail_.ends.push_back(tail_.texts.size());
  tail_.marks.push_back(mark);
  spill_if_full();
}

void CaseList::add(const json::Object& object, std::string_view module) {
  std::uint32_t mark = module_mark(module);
  // A plain call: "fn" then "args", whatever its "module".
  std::size_t members = 0;
  // "module" is passed over without being counted: "fn", "module", "args" is plain, while "args",
  // "fn" is not, nor is a call with "kwargs" as a third member.
  bool plain = true;
  for (const auto& [key, value] : object) {
    if (key == kModule) continue;
    plain = plain && ((members == 0 && key == "fn") || (members == 1 && key == "args"));
    ++members;
  }
  if (plain && members == 2) mark |= kPlainCall;
  if (object.find(kModule) != nullptr) {
    // The module goes where the line has its member: the text holds the value whole.
    json::Object whole = object;
    whole.insert_or_assign(std::string(kModule), std::string(module));
    json::append_json(tail_.texts, json::Value(std::move(whole)));
    // Tells `value_of` not to add the module again, and keeps `append_batch_entry` from using the
    // text as one without it.
    mark |= kModuleInText;
  } else {
    json::append_json(tail_.texts, json::Value(object));
  }
  // Ends and marks have to match the texts before the spill check, which may write out all three
  // as one block.
  tail_.ends.push_back(tail_.texts.size());
  tail_.marks.push_back(mark);
  spill_if_full();
}

void CaseList::reserve(std::size_t bytes, std::size_t count) {
  if (spill_) {
    // A block's worth, and the input that fills it.
    bytes = std::min(bytes, 2 * kSpillBlockBytes);
    // One place for each 16 bytes of the room above: 131072 / 16 = 8192 inputs.
    count = std::min(count, 2 * kSpillBlockBytes / 16);
  }
  tail_.texts.reserve(bytes);
  tail_.ends.reserve(count);
  tail_.marks.reserve(count);
}

void CaseList::append(CaseList&& other) {
  if (other.empty()) return;
  // Only the tail of `other` is copied below, so inputs already in its file would be lost.
  if (other.spill_ && !other.spill_->blocks.empty())
    throw std::logic_error("a list that spilled is appended to another");
  // Translates the module numbers of `other` into those of this list: with "a" here and "b", "a"
  // there, it holds 1, 0.
  std::vector<std::uint32_t> remap(other.modules_.size());
  for (std::size_t i = 0; i < other.modules_.size(); ++i) {
    auto known = module_index_.find(other.modules_[i]);
    if (known == module_index_.end()) {
      known = module_index_.emplace(other.modules_[i], static_cast<std::uint32_t>(modules_.size()))
                  .first;
      modules_.push_back(other.modules_[i]);
    }
    remap[i] = known->second;
  }
  const Block& from = other.tail_;
  // Taken a block's worth at a time, so that a list that spills never holds much more.
  for (std::size_t i = 0; i < from.size();) {
    // Taken anew in each round, as the spill at the end of the last one may have emptied the tail.
    const std::uint64_t base = tail_.texts.size();
    const std::uint64_t start = i == 0 ? 0 : from.ends[i - 1];
    std::size_t stop = i;
    // Takes at least one input, so the loop moves on even when the tail is already over a block,
    // then stops after the input that fills the block. A list that does not spill takes them all
    // at once.
    while (stop < from.size() &&
           (stop == i || !spill_ || base + (from.ends[stop - 1] - start) < kSpillBlockBytes))
      ++stop;
    tail_.texts.append(from.texts, start, from.ends[stop - 1] - start);
    for (std::size_t k = i; k < stop; ++k) {
      // Moves the end from the old texts to the new: an end at 65 in a run that started at 40
      // becomes 125 when the tail held 100 bytes.
      tail_.ends.push_back(base + from.ends[k] - start);
      // Only the module number is translated; the flag bits go over unchanged.
      tail_.marks.push_back(remap[from.marks[k] & kModuleBits] | (from.marks[k] & ~kModuleBits));
    }
    i = stop;
    spill_if_full();
  }
  other.clear();
}

json::Value CaseList::value_of(const Entry& entry) const {
  // The text was written from a value that read well: it reads as that value again.
  json::Value value = json::parse(entry.text);
  if (!(entry.mark & kModuleInText))
    value.as_object().insert_or_assign(std::string(kModule), modules_[entry.mark & kModuleBits]);
  return value;
}

json::Value CaseList::at(std::size_t index) const {
  if (held_) return values_[index];
  // Kept in a variable because the entry's text is a view into the block, which must last until it
  // is parsed.
  std::shared_ptr<const Block> hold;
  return value_of(entry(index, hold));
}

bool CaseList::plain_call(std::size_t index) const {
  if (held_) return false;
  std::shared_ptr<const Block> hold;
  return (mark_at(index, hold) & kPlainCall) != 0;
}

// Two common combinations are written straight from the text; the rest are parsed and left to
// `append_batch_input`. `before` is used only where the input ahead matters.
void CaseList::append_batch_entry(std::string& out, std::size_t index, const Entry& own,
                                  std::shared_ptr<const Block>& before,
                                  std::span<const std::string_view> omits,
                                  std::span<const std::string_view> carried) const {
  const std::uint32_t mark = own.mark & kModuleBits;
  const bool in_text = (own.mark & kModuleInText) != 0;
  // The text already lacks its module, so leaving out just that member gives the text itself.
  if (!in_text && only_module(omits) && carried.empty()) {
    out += own.text;
    return;
  }
  if (!in_text && omits.empty() && only_module(carried)) {
    // Each module has one number in the list, so comparing numbers compares names. The first input
    // has none ahead and gets its module written.
    if (index > 0 && (mark_at(index - 1, before) & kModuleBits) == mark) {
      out += own.text;
      return;
    }
    // The module goes last, after the members of the line; a text always has "fn" or "class".
    out += own.text.substr(0, own.text.size() - 1);
    // The closing brace was cut off above, so {"fn":"f","args":[1]} becomes
    // {"fn":"f","args":[1],"module":"m"}.
    out += ",\"module\":";
    json::append_quoted(out, modules_[mark]);
    out += '}';
    return;
  }
  const json::Value value = value_of(own);
  if (index == 0) {
    append_batch_input(out, value, nullptr, omits, carried);
    return;
  }
  const json::Value previous = value_of(entry(index - 1, before));
  append_batch_input(out, value, &previous, omits, carried);
}

void CaseList::append_batch_text(std::string& out, std::size_t index,
                                 std::span<const std::string_view> omits,
                                 std::span<const std::string_view> carried) const {
  // Two holds, because the input ahead may lie in another block; loading that into the same one
  // could free the text of this input while it is in use.
  std::shared_ptr<const Block> hold;
  std::shared_ptr<const Block> before;
  append_batch_entry(out, index, entry(index, hold), before, omits, carried);
}

void CaseList::append_batch_texts(std::string& out, std::size_t from, std::size_t to,
                                  std::span<const std::string_view> omits,
                                  std::span<const std::string_view> carried) const {
  // Both live through the whole loop, so neighbouring inputs share a block instead of fetching it
  // each time.
  std::shared_ptr<const Block> hold;
  std::shared_ptr<const Block> before;
  for (std::size_t index = from; index < to; ++index) {
    out += ',';
    append_batch_entry(out, index, entry(index, hold), before, omits, carried);
  }
}

void CaseList::clear() {
  values_ = {};
  tail_ = Block();
  // Closes the unnamed file, which frees its space. Texts added after this stay in memory unless
  // `spill_into` is called again.
  spill_.reset();
  modules_ = {};
  module_index_ = {};
}

}  // namespace zelvane::harness
