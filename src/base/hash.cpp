/*
 * Feeds bytes to an OpenSSL digest context and turns the results into hexadecimal text. The
 * context is always started before use: the constructor does it first, and `finish` does it again
 * after each digest, so one hasher can serve many inputs in turn. Failing OpenSSL calls end in
 * `fail`, which throws. The one-call functions wrap the piecewise classes, so both ways give the
 * same digest.
 */
#include "base/hash.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include "base/error.h"

namespace zelvane {
namespace {

// Takes the oldest entry of OpenSSL's error queue; an empty queue gives 0 and leaves the reason at
// "unknown error".
[[noreturn]] void fail(std::string_view step) {
  const unsigned long code = ERR_get_error();
  char reason[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
  bail("SHA-256 {}: {}", step, reason);
}

// The digest, looked up once for the whole program: a lookup per hash costs more than hashing a
// small case file.
const EVP_MD* sha256_digest() {
#if OPENSSL_VERSION_MAJOR >= 3
  // Kept for the life of the program and never freed. If the fetch fails, the built-in digest
  // below is used instead.
  static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (fetched != nullptr) return fetched;
#endif
  return EVP_sha256();
}

void start(EVP_MD_CTX* context) {
  if (EVP_DigestInit_ex(context, sha256_digest(), nullptr) != 1) fail("set-up");
}

std::string lower_hex(const Sha256::Digest& digest) {
  std::string hex;
  hex.reserve(2 * digest.size());
  // Two digits per byte, zero-padded: 0x0a becomes "0a", which keeps the length at 64.
  for (const uint8_t byte : digest)
    fmt::format_to(std::back_inserter(hex), "{:02x}", byte);
  return hex;
}

std::string lower_hex(uint64_t value) {
  return fmt::format("{:016x}", value);
}

}  // namespace

void Sha256::ContextFree::operator()(EVP_MD_CTX* context) const {
  EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_) fail("set-up");
  start(context_.get());
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) fail("update");
}

Sha256::Digest Sha256::finish() {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
    fail("finish");
  }
  // A finalised context takes no more data until it is initialised again. When finalising fails,
  // the throw above skips this restart.
  start(context_.get());
  return digest;
}

std::string Sha256::finish_hex() {
  const Digest digest = finish();
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const uint8_t byte : digest)
    fmt::format_to(std::back_inserter(hex), "{:02x}", byte);
  return hex;
}

Sha256::Digest sha256(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string sha256_hex(std::string_view bytes) {
  return lower_hex(sha256(bytes));
}

std::string Fnv1a64::hex() const {
  return lower_hex(state_);
}

uint64_t fnv1a64(std::string_view bytes) {
  Fnv1a64 hasher;
  hasher.update(bytes);
  return hasher.value();
}

std::string fnv1a64_hex(std::string_view bytes) {
  return lower_hex(fnv1a64(bytes));
}

}  // namespace zelvane
