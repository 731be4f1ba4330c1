// The inputs of a record run as the case runner takes them: either values held by the caller, or
// the checked lines of an `--inputs` file kept as compact texts, each made a value again only
// where a run needs it (a case left out, timed out or run again), so that a long list costs
// little more memory than its text; a list that spills keeps all but its last texts in an
// unnamed file of the crate's work folder, a block at a time, so that it costs no more memory
// however long it grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace zelvane::harness {

/// A list of case inputs.
class CaseList {
 public:
  CaseList();
  /// A list of `values`, which must outlive it.
  explicit CaseList(std::span<const json::Value> values);
  CaseList(CaseList&&) noexcept;
  CaseList& operator=(CaseList&&) noexcept;
  ~CaseList();

  /// A list of texts, added with `add`; the modules they are completed with go in `modules`.
  static CaseList of_texts() {
    CaseList list;
    list.held_ = false;
    return list;
  }

  /// Adds the checked input `object` of an `--inputs` line, which the reader completes with
  /// `module` (in the place of a "module" member the line has, else last), as its compact text.
  /// Only for a list of texts.
  void add(const json::Object& object, std::string_view module);

  /// Adds an input by the compact text of its value without "module" (as `add` writes it), to be
  /// completed with `module` last. Only for a list of texts.
  void add_text(std::string_view text, std::string_view module);

  /// Has the list keep the texts of its earlier inputs in an unnamed file of the work folder of
  /// the crate at `crate_dir`, a block at a time, rather than in memory. Where that file cannot
  /// be made or written, the texts stay in memory. Only for a list of texts, before any is added.
  void spill_into(std::filesystem::path crate_dir);

  /// Makes room for `count` inputs of `bytes` of texts in all (no more than a block of them, for
  /// a list that spills).
  void reserve(std::size_t bytes, std::size_t count);

  /// Adds the inputs of `other`, a list of texts that does not spill, after its own.
  void append(CaseList&& other);

  std::size_t size() const { return held_ ? values_.size() : tail_.first + tail_.ends.size(); }
  bool empty() const { return size() == 0; }

  /// The values it views, when it views values; none for a list of texts.
  std::span<const json::Value> held_values() const {
    return held_ ? values_ : std::span<const json::Value>();
  }
  bool holds_values() const { return held_; }

  /// The input at `index` as a value: a copy of the one held, or the one its text reads as.
  /// Throws the operating system's error, with context, when a spilled text cannot be read back.
  json::Value at(std::size_t index) const;

  /// Calls `visit` with the input at `index`: the value held, or a value read for the call.
  template <typename Visit>
  decltype(auto) visit(std::size_t index, Visit&& visit) const {
    if (held_) return visit(values_[index]);
    const json::Value value = at(index);
    return visit(value);
  }

  /// The distinct modules of the inputs, in the order first used; only for a list of texts.
  std::span<const std::string> modules() const { return modules_; }

  /// Appends the input at `index` to a driver's batch, as the case runner writes one from its
  /// value: without the members named in `omits`, and without those named in `carried` that hold
  /// what the input at `index - 1` holds there. Only for a list of texts.
  void append_batch_text(std::string& out, std::size_t index,
                         std::span<const std::string_view> omits,
                         std::span<const std::string_view> carried) const;

  /// `append_batch_text` of each input from `from` to `to`, each after a comma. Only for a list
  /// of texts, and `from` not 0.
  void append_batch_texts(std::string& out, std::size_t from, std::size_t to,
                          std::span<const std::string_view> omits,
                          std::span<const std::string_view> carried) const;

  /// Whether the input at `index` of a list of texts is a plain call: "fn" and "args" are its
  /// members beside "module", in that order.
  bool plain_call(std::size_t index) const;

  /// Frees what it holds, leaving it empty.
  void clear();

 private:
  // The mark of an input whose text holds its "module" member where its line had one: it reads
  // as the value itself, and a batch leaving the member out is written from that value.
  static constexpr std::uint32_t kModuleInText = std::uint32_t{1} << 31;
  // The mark of an input that is a plain call (`plain_call`).
  static constexpr std::uint32_t kPlainCall = std::uint32_t{1} << 30;
  // The bits of a mark that name the input's module.
  static constexpr std::uint32_t kModuleBits = kPlainCall - 1;
  // The bytes of texts a list that spills holds before it moves them to its file, a block.
  static constexpr std::size_t kSpillBlockBytes = std::size_t{64} << 10;

  // A run of neighbouring inputs of a list of texts: their compact texts one after the other,
  // where each ends among them, and each one's mark (its module and the marks above).
  struct Block {
    std::size_t first = 0;  // the index of its first input in the list
    std::string texts;
    std::vector<std::uint64_t> ends;
    std::vector<std::uint32_t> marks;

    std::size_t size() const { return ends.size(); }
    bool holds(std::size_t index) const { return index >= first && index - first < size(); }
    std::string_view text(std::size_t local) const {
      const std::size_t from = local == 0 ? 0 : ends[local - 1];
      return std::string_view(texts).substr(from, ends[local] - from);
    }
  };
  // The file a list spills into, and where its blocks are.
  struct Spill;
  // The text and mark of an input of a list of texts: views into `hold`, the block read back or
  // the list's own tail, which a block already in `hold` that has the input spares reading.
  struct Entry {
    std::string_view text;
    std::uint32_t mark = 0;
  };
  Entry entry(std::size_t index, std::shared_ptr<const Block>& hold) const;
  std::uint32_t mark_at(std::size_t index, std::shared_ptr<const Block>& hold) const;
  json::Value value_of(const Entry& entry) const;
  void append_batch_entry(std::string& out, std::size_t index, const Entry& own,
                          std::shared_ptr<const Block>& before,
                          std::span<const std::string_view> omits,
                          std::span<const std::string_view> carried) const;
  // Moves the tail to the spill file once it holds a block's worth of texts.
  void spill_if_full();

  std::span<const json::Value> values_;
  bool held_ = true;
  Block tail_;                    // the inputs not spilled: all of them, for a list that does not
  std::unique_ptr<Spill> spill_;  // none for a list that does not spill
  std::vector<std::string> modules_;
  std::map<std::string, std::uint32_t, std::less<>> module_index_;

  std::uint32_t module_mark(std::string_view module);
};

/// Adds an input object to a driver's batch without the members named in `omits`.
void append_batch_object(std::string& text, const json::Object& input,
                         std::span<const std::string_view> omits);

/// Adds `input` to a driver's batch without the members named in `omits`, nor those named in
/// `carried` that hold what they held in `before` (the input ahead of it, or none); one of those
/// that the input lacks and `before` holds is written as null.
void append_batch_input(std::string& text, const json::Value& input, const json::Value* before,
                        std::span<const std::string_view> omits,
                        std::span<const std::string_view> carried);

}  // namespace zelvane::harness
