#pragma once
// Passwords as Argon2id hashes (libsodium's crypto_pwhash_str, interactive limits): the stored
// text carries the salt and the cost, so a verification needs nothing else.
//   const std::string stored = HashPassword(password);
//   if (VerifyPassword(stored, typed)) ...

#include <velora/platform/api.h>

#include <string>
#include <string_view>

namespace velora {

// Raises Exception "Error al cifrar la contraseña: ..." when libsodium cannot (out of memory).
VELORA_API std::string HashPassword(std::string_view pStPassword);
// False for a wrong password and for a text that is no Argon2id hash.
VELORA_API bool VerifyPassword(std::string_view pStStoredHash,
                               std::string_view pStPassword) noexcept;
// A keyed hash (BLAKE2b, a random key of this process) of a password a sign-in has verified, so
// that a later check of the same session can tell the same password without a second Argon2id
// run. Held in memory only; it means nothing to another process or after a restart.
VELORA_API std::string PasswordProof(std::string_view pStPassword);
// Whether pStPassword is the one of pStProof (constant time); false for an empty proof.
VELORA_API bool MatchesProof(std::string_view pStProof, std::string_view pStPassword);
// The digest (BLAKE2b-256, lower-case hexadecimal) of a random secret such as a session token,
// for a table that must find the secret without holding it: a token of 32 random bytes needs no
// salt or slow hash.
VELORA_API std::string SecretDigest(std::string_view pStSecret);
// A random text of pInBytes bytes, in lower-case hexadecimal (session tokens, generated
// passwords).
VELORA_API std::string RandomHex(std::size_t pInBytes);

}  // namespace velora
