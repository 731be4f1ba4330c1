/*
 * Tests the recording lock and the restore copy with real folders, files and threads. The lock
 * belongs to a thread, so a competing holder needs a second thread: asking again on the same one
 * gives an empty guard, not a wait. The copy tests save or hand-write a `fuzz-restore` folder,
 * change the recording, and read the files back after a restore.
 */
#include "recording/recording_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/error.h"
#include "process/cancel.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// `scratch` must stay declared before `dir`, because members are initialised in declaration order
// and `dir` is built from its path. Without the `zelvane.json`, `lock_recording` would return
// nothing.
struct Crate {
  ScratchDir scratch;
  fs::path dir = scratch.path() / "a-rs";
  Crate() { write_file(dir / "zelvane.json", "{}"); }
};

TEST(RecordingLock, AFolderWithoutManifestIsNeverLocked) {
  const ScratchDir scratch;
  EXPECT_FALSE(lock_recording(scratch.path()));
  EXPECT_FALSE(fs::exists(scratch.path() / ".zelvane"));
}

TEST(RecordingLock, ReentrantOnOneThreadExclusiveAcrossThreads) {
  const Crate crate;
  std::optional<RecordingLockGuard> outer = lock_recording(crate.dir);
  ASSERT_TRUE(outer);
  // Paths compare element by element, so the extra `.` makes this one unequal to the lock's own
  // path: the check passes only when the lookup normalises it.
  EXPECT_TRUE(holds_recording_lock(outer->lock_path().parent_path() / "." / "recording.lock"));
  // The inner use takes nothing, and dropping it releases nothing.
  release_recording_lock(lock_recording(crate.dir / "." / ""));
  EXPECT_TRUE(holds_recording_lock(outer->lock_path()));

  std::atomic<bool> taken = false;
  std::thread other([&] {
    const auto guard = lock_recording(crate.dir);
    taken = guard.has_value();
  });
  // Several polls of 50 ms fit into this sleep, which gives a lock that does not exclude time to
  // show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(taken);
  // The release must come before the join: the other thread waits without limit, so the join would
  // hang.
  release_recording_lock(std::move(outer));
  other.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(fs::exists(crate.dir / ".zelvane/recording.lock"));
}

TEST(RecordingLock, ACancelledCallStopsWaiting) {
  const Crate crate;
  const auto held = lock_recording(crate.dir);
  std::string error;
  // The wait needs its own thread, since this one holds the lock and would get an empty guard at
  // once.
  std::thread waiter([&] {
    auto token = std::make_shared<process::CancelToken>();
    const process::CurrentTokenScope scope(token);
    std::thread([token] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      token->cancel();
    }).join();
    try {
      lock_recording(crate.dir);
    } catch (const Error& e) {
      error = e.render();
    }
  });
  waiter.join();
  EXPECT_EQ(error, "the wait for the recording lock was stopped: the call was cancelled");

  // Nobody else holds this crate's lock, so it is taken first and the cancel is noticed only
  // afterwards, which gives the second message.
  std::thread cancelled_first([&] {
    auto token = std::make_shared<process::CancelToken>();
    token->cancel();
    const process::CurrentTokenScope scope(token);
    const Crate free_crate;
    try {
      lock_recording_for_change(free_crate.dir);
      error.clear();
    } catch (const Error& e) {
      error = e.render();
    }
    // The refused call released its lock.
    EXPECT_FALSE(holds_recording_lock(free_crate.dir / ".zelvane/recording.lock"));
  });
  cancelled_first.join();
  EXPECT_EQ(error, "the recording was left as it was: the call was cancelled");
}

TEST(FuzzRestoreCopy, PutsTheRecordingBackByteForByte) {
  const Crate crate;
  write_file(crate.dir / "cases.jsonl", "{\"fn\":\"f\"}\n\xff");
  write_file(crate.dir / ".zelvane/timed-out.json", "[]");
  {
    // This guard must be gone before the next block: a thread still holding the lock gets no new
    // guard, and then no copy is put back.
    const auto guard = lock_recording(crate.dir);
    save_fuzz_restore_copy(crate.dir);
  }
  const fs::path copy = crate.dir / ".zelvane/fuzz-restore";
  EXPECT_EQ(read_file(copy / "present.txt"), "cases.jsonl\ntimed-out.json");

  // A run that was killed after adding cases and lists.
  write_file(crate.dir / "cases.jsonl", "changed");
  // `dropped.json` is not in `present.txt`, so the restore has to delete it, while the listed
  // `timed-out.json` has to come back.
  write_file(crate.dir / ".zelvane/dropped.json", "{}");
  fs::remove(crate.dir / ".zelvane/timed-out.json");
  {
    const auto guard = lock_recording_for_change(crate.dir);
    EXPECT_TRUE(guard);
  }
  EXPECT_EQ(read_file(crate.dir / "cases.jsonl"), "{\"fn\":\"f\"}\n\xff");
  EXPECT_EQ(read_file(crate.dir / ".zelvane/timed-out.json"), "[]");
  EXPECT_FALSE(fs::exists(crate.dir / ".zelvane/dropped.json"));
  EXPECT_FALSE(fs::exists(copy));
}

TEST(FuzzRestoreCopy, UnfinishedCopiesAndCarriageReturns) {
  const Crate crate;
  const fs::path copy = crate.dir / ".zelvane/fuzz-restore";
  write_file(crate.dir / "cases.jsonl", "now");
  // There is no `present.txt`, so the copy counts as unfinished and "now" must survive.
  write_file(copy / "cases.jsonl", "old");
  EXPECT_FALSE(restore_interrupted_fuzz_copy(crate.dir));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(read_file(crate.dir / "cases.jsonl"), "now");

  write_file(copy / "cases.jsonl", "old");
  write_file(copy / "dropped.json", "{\"generated\":0,\"dropped\":[]}");
  write_file(copy / "present.txt", "cases.jsonl\r\ndropped.json\r\n");
  const auto notice = restore_interrupted_fuzz_copy(crate.dir);
  ASSERT_TRUE(notice);
  EXPECT_EQ(*notice,
            "restored cases.jsonl and its lists from the copy an interrupted `fuzz` or `held-out` "
            "left in " +
                copy.string());
  EXPECT_EQ(read_file(crate.dir / "cases.jsonl"), "old");
  EXPECT_EQ(read_file(crate.dir / ".zelvane/dropped.json"), "{\"generated\":0,\"dropped\":[]}");
}

TEST(FuzzRestoreCopy, VerificationLeavesTheCopyOfAHolderAlone) {
  const Crate crate;
  write_file(crate.dir / "cases.jsonl", "old");
  save_fuzz_restore_copy(crate.dir);
  write_file(crate.dir / "cases.jsonl", "old\nadded");
  {
    const auto held = lock_recording(crate.dir);
    // This thread holds it: nothing to do here.
    EXPECT_FALSE(restore_fuzz_leftovers_locked(crate.dir));
    // The starting text tells a call that returned nothing from one that never assigned.
    std::optional<std::string> seen = "unset";
    std::thread([&] { seen = restore_fuzz_leftovers_locked(crate.dir); }).join();
    EXPECT_FALSE(seen);
    EXPECT_EQ(read_file(crate.dir / "cases.jsonl"), "old\nadded");
  }
  EXPECT_TRUE(restore_fuzz_leftovers_locked(crate.dir));
  EXPECT_EQ(read_file(crate.dir / "cases.jsonl"), "old");
  EXPECT_FALSE(holds_recording_lock(recording_lock_path(crate.dir)));
}

}  // namespace
}  // namespace zelvane::recording
