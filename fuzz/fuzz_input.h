#pragma once
// Pieces shared by the fuzz targets: taking fixed-size values off the front of an input, the
// settings every target tries, and the stop that makes libFuzzer keep the failing input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <velora/platform/format_settings.h>

namespace velora::fuzz {

// Reads values off the front of the input; a value the input is too short for is read as zeros.
class TInputReader {
 public:
  TInputReader(const uint8_t* pData, std::size_t pSize) noexcept
      : FRest(reinterpret_cast<const char*>(pData), pSize) {}

  template <typename T>
  T Take() noexcept {
    unsigned char bytes[sizeof(T)] = {};
    const std::size_t count = std::min(sizeof bytes, FRest.size());
    std::memcpy(bytes, FRest.data(), count);
    FRest.remove_prefix(count);
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  // Ten bytes as an x86 extended value, the rest of the object zero.
  long double TakeExtended() noexcept {
    unsigned char bytes[sizeof(long double)] = {};
    const std::size_t count = std::min<std::size_t>(10, FRest.size());
    std::memcpy(bytes, FRest.data(), count);
    FRest.remove_prefix(count);
    long double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  std::string_view Rest() const noexcept { return FRest; }

 private:
  std::string_view FRest;
};

// With the mode byte's top four bits set, the text repeated up to 64 KiB: elements that cost
// more than their length then stand out as hangs, which inputs of libFuzzer's usual size hide.
inline std::string Amplified(uint8_t pByMode, std::string_view pStText) {
  std::string result(pStText);
  if ((pByMode & 0xF0) != 0xF0 || pStText.empty()) return result;
  while (result.size() < 65536) result += pStText;
  return result;
}

// Settings with a comma for decimals and a point for thousands, dates as m-d-y with a point
// between the parts of the time: every separator differs from the invariant one.
inline TFormatSettings CommaSettings() {
  TFormatSettings settings = TFormatSettings::Invariant();
  settings.DecimalSeparator = ",";
  settings.ThousandSeparator = ".";
  settings.DateSeparator = "-";
  settings.TimeSeparator = ".";
  settings.DateOrder = TDateOrder::MDY;
  settings.ShortDateFormat = "mm/dd/yyyy";
  settings.LongTimeFormat = "hh:nn:ss";
  return settings;
}

// Settings in year-month-day order with multi-byte names and separators.
inline TFormatSettings WideSettings() {
  TFormatSettings settings = TFormatSettings::Invariant();
  settings.DecimalSeparator = "\xC2\xB7";       // middle dot
  settings.ThousandSeparator = "\xE2\x80\xAF";  // narrow no-break space
  settings.DateSeparator = ".";
  settings.DateOrder = TDateOrder::YMD;
  settings.ShortDateFormat = "yyyy/mm/dd";
  settings.TimeAMString = "vorm.";
  settings.TimePMString = "nachm.";
  settings.LongMonthNames[2] = "M\xC3\xA4rz";
  settings.ShortDayNames[0] = "So";
  return settings;
}

// A property that does not hold: the message and an abort, which libFuzzer reports with the input.
[[noreturn]] inline void Fail(const char* pStWhat, std::string_view pStDetail = {}) {
  std::fprintf(stderr, "property failed: %s [%.*s]\n", pStWhat,
               static_cast<int>(std::min<std::size_t>(pStDetail.size(), 400)), pStDetail.data());
  std::abort();
}

inline void Check(bool pBoHolds, const char* pStWhat, std::string_view pStDetail = {}) {
  if (!pBoHolds) Fail(pStWhat, pStDetail);
}

}  // namespace velora::fuzz
