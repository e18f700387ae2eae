/*
 * Writes a date-time as text by walking a pattern from left to right. The value is decoded once
 * into date, time and weekday parts, and Write then appends one element at a time to the caller's
 * string. Elements that stand for a settings pattern call Write again one level deeper, which
 * shares the output but has its own hour state and its own 12-hour decision.
 */
#include <velora/platform/date_format.h>

#include <algorithm>
#include <charconv>

#include <velora/platform/text.h>

namespace velora {
namespace {

// Only ASCII letters change, so the bytes of a multibyte UTF-8 character pass through untouched.
char Lower(char pCh) noexcept {
  return pCh >= 'A' && pCh <= 'Z' ? static_cast<char>(pCh - 'A' + 'a') : pCh;
}

void AppendNumber(std::string& pStOut, unsigned pValue, int pInMinDigits) {
  char buffer[16];
  const int count =
      static_cast<int>(std::to_chars(buffer, buffer + sizeof buffer, pValue).ptr - buffer);
  // Pads but never cuts: 7 with two digits gives "07", 123 with two digits gives "123".
  if (count < pInMinDigits) pStOut.append(static_cast<std::size_t>(pInMinDigits - count), '0');
  pStOut.append(buffer, static_cast<std::size_t>(count));
}

// Settings patterns may name each other ("c" inside the short date format); one level of
// nesting is followed, deeper ones are written as nothing.
constexpr int kMaxNesting = 2;

class TDateWriter {
 public:
  // A decoded year of 0 skips DayOfWeek and leaves 0, which DayName writes as nothing. FDate must
  // stay declared before FDayOfWeek, since members are initialised in declaration order.
  TDateWriter(TDateTime pDtValue, const TFormatSettings& pSettings)
      : FDate(DecodeDate(pDtValue)),
        FTime(DecodeTime(pDtValue)),
        FDayOfWeek(FDate.Year != 0 ? DayOfWeek(pDtValue) : 0),
        FSettings(pSettings) {}

  void Write(std::string_view pStPattern, std::string& pStOut, int pInDepth) const {
    // Ends the recursion when a settings pattern refers to itself, such as a short date format
    // containing "c".
    if (pInDepth > kMaxNesting) return;
    // Looked up over the whole pattern beforehand, because the marker usually comes after the hour
    // it changes.
    const bool twelveHour = HasAmPm(pStPattern);
    bool afterHour = false;
    // The loop does not advance by itself: a case that handles its element moves i and continues,
    // while break falls to the literal copy below.
    for (std::size_t i = 0; i < pStPattern.size();) {
      const char ch = pStPattern[i];
      const char lower = Lower(ch);
      switch (lower) {
        case '\'':
        case '"': {
          const std::size_t close = pStPattern.find(ch, i + 1);
          // Without a closing quote of the same kind, the rest of the pattern is literal. For 'de'
          // the opening is at 0 and the close at 3, so two characters are copied and i becomes 4.
          const std::size_t innerEnd = close == std::string_view::npos ? pStPattern.size() : close;
          pStOut.append(pStPattern.substr(i + 1, innerEnd - i - 1));
          i = close == std::string_view::npos ? pStPattern.size() : close + 1;
          continue;
        }
        case 'd': {
          const std::size_t count = RunLength(pStPattern, i, 6);
          WriteDay(count, pStOut, pInDepth);
          i += count;
          afterHour = false;
          continue;
        }
        case 'm': {
          const std::size_t count = RunLength(pStPattern, i, 4);
          // Separators, quoted text and literals leave afterHour set, so "hh:mm" gives minutes,
          // while "dd/mm" gives the month. Three or more letters name the month even after an
          // hour.
          if (afterHour && count <= 2) {
            AppendNumber(pStOut, FTime.Minute, static_cast<int>(count));
          } else if (count <= 2) {
            AppendNumber(pStOut, FDate.Month, static_cast<int>(count));
          } else {
            pStOut += MonthName(count == 3 ? FSettings.ShortMonthNames : FSettings.LongMonthNames);
          }
          i += count;
          afterHour = false;
          continue;
        }
        case 'y': {
          // The whole run is one element, so it is counted once.
          const std::size_t run = RunLength(pStPattern, i, std::string_view::npos);
          if (run <= 2) {
            // 2005 gives "05", for a single "y" too; a run of three or more letters writes four
            // digits.
            AppendNumber(pStOut, FDate.Year % 100u, 2);
          } else {
            AppendNumber(pStOut, FDate.Year, 4);
          }
          i += run;
          afterHour = false;
          continue;
        }
        case 'h': {
          const std::size_t count = RunLength(pStPattern, i, 2);
          unsigned hour = FTime.Hour;
          // Hours 0 and 12 both become 12, and 13 becomes 1.
          if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
          AppendNumber(pStOut, hour, static_cast<int>(count));
          i += count;
          afterHour = true;
          continue;
        }
        case 'n':
        case 's': {
          const std::size_t count = RunLength(pStPattern, i, 2);
          AppendNumber(pStOut, lower == 'n' ? FTime.Minute : FTime.Second, static_cast<int>(count));
          i += count;
          afterHour = false;
          continue;
        }
        case 'z': {
          // "z" and "zz" are one element without padding, "zzz" pads to three digits.
          const std::size_t count = RunLength(pStPattern, i, 3);
          AppendNumber(pStOut, FTime.MilliSecond, count == 3 ? 3 : 1);
          i += count;
          afterHour = false;
          continue;
        }
        case 'a': {
          const std::size_t length = WriteMarker(pStPattern.substr(i), pStOut);
          // An "a" that starts no marker is copied as an ordinary letter.
          if (length == 0) break;
          i += length;
          afterHour = false;
          continue;
        }
        case 'c':
          Write(FSettings.ShortDateFormat, pStOut, pInDepth + 1);
          // At midnight exactly, only the date is written.
          if (HasTime()) {
            pStOut += ' ';
            Write(FSettings.LongTimeFormat, pStOut, pInDepth + 1);
          }
          ++i;
          afterHour = false;
          continue;
        case 't': {
          const std::size_t count = RunLength(pStPattern, i, 2);
          Write(count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, pStOut,
                pInDepth + 1);
          i += count;
          afterHour = false;
          continue;
        }
        case '/':
          // afterHour is deliberately untouched here and for the time separator, so an "m" after
          // the separator still means minutes.
          pStOut += FSettings.DateSeparator;
          ++i;
          continue;
        case ':':
          pStOut += FSettings.TimeSeparator;
          ++i;
          continue;
        default: break;
      }
      // Copies the character as written, not its lowered form.
      pStOut += ch;
      ++i;
    }
  }

  bool HasTime() const noexcept {
    return FTime.Hour != 0 || FTime.Minute != 0 || FTime.Second != 0 || FTime.MilliSecond != 0;
  }

 private:
  // Letters equal to pStPattern[pInStart] (without regard to case) from pInStart on, counted
  // up to pInLimit: an element takes at most that many, and counting further for every element
  // would make a long run of one letter cost the square of its length.
  static std::size_t RunLength(std::string_view pStPattern, std::size_t pInStart,
                               std::size_t pInLimit) noexcept {
    const char lower = Lower(pStPattern[pInStart]);
    // Limiting against the remaining length before adding keeps an npos limit from wrapping
    // around.
    const std::size_t stop = pInStart + std::min(pInLimit, pStPattern.size() - pInStart);
    std::size_t end = pInStart + 1;
    while (end < stop && Lower(pStPattern[end]) == lower) ++end;
    return end - pInStart;
  }

  // Whether a marker element outside quotes turns the hours into a 12-hour clock.
  static bool HasAmPm(std::string_view pStPattern) noexcept {
    for (std::size_t i = 0; i < pStPattern.size(); ++i) {
      const char ch = pStPattern[i];
      if (ch == '\'' || ch == '"') {
        const std::size_t close = pStPattern.find(ch, i + 1);
        // An unclosed quote makes the rest literal, as in Write, so no marker can follow.
        if (close == std::string_view::npos) return false;
        i = close;
      } else if (Lower(ch) == 'a' && MarkerLength(pStPattern.substr(i)) != 0) {
        return true;
      }
    }
    return false;
  }

  // WriteMarker tells the markers apart by this length alone, so each marker needs a distinct one.
  static std::size_t MarkerLength(std::string_view pStText) noexcept {
    if (StartsText("am/pm", pStText)) return 5;
    if (StartsText("a/p", pStText)) return 3;
    if (StartsText("ampm", pStText)) return 4;
    return 0;
  }

  // "am/pm" and "a/p" write the marker in the letters' case as written; "ampm" the settings'.
  std::size_t WriteMarker(std::string_view pStText, std::string& pStOut) const {
    const std::size_t length = MarkerLength(pStText);
    const bool pm = FTime.Hour >= 12;
    if (length == 5) {
      // Picks the half from the pattern itself: at 14 hours "AM/PM" yields the two characters from
      // index 3, "PM". Hour 12 counts as pm, hour 0 as am.
      pStOut.append(pStText.substr(pm ? 3 : 0, 2));
    } else if (length == 3) {
      pStOut += pStText[pm ? 2 : 0];
    } else if (length == 4) {
      pStOut += pm ? FSettings.TimePMString : FSettings.TimeAMString;
    }
    return length;
  }

  const std::string& MonthName(const std::array<std::string, 12>& pNames) const noexcept {
    static const std::string kNone;
    // Month 3 reads index 2; a month outside 1 to 12 gives an empty name. kNone is static so that
    // the returned reference stays valid.
    return FDate.Month >= 1 && FDate.Month <= 12 ? pNames[FDate.Month - 1u] : kNone;
  }

  const std::string& DayName(const std::array<std::string, 7>& pNames) const noexcept {
    static const std::string kNone;
    // Days count from 1, so day 1 reads index 0, which is Sunday in the invariant settings.
    return FDayOfWeek >= 1 && FDayOfWeek <= 7 ? pNames[static_cast<std::size_t>(FDayOfWeek - 1)]
                                              : kNone;
  }

  // The caller caps the run at six letters, so the default case means exactly six; a seventh "d"
  // starts a new element. Five and six go through Write one level deeper and therefore count
  // towards the nesting limit.
  void WriteDay(std::size_t pInCount, std::string& pStOut, int pInDepth) const {
    switch (pInCount) {
      case 1:
      case 2: AppendNumber(pStOut, FDate.Day, static_cast<int>(pInCount)); break;
      case 3: pStOut += DayName(FSettings.ShortDayNames); break;
      case 4: pStOut += DayName(FSettings.LongDayNames); break;
      case 5: Write(FSettings.ShortDateFormat, pStOut, pInDepth + 1); break;
      default:
        // The settings carry no long date pattern: day name, day, month name and year.
        Write("dddd, d mmmm yyyy", pStOut, pInDepth + 1);
        break;
    }
  }

  TDateParts FDate;
  TTimeParts FTime;
  int FDayOfWeek;
  // Held by reference, so the settings must outlive the writer; FormatDateTime keeps the writer
  // within one call.
  const TFormatSettings& FSettings;
};

}  // namespace

std::string FormatDateTime(std::string_view pStPattern, TDateTime pDtValue,
                           const TFormatSettings& pSettings) {
  const TDateWriter writer(pDtValue, pSettings);
  std::string result;
  // An empty pattern acts as "c": the short date, plus the long time unless it is zero.
  writer.Write(pStPattern.empty() ? std::string_view("c") : pStPattern, result, 0);
  return result;
}

std::string DateTimeToStr(TDateTime pDtValue, const TFormatSettings& pSettings) {
  return FormatDateTime("c", pDtValue, pSettings);
}

}  // namespace velora
