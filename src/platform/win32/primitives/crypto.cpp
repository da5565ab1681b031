// SHA-256 and the random source through Windows' BCrypt (CNG), so that no
// cryptography library is shipped.
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "core/hash.hpp"

namespace kestrin {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

// Opened once: the provider is thread-safe and costly to open.
BCRYPT_ALG_HANDLE sha256_provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      throw std::runtime_error("SHA-256 is unavailable");
    return handle;
  }();
  return provider;
}

}  // namespace

Sha256::Sha256() : context_(nullptr) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Without a hash object buffer, BCrypt allocates and frees it itself.
  if (!succeeded(BCryptCreateHash(sha256_provider(), &hash, nullptr, 0, nullptr, 0, 0)))
    throw std::runtime_error("SHA-256 is unavailable");
  context_ = hash;
}

Sha256::~Sha256() { BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(context_)); }

void Sha256::update(const void* data, size_t size) {
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
  // BCryptHashData takes at most 4 GiB - 1 at a time.
  constexpr size_t PIECE = 1u << 30;
  while (size > 0) {
    ULONG length = static_cast<ULONG>(size < PIECE ? size : PIECE);
    if (!succeeded(BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(context_), bytes, length, 0)))
      throw std::runtime_error("SHA-256 failed");
    bytes += length;
    size -= length;
  }
}

void Sha256::finish(unsigned char (&digest)[DIGEST_SIZE]) {
  if (!succeeded(BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(context_), digest, DIGEST_SIZE, 0)))
    throw std::runtime_error("SHA-256 failed");
}

std::string random_bytes(size_t count) {
  std::string out(count, '\0');
  if (count > 0 && !succeeded(BCryptGenRandom(nullptr, reinterpret_cast<unsigned char*>(out.data()),
                                              static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::runtime_error("the random source failed");
  return out;
}

}  // namespace kestrin
