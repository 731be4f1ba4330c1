/*
 * Tests two pipe readers over real pipes: a background drain that gathers bytes up to a cap, and a
 * line reader that hands on one line per call. The read end moves into the reader under test while
 * the test side keeps the write end, and so decides when end of file arrives. Several cases
 * compare elapsed time with fixed bounds, so they depend on how promptly threads are scheduled.
 */
#include "process/drain.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

namespace zelvane::process {
namespace {

using namespace std::chrono_literals;

// Loops because write may take only part of the bytes. ASSERT_GT returns from this helper alone on
// failure, which requires a void return type; the caller carries on.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Drains `bytes` written into a pipe by another thread, with `cap`.
std::string drain_through_pipe(const std::string& bytes, size_t cap) {
  Pipe pipe = make_pipe();
  DrainHandle drain = start_drain(std::move(pipe.read), cap);
  // The closure owns the write end, so it closes when the thread is done. Without that close the
  // drain would see no end of file.
  std::thread writer([&, fd = std::move(pipe.write)] { write_all(fd.get(), bytes); });
  // The drain must already be running here: a pipe holds a limited amount, so a large write blocks
  // until someone reads.
  writer.join();
  return std::move(drain).join();
}

std::string numbered_bytes(size_t size) {
  std::string bytes;
  for (size_t i = 0; bytes.size() < size; ++i)
    bytes += std::to_string(i) + ',';
  // The loop can overshoot: for size 5 it builds "0,1,2," (6 bytes), cut here to "0,1,2".
  bytes.resize(size);
  return bytes;
}

TEST(Drain, KeepsTheLastBytesUpToTheCap) {
  const std::string bytes = numbered_bytes(3 * kCaptureCap);
  const std::string tail = drain_through_pipe(bytes, kCaptureCap);
  ASSERT_EQ(tail.size(), kCaptureCap);
  EXPECT_TRUE(tail == bytes.substr(bytes.size() - kCaptureCap));
}

TEST(Drain, KeepsEverythingWithoutACapAndNothingFromAnEmptyPipe) {
  // The extra 17 bytes keep the length from being a multiple of kCaptureCap.
  const std::string bytes = numbered_bytes(3 * kCaptureCap + 17);
  EXPECT_TRUE(drain_through_pipe(bytes, kNoCap) == bytes);
  EXPECT_EQ(drain_through_pipe("", kCaptureCap), "");
  EXPECT_EQ(drain_through_pipe("short", kCaptureCap), "short");
  EXPECT_EQ(start_drain(UniqueFd(), kCaptureCap).join(), "");
}

TEST(Drain, FinishReturnsAtOnceWhileThePipeIsStillOpen) {
  Pipe pipe = make_pipe();
  DrainHandle drain = start_drain(std::move(pipe.read), kCaptureCap);
  write_all(pipe.write.get(), "so far");
  std::this_thread::sleep_for(50ms);  // time for the thread to read it
  EXPECT_FALSE(drain.finished());
  const auto start = std::chrono::steady_clock::now();
  // The write end is still open, so end of file cannot explain a quick return.
  EXPECT_EQ(std::move(drain).finish(), "so far");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(Drain, WaitingForDrainsThatDoNotEndIsBounded) {
  Pipe first = make_pipe();
  Pipe second = make_pipe();
  const DrainHandle a = start_drain(std::move(first.read), kCaptureCap);
  const DrainHandle b = start_drain(std::move(second.read), kCaptureCap);
  const auto start = std::chrono::steady_clock::now();
  // Neither pipe ends, and the limit covers both drains together: 200ms spent on each in turn
  // would reach 400ms and fail the check below.
  wait_for_drains(a, b, 200ms);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 400ms);
  EXPECT_FALSE(a.finished());
}

TEST(Drain, AStoppedDrainEndsThoughTheWriterKeepsThePipeOpen) {
  Pipe pipe = make_pipe();
  {
    const DrainHandle drain = start_drain(std::move(pipe.read), kCaptureCap);
    std::this_thread::sleep_for(50ms);  // the thread now waits for data that never comes
  }                                     // dropping the handle tells the thread to stop
  // The thread closes the read end when it ends; the write end then reports an error.
  const auto start = std::chrono::steady_clock::now();
  // No events are requested, since poll reports POLLERR regardless. The 2s in the loop only
  // prevents a hang; the 500ms below is the real bound.
  pollfd end{pipe.write.get(), 0, 0};
  while (::poll(&end, 1, 0) == 0 && std::chrono::steady_clock::now() - start < 2s) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(end.revents & POLLERR);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

std::vector<std::string> read_lines_of(std::string_view output, LineReader::Next* last = nullptr) {
  Pipe pipe = make_pipe();
  LineReader reader(std::move(pipe.read));
  write_all(pipe.write.get(), output);
  // Closing the write end lets a final line without a break be completed, and makes the last call
  // report Closed instead of waiting.
  pipe.write.reset();
  std::vector<std::string> lines;
  std::string line;
  LineReader::Next next;
  while ((next = reader.next(line, 2s)) == LineReader::Next::Line)
    lines.push_back(line);
  if (last) *last = next;
  return lines;
}

TEST(LineReader, HandsOnLinesWithoutTheirBreaks) {
  using Lines = std::vector<std::string>;
  LineReader::Next last;
  EXPECT_EQ(read_lines_of("a\r\nb\n", &last), (Lines{"a", "b"}));
  EXPECT_EQ(last, LineReader::Next::Closed);
  EXPECT_EQ(read_lines_of("one\n\ntwo"), (Lines{"one", "", "two"}));
  // The byte 0xff never occurs in valid UTF-8; reading stops at that line, so "never" is not
  // handed on either.
  EXPECT_EQ(read_lines_of("ok\nbad \xff\nnever\n"), (Lines{"ok"}));
  EXPECT_EQ(read_lines_of(""), Lines{});
}

TEST(LineReader, TimesOutWhileTheChildIsQuiet) {
  Pipe pipe = make_pipe();
  LineReader reader(std::move(pipe.read));
  std::string line;
  // A timeout must leave the reader usable: the same reader delivers "late" afterwards.
  EXPECT_EQ(reader.next(line, 20ms), LineReader::Next::TimedOut);
  write_all(pipe.write.get(), "late\n");
  EXPECT_EQ(reader.next(line, 2s), LineReader::Next::Line);
  EXPECT_EQ(line, "late");
}

}  // namespace
}  // namespace zelvane::process
