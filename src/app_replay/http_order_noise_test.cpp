/*
 * Checks when a difference counts as one of order only, and which cases are sent again to find out
 * whether their order is fixed. The fixtures are a recorded case with the items a, b, c in both a
 * header and the body, and answers that list chosen letters in a chosen order. The problems come
 * from the real `http_case_problems`, so the field names are those a replay produces. `Sends`
 * takes the place of a server: it hands out prepared batches and notes how many requests each send
 * asked for.
 */
#include "app_replay/http_order_noise.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app_replay/case_run.h"
#include "app_replay/http_replay.h"

namespace zelvane::app_record {
namespace {

using model::Problem;

// The header and the body are written exactly as `tags_answer("abc")` writes them, so that answer
// has no problems and other letters or orders differ in both fields.
HttpCase tags_case(std::string name, std::string method) {
  HttpCase http_case{.name = std::move(name), .status = 200};
  http_case.request.method = std::move(method);
  http_case.request.path = "/tags";
  http_case.headers = {{"x-tags", "a, b, c"}};
  http_case.body = "[\"a\", \"b\", \"c\"]";
  return http_case;
}

// Each letter of `order` is one item: "cab" gives the header `c, a, b` and the body `["c", "a",
// "b"]`.
ServerReply tags_answer(std::string order, std::optional<std::string> effects = std::nullopt) {
  std::string body = "[";
  std::string header;
  for (const char tag : order) {
    // The body starts with its bracket, so a size above 1 means that an item is already there; the
    // header has no such mark and follows the body's test.
    if (body.size() > 1) body += ", ", header += ", ";
    body += fmt::format("\"{}\"", tag);
    header += tag;
  }
  body += "]";
  return ServerReply{.response = http::HttpResponse{200, {{"x-tags", header}}, body},
                     .effects = std::move(effects)};
}

std::vector<std::string> fields_of(const std::vector<Problem>& problems) {
  std::vector<std::string> out;
  for (const Problem& problem : problems)
    out.push_back(problem.field);
  return out;
}

TEST(HttpOrderFields, OnlyDifferencesOfOrderAreOrderFields) {
  const HttpCase http_case = tags_case("tags", "GET");
  const CompareRules rules;
  const ServerReply moved = tags_answer("cab");
  const std::vector<Problem> problems = http_case_problems(rules, {}, http_case, moved);
  EXPECT_EQ(fields_of(problems), (std::vector<std::string>{"header x-tags", "body"}));
  EXPECT_EQ(http_order_fields(rules, http_case, moved, problems), fields_of(problems));

  // Another item, another status or a binary recording is more than an order.
  for (const ServerReply& other : {tags_answer("cad"), tags_answer("ab")}) {
    // "cad" has d in place of b and "ab" lacks c, so no reordering of either gives the recorded
    // items.
    EXPECT_TRUE(
        http_order_fields(rules, http_case, other, http_case_problems(rules, {}, http_case, other))
            .empty());
  }
  // The order problems are still there; the added status problem alone must empty the whole
  // result.
  ServerReply failed = moved;
  failed.response->status = 500;
  EXPECT_TRUE(
      http_order_fields(rules, http_case, failed, http_case_problems(rules, {}, http_case, failed))
          .empty());
  // The problems of the text comparison are passed again, so only the recording's binary flag can
  // make the result empty.
  HttpCase binary = http_case;
  binary.binary = true;
  EXPECT_TRUE(http_order_fields(rules, binary, moved, problems).empty());
}

TEST(HttpOrderFields, AHeaderTheRulesListInAnyOrderMatchesInAnyOrder) {
  const HttpCase http_case = tags_case("tags", "GET");
  CompareRules rules;
  // The rule is found by the case's name, and its fields are spelled as the problems report them,
  // with the "header " prefix.
  rules.unordered["tags"] = {"header x-tags", "body"};
  EXPECT_TRUE(http_case_problems(rules, {}, http_case, tags_answer("cba")).empty());
  EXPECT_EQ(fields_of(http_case_problems(rules, {}, http_case, tags_answer("cbd"))),
            (std::vector<std::string>{"header x-tags", "body"}));
}

struct Sends {
  std::vector<std::vector<ServerReply>> answers;  // one batch per send
  std::vector<std::size_t> counts;

  // The returned function keeps a pointer to this object, which must outlive it; `counts` is read
  // here after the settling.
  SendFirstRequests send() {
    return [this](std::size_t count) {
      counts.push_back(count);
      // The last batch repeats once the batches run out: with two of them, a third send gets the
      // second again. `answers` needs at least one batch.
      const std::size_t at = std::min(counts.size() - 1, answers.size() - 1);
      std::vector<ServerReply> batch = answers[at];
      batch.resize(std::min(batch.size(), count));
      return batch;
    };
  }
};

std::vector<std::vector<Problem>> problems_of(const CompareRules& rules,
                                              const std::vector<HttpCase>& cases,
                                              const std::vector<ServerReply>& replies) {
  std::vector<std::vector<Problem>> problems;
  for (std::size_t i = 0; i < cases.size(); ++i)
    problems.push_back(http_case_problems(rules, {}, cases[i], replies[i]));
  return problems;
}

TEST(SettleHttpOrderNoise, AnOrderThatMovesAgainPassesAndAFixedOneStays) {
  const CompareRules rules;
  const std::vector<HttpCase> cases = {tags_case("moving", "GET"), tags_case("fixed", "GET"),
                                       tags_case("same", "GET")};
  const std::vector<ServerReply> replies = {tags_answer("cab"), tags_answer("cba"),
                                            tags_answer("abc")};
  // The third case matches its recording and has no problems, so the sends need to reach only the
  // second one.
  std::vector<std::vector<Problem>> problems = problems_of(rules, cases, replies);
  Sends sends;
  // The first case moves on the second send; the second keeps its order on every send.
  sends.answers = {{tags_answer("cab"), tags_answer("cba")},
                   {tags_answer("bca"), tags_answer("cba")}};
  const auto noise = settle_http_order_noise(rules, cases, replies, problems, {}, sends.send());
  ASSERT_EQ(noise.size(), 1u);
  EXPECT_EQ(noise[0].first, "moving");
  EXPECT_EQ(noise[0].second, (std::vector<std::string>{"header x-tags", "body"}));
  EXPECT_TRUE(problems[0].empty());
  // The answer "cba" on each send is neither the recorded order nor a new one, so both fields
  // stay, and the open case uses up the reruns.
  EXPECT_EQ(problems[1].size(), 2u);
  // Sent up to the last open case, kOrderReruns times at most.
  EXPECT_EQ(sends.counts, (std::vector<std::size_t>(kOrderReruns, 2)));
}

TEST(SettleHttpOrderNoise, ARequestThatMayChangeSomethingIsSentAgainOnlyIntoAFreshState) {
  const CompareRules rules;
  HttpCase post = tags_case("post", "POST");
  post.effects = "db\nrow\n";
  // The lower-case method must count as GET too: the last part expects this case to settle with no
  // effects compared.
  const std::vector<HttpCase> cases = {post, tags_case("after", "get")};
  const std::vector<ServerReply> replies = {tags_answer("cab", "db\nrow\n"),
                                            tags_answer("bca", "db\nrow\n")};
  // The POST goes from "cab" to "bca", a new order, and the GET from "bca" to "abc", the recorded
  // one: the two ways an order can move.
  const std::vector<std::vector<ServerReply>> moved = {
      {tags_answer("bca", "db\nrow\n"), tags_answer("abc", "db\nrow\n")}};

  // Not isolated: nothing at or after the POST is sent again.
  std::vector<std::vector<Problem>> problems = problems_of(rules, cases, replies);
  Sends plain{.answers = moved};
  EXPECT_TRUE(settle_http_order_noise(rules, cases, replies, problems,
                                      {.isolated = false, .effects_compared = true}, plain.send())
                  .empty());
  EXPECT_TRUE(plain.counts.empty());

  // Isolated, with effects compared: both settle. Without the effects compared, the POST's
  // changes are unknown and it stays.
  Sends fresh{.answers = moved};
  EXPECT_EQ(settle_http_order_noise(rules, cases, replies, problems,
                                    {.isolated = true, .effects_compared = true}, fresh.send())
                .size(),
            2u);
  // The run before cleared the problems of both cases, so they are computed again.
  problems = problems_of(rules, cases, replies);
  Sends unknown{.answers = moved};
  const auto noise =
      settle_http_order_noise(rules, cases, replies, problems,
                              {.isolated = true, .effects_compared = false}, unknown.send());
  ASSERT_EQ(noise.size(), 1u);
  EXPECT_EQ(noise[0].first, "after");
  EXPECT_FALSE(problems[0].empty());
}

TEST(SettleHttpOrderNoise, AnotherStatusOrOtherEffectsOnAFurtherSendKeepTheFailure) {
  const CompareRules rules;
  const std::vector<HttpCase> cases = {tags_case("effects", "GET"), tags_case("status", "GET")};
  const std::vector<ServerReply> replies = {tags_answer("cab", "db\n1\n"), tags_answer("cab")};
  std::vector<std::vector<Problem>> problems = problems_of(rules, cases, replies);
  ServerReply failed = tags_answer("bca");
  failed.response->status = 500;
  // Both orders do move to "bca", so only the effects, which went from 1 to 2, and the status 500
  // keep the cases failing. One send decides both, and no further one follows.
  Sends sends{.answers = {{tags_answer("bca", "db\n2\n"), failed}}};
  EXPECT_TRUE(settle_http_order_noise(rules, cases, replies, problems, {}, sends.send()).empty());
  EXPECT_EQ(sends.counts.size(), 1u);
  EXPECT_FALSE(problems[0].empty());
  EXPECT_FALSE(problems[1].empty());
}

}  // namespace
}  // namespace zelvane::app_record
