#pragma once
// Format settings: separators, date order and month names used by the formatters and parsers.
// The process-wide settings are read from the process locale at start and can be set by code.

#include <array>
#include <string>
#include <string_view>

#include <velora/platform/api.h>

namespace velora {

enum class TDateOrder { DMY, MDY, YMD };

struct VELORA_API TFormatSettings {
  std::string DecimalSeparator = ".";
  std::string ThousandSeparator = ",";
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  TDateOrder DateOrder = TDateOrder::DMY;
  std::string ShortDateFormat = "dd/mm/yyyy";  // used for the text form of a date
  std::string ShortTimeFormat = "hh:nn";       // the "t" element of date patterns
  std::string LongTimeFormat = "hh:nn:ss";     // used for the text form of a time ("tt")
  std::string TimeAMString = "am";
  std::string TimePMString = "pm";
  std::array<std::string, 12> ShortMonthNames{};
  std::array<std::string, 12> LongMonthNames{};
  std::array<std::string, 7> ShortDayNames{};  // Sunday first
  std::array<std::string, 7> LongDayNames{};

  // Settings with a point for decimals, a comma for thousands, d/m/y order and English names.
  static TFormatSettings Invariant();
  // Settings read from a named locale ("" is the environment's, as at process start); falls
  // back to Invariant() for what the locale does not provide.
  static TFormatSettings FromLocale(const char* pStLocaleName);

  bool operator==(const TFormatSettings&) const = default;
};

// Applies a locale's strftime date and time patterns (D_FMT, T_FMT): the date order, the date
// and time separators and the short date pattern. "%d.%m.%Y" gives DMY, "." and "dd/mm/yyyy";
// "%m/%d/%y" gives MDY, "/" and "mm/dd/yy". What a pattern does not show plainly stays as it is.
VELORA_API void ApplyStrftimeFormats(std::string_view pStDateFormat, std::string_view pStTimeFormat,
                                     TFormatSettings& pSettings);

// The process-wide settings (unguarded, like the platform's globals).
VELORA_API TFormatSettings& FormatSettings();

// Sets the process-wide settings for the lifetime of the object and restores them after.
class VELORA_API TScopedFormatSettings {
 public:
  explicit TScopedFormatSettings(TFormatSettings pSettings) : FPrevious(FormatSettings()) {
    FormatSettings() = std::move(pSettings);
  }
  ~TScopedFormatSettings() { FormatSettings() = std::move(FPrevious); }
  TScopedFormatSettings(const TScopedFormatSettings&) = delete;
  TScopedFormatSettings& operator=(const TScopedFormatSettings&) = delete;

 private:
  TFormatSettings FPrevious;
};

}  // namespace velora
