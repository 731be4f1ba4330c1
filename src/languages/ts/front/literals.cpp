/*
 * Walks a JSON value with its own stack instead of recursion, so deep nesting does not use up the
 * call stack, and adds the longer strings and the numbers it meets to the two sets. Children are
 * pushed in reverse, so they are taken in their own order. Object keys add nothing themselves.
 */
#include "languages/ts/front/literals.h"

#include <bit>
#include <vector>

namespace zelvane::ts {

void collect_case_literals(RecordedLiterals& literals, const json::Value& value) {
  std::vector<const json::Value*> pending{&value};
  while (!pending.empty()) {
    const json::Value& item = *pending.back();
    pending.pop_back();
    switch (item.kind()) {
      case json::Kind::Null:
      case json::Kind::Bool:
        break;
      case json::Kind::UInt:
        // Integers go through double like the floats, so 3 and 3.0 leave one entry.
        literals.numbers.insert(std::bit_cast<std::uint64_t>(static_cast<double>(item.as_u64())));
        break;
      case json::Kind::Int:
        literals.numbers.insert(std::bit_cast<std::uint64_t>(static_cast<double>(item.as_i64())));
        break;
      case json::Kind::Float:
        // Adding 0.0 turns -0.0 into 0.0, so both zeros share one bit pattern.
        literals.numbers.insert(std::bit_cast<std::uint64_t>(item.as_f64() + 0.0));
        break;
      case json::Kind::String: {
        const std::string& text = item.as_string();
        std::size_t characters = 0;
        // Counts the bytes that are not UTF-8 continuation bytes, which gives characters: "é"
        // takes two bytes and counts once.
        for (char c : text)
          characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (characters > 7) literals.strings.insert(text);
        break;
      }
      case json::Kind::Array: {
        const json::Array& items = item.as_array();
        for (auto it = items.rbegin(); it != items.rend(); ++it)
          pending.push_back(&*it);
        break;
      }
      case json::Kind::Object: {
        std::vector<const json::Value*> members;
        for (const auto& [key, member] : item.as_object()) {
          if (key != "error" && key != "error_type") members.push_back(&member);
        }
        pending.insert(pending.end(), members.rbegin(), members.rend());
        break;
      }
    }
  }
}

}  // namespace zelvane::ts
