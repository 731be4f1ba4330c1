// The floor of scripts/bench-diff: reads a cases.jsonl a line at a time and parses every
// non-blank line into a tree of JSON values, with the standard library only. Prints the number of
// cases and of those that hold an "error" member, so that nothing is optimised away.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

// Declared ahead so that the two aliases can name it. Object is a vector of pairs, so members stay
// in source order and a repeated key is kept.
struct Value;
using Array = std::vector<Value>;
using Object = std::vector<std::pair<std::string, Value>>;

struct Value {
  // Arrays and objects sit behind pointers because Value is still incomplete here; this also makes
  // a Value movable but not copyable.
  std::variant<std::nullptr_t, bool, double, std::string, std::unique_ptr<Array>,
               std::unique_ptr<Object>>
      data;
};

// Recursive descent over one line, with at_ as the cursor that every method moves forward. The
// text is only viewed, so the line must outlive the parser. A syntax error ends the process in
// fail(), so no method has to report one to its caller.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // One value must fill the whole line: `{} 1` fails because the cursor stops before the 1.
  Value document() {
    Value value = parse();
    space();
    if (at_ != text_.size()) fail();
    return value;
  }

 private:
  [[noreturn]] void fail() {
    std::fprintf(stderr, "bench-diff-floor: a line does not parse\n");
    std::exit(1);
  }

  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n'))
      ++at_;
  }

  // At the end of the text this gives '\0', which parse() has no case for: it falls to number(),
  // which finds no digits and fails.
  char peek() { return at_ < text_.size() ? text_[at_] : '\0'; }

  // substr() stops at the end of the text, so a cut-off `tru` compares unequal to `true` and fails
  // without reading past the end.
  void expect(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) fail();
    at_ += word.size();
  }

  Value parse() {
    space();
    switch (peek()) {
      case '{': {
        ++at_;
        auto object = std::make_unique<Object>();
        space();
        if (peek() == '}') {
          ++at_;
          return Value{std::move(object)};
        }
        // After a comma another key is required, so `{"a":1,}` fails in string(). In arrays `[1,]`
        // fails in number(), which finds `]` where a value should start.
        for (;;) {
          space();
          std::string key = string();
          space();
          expect(":");
          object->emplace_back(std::move(key), parse());
          space();
          if (peek() == ',') {
            ++at_;
            continue;
          }
          expect("}");
          return Value{std::move(object)};
        }
      }
      case '[': {
        ++at_;
        auto array = std::make_unique<Array>();
        space();
        if (peek() == ']') {
          ++at_;
          return Value{std::move(array)};
        }
        for (;;) {
          array->push_back(parse());
          space();
          if (peek() == ',') {
            ++at_;
            continue;
          }
          expect("]");
          return Value{std::move(array)};
        }
      }
      case '"':
        return Value{string()};
      case 't':
        expect("true");
        return Value{true};
      case 'f':
        expect("false");
        return Value{false};
      case 'n':
        expect("null");
        return Value{nullptr};
      default:
        return Value{number()};
    }
  }

  // Takes the longest run of characters a number may hold, then requires strtod to use all of it:
  // `1-2` is taken whole, strtod stops after the 1, and the line fails. The copy supplies the
  // terminating NUL that strtod needs and a view lacks.
  double number() {
    const std::size_t start = at_;
    while (at_ < text_.size() &&
           std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos)
      ++at_;
    if (at_ == start) fail();
    const std::string digits(text_.substr(start, at_ - start));
    char* end = nullptr;
    const double value = std::strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size()) fail();
    return value;
  }

  std::string string() {
    // Object keys come here without passing through parse(), so the opening quote is checked
    // again.
    if (peek() != '"') fail();
    ++at_;
    std::string out;
    for (;;) {
      if (at_ >= text_.size()) fail();
      const char c = text_[at_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) fail();
      const char e = text_[at_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (at_ + 4 > text_.size()) fail();
          const unsigned code = std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16);
          at_ += 4;
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default:
          // A quote, a backslash and a slash stand for themselves after the backslash.
          out += e;
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-diff-floor <cases.jsonl>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "bench-diff-floor: cannot read %s\n", argv[1]);
    return 1;
  }
  std::uint64_t cases = 0;
  std::uint64_t errors = 0;
  std::string line;
  while (std::getline(in, line)) {
    // The '\r' makes an empty line with a CRLF ending count as blank.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const Value value = Parser(line).document();
    ++cases;
    // Looks only at the keys of the outermost object; an "error" nested deeper is not counted.
    if (const auto* object = std::get_if<std::unique_ptr<Object>>(&value.data)) {
      for (const auto& [key, member] : **object)
        if (key == "error") ++errors;
    }
  }
  std::printf("%llu cases, %llu errors\n", static_cast<unsigned long long>(cases),
              static_cast<unsigned long long>(errors));
  return 0;
}
