/*
 * Gives tests whole-file reading and writing, and builds the less common inputs on top: a JSON
 * Lines file with one oversized record, a device node, and a FIFO read while another thread writes
 * it. Failures are thrown as runtime_error, except that a refused device node is reported as
 * false.
 */
#include "support/file_tree.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

namespace zelvane::testing {

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A failed open also leaves the stream in a failed state, so this check covers it too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // In blocks: the tests read recordings of megabytes, which a character at a time took seconds.
  std::string text;
  char block[65536];
  // The last block is usually short: read() then reports failure although gcount() bytes arrived.
  // A file of 70000 bytes gives 65536 and then 4464.
  while (in.read(block, sizeof block) || in.gcount() > 0)
    text.append(block, static_cast<std::size_t>(in.gcount()));
  return text;
}

std::size_t append_padded_record(const std::filesystem::path& path, std::size_t padding) {
  std::string text = read_file(path);
  std::size_t records = 0;
  std::string_view first;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline ends where the text ends; `start` then moves past the size and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    if (!line.empty() && first.empty()) first = line;
    records += !line.empty();
    start = end + 1;
  }
  if (first.empty() || first.front() != '{')
    throw std::runtime_error("no record in " + path.string());
  // The spaces go right after the opening brace, where JSON ignores them, so the record keeps its
  // meaning: with a padding of 3, {"a":1} becomes {   "a":1}. The newline in front ends an
  // unfinished last line, or leaves a blank line if the file already ended with one.
  std::string padded = "\n{";
  padded.append(padding, ' ');
  padded += first.substr(1);
  // `first` is a view into `text`, so it must not be used after this append, which may move the
  // buffer.
  text += padded;
  write_file(path, text);
  return records + 1;
}

bool make_char_device(const std::filesystem::path& path, unsigned dev_major, unsigned dev_minor) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(dev_major, dev_minor)) == 0;
}

std::string read_fifo_while(const std::filesystem::path& fifo, const std::function<void()>& write) {
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + fifo.string());
  // Opened without blocking, so that the writer finds a reader however it opens the FIFO.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + fifo.string());
  // Set on the writer thread and read here only after the join, so it needs no lock. An exception
  // leaving the thread function would end the whole test program.
  std::exception_ptr failure;
  std::thread writer([&] {
    try {
      write();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  std::string text;
  // Linux wakes a reader only once a writer has come: with data, or with the end when the last
  // writer leaves.
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // Zero means ten seconds without an event; a failed poll ends the reading as well.
    if (::poll(&ready, 1, 10000) <= 0) break;
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // A read of zero bytes means that the last writer has closed; EAGAIN and EINTR only mean
      // trying again.
      break;
    }
  }
  ::close(fd);
  // The read end is closed before this join, so that a writer blocked on a full FIFO is woken
  // instead of being waited for.
  writer.join();
  if (failure) std::rethrow_exception(failure);
  return text;
}

}  // namespace zelvane::testing
