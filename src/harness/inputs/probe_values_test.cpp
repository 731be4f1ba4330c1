#include "harness/inputs/probe_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "json/write.h"

namespace zelvane::harness {
namespace {

model::Param param(std::string name, std::string ts_type) {
  model::Param p;
  p.name = std::move(name);
  p.ts_type = std::move(ts_type);
  return p;
}

bool has_list(const std::vector<json::Array>& lists, const json::Array& want) {
  return std::any_of(lists.begin(), lists.end(), [&](const json::Array& l) { return l == want; });
}

bool has_value_at(const std::vector<json::Array>& lists, std::size_t index,
                  const json::Value& want) {
  return std::any_of(lists.begin(), lists.end(),
                     [&](const json::Array& l) { return index < l.size() && l[index] == want; });
}

TEST(ProbeLists, NumbersBesideEachConstantAndLengthLimitsForStrings) {
  const std::vector<model::Param> params = {param("s", "string"), param("n", "int")};
  front_end::BodyLiterals body;
  body.numbers = {json::Value(12), json::Value(100)};
  const json::Array base = {"hello", 0};
  const std::vector<json::Array> lists = probe_lists(params, base, body);
  for (const std::int64_t n : {11, 12, 13, 99, 100, 101})
    EXPECT_TRUE(has_list(lists, json::Array{"hello", n})) << n;
  for (const std::size_t length : {11U, 12U, 13U, 99U, 100U, 101U})
    EXPECT_TRUE(has_list(lists, json::Array{std::string(length, 'a'), 0})) << length;
  // Wide characters as many as the limit: bytes and characters differ.
  std::string wide;
  for (int i = 0; i < 12; ++i)
    wide += "\u00e9";
  EXPECT_TRUE(has_list(lists, json::Array{wide, 0}));
  // The sweep reaches the far ends of the range.
  EXPECT_TRUE(has_value_at(lists, 1, json::Value(std::int64_t{4294967296})));
  EXPECT_LE(lists.size(), kMostProbeLists);
}

TEST(ProbeLists, TextsAloneAsPrefixMiddleSuffixAndPastTheLimit) {
  const std::vector<model::Param> params = {param("s", "string")};
  front_end::BodyLiterals body;
  body.numbers = {json::Value(8)};
  body.texts = {"%"};
  const std::vector<json::Array> lists = probe_lists(params, json::Array{"abcd"}, body);
  for (const char* text : {"%", "%abcd", "abcd%", "ab%cd", "%%%%%%%%%"})
    EXPECT_TRUE(has_list(lists, json::Array{text})) << text;
  // The pool is there, alone and after the base.
  for (const char* text : {"~", "abcd+", "\uff71\uff72\uff73\uff9e", "\u65e5\t\u672c"})
    EXPECT_TRUE(has_list(lists, json::Array{text})) << text;
}

// A text that a parser reads gets the digits of the values beside each constant (a run past
// an int's bound, a sign), and each two of the characters the body tests before it.
TEST(DigitAndPairLists, DigitsOfTheConstantsAndPairsOfTheCharactersForTexts) {
  const std::vector<model::Param> params = {param("s", "string")};
  front_end::BodyLiterals body;
  body.numbers = {json::Value(std::int64_t{-2147483648}), json::Value(36)};
  body.texts = {"/", "\\", "ab", ":", ";"};
  const std::vector<json::Array> lists = digit_and_pair_lists(params, json::Array{"x/y"}, body);
  for (const char* text : {"-2147483649", "-2147483648", "-2147483647", "35", "36", "+36", "37",
                           "//x/y", "//x/y/", "/\\x/y", "\\\\x/y", ":/x/y", "::x/y"})
    EXPECT_TRUE(has_list(lists, json::Array{text})) << text;
  // A negative constant gets no plus sign, and a text of several characters pairs with none.
  EXPECT_FALSE(has_list(lists, json::Array{"+-2147483648"}));
  EXPECT_FALSE(has_list(lists, json::Array{"ab/x/y"}));
  // A character beside one taken (a literal's neighbour) is left out.
  EXPECT_FALSE(has_list(lists, json::Array{";/x/y"}));
  // Only a body that maps case gets the letters whose mapping is ASCII before its characters.
  EXPECT_FALSE(has_list(lists, json::Array{"\u0131:x/y"}));
  body.members = {{"Character", "toUpperCase"}};
  const std::vector<json::Array> folded = digit_and_pair_lists(params, json::Array{"x/y"}, body);
  for (const char* text : {"\u0131:x/y", "\u017f/x/y", "\u212a\\x/y"})
    EXPECT_TRUE(has_list(folded, json::Array{text})) << text;
  EXPECT_LE(lists.size(), kMostProbeLists);
}

// A seeded run's texts that start with two of the body's characters: the same seed draws the
// same lists, each a base with one text changed, and none without such characters.
TEST(PairedDraws, TwoCharactersOfTheBodyBeforeADrawnText) {
  model::Param n = param("n", "int");
  n.native_type = "int";
  const std::vector<model::Param> params = {param("s", "string"), n};
  front_end::BodyLiterals body;
  body.texts = {"/", "ab", "\\"};
  const std::vector<json::Array> bases = {json::Array{"x", 1}, json::Array{"y", 2}};
  DrawState state{7};
  const std::vector<json::Array> lists = paired_draws(params, bases, body, state, 40);
  DrawState again{7};
  EXPECT_EQ(paired_draws(params, bases, body, again, 40), lists);
  ASSERT_EQ(lists.size(), 40u);
  std::set<std::string> prefixes;
  for (const json::Array& list : lists) {
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[1] == json::Value(1) || list[1] == json::Value(2)) << json::to_string(list);
    const std::string& text = list[0].as_string();
    ASSERT_GE(text.size(), 2u);
    prefixes.insert(text.substr(0, 2));
  }
  EXPECT_EQ(prefixes, (std::set<std::string>{"//", "/\\", "\\/", "\\\\"}));
  front_end::BodyLiterals words;
  words.texts = {"ab"};
  EXPECT_TRUE(paired_draws(params, bases, words, state, 8).empty());
}

// The probes of the other parameters go on a base whose integers are tame: a first list with a
// radix of -2^31 makes every text beside it throw.
TEST(TameBase, IntegersAtTenOthersKept) {
  model::Param radix = param("radix", "int");
  radix.native_type = "int";
  model::Param narrow = param("digits", "int");
  narrow.native_type = "byte";
  const std::vector<model::Param> params = {param("s", "string"), radix, narrow,
                                            param("x", "number")};
  const json::Array base = {"ab", std::int64_t{-2147483648}, 127, 0.5};
  const std::optional<json::Array> tame = tame_base(params, base, {});
  ASSERT_TRUE(tame.has_value());
  EXPECT_EQ(*tame, (json::Array{"ab", kTameInt, kTameInt, 0.5}));
  EXPECT_FALSE(tame_base(params, *tame, {}).has_value());
  EXPECT_FALSE(tame_base({params.data(), 1}, json::Array{"ab"}, {}).has_value());
  EXPECT_FALSE(tame_base(params, json::Array{"ab"}, {}).has_value());
}

TEST(ProbeLists, CombinationsComeFirst) {
  const std::vector<model::Param> strings = {param("a", "string"), param("b", "string")};
  const std::vector<json::Array> texts = probe_lists(strings, json::Array{"x", "yz"}, {});
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), (json::Array{"", ""}));
  EXPECT_TRUE(has_list(texts, json::Array{"%", "%"}));

  model::Param a = param("a", "int");
  a.native_type = "int";
  model::Param b = param("b", "int");
  b.native_type = "int";
  const std::vector<model::Param> pair = {a, b};
  front_end::BodyLiterals divides;
  divides.divides = true;
  const std::vector<json::Array> ints = probe_lists(pair, json::Array{3, 4}, divides);
  EXPECT_TRUE(has_list(ints, json::Array{std::int64_t{-2147483648}, -1}));
  EXPECT_TRUE(has_list(ints, json::Array{7, 7}));
  // Remainders: 11 of 100 a period on, and below zero.
  front_end::BodyLiterals modulo;
  modulo.divides = true;
  modulo.numbers = {json::Value(100), json::Value(11)};
  const std::vector<json::Array> periods = probe_lists(pair, json::Array{3, 4}, modulo);
  for (const std::int64_t n : {111, 211, -11, -89})
    EXPECT_TRUE(has_value_at(periods, 0, json::Value(n))) << n;
  // An `int` takes no value past its range.
  EXPECT_FALSE(has_value_at(ints, 0, json::Value(std::int64_t{4294967296})));
  // Without a division the lowest value is not paired with -1.
  EXPECT_FALSE(has_list(probe_lists(pair, json::Array{3, 4}, {}),
                        json::Array{std::int64_t{-2147483648}, -1}));
}

// Two strings compared by what they start with: every string starts with the body's text at once,
// and beside that one holds it alone or repeated past the limit while the others start with it.
TEST(SharedPrefixLists, EveryStringStartsWithTheTextAndOneHoldsItAloneOrRepeated) {
  const std::vector<model::Param> strings = {param("a", "string"), param("n", "int"),
                                             param("b", "string")};
  front_end::BodyLiterals body;
  body.texts = {".", "~"};
  body.numbers = {json::Value(2)};
  const std::vector<json::Array> lists =
      shared_prefix_lists(strings, json::Array{"x", 5, "yz"}, body);
  ASSERT_EQ(lists.size(), 10U);
  EXPECT_EQ(lists.front(), (json::Array{".x", 5, ".yz"}));
  for (const json::Array& want :
       {json::Array{".", 5, ".yz"}, json::Array{"...", 5, ".yz"}, json::Array{".x", 5, "."},
        json::Array{".x", 5, "..."}, json::Array{"~x", 5, "~yz"}, json::Array{"~~~", 5, "~yz"}})
    EXPECT_TRUE(has_list(lists, want)) << json::to_string(json::Value(want));
  // The texts in their order, the first one's lists first.
  EXPECT_EQ(lists[5], (json::Array{"~x", 5, "~yz"}));

  // None for one string, and at most the cap however many texts the body holds.
  EXPECT_TRUE(shared_prefix_lists({{param("a", "string")}}, json::Array{"x"}, body).empty());
  front_end::BodyLiterals many;
  for (int k = 0; k < 40; ++k)
    many.texts.push_back("t" + std::to_string(k));
  EXPECT_EQ(shared_prefix_lists(strings, json::Array{"x", 5, "yz"}, many).size(),
            kMostSharedPrefixLists);
}

// A separator the body steps over (`letter != "H"`) between two letters of one code set: only a
// text with the separator between two of the set's letters tells a port that splits there.
TEST(BetweenLists, EachShortTextBetweenTwoCharactersOfAnotherText) {
  const std::vector<model::Param> params = {param("s", "unknown"), param("n", "int")};
  front_end::BodyLiterals body;
  body.texts = {"BFPV", "H", "\u00e9\u00e8", "long text"};
  const std::vector<json::Array> lists = between_lists(params, json::Array{"x", 1}, body);
  for (const char* want : {"BHB", "BHF", "\u00e9H\u00e9", "\u00e9H\u00e8", "lHl", "lHo"})
    EXPECT_TRUE(has_list(lists, json::Array{want, 1})) << want;
  // Texts of three characters or more stand around, never between; no number takes a text.
  EXPECT_FALSE(has_value_at(lists, 0, json::Value("HBFPVH")));
  EXPECT_FALSE(has_value_at(lists, 1, json::Value("BHB")));
  EXPECT_EQ(lists.size(), 11U);

  front_end::BodyLiterals many;
  for (int k = 0; k < 100; ++k)
    many.texts.push_back(std::to_string(k));
  EXPECT_EQ(between_lists(params, json::Array{"x", 1}, many).size(), kMostBetweenLists);
  EXPECT_TRUE(between_lists(params, json::Array{}, body).empty());

  // Drawn: the same lists for the same seed, some after the base's own text.
  DrawState one = seeded_state(3, "f", 1);
  DrawState two = seeded_state(3, "f", 1);
  const std::vector<json::Array> bases = {json::Array{"x", 1}};
  const std::vector<json::Array> drawn = between_draws(params, bases, body, one, 40);
  EXPECT_EQ(drawn, between_draws(params, bases, body, two, 40));
  EXPECT_TRUE(has_value_at(drawn, 0, json::Value("xBHB")) ||
              has_value_at(drawn, 0, json::Value("xBHF")));
}

TEST(ProbeLists, NoneForAListTooShortOrParametersItDoesNotChange) {
  const std::vector<model::Param> params = {param("s", "string")};
  EXPECT_TRUE(probe_lists(params, json::Array{}, {}).empty());
  const std::vector<model::Param> flags = {param("b", "boolean")};
  EXPECT_TRUE(probe_lists(flags, json::Array{true}, {}).empty());
}

// A C parameter of bytes and a length takes the body's texts as hex digits: alone, spliced
// into the base's bytes, and followed by what tells apart the byte after a prefix.
TEST(ProbeLists, BytesTakeTheBodysTextsAsHexDigits) {
  const std::vector<model::Param> params = {param("data", "bytes"), param("size", "len:0")};
  front_end::BodyLiterals body;
  body.texts = {"ftp://"};
  const std::vector<json::Array> lists = probe_lists(params, json::Array{"0102"}, body);
  for (const char* hex : {
           "6674703a2f2f",      // "ftp://"
           "4654503a2f2f",      // "FTP://"
           "6674703a2f2f0102",  // before the base's bytes
           "01026674703a2f2f",  // after them
           "4654503a2f2f61",    // "FTP://a"
           "6674703a2f2f61",    // "ftp://a"
           "6674703a2f2fc3a9",  // "ftp://\u00e9"
           "6674703a2f2fff",    // "ftp://" and a byte that is not UTF-8
       })
    EXPECT_TRUE(has_list(lists, json::Array{hex})) << hex;
  // Bytes take no pool of texts, and base bytes that are none splice into "ab".
  EXPECT_FALSE(has_value_at(lists, 0, json::Value("~")));
  EXPECT_TRUE(
      has_list(probe_lists(params, json::Array{""}, body), json::Array{"61626674703a2f2f"}));
}

// An untyped parameter is drawn as what the body uses it as.
TEST(ProbeLists, UntypedParametersByWhatTheBodyDoesWithThem) {
  const std::vector<model::Param> params = {param("s", "unknown"), param("xs", "unknown"),
                                            param("n", "unknown")};
  front_end::BodyLiterals body;
  body.members = {{"s", "toLowerCase"}, {"xs", "map"}, {"n", "toFixed"}};
  body.numbers = {json::Value(10)};
  const std::vector<json::Array> lists = probe_lists(params, json::Array{1, 2, 3}, body);
  EXPECT_TRUE(has_value_at(lists, 0, json::Value("~")));
  EXPECT_TRUE(has_value_at(lists, 1, json::Value(json::Array{"a", "b", "c"})));
  EXPECT_TRUE(has_value_at(lists, 1, json::Value(json::Array(11, json::Value(1)))));
  EXPECT_TRUE(has_value_at(lists, 2, json::Value(11)));
  // Neither a list nor a number goes where the body calls text methods.
  EXPECT_FALSE(has_value_at(lists, 0, json::Value(json::Array{})));
  EXPECT_FALSE(has_value_at(lists, 2, json::Value("~")));
}

TEST(ProbeDraws, SameSeedSameDrawsAndTheyReachTheBodysTextsAndWideNumbers) {
  const std::vector<model::Param> params = {param("s", "string"), param("n", "int")};
  front_end::BodyLiterals body;
  body.numbers = {json::Value(128)};
  body.texts = {"~x"};
  const std::vector<json::Array> bases = {json::Array{"a", 1}, json::Array{"b", 2}};
  DrawState one = seeded_state(7, "f", 1);
  DrawState two = seeded_state(7, "f", 1);
  const std::vector<json::Array> first = probe_draws(params, bases, body, one, 400);
  EXPECT_EQ(first, probe_draws(params, bases, body, two, 400));
  bool spliced = false;
  bool wide = false;
  bool near = false;
  for (const json::Array& list : first) {
    if (list[0].is_string() && list[0].as_string().find("~x") != std::string::npos) spliced = true;
    if (list[1].is_i64() && (list[1].as_i64() > 1000000 || list[1].as_i64() < -1000000))
      wide = true;
    if (list[1].is_i64() && list[1].as_i64() >= 126 && list[1].as_i64() <= 130) near = true;
  }
  EXPECT_TRUE(spliced);
  EXPECT_TRUE(wide);
  EXPECT_TRUE(near);
}

}  // namespace
}  // namespace zelvane::harness
