/*
 * Checks how effect options are parsed and how a newly given configuration is laid over a saved
 * one. The parsing tests go through a short helper or call the response parser directly, and
 * compare whole rules or exact error messages. Body-file tests write real files to a scratch
 * directory, since the type and encoding depend on both name and bytes. The merge tests build
 * saved configurations by hand and mostly obtain the given side from the parser, so they also pin
 * the flags that the parser hands to the merge.
 */
#include "sinks/effect_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::sinks {
namespace {

using model::EffectsConfig;
using model::HttpResponseRule;

// The repository path is a dummy, so responses passed through this helper must not need a body
// file. `db_reset` is always absent here.
std::optional<EffectsConfig> options(const std::vector<std::string>& effects,
                                     const std::vector<std::string>& env = {},
                                     const std::vector<std::string>& responses = {},
                                     std::optional<std::string> dump = std::nullopt) {
  return parse_effect_options(effects, env, responses, "/nonexistent", std::nullopt, dump);
}

TEST(EffectOptions, FlagsFromEffectsAndEnv) {
  // The space after the comma has to be trimmed for `smtp-raw` to be recognised.
  std::optional<EffectsConfig> c = options({"http, smtp-raw"});
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->http && c->smtp && c->effects_listed);
  EXPECT_FALSE(c->smtp_parts);

  // Raw mail turns the parts flag off even when plain `smtp` is listed as well.
  c = options({"smtp", "smtp-raw"});
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->smtp_parts);
  EXPECT_TRUE(options({"smtp"})->smtp_parts);

  // Neither value names an effect, so no flag is set and the result is empty.
  EXPECT_FALSE(options({","}));
  EXPECT_FALSE(options({""}));

  // An environment kind enables its sink without marking the effects as listed. The merge tests
  // below rely on that difference.
  c = options({}, {"WEBHOOK_URL=http-url"});
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->http);
  EXPECT_FALSE(c->smtp || c->effects_listed);
  EXPECT_EQ(c->env, (std::map<std::string, std::string>{{"WEBHOOK_URL", "http-url"}}));

  c = options({}, {"MAIL_PORT=smtp-port", "MAIL_PORT=smtp-host"});
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->smtp && c->smtp_parts);
  EXPECT_EQ(c->env.at("MAIL_PORT"), "smtp-host");

  // A database command alone is enough for a configuration, with both sinks off.
  c = options({}, {}, {}, "sqlite3 app.db .dump");
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->http || c->smtp);
  EXPECT_EQ(c->db_dump, "sqlite3 app.db .dump");

  c = options({}, {}, {"/health=204"});
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->http);
  EXPECT_EQ(c->http_responses,
            (std::vector<HttpResponseRule>{{"*", "/health", 204, std::nullopt, "", false}}));
}

// Messages are compared in full, including the echoed value. The status cases sit just outside
// each bound (199 and 600), beyond 16 bits (70000) and at an empty text. The blank file name fails
// before any file is read, so the dummy repository is enough.
TEST(EffectOptions, Errors) {
  const struct {
    std::vector<std::string> effects, env, responses;
    const char* message;
  } cases[] = {
      {{"HTTP"}, {}, {}, "unknown effect `HTTP`: use http, smtp or smtp-raw"},
      {{}, {"NOEQUALS"}, {}, "--effect-env `NOEQUALS`: give VAR=KIND"},
      {{},
       {"X=ftp-url"},
       {},
       "--effect-env `X=ftp-url`: KIND is one of http-url, smtp-host, smtp-port, smtp-url"},
      {{},
       {},
       {"GET /x=199"},
       "--effect-response `GET /x=199`: invalid HTTP status `199` (expected 200-599)"},
      {{},
       {},
       {"GET /x=600"},
       "--effect-response `GET /x=600`: invalid HTTP status `600` (expected 200-599)"},
      {{},
       {},
       {"GET /x=70000"},
       "--effect-response `GET /x=70000`: invalid HTTP status `70000` (expected 200-599)"},
      {{},
       {},
       {"GET /x="},
       "--effect-response `GET /x=`: invalid HTTP status `` (expected 200-599)"},
      {{}, {}, {"GET x=200"}, "--effect-response `GET x=200`: path `x` must start with `/`"},
      {{}, {}, {"GET /x"}, "--effect-response `GET /x`: give `METHOD /path=STATUS [BODY|@FILE]`"},
      {{}, {}, {""}, "--effect-response ``: invalid HTTP method ``"},
      {{}, {}, {"GE(T /x=200"}, "--effect-response `GE(T /x=200`: invalid HTTP method `GE(T`"},
      {{},
       {},
       {"GET /x=200 @  "},
       "--effect-response `GET /x=200 @  `: missing file path after `@`"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::error_of([&] { options(c.effects, c.env, c.responses); }), c.message);
}

// The tab case shows that any white space separates the words and that only the white space before
// the body is dropped: `hello there  ` keeps its two final spaces.
TEST(EffectResponse, MethodsPathsAndInlineBodies) {
  const struct {
    const char* value;
    HttpResponseRule rule;
  } cases[] = {
      {"POST /hooks/*=500", {"POST", "/hooks/*", 500, std::nullopt, "", false}},
      {"GET /x=+200", {"GET", "/x", 200, std::nullopt, "", false}},
      {"get /x=200", {"get", "/x", 200, std::nullopt, "", false}},
      {"* /x=201", {"*", "/x", 201, std::nullopt, "", false}},
      {"GET /x=200 {\"ok\":true}", {"GET", "/x", 200, "application/json", "{\"ok\":true}", false}},
      {"  GET\t/x=200   hello there  ",
       {"GET", "/x", 200, "text/plain; charset=utf-8", "hello there  ", false}},
      {"/a=404 [1]", {"*", "/a", 404, "application/json", "[1]", false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_effect_response(c.value, "/repo"), c.rule) << c.value;
}

TEST(EffectResponse, BodyFiles) {
  testing::ScratchDir repo;
  testing::write_file(repo.path() / "fixtures/charge.json", "{\"id\":1}");
  testing::write_file(repo.path() / "notes.TXT", "plain notes");
  // The explicit length gives the five bytes 89 50 4E 47 FF, which are not valid UTF-8.
  testing::write_file(repo.path() / "logo.png", std::string("\x89PNG\xff", 5));
  // With no extension, the type comes from the content, where the leading space must be skipped to
  // reach the bracket.
  testing::write_file(repo.path() / "list", " [1,2]");
  testing::write_file(repo.path() / "page.htm", std::string("\xff", 1));

  HttpResponseRule rule =
      parse_effect_response("POST /v1/charges=201 @fixtures/charge.json", repo.path());
  EXPECT_EQ(rule, (HttpResponseRule{"POST", "/v1/charges", 201, "application/json", "{\"id\":1}",
                                    false}));
  EXPECT_EQ(parse_effect_response("/n=200 @notes.TXT", repo.path()).content_type,
            "text/plain; charset=utf-8");
  rule = parse_effect_response("/logo=200 @ logo.png ", repo.path());
  EXPECT_EQ(rule.content_type, "application/octet-stream");
  // Bytes 89 50 4E encode to `iVBO`, and the remaining 47 FF to `R/8=` with one padding character.
  EXPECT_EQ(rule.body, "iVBOR/8=");
  EXPECT_TRUE(rule.body_base64);
  EXPECT_EQ(parse_effect_response("/l=200 @list", repo.path()).content_type, "application/json");
  // The file's only byte is not valid UTF-8, yet the extension still decides the type.
  EXPECT_EQ(parse_effect_response("/p=200 @page.htm", repo.path()).content_type,
            "text/html; charset=utf-8");
  // An absolute path is used as it stands, so the unrelated repository argument has no effect.
  const std::string absolute = "/j=200 @" + (repo.path() / "fixtures/charge.json").string();
  EXPECT_EQ(parse_effect_response(absolute, "/elsewhere").body, "{\"id\":1}");

  const std::string missing =
      testing::error_of([&] { parse_effect_response("/m=200 @missing.json", repo.path()); });
  // Only the start is compared, because the rest is the underlying read error's own text.
  EXPECT_TRUE(missing.starts_with("--effect-response `/m=200 @missing.json`: cannot read `" +
                                  (repo.path() / "missing.json").string() + "`: "))
      << missing;
}

TEST(EffectsConfigMerge, LaysGivenOverSaved) {
  EffectsConfig saved;
  saved.http = true;
  saved.http_responses = {{"GET", "/a", 200, std::nullopt, "", false},
                          {"GET", "/b", 500, std::nullopt, "", false}};
  saved.db_dump = "dump";
  saved.env = {{"A", "http-url"}};

  // Listing `smtp` replaces the saved choice of sinks, so HTTP goes off, while the saved responses
  // and dump command remain because none were given.
  std::optional<EffectsConfig> merged = EffectsConfig::merge(saved, options({"smtp"}));
  ASSERT_TRUE(merged);
  EXPECT_FALSE(merged->http);
  EXPECT_TRUE(merged->smtp && merged->smtp_parts);
  EXPECT_EQ(merged->http_responses, saved.http_responses);
  EXPECT_EQ(merged->db_dump, "dump");

  // Here no effects are listed, so SMTP is added beside the saved HTTP. Given responses replace
  // the saved list as a whole: `/a` and `/b` go, and only `/c` is left.
  merged = EffectsConfig::merge(saved, options({}, {"X=smtp-url", "A=smtp-host"}, {"/c=201"}));
  ASSERT_TRUE(merged);
  EXPECT_TRUE(merged->http && merged->smtp);
  EXPECT_EQ(merged->env,
            (std::map<std::string, std::string>{{"A", "smtp-host"}, {"X", "smtp-url"}}));
  ASSERT_EQ(merged->http_responses.size(), 1u);
  EXPECT_EQ(merged->http_responses[0].path, "/c");

  // The saved side has SMTP on without parts. An environment kind alone must not change that,
  // although the given side has its parts flag set.
  EffectsConfig raw_saved;
  raw_saved.smtp = true;
  merged = EffectsConfig::merge(raw_saved, options({}, {"X=smtp-host"}));
  EXPECT_FALSE(merged->smtp_parts);
  EffectsConfig dump_only;
  dump_only.db_dump = "d";
  merged = EffectsConfig::merge(dump_only, options({"smtp-raw"}));
  EXPECT_TRUE(merged->smtp);
  EXPECT_FALSE(merged->smtp_parts);

  EXPECT_EQ(EffectsConfig::merge(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(EffectsConfig::merge(saved, std::nullopt), saved);
  EffectsConfig http_only;
  http_only.http = true;
  // Built by hand because the parser never sets `effects_listed` without also enabling a sink. An
  // empty listed choice switches off the saved HTTP, and the remaining environment entry does not
  // keep the configuration alive.
  EffectsConfig listed_nothing;
  listed_nothing.effects_listed = true;
  listed_nothing.env = {{"Q", "http-url"}};
  EXPECT_EQ(EffectsConfig::merge(http_only, listed_nothing), std::nullopt);
}

}  // namespace
}  // namespace zelvane::sinks
