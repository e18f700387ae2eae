#pragma once
// ISO-8601 texts of dates as the drivers store and read them:
//   date "2024-03-05", time "14:07:30.250", date-time "2024-03-05 14:07:30.250".

#include <optional>
#include <string>
#include <string_view>

#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>

namespace velora {

enum class TIsoForm { Date, Time, DateTime };

VELORA_API std::string FormatIsoDateTime(TDateTime pDtValue, TIsoForm pForm);

// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fraction]]" (or with 'T'), "HH:MM[:SS[.fraction]]";
// a trailing zone ("Z", "+02", "-05:30") is ignored; the fraction is rounded to milliseconds.
// nullopt for anything else (years outside 1..9999 included).
VELORA_API std::optional<TDateTime> ParseIsoDateTime(std::string_view pStText) noexcept;

}  // namespace velora
