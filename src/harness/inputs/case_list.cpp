#include "harness/inputs/case_list.h"

#include <algorithm>
#include <utility>

#include "json/read.h"
#include "json/write.h"

namespace zelvane::harness {
namespace {

constexpr std::string_view kModule = "module";

bool names(std::span<const std::string_view> list, std::string_view key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

bool only_module(std::span<const std::string_view> list) {
  return list.size() == 1 && list.front() == kModule;
}

// Adds an object input to the batch without the members named in `omits`, and without those
// named in `carried` that hold what they held in `before`; one of those that the input lacks and
// `before` holds is written as null.
void append_carrying_object(std::string& text, const json::Object& input, const json::Value* before,
                            std::span<const std::string_view> omits,
                            std::span<const std::string_view> carried) {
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
    if (names(carried, key) && ahead)
      if (const json::Value* held = ahead->find(key); held && *held == value) continue;
    member(key);
    json::append_json(text, value);
  }
  if (ahead)
    for (std::string_view key : carried)
      if (!names(omits, key) && ahead->find(key) && !input.find(key)) {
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

std::uint32_t CaseList::module_mark(std::string_view module) {
  auto known = module_index_.find(module);
  if (known == module_index_.end()) {
    known = module_index_.emplace(std::string(module), static_cast<std::uint32_t>(modules_.size()))
                .first;
    modules_.emplace_back(module);
  }
  return known->second;
}

void CaseList::add_text(std::string_view text, std::string_view module) {
  const std::uint32_t mark = module_mark(module) | kPlainCall;
  texts_ += text;
  ends_.push_back(texts_.size());
  module_.push_back(mark);
}

void CaseList::add(const json::Object& object, std::string_view module) {
  std::uint32_t mark = module_mark(module);
  // A plain call: "fn" then "args", whatever its "module".
  std::size_t members = 0;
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
    json::append_json(texts_, json::Value(std::move(whole)));
    mark |= kModuleInText;
  } else {
    json::append_json(texts_, json::Value(object));
  }
  ends_.push_back(texts_.size());
  module_.push_back(mark);
}

void CaseList::reserve(std::size_t bytes, std::size_t count) {
  texts_.reserve(bytes);
  ends_.reserve(count);
  module_.reserve(count);
}

void CaseList::append(CaseList&& other) {
  if (other.empty()) return;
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
  const std::uint64_t base = texts_.size();
  texts_ += other.texts_;
  ends_.reserve(ends_.size() + other.ends_.size());
  module_.reserve(module_.size() + other.module_.size());
  for (std::size_t i = 0; i < other.ends_.size(); ++i) {
    ends_.push_back(base + other.ends_[i]);
    module_.push_back(remap[other.module_[i] & kModuleBits] | (other.module_[i] & ~kModuleBits));
  }
  other.clear();
}

json::Value CaseList::at(std::size_t index) const {
  if (held_) return values_[index];
  // The text was written from a value that read well: it reads as that value again.
  json::Value value = json::parse(text(index));
  if (!(module_[index] & kModuleInText))
    value.as_object().insert_or_assign(std::string(kModule),
                                       modules_[module_[index] & kModuleBits]);
  return value;
}

void CaseList::append_batch_text(std::string& out, std::size_t index,
                                 std::span<const std::string_view> omits,
                                 std::span<const std::string_view> carried) const {
  const std::uint32_t mark = module_[index] & kModuleBits;
  const bool in_text = (module_[index] & kModuleInText) != 0;
  if (!in_text && only_module(omits) && carried.empty()) {
    out += text(index);
    return;
  }
  if (!in_text && omits.empty() && only_module(carried)) {
    const std::string_view own = text(index);
    if (index > 0 && (module_[index - 1] & kModuleBits) == mark) {
      out += own;
      return;
    }
    // The module goes last, after the members of the line; a text always has "fn" or "class".
    out += own.substr(0, own.size() - 1);
    out += ",\"module\":";
    json::append_quoted(out, modules_[mark]);
    out += '}';
    return;
  }
  const json::Value value = at(index);
  if (index == 0) {
    append_batch_input(out, value, nullptr, omits, carried);
    return;
  }
  const json::Value before = at(index - 1);
  append_batch_input(out, value, &before, omits, carried);
}

void CaseList::clear() {
  values_ = {};
  texts_ = std::string();
  ends_ = {};
  module_ = {};
  modules_ = {};
  module_index_ = {};
}

}  // namespace zelvane::harness
