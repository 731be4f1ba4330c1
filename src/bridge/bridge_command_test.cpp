/*
 * Pins down how `--batch` values are split and which pairs of language and binding kind turn
 * batches down, including the exact wording of both messages.
 */
#include "bridge/bridge_command.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/error.h"

namespace zelvane::bridge {
namespace {

TEST(BatchArgs, SplitAtTheFirstColonAndTrimmed) {
  std::vector<model::Batch> batches = parse_batch_args({" f : items ", "g:a:b"});
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].function, "f");
  EXPECT_EQ(batches[0].param, "items");
  EXPECT_EQ(batches[1].function, "g");
  EXPECT_EQ(batches[1].param, "a:b");
  // Two kinds of bad value: "f" has no colon at all, while the others have one but leave a side
  // empty, " : " only after trimming.
  for (std::string bad : {"f", "f:", ":x", " : "}) {
    try {
      parse_batch_args({bad});
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      // The message quotes the value as given, so " : " keeps its spaces.
      EXPECT_EQ(e.render(), fmt::format("`--batch {}`: write it as function:param", bad));
    }
  }
}

TEST(BatchArgs, RefusedWhereBatchesAreNotAvailable) {
  EXPECT_EQ(batch_refusal(Language::C, model::BindingKind::CAbi),
            "`--batch` is not available for C units yet");
  EXPECT_EQ(batch_refusal(Language::Swift, model::BindingKind::Ffi),
            "`--batch` is not available for Swift units yet");
  // The binding kind decides here: Go bound through the C ABI is reported as C, yet passes below
  // with Ffi.
  EXPECT_EQ(batch_refusal(Language::Go, model::BindingKind::CAbi),
            "`--batch` is not available for C units yet");
  EXPECT_EQ(batch_refusal(Language::Php, model::BindingKind::Ffi),
            "`--batch` is not available for PHP units yet");
  EXPECT_EQ(batch_refusal(Language::Kotlin, model::BindingKind::Ffi), std::nullopt);
  EXPECT_EQ(batch_refusal(Language::Go, model::BindingKind::Ffi), std::nullopt);
  EXPECT_EQ(batch_refusal(Language::Ts, model::BindingKind::Napi), std::nullopt);
}

}  // namespace
}  // namespace zelvane::bridge
