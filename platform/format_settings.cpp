#include <velora/platform/format_settings.h>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace velora {
namespace {

// A loaded locale, freed on every path.
class TLocale {
 public:
  explicit TLocale(const char* pStName) noexcept
      : FHandle(newlocale(LC_ALL_MASK, pStName, locale_t{})) {}
  ~TLocale() {
    if (FHandle != locale_t{}) freelocale(FHandle);
  }
  TLocale(const TLocale&) = delete;
  TLocale& operator=(const TLocale&) = delete;
  bool IsLoaded() const noexcept { return FHandle != locale_t{}; }
  locale_t Handle() const noexcept { return FHandle; }

 private:
  locale_t FHandle;
};

// Converts the locale's texts to UTF-8 when its code set is another one.
class TToUtf8 {
 public:
  explicit TToUtf8(const char* pStCodeSet) noexcept {
    const std::string_view codeSet = pStCodeSet != nullptr ? pStCodeSet : "";
    if (codeSet != "UTF-8" && codeSet != "ANSI_X3.4-1968" && !codeSet.empty()) {
      FHandle = iconv_open("UTF-8", pStCodeSet);
      FFailed = FHandle == kNoConverter;
    }
  }
  ~TToUtf8() {
    if (FHandle != kNoConverter) iconv_close(FHandle);
  }
  TToUtf8(const TToUtf8&) = delete;
  TToUtf8& operator=(const TToUtf8&) = delete;

  // The text in UTF-8; nothing when it cannot be converted.
  std::optional<std::string> operator()(const char* pStText) const {
    if (FFailed) return std::nullopt;
    if (FHandle == kNoConverter) return std::string(pStText);
    std::string result(std::strlen(pStText) * 4, '\0');
    char* in = const_cast<char*>(pStText);
    std::size_t inLeft = std::strlen(pStText);
    char* out = result.data();
    std::size_t outLeft = result.size();
    iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    if (iconv(FHandle, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1))
      return std::nullopt;
    result.resize(result.size() - outLeft);
    return result;
  }

 private:
  static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
  iconv_t FHandle = kNoConverter;
  bool FFailed = false;
};

// The fields of a strftime pattern in order ('d' day, 'm' month, 'y'/'Y' year, 'H' hour, 'M'
// minute, 'S' second) and the literal text between each two of them.
struct TPatternFields {
  std::string Fields;
  std::vector<std::string> Separators;
};

TPatternFields ScanPattern(std::string_view pStPattern) {
  TPatternFields result;
  std::string literal;
  auto addField = [&](char pChField) {
    if (!result.Fields.empty()) result.Separators.push_back(literal);
    result.Fields += pChField;
    literal.clear();
  };
  // A composite conversion: its fields with the same separator between each two.
  auto addComposite = [&](std::string_view pStFields, const char* pStSeparator) {
    for (std::size_t k = 0; k < pStFields.size(); ++k) {
      if (k > 0) literal = pStSeparator;
      addField(pStFields[k]);
    }
  };
  for (std::size_t i = 0; i < pStPattern.size(); ++i) {
    if (pStPattern[i] != '%') {
      literal += pStPattern[i];
      continue;
    }
    if (++i >= pStPattern.size()) break;
    if (pStPattern[i] == 'E' || pStPattern[i] == 'O') {  // alternative-digit modifiers
      if (++i >= pStPattern.size()) break;
    }
    switch (pStPattern[i]) {
      case 'd':
      case 'e': addField('d'); break;
      case 'm': addField('m'); break;
      case 'y': addField('y'); break;
      case 'Y': addField('Y'); break;
      case 'H':
      case 'I':
      case 'k':
      case 'l': addField('H'); break;
      case 'M': addField('M'); break;
      case 'S': addField('S'); break;
      // Composite conversions written out.
      case 'D': addComposite("mdy", "/"); break;
      case 'F': addComposite("Ymd", "-"); break;
      case 'T':
      case 'r': addComposite("HMS", ":"); break;
      case 'R': addComposite("HM", ":"); break;
      case '%': literal += '%'; break;
      default: literal += '\x01'; break;  // a name or marker: no plain separator
    }
  }
  return result;
}

// The one separator used between all fields of a pattern; empty when they differ or hold more
// than plain text ("%Y年%m月%d日").
std::string CommonSeparator(const TPatternFields& pFields) {
  if (pFields.Separators.empty()) return {};
  const std::string& first = pFields.Separators.front();
  for (const std::string& separator : pFields.Separators) {
    if (separator != first) return {};
  }
  return first.find('\x01') == std::string::npos ? first : std::string();
}

}  // namespace

void ApplyStrftimeFormats(std::string_view pStDateFormat, std::string_view pStTimeFormat,
                          TFormatSettings& pSettings) {
  const TPatternFields date = ScanPattern(pStDateFormat);
  if (date.Fields.size() == 3) {
    std::string order;
    for (char field : date.Fields) order += field == 'Y' ? 'y' : field;
    const std::string year = date.Fields.find('Y') != std::string::npos ? "yyyy" : "yy";
    bool known = true;
    if (order == "dmy") {
      pSettings.DateOrder = TDateOrder::DMY;
      pSettings.ShortDateFormat = "dd/mm/" + year;
    } else if (order == "mdy") {
      pSettings.DateOrder = TDateOrder::MDY;
      pSettings.ShortDateFormat = "mm/dd/" + year;
    } else if (order == "ymd") {
      pSettings.DateOrder = TDateOrder::YMD;
      pSettings.ShortDateFormat = year + "/mm/dd";
    } else {
      known = false;  // an order the parsers do not know: keep the one there is
    }
    if (const std::string separator = CommonSeparator(date); known && !separator.empty()) {
      pSettings.DateSeparator = separator;
    }
  }
  const TPatternFields time = ScanPattern(pStTimeFormat);
  if (const std::string separator = CommonSeparator(time); !separator.empty()) {
    pSettings.TimeSeparator = separator;
  }
}

TFormatSettings TFormatSettings::Invariant() {
  TFormatSettings settings;
  settings.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  settings.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                             "July",    "August",   "September", "October", "November", "December"};
  settings.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  settings.LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                           "Thursday", "Friday", "Saturday"};
  return settings;
}

TFormatSettings TFormatSettings::FromLocale(const char* pStLocaleName) {
  TFormatSettings settings = Invariant();
  const TLocale locale(pStLocaleName != nullptr ? pStLocaleName : "");
  if (!locale.IsLoaded()) return settings;
  const locale_t handle = locale.Handle();
  const TToUtf8 toUtf8(nl_langinfo_l(CODESET, handle));

  // Takes a locale text when it is there and convertible; keeps the invariant one otherwise.
  auto take = [&](nl_item pItem, std::string& pStTarget) {
    const char* text = nl_langinfo_l(pItem, handle);
    if (text == nullptr || *text == '\0') return;
    if (std::optional<std::string> converted = toUtf8(text)) pStTarget = std::move(*converted);
  };

  take(RADIXCHAR, settings.DecimalSeparator);
  take(THOUSEP, settings.ThousandSeparator);
  take(AM_STR, settings.TimeAMString);
  take(PM_STR, settings.TimePMString);
  static constexpr nl_item kMonths[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                          MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  static constexpr nl_item kShortMonths[12] = {ABMON_1, ABMON_2,  ABMON_3,  ABMON_4,
                                               ABMON_5, ABMON_6,  ABMON_7,  ABMON_8,
                                               ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  for (int i = 0; i < 12; ++i) {
    take(kMonths[i], settings.LongMonthNames[i]);
    take(kShortMonths[i], settings.ShortMonthNames[i]);
  }
  static constexpr nl_item kDays[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  static constexpr nl_item kShortDays[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4,
                                            ABDAY_5, ABDAY_6, ABDAY_7};
  for (int i = 0; i < 7; ++i) {
    take(kDays[i], settings.LongDayNames[i]);
    take(kShortDays[i], settings.ShortDayNames[i]);
  }

  std::string dateFormat;
  std::string timeFormat;
  take(D_FMT, dateFormat);
  take(T_FMT, timeFormat);
  ApplyStrftimeFormats(dateFormat, timeFormat, settings);
  // A decimal separator equal to the thousands one would make numbers ambiguous.
  if (settings.ThousandSeparator == settings.DecimalSeparator) {
    settings.ThousandSeparator = settings.DecimalSeparator == "," ? "." : ",";
  }
  return settings;
}

TFormatSettings& FormatSettings() {
  // The process locale as set by the program; a program that never chose one ("C") gets the
  // environment's, as the platform reads the user's settings at start.
  static TFormatSettings settings = [] {
    const char* current = setlocale(LC_ALL, nullptr);
    const bool chosen =
        current != nullptr && std::strcmp(current, "C") != 0 && std::strcmp(current, "POSIX") != 0;
    return TFormatSettings::FromLocale(chosen ? current : "");
  }();
  return settings;
}

}  // namespace velora
