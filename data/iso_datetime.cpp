/*
 * Turns a TDateTime into ISO text and back. Formatting splits the value into date and time parts
 * and prints those the chosen form asks for. Parsing moves a single position through the text:
 * small readers take their piece and advance it, and a failure in one of them makes the whole
 * parse return nullopt. Milliseconds of the day are gathered apart from the date and joined to it
 * at the end.
 */
#include <velora/data/iso_datetime.h>

#include <cstdio>

namespace velora {

namespace {

constexpr double kMsPerDay = 86400000.0;

// Reads exactly pCount digits at pPos.
bool ReadDigits(std::string_view pStText, std::size_t& pPos, std::size_t pCount, int& pValue) {
  // On failure pPos and pValue stay as they were, since both are set only after the last digit has
  // passed.
  if (pPos + pCount > pStText.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < pCount; ++i) {
    const char ch = pStText[pPos + i];
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  pPos += pCount;
  pValue = value;
  return true;
}

bool Expect(std::string_view pStText, std::size_t& pPos, char pCh) {
  if (pPos >= pStText.size() || pStText[pPos] != pCh) return false;
  ++pPos;
  return true;
}

// HH:MM[:SS[.fraction]] as milliseconds of the day (the fraction rounded).
bool ReadTime(std::string_view pStText, std::size_t& pPos, double& pMs) {
  int hour = 0, minute = 0, second = 0;
  if (!ReadDigits(pStText, pPos, 2, hour) || !Expect(pStText, pPos, ':') ||
      !ReadDigits(pStText, pPos, 2, minute))
    return false;
  double fraction = 0.0;
  if (pPos < pStText.size() && pStText[pPos] == ':') {
    ++pPos;
    if (!ReadDigits(pStText, pPos, 2, second)) return false;
    if (pPos < pStText.size() && pStText[pPos] == '.') {
      ++pPos;
      double scale = 0.1;
      const std::size_t start = pPos;
      while (pPos < pStText.size() && pStText[pPos] >= '0' && pStText[pPos] <= '9') {
        // Each digit weighs a tenth of the one before: "25" adds 0.2 and 0.05, which becomes 250
        // ms below.
        fraction += (pStText[pPos] - '0') * scale;
        scale /= 10.0;
        ++pPos;
      }
      if (pPos == start) return false;
    }
  }
  // Two digits can reach 99, so the ranges are checked here; 24:00 and a leap second 60 are
  // refused.
  if (hour > 23 || minute > 59 || second > 59) return false;
  pMs = (hour * 3600.0 + minute * 60.0 + second) * 1000.0 +
        static_cast<double>(static_cast<long long>(fraction * 1000.0 + 0.5));
  return true;
}

// Z, +HH, +HHMM, +HH:MM (or with '-'), ignored.
bool SkipZone(std::string_view pStText, std::size_t& pPos) {
  if (pPos == pStText.size()) return true;
  if (pStText[pPos] == 'Z') return ++pPos == pStText.size();
  if (pStText[pPos] != '+' && pStText[pPos] != '-') return false;
  ++pPos;
  int part = 0;
  if (!ReadDigits(pStText, pPos, 2, part)) return false;
  // The colon is optional: "+0530" and "+05:30" both arrive with 05 read and go on to 30.
  if (pPos < pStText.size() && pStText[pPos] == ':') ++pPos;
  if (pPos < pStText.size() && !ReadDigits(pStText, pPos, 2, part)) return false;
  if (pPos < pStText.size() && pStText[pPos] == ':') {  // seconds of historic offsets
    ++pPos;
    if (!ReadDigits(pStText, pPos, 2, part)) return false;
  }
  return pPos == pStText.size();
}

}  // namespace

std::string FormatIsoDateTime(TDateTime pDtValue, TIsoForm pForm) {
  const TDateParts date = DecodeDate(pDtValue);
  const TTimeParts time = DecodeTime(pDtValue);
  char buffer[64];
  switch (pForm) {
    case TIsoForm::Date:
      // The braces widen each part to the unsigned that %u expects and refuse a narrowing
      // conversion at compile time.
      std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", unsigned{date.Year},
                    unsigned{date.Month}, unsigned{date.Day});
      break;
    case TIsoForm::Time:
      std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u.%03u", unsigned{time.Hour},
                    unsigned{time.Minute}, unsigned{time.Second}, unsigned{time.MilliSecond});
      break;
    case TIsoForm::DateTime:
      std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u",
                    unsigned{date.Year}, unsigned{date.Month}, unsigned{date.Day},
                    unsigned{time.Hour}, unsigned{time.Minute}, unsigned{time.Second},
                    unsigned{time.MilliSecond});
      break;
  }
  return buffer;
}

std::optional<TDateTime> ParseIsoDateTime(std::string_view pStText) noexcept {
  std::size_t pos = 0;
  double ms = 0.0;
  // A colon at index 2 tells "14:07" from "2024-03-05", which has a digit there. The time goes on
  // as a fraction of a day, 0.5 for 12:00.
  if (pStText.size() >= 3 && pStText[2] == ':') {
    if (!ReadTime(pStText, pos, ms) || !SkipZone(pStText, pos)) return std::nullopt;
    return FromInstant(ms / kMsPerDay);
  }
  int year = 0, month = 0, day = 0;
  if (!ReadDigits(pStText, pos, 4, year) || !Expect(pStText, pos, '-') ||
      !ReadDigits(pStText, pos, 2, month) || !Expect(pStText, pos, '-') ||
      !ReadDigits(pStText, pos, 2, day))
    return std::nullopt;
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) return std::nullopt;
  if (pos < pStText.size()) {
    if (pStText[pos] != ' ' && pStText[pos] != 'T') return std::nullopt;
    ++pos;
    if (!ReadTime(pStText, pos, ms) || !SkipZone(pStText, pos)) return std::nullopt;
  }
  // A date alone leaves ms at zero, so it returns as encoded, just like an explicit midnight.
  if (ms == 0.0) return date;
  return FromInstant(ToInstant(date) + ms / kMsPerDay);
}

}  // namespace velora
