/*
 * Pins the string helpers to exact results on small fixed inputs. The first test covers splitting
 * specs and option strings, the second covers joining, filtering and removing over lists and flag
 * records, and the third covers the helpers that read a syntax tree. For that last group a snippet
 * is parsed and the helper gets a node reached by child position, so the snippets must keep the
 * shape those steps expect.
 */
#include "languages/ts/obligations/spelling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/grammar.h"

namespace zelvane::obligations::ts {
namespace {

using Texts = std::vector<std::string>;
using Split = std::optional<std::pair<std::string, std::optional<std::string>>>;

TEST(TsSpelling, CommandSpecsAndOptionStrings) {
  EXPECT_EQ(split_first_word("  serve   <port>  [host] "), (Split{{"serve", "<port> [host]"}}));
  EXPECT_EQ(split_first_word("serve"), (Split{{"serve", std::nullopt}}));
  EXPECT_EQ(split_first_word(""), Split{});
  EXPECT_EQ(split_first_word(" \t "), Split{});
  // The default marker `$0` is an ordinary word at this level; dropping it is left to the two
  // command spec helpers tested below.
  EXPECT_EQ(split_first_word("\t$0\n"), (Split{{"$0", std::nullopt}}));
  EXPECT_EQ(spec_placeholders("get <id> [opts] --x"), (Texts{"<id>", "[opts]"}));
  EXPECT_TRUE(spec_placeholders("get").empty());

  struct Case {
    const char* option;
    Split result;
  };
  // The rows fix three rules: the first `--` spelling wins wherever it stands, a repeat of the
  // primary is left out of the rest, and a lone `-` is no spelling.
  for (const Case& c : std::vector<Case>{
           {"-p, --port <number>", {{"--port", "-p <number>"}}},
           {"--verbose", {{"--verbose", std::nullopt}}},
           {"-d|--debug [level]", {{"--debug", "-d [level]"}}},
           {"--port, -p <n>", {{"--port", "-p <n>"}}},
           {"-p", {{"-p", std::nullopt}}},
           {"-p, --port, --port", {{"--port", "-p"}}},
           {"- -x", {{"-x", std::nullopt}}},
           {"port", std::nullopt},
           {"<file>", std::nullopt},
       }) {
    EXPECT_EQ(parse_option_flags(c.option), c.result) << c.option;
  }
  // The two bytes C3 A9 are one UTF-8 character, so that key gets a single dash: length is counted
  // in characters, not bytes.
  for (auto [key, flag] :
       std::vector<std::pair<const char*, const char*>>{{"p", "-p"},
                                                        {"port", "--port"},
                                                        {"\xC3\xA9", "-\xC3\xA9"},
                                                        {"--x", "--x"},
                                                        {"-x", "-x"},
                                                        {"", "--"}}) {
    EXPECT_EQ(flag_spelling(key), flag) << key;
  }
}

TEST(TsSpelling, ListsAndRecords) {
  // The double space yields an empty piece that is dropped, while a lone `-` is kept here, unlike
  // in parse_option_flags.
  EXPECT_EQ(dash_words("-a  --bb c -"), (Texts{"-a", "--bb", "-"}));
  EXPECT_EQ(join_non_empty({"", "a", "", "b"}), "a; b");
  EXPECT_EQ(join_non_empty({"", ""}), std::nullopt);
  EXPECT_EQ(join_present_words({"-a", "", "-b"}, std::string("<n>")), "-a -b <n>");
  EXPECT_EQ(join_present_words({""}, std::string()), std::nullopt);
  Texts texts{"a", "b", "a"};
  remove_all_equal(texts, "a");
  EXPECT_EQ(texts, (Texts{"b"}));

  Texts specs{"serve [port]", "s", "$0", "*", "  "};
  EXPECT_EQ(command_alias_words(specs, 0), (Texts{"s"}));
  EXPECT_EQ(command_alias_words(specs, 1), (Texts{"serve"}));
  drop_default_command_specs(specs);
  // The blank spec survives because it has no first word that could equal a marker, although
  // command_alias_words skips it.
  EXPECT_EQ(specs, (Texts{"serve [port]", "s", "  "}));

  Fact port{"--port", "serve", "-p <n>", 3, kFactFlag};
  // `-p` matches through the detail `-p <n>`, not through the record's name.
  EXPECT_TRUE(flag_record_shares_spelling(port, "-p", {}));
  EXPECT_TRUE(flag_record_shares_spelling(port, "--other", {"--port"}));
  EXPECT_FALSE(flag_record_shares_spelling(port, "--host", {"-h"}));

  std::vector<Fact> records{
      {"--port", "serve", std::nullopt, 1, kFactFlag},
      {"--port", "serve", "positional", 2, kFactFlag},
      {"--port", "build", std::nullopt, 3, kFactFlag},
      {"--port", std::nullopt, std::nullopt, 4, kFactFlag},
      {"--port", "serve", std::nullopt, 5, kFactCommand},
  };
  remove_flag_records(records, std::string("serve"), "--port");
  std::vector<std::uint32_t> lines;
  for (const Fact& f : records)
    lines.push_back(f.line);
  EXPECT_EQ(lines, (std::vector<std::uint32_t>{2, 3, 4, 5}));
}

TEST(TsSpelling, ChainsAndOptionObjects) {
  auto parse = [](const std::string& code) {
    return syntax::parse_source(syntax::Grammar::TypeScript, code);
  };
  // Goes from the root to its first statement and from there to the expression inside it.
  auto expression = [](const syntax::SyntaxTree& tree) {
    return ts_node_named_child(ts_node_named_child(tree.root(), 0), 0);
  };
  for (auto [code, expected] : std::vector<std::pair<const char*, bool>>{
           {"program.command('a').action(f);", true},
           {"program.option('-v').parse();", true},
           {"program.addCommand(x);", true},
           {"program.argument('<file>');", true},
           {"program.command('a', () => {});", false},
           {"program.option('verbose');", false},
           {"program.name('x').parse();", false},
       }) {
    // The tree stays in a local because the node handed to the helper points into it.
    syntax::SyntaxTree tree = parse(code);
    EXPECT_EQ(commander_chain_declares_cli(expression(tree), tree.source()), expected) << code;
  }
  for (auto [code, expected] :
       std::vector<std::pair<const char*, bool>>{{"f('a', 'b');", true},
                                                 {"f('a', {});", false},
                                                 {"f('a', () => 1);", false},
                                                 {"f('a', ...b);", false},
                                                 {"f('a');", false}}) {
    syntax::SyntaxTree tree = parse(code);
    EXPECT_EQ(call_second_arg_is_value(expression(tree)), expected) << code;
  }
  syntax::SyntaxTree options = parse("({ alias: ['v', 'verb'], short: 'x', other: 1 });");
  // The object literal sits in parentheses, so it lies one child deeper than the expression.
  TSNode object = ts_node_named_child(expression(options), 0);
  EXPECT_EQ(option_alias_flags(object, options.source()), (Texts{"-v", "--verb", "-x"}));
  EXPECT_TRUE(option_alias_flags(std::nullopt, options.source()).empty());
}

}  // namespace
}  // namespace zelvane::obligations::ts
