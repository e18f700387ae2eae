/*
 * Builds a GUID by drawing 16 random bytes, overwriting the bits that mark version and variant,
 * and writing the bytes in order as hexadecimal text. No state is kept between calls.
 */
#include <velora/platform/guid.h>

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

namespace velora {
namespace {

// 16 bytes from the kernel's generator; std::random_device where getrandom is unavailable.
std::array<uint8_t, 16> RandomBytes() {
  std::array<uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // A call may deliver fewer bytes than asked, so each pass continues at the filled offset;
    // EINTR just tries again.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      break;
    }
  }
  if (filled < bytes.size()) {
    std::random_device device;
    for (std::size_t i = filled; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(device());
  }
  return bytes;
}

}  // namespace

std::string CreateGuidText() {
  std::array<uint8_t, 16> bytes = RandomBytes();
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  // The top two bits become 10, so this byte's first digit is 8, 9, A or B.
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1 (RFC 4122)
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(38);
  text += '{';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  text += '}';
  return text;
}

}  // namespace velora
