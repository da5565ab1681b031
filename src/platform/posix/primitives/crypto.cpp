// SHA-256 and the random source through OpenSSL's libcrypto.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "core/hash.hpp"

namespace kestrin {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1) {
    // A destructor does not run for an object whose constructor throws, so the context is released
    // here. EVP_MD_CTX_free accepts null, which covers a failed allocation too.
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
    throw std::runtime_error("SHA-256 is unavailable");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::update(const void* data, size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size);
}

// Ends the computation: the context takes no further data after this.
void Sha256::finish(unsigned char (&digest)[DIGEST_SIZE]) {
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length);
}

std::string random_bytes(size_t count) {
  std::string out(count, '\0');
  // Any result but 1 throws, so the zero-filled buffer is not handed out as random bytes.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    throw std::runtime_error("the random source failed");
  return out;
}

}  // namespace kestrin
