// Digests of bytes: SHA-256 (through OpenSSL) and 64-bit FNV-1a, each in one call or fed piece
// by piece, with the lower-case hexadecimal texts the program stores.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace zelvane {

/// A SHA-256 digest fed piece by piece.
class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  /// Starts an empty digest. Throws Error when the library cannot set one up.
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  /// Adds `bytes` to what is digested.
  void update(std::string_view bytes);
  /// The digest of everything added so far; the hasher then starts over, empty.
  Digest finish();
  /// The same as 64 lower-case hexadecimal digits.
  std::string finish_hex();

 private:
  struct ContextFree {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, ContextFree> context_;
};

/// The SHA-256 digest of `bytes`.
Sha256::Digest sha256(std::string_view bytes);
/// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

/// The standard 64-bit FNV-1a offset basis and prime.
inline constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325;
inline constexpr uint64_t kFnvPrime = 0x100000001b3;

/// A 64-bit FNV-1a hash fed piece by piece: for each byte, XOR it in, then multiply by the
/// prime modulo 2^64.
class Fnv1a64 {
 public:
  /// Starts from `start`, the standard offset basis unless a caller needs another seed.
  explicit Fnv1a64(uint64_t start = kFnvOffsetBasis) : state_(start) {}

  /// Adds `bytes` to what is hashed.
  void update(std::string_view bytes) {
    for (const char c : bytes)
      state_ = (state_ ^ static_cast<uint8_t>(c)) * kFnvPrime;
  }
  /// The hash of everything added so far.
  uint64_t value() const { return state_; }
  /// The same as 16 lower-case hexadecimal digits, zero-padded.
  std::string hex() const;

 private:
  uint64_t state_;
};

/// The 64-bit FNV-1a hash of `bytes` from the standard offset basis.
uint64_t fnv1a64(std::string_view bytes);
/// The same as 16 lower-case hexadecimal digits, zero-padded.
std::string fnv1a64_hex(std::string_view bytes);

}  // namespace zelvane
