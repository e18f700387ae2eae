/*
 * Derives storable or comparable text from secrets with libsodium. Passwords take the slow path:
 * HashPassword makes a self-contained string that VerifyPassword checks later. MatchesProof
 * recomputes PasswordProof and compares, so both rely on one key shared for the life of the
 * process. SecretDigest and RandomHex give hexadecimal text. Each function gets libsodium
 * initialised before using it, so callers need no set-up call.
 */
#include <sodium.h>
#include <velora/platform/exceptions.h>
#include <velora/server/password_hash.h>

#include <vector>

namespace velora {

namespace {

// sodium_init returns 1 when the library is already initialised, so only a negative result is a
// failure and repeated calls do no harm.
void RequireSodium() {
  if (sodium_init() < 0) throw Exception("Error al iniciar libsodium");
}

}  // namespace

std::string HashPassword(std::string_view pStPassword) {
  RequireSodium();
  char stored[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(stored, pStPassword.data(), pStPassword.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw Exception("Error al cifrar la contraseña: memoria insuficiente");
  }
  return stored;
}

bool VerifyPassword(std::string_view pStStoredHash, std::string_view pStPassword) noexcept {
  // Calls sodium_init directly because RequireSodium throws, and an exception leaving a noexcept
  // function would end the process.
  if (sodium_init() < 0) return false;
  if (pStStoredHash.size() >= crypto_pwhash_STRBYTES ||
      !pStStoredHash.starts_with(crypto_pwhash_argon2id_STRPREFIX)) {
    return false;
  }
  // The zero fill ends the copied text, which libsodium reads as a C string; the size check above
  // leaves room for that last zero.
  char stored[crypto_pwhash_STRBYTES] = {};
  pStStoredHash.copy(stored, pStStoredHash.size());
  return crypto_pwhash_str_verify(stored, pStPassword.data(), pStPassword.size()) == 0;
}

std::string PasswordProof(std::string_view pStPassword) {
  RequireSodium();
  // Created once, on the first call, even with several threads; a fresh key per call would make
  // earlier proofs stop matching.
  static const std::vector<unsigned char> key = [] {
    std::vector<unsigned char> bytes(crypto_generichash_KEYBYTES);
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
  }();
  std::string proof(crypto_generichash_BYTES, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(proof.data()), proof.size(),
                     reinterpret_cast<const unsigned char*>(pStPassword.data()), pStPassword.size(),
                     key.data(), key.size());
  return proof;
}

bool MatchesProof(std::string_view pStProof, std::string_view pStPassword) {
  // Equal lengths are also what keeps sodium_memcmp within both buffers.
  if (pStProof.size() != crypto_generichash_BYTES) return false;
  const std::string typed = PasswordProof(pStPassword);
  return sodium_memcmp(typed.data(), pStProof.data(), typed.size()) == 0;
}

std::string SecretDigest(std::string_view pStSecret) {
  RequireSodium();
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest,
                     reinterpret_cast<const unsigned char*>(pStSecret.data()), pStSecret.size(),
                     nullptr, 0);
  char text[sizeof digest * 2 + 1];
  sodium_bin2hex(text, sizeof text, digest, sizeof digest);
  return text;
}

std::string RandomHex(std::size_t pInBytes) {
  RequireSodium();
  std::vector<unsigned char> bytes(pInBytes);
  randombytes_buf(bytes.data(), bytes.size());
  // sodium_bin2hex also writes a terminating zero: 32 bytes need 65 characters, and pop_back then
  // leaves 64.
  std::string text(pInBytes * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.pop_back();
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

}  // namespace velora
