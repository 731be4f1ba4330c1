#include "app_record/http_record_options.h"

#include <gtest/gtest.h>

#include "support/error_text.h"

namespace zelvane::app_record {
namespace {

using testing::error_of;

TEST(CheckAppHttpOptions, DecidesWhetherTheRecordingIsOfAServer) {
  HttpRecordOptions fresh_only;
  fresh_only.fresh = std::vector<std::string>{"data"};
  EXPECT_EQ(check_app_http_options(std::nullopt, fresh_only), std::nullopt);

  HttpRecordOptions port_zero;
  port_zero.port = 0;
  EXPECT_EQ(check_app_http_options(std::nullopt, port_zero), model::HttpConfig{});

  model::HttpConfig saved;
  saved.port = 8080;
  saved.pace_ms = 200;
  saved.args = {"--db", "x"};
  HttpRecordOptions no_pace;
  no_pace.pace_ms = 0;
  model::HttpConfig kept = saved;
  kept.pace_ms.reset();
  EXPECT_EQ(check_app_http_options(saved, no_pace), kept);

  HttpRecordOptions clear_args;
  clear_args.args.emplace();
  clear_args.ready_secs = 5;
  const std::optional<model::HttpConfig> cleared = check_app_http_options(saved, clear_args);
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->args.empty());
  EXPECT_EQ(cleared->ready_secs, 5u);
  EXPECT_EQ(cleared->port, 8080);

  HttpRecordOptions no_http;
  no_http.http = false;
  no_http.args.emplace();
  EXPECT_EQ(check_app_http_options(saved, no_http), std::nullopt);
  no_http.port = 0;
  EXPECT_EQ(error_of([&] { check_app_http_options(saved, no_http); }),
            "--no-http cannot be combined with --http, --port, --arg, --pace, --ready-timeout or "
            "--ready");
}

TEST(CheckAppHttpOptions, ChecksTheReadyRequest) {
  for (const std::string ok : {"/health", "GET /health", "POST /ready?x=1"}) {
    HttpRecordOptions options;
    options.ready = ok;
    const std::optional<model::HttpConfig> http = check_app_http_options(std::nullopt, options);
    ASSERT_TRUE(http) << ok;
    EXPECT_EQ(http->ready_request, ok);
  }
  for (const std::string bad : {"get /health", "GET health", "GET /a b", "GET /a\tb", " /health",
                                "GET ", "GET /a\u00a0b"}) {
    HttpRecordOptions options;
    options.ready = bad;
    EXPECT_EQ(error_of([&] { check_app_http_options(std::nullopt, options); }),
              "--ready takes `METHOD /path`, e.g. `GET /health`, not `" + bad + "`");
  }
}

}  // namespace
}  // namespace zelvane::app_record
