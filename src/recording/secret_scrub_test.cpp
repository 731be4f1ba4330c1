/*
 * Tests which environment variables count as secrets, how their values are found in recording
 * text, and what the scrub does to a recording that holds one. The scrub tests share a scratch
 * recording with one secret and one leaking line, and a helper that turns the thrown message into
 * a string. The last test runs the whole-text scrub and the block-wise scrub on equal inputs and
 * expects the same message and the same file from both.
 */
#include "recording/secret_scrub.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(SecretCandidates, NameAndLengthDecide) {
  struct Case {
    EnvPair pair;
    bool secret;
  };
  // The value needs 8 characters, not bytes: `éééé` is 8 bytes in UTF-8 but 4 characters, so it is
  // refused, as is the 7-character "1234567". `DB_PASS` fails on its name, since "PASS" alone is
  // not among the name parts, and the lower-case names pass because they are compared in upper
  // case.
  const Case cases[] = {
      {{"GITHUB_TOKEN", "12345678"}, true},
      {{"GITHUB_TOKEN", "1234567"}, false},
      {{"db_password", "hunter22"}, true},
      {{"DB_PASS", "hunter22"}, false},
      {{"my_api_key", "éééééééé"}, true},
      {{"my_api_key", "éééé"}, false},
      {{"AWS_SECRET_ACCESS_KEY", "abcdefgh"}, true},
      {{"HOME", "/home/someone"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_secret_candidate(c.pair), c.secret) << c.pair.name;
}

TEST(SecretSearch, FindsValuesInStringsKeysEscapesAndRawLines) {
  // `HOME` has the same value as `A_SECRET` but no secret name, and "abc" is too short, so neither
  // may be reported. `TOKEN_B` comes first here and last in the result, which shows the sort by
  // name.
  const std::vector<EnvPair> env = {{"TOKEN_B", "s3cr/t-b"},
                                    {"A_SECRET", "aaaaaaaa"},
                                    {"HOME", "aaaaaaaa"},
                                    {"SHORT_TOKEN", "abc"}};
  const std::string text =
      "{\"fn\":\"first\",\"args\":[],\"ok\":\"x-aaaaaaaa-y\"}\n"
      "{\"fn\":\"second\",\"args\":[],\"ok\":{\"s3cr\\/t-b\":1}}\r\n"
      "{\"class\":\"Box\",\"ctor\":[\"s3cr\\u002ft-b\"],\"calls\":[],\"results\":[]}\n"
      "not json but aaaaaaaa\n"
      "{\"fn\":\"first\",\"args\":[\"aaaaaaaa\"],\"ok\":1}";
  EXPECT_EQ(
      find_secret_values(text, env),
      (std::vector<SecretFinding>{{"A_SECRET", {"first", "?"}}, {"TOKEN_B", {"second", "Box"}}}));
  // The digits are a JSON number here, and a parsed line is searched in its keys and strings only,
  // so nothing is found.
  EXPECT_TRUE(
      find_secret_values("{\"fn\":\"f\",\"ok\":123456789}", {{"TOKEN", "123456789"}}).empty());
}

struct Recording {
  ScratchDir scratch;
  std::filesystem::path cases = scratch.path() / "cases.jsonl";
  std::vector<EnvPair> env = {{"API_TOKEN", "tok-12345678"}};
  std::string leaky = "{\"fn\":\"whoami\",\"args\":[],\"ok\":\"tok-12345678\"}\n";
};

// Gives "" when the scrub returns without throwing, so one comparison covers both outcomes. No
// `written` text is passed, so the recording is read from the file.
std::string scrub_error(const Recording& recording, const std::optional<std::string>& previous) {
  try {
    scrub_environment_secrets(recording.cases, previous, recording.env);
  } catch (const Error& e) {
    return e.render();
  }
  return "";
}

TEST(Scrub, ACleanPreviousRecordingIsPutBack) {
  Recording recording;
  write_file(recording.cases, recording.leaky);
  EXPECT_EQ(scrub_error(recording, "{\"fn\":\"old\"}\n\xff"),
            "the recording held the value of API_TOKEN (in whoami), and cases.jsonl is meant to "
            "be committed: it was removed, and the previous recording put back. Record without "
            "those variables (`env -u NAME zelvane record ...`), or change the functions or "
            "inputs that return them");
  EXPECT_EQ(read_file(recording.cases), "{\"fn\":\"old\"}\n\xff");
}

TEST(Scrub, ALeakyPreviousRecordingIsNotPutBack) {
  Recording recording;
  write_file(recording.cases, recording.leaky);
  // The full stop right after "removed" matters: when a previous recording is put back, a comma
  // follows instead.
  EXPECT_NE(scrub_error(recording, recording.leaky).find("it was removed. Record"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(recording.cases));

  write_file(recording.cases, recording.leaky);
  EXPECT_NE(scrub_error(recording, std::nullopt).find("it was removed. Record"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(recording.cases));
}

TEST(Scrub, ARecordingThatIsNotUtf8IsStillScanned) {
  Recording recording;
  write_file(recording.cases, "{\"fn\":\"bin\",\"ok\":\"\xff\"}\n" + recording.leaky);
  EXPECT_NE(scrub_error(recording, std::nullopt).find("API_TOKEN (in whoami)"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(recording.cases));
}

TEST(Scrub, CleanOrMissingRecordingsAreLeftAlone) {
  Recording recording;
  EXPECT_EQ(scrub_error(recording, std::nullopt), "");
  // "tok-1234567" is one character short of the secret, so a partial match must not count.
  write_file(recording.cases, "{\"fn\":\"f\",\"ok\":\"tok-1234567\"}\n");
  EXPECT_EQ(scrub_error(recording, std::nullopt), "");
  EXPECT_EQ(read_file(recording.cases), "{\"fn\":\"f\",\"ok\":\"tok-1234567\"}\n");
}

// The search of a file a block at a time answers as the search of its whole text, also for a
// secret in a line that a block boundary cuts, and puts back the previous recording from where it
// was saved.
TEST(Scrub, AFileReadInBlocksAnswersAsItsWholeText) {
  // A mebibyte is four search blocks of 256 KiB. In the text below, 18 bytes of JSON, 1048576 - 61
  // bytes of padding and 3 closing bytes make 1048536. The secret follows 39 bytes later, at
  // offset 1048575, so its "t" ends one block and the other 11 characters start the next.
  const std::string pad(1 << 20, 'x');
  const std::string leaky = Recording().leaky;
  // The second line starts 40 bytes before the 1 MiB boundary, so the secret straddles it.
  const std::string straddling =
      "{\"fn\":\"pad\",\"ok\":\"" + pad.substr(0, (1 << 20) - 61) +
      "\"}\n{\"fn\":\"late\",\"args\":[],\"ok\":\"..........tok-12345678\"}\n";
  struct Case {
    std::optional<std::string> recording;
    std::optional<std::string> previous;
  };
  const Case cases[] = {
      {leaky, "{\"fn\":\"old\"}\n\xff"},
      {leaky, leaky},
      {leaky, std::nullopt},
      {straddling, "{\"fn\":\"old\"}\n"},
      {"{\"fn\":\"bin\",\"ok\":\"\xff\"}\n" + leaky, std::nullopt},
      {"{\"fn\":\"f\",\"ok\":\"tok-1234567\"}\n" + pad + "\n", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each scrub gets its own folder because it may remove or replace the file. The messages can
    // still be compared, as they name `cases.jsonl` without its folder.
    Recording whole;
    Recording blocks;
    const std::filesystem::path saved = blocks.scratch.path() / "previous-cases.jsonl";
    if (c.recording) {
      write_file(whole.cases, *c.recording);
      write_file(blocks.cases, *c.recording);
    }
    if (c.previous) write_file(saved, *c.previous);
    std::string blocks_error;
    try {
      scrub_environment_secrets_in_file(
          blocks.cases, c.previous ? std::optional(saved) : std::nullopt, blocks.env);
    } catch (const Error& e) {
      blocks_error = e.render();
    }
    const std::string label = c.recording ? c.recording->substr(0, 40) : "none";
    EXPECT_EQ(blocks_error, scrub_error(whole, c.previous)) << label;
    EXPECT_EQ(std::filesystem::exists(blocks.cases), std::filesystem::exists(whole.cases)) << label;
    if (std::filesystem::exists(whole.cases)) {
      EXPECT_EQ(read_file(blocks.cases), read_file(whole.cases)) << label;
    }
  }
  // The loop shows only that both ways agree; this proves that the straddling secret is really
  // found.
  Recording straddled;
  write_file(straddled.cases, straddling);
  EXPECT_NE(scrub_error(straddled, std::nullopt).find("API_TOKEN (in late)"), std::string::npos);
}

}  // namespace
}  // namespace zelvane::recording
