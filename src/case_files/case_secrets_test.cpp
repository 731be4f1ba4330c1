/*
 * These tests pin down which environment variables the secret checks name, passing each
 * environment in so that the result does not depend on the machine. The first two build a case
 * from merged runs and an input and search it, the first also with the list already cut down to
 * candidates; the last searches plain texts. Expected lists are compared whole, so order and
 * repeats count as much as membership.
 */
#include "case_files/case_secrets.h"

#include <gtest/gtest.h>

namespace zelvane::app_record {
namespace {

TEST(CaseSecrets, ReportsSecretNamedValuesFoundInTheCase) {
  const std::string token(40, 't');
  MergedRuns merged;
  merged.stdout_text = "token is " + token + "\n";
  merged.stderr_text = "warning\n";
  merged.files[std::filesystem::path("out.cfg")] = "password=hunter2hunter2\n";
  model::Input input;
  // Joined by spaces these read "--key abcd efgh1234", so the value "abcd efgh1234" is found only
  // across the gap between two arguments.
  input.args = {"--key", "abcd", "efgh1234"};
  input.stdin = "passphrase: correct horse\n";
  // INPUT_PASSPHRASE is absent from the environment below, so its name in the result comes from
  // these additions alone.
  input.env = {{"DEPLOY_TOKEN", token}, {"INPUT_PASSPHRASE", "correct horse"}};
  const std::vector<EnvVar> environment = {
      {"DEPLOY_TOKEN", token},              // in stdout; also an addition: reported once
      {"HOME_DIR", token},                  // not a secret name
      {"my_api_key", "abcd efgh1234"},      // spans two arguments
      {"APIKEY", "abcd efgh1234"},          // "API_KEY" is the word
      {"DB_PASSWORD", "hunter2hunter2"},    // in a written file
      {"SHORT_SECRET", "warning"},          // 7 characters
      {"UNUSED_SECRET", "never printed!"},  // nowhere in the case
  };
  // Byte-wise order puts upper case before lower case, hence "my_api_key" last.
  const std::vector<std::string> want = {"DB_PASSWORD", "DEPLOY_TOKEN", "INPUT_PASSPHRASE",
                                         "my_api_key"};
  EXPECT_EQ(secret_values_in_case(input, merged, environment), want);
  // The variables the check can name, found once for every case, give the same names.
  const std::vector<EnvVar> candidates = secret_candidates(environment);
  // Candidates are chosen by name and length alone, so UNUSED_SECRET (index 6) stays although its
  // value occurs nowhere.
  EXPECT_EQ(candidates,
            (std::vector<EnvVar>{environment[0], environment[2], environment[4], environment[6]}));
  EXPECT_EQ(secret_values_in_case(input, merged, candidates), want);
}

TEST(CaseSecrets, CountsCharactersNotBytesAndReadsEffects) {
  MergedRuns merged;
  merged.effects = "POST body ééééééé\n";
  model::Input input;
  // Seven characters in fourteen bytes: too short.
  EXPECT_TRUE(secret_values_in_case(input, merged, {{"X_SECRET", "ééééééé"}}).empty());
  // An eighth "é" reaches the limit exactly.
  merged.effects = "POST body éééééééé\n";
  EXPECT_EQ(secret_values_in_case(input, merged, {{"X_SECRET", "éééééééé"}}),
            (std::vector<std::string>{"X_SECRET"}));
}

TEST(CaseSecrets, FindsSecretNamedValuesInRecordedTexts) {
  const std::vector<std::string_view> texts = {"body 1234567 and 12345678", "x-key: Z-token-1"};
  struct Case {
    std::vector<EnvVar> environment;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{{"API_TOKEN", "1234567"}}, {}},
      {{{"API_TOKEN", "12345678"}}, {"API_TOKEN"}},
      {{{"MY_PASSWORD", "nowhere-at-all"}}, {}},
      {{{"HOME", "12345678"}, {"PATH", "body 1234567"}}, {}},
      {{{"service_secret", "12345678"}}, {"service_secret"}},
      {{{"B_SECRET", "Z-token-1"}, {"A_TOKEN", "12345678"}, {"A_TOKEN", "12345678"}},
       {"A_TOKEN", "B_SECRET"}},
      {{{"a_token", "12345678"}, {"Z_TOKEN", "Z-token-1"}}, {"Z_TOKEN", "a_token"}},
      {{{"PASSWD_FILE", "12345678"}, {"\xff_KEY", "12345678"}, {"PRIVATE_KEY", "\xff\xfe"}},
       {"PASSWD_FILE"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(secret_env_names_in(texts, c.environment), c.want);
}

}  // namespace
}  // namespace zelvane::app_record
