// The response reader's parse rate on a 100 MB chunked body in chunks of 1 KiB, 8 KiB and 64 KiB,
// served from memory in reads of at most 8 KiB as a socket would hand it over, so that only the
// reading is timed. scripts/bench-http-reader sets this beside Python's http.client reading the
// same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "http/message_reader.h"

namespace zelvane::http {
namespace {

constexpr size_t kBodyBytes = 100 * 1000 * 1000;

std::string chunked_response(size_t chunk_bytes) {
  std::string chunk(chunk_bytes, 'x');
  for (size_t i = 0; i < chunk.size(); ++i)
    chunk[i] = static_cast<char>('a' + i % 26);
  std::string out =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  out.reserve(kBodyBytes + kBodyBytes / chunk_bytes * 8 + 64);
  for (size_t left = kBodyBytes; left > 0;) {
    size_t size = std::min(left, chunk_bytes);
    char line[32];
    int n = std::snprintf(line, sizeof line, "%zx\r\n", size);
    out.append(line, static_cast<size_t>(n));
    out.append(chunk, 0, size);
    out += "\r\n";
    left -= size;
  }
  out += "0\r\n\r\n";
  return out;
}

class MemoryStream : public ByteStream {
 public:
  explicit MemoryStream(const std::string& bytes) : bytes_(bytes) {}
  size_t read_some(char* out, size_t size, std::optional<Deadline>) override {
    size_t n = std::min({size, kReadChunk, bytes_.size() - at_});
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  void write_all(std::string_view) override {}

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

void ReceiveChunked100MB(benchmark::State& state) {
  const std::string response = chunked_response(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    MemoryStream stream(response);
    HttpResponse got = receive_response(stream, false, std::nullopt);
    if (got.body.size() != kBodyBytes) state.SkipWithError("short body");
    benchmark::DoNotOptimize(got.body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}
BENCHMARK(ReceiveChunked100MB)
    ->Arg(1024)
    ->Arg(8192)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
}  // namespace zelvane::http
