/*
 * Checks how date and time patterns are turned into text, with Spanish names and fixed sample
 * moments. A table covers the pattern letters one by one, and later tests change the settings to
 * show which elements take their text from them. The rest go to the edges: noon and midnight,
 * dates before day zero, values with no calendar date, settings that refer to themselves and very
 * long patterns. DateTimeToStr() is checked last, for when it leaves the time out.
 */
#include <velora/platform/date_format.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/moment.h"

namespace velora {
namespace {

// Sets the names alone; separators and the short and long formats keep their defaults, on which
// the expected texts also depend.
TFormatSettings NamedSettings() {
  TFormatSettings settings;
  settings.ShortMonthNames = {"ene", "feb", "mar", "abr", "may", "jun",
                              "jul", "ago", "sep", "oct", "nov", "dic"};
  settings.LongMonthNames = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                             "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
  // Day names start with Sunday, so the order here matters.
  settings.ShortDayNames = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
  settings.LongDayNames = {"domingo", "lunes",   "martes", "miércoles",
                           "jueves",  "viernes", "sábado"};
  return settings;
}

using testing::At;

struct TDateCase {
  const char* FPattern;
  const char* FExpected;
};

TEST(FormatDateTime, PatternTable) {
  // Day, month, minute and second have one digit each, so padded and unpadded elements give
  // different text, and 45 ms tells z (45) from zzz (045).
  const TDateTime value = At(2024, 3, 5, 14, 7, 9, 45);  // a Tuesday
  // The letter m means minutes when the last element before it was an hour, even across quoted
  // text, and months otherwise: "hh' h 'mm" gives 07, but "hh dd mm" gives 03. An am/pm mark turns
  // the hour to twelve-hour form even when it comes first, and its letters are copied in the case
  // of the pattern. Four z letters split into zzz and z, giving 045 and 45. An empty pattern acts
  // like "c".
  const TDateCase cases[] = {
      {"dd/mm/yyyy", "05/03/2024"},
      {"DD/MM/YYYY", "05/03/2024"},
      {"d/m/yy", "5/3/24"},
      {"yyyy-mm-dd hh:nn", "2024-03-05 14:07"},
      {"hh:mm", "14:07"},
      {"h:m", "14:7"},
      {"hh' h 'mm", "14 h 07"},
      {"hh dd mm", "14 05 03"},
      {"mm hh", "03 14"},
      {"hh:nn:ss", "14:07:09"},
      {"h:n:s", "14:7:9"},
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"s.z", "9.45"},
      {"s.zz", "9.45"},
      {"zzzz", "04545"},
      {"Z ZZZ", "45 045"},
      {"HH:NN:SS", "14:07:09"},
      {"AM/PM h", "PM 2"},
      {"h:mm am/pm", "2:07 pm"},
      {"d-m-yyyy", "5-3-2024"},
      {"dd.mm.yy", "05.03.24"},
      {"yyyymmdd", "20240305"},
      {"ddd dddd", "mar martes"},
      {"mmm mmmm", "mar marzo"},
      {"MMMM", "marzo"},
      {"y yy yyy yyyy", "24 24 2024 2024"},
      {"h:nn am/pm", "2:07 pm"},
      {"h:nn AM/PM", "2:07 PM"},
      {"h:nn Am/pM", "2:07 pM"},
      {"hh:nn a/p", "02:07 p"},
      {"hh:nn A/P", "02:07 P"},
      {"h ampm", "2 pm"},
      {"'dd/mm' dd", "dd/mm 05"},
      {"\"hh\" hh", "hh 14"},
      {"'unclosed", "unclosed"},
      {"dd 'de' mmmm 'de' yyyy", "05 de marzo de 2024"},
      {"c", "05/03/2024 14:07:09"},
      {"ddddd", "05/03/2024"},
      {"dddddd", "martes, 5 marzo 2024"},
      {"t", "14:07"},
      {"tt", "14:07:09"},
      {"x#q", "x#q"},
      {"", "05/03/2024 14:07:09"},
  };
  const TFormatSettings settings = NamedSettings();
  for (const TDateCase& item : cases) {
    EXPECT_EQ(FormatDateTime(item.FPattern, value, settings), item.FExpected) << item.FPattern;
  }
}

// Hour 0 is written as 12 am and hour 12 as 12 pm; without a mark, midnight stays 00.
TEST(FormatDateTime, TwelveHourClockAtTheEdges) {
  const TFormatSettings settings = NamedSettings();
  EXPECT_EQ(FormatDateTime("h:nn am/pm", At(2024, 3, 5, 0, 5), settings), "12:05 am");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", At(2024, 3, 5, 12, 5), settings), "12:05 pm");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", At(2024, 3, 5, 11, 59), settings), "11:59 am");
  EXPECT_EQ(FormatDateTime("hh:nn", At(2024, 3, 5, 0, 5), settings), "00:05");
}

// The characters / and : are placeholders for the settings' separators, while a hyphen in the
// pattern is plain text and stays.
TEST(FormatDateTime, UsesTheSettingsSeparators) {
  TFormatSettings settings = NamedSettings();
  settings.DateSeparator = "-";
  settings.TimeSeparator = ".";
  const TDateTime value = At(2024, 3, 5, 14, 7);
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", value, settings), "05-03-2024 14.07");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", value, settings), "2024-03-05 14.07");
}

TEST(FormatDateTime, DatesBeforeTheEpochAndOutsideTheCalendar) {
  const TFormatSettings settings = NamedSettings();
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", At(1899, 12, 29, 6, 0), settings),
            "29/12/1899 06:00");
  // Day 0 is 30/12/1899, and the fraction counts forward even in a negative value: -1.25 is day
  // -1, the 29th, plus 0.25 of a day, or 06:00.
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", TDateTime(-1.25), settings), "29/12/1899 06:00");
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", At(1, 1, 1), settings), "01/01/0001");
  EXPECT_EQ(FormatDateTime("dddd", At(1, 1, 1), settings), "lunes");
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", TDateTime(0), settings), "30/12/1899");
  // No calendar date: zeros and no names, never a crash.
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy mmm dddd", TDateTime(1e300), settings), "00/00/0000  ");
  EXPECT_EQ(
      FormatDateTime("dd/mm/yyyy", TDateTime(std::numeric_limits<double>::quiet_NaN()), settings),
      "00/00/0000");
}

// These settings name the very elements they define, so expanding them without a limit would never
// end. The test asks for a normal return, not for a certain text.
TEST(FormatDateTime, NestedSettingsPatternsStop) {
  TFormatSettings settings = NamedSettings();
  settings.ShortDateFormat = "c";
  settings.LongTimeFormat = "tt";
  settings.ShortTimeFormat = "t";
  EXPECT_NO_THROW(FormatDateTime("c ddddd tt t", At(2024, 3, 5, 14, 7), settings));
}

// "t" and "tt" write the settings' short and long time formats.
TEST(FormatDateTime, TimeElementsFollowTheSettings) {
  TFormatSettings settings = NamedSettings();
  const TDateTime value = At(2024, 3, 5, 14, 7, 9);
  EXPECT_EQ(FormatDateTime("t|tt", value, settings), "14:07|14:07:09");
  settings.ShortTimeFormat = "h.nn am/pm";
  settings.LongTimeFormat = "hh.nn.ss";
  EXPECT_EQ(FormatDateTime("t|tt", value, settings), "2.07 pm|14.07.09");
}

// A long run of one letter is a series of its longest elements, written in one pass.
TEST(FormatDateTime, LongRunsOfOneLetter) {
  // Each run must equal its longest element repeated; for d that is 20,000 copies of the
  // six-letter long date.
  const TFormatSettings settings = NamedSettings();
  const TDateTime value = At(2024, 3, 5, 14, 7, 9, 45);
  const struct {
    char FLetter;
    std::size_t FElement;  // letters of the longest element
  } cases[] = {{'d', 6}, {'M', 4}, {'h', 2}, {'n', 2}, {'s', 2}, {'z', 3},
               {'t', 2}, {'a', 1}, {'x', 1}, {'/', 1}, {':', 1}};
  constexpr std::size_t kLength = 120'000;  // a multiple of every element length
  for (const auto& item : cases) {
    const std::string element =
        FormatDateTime(std::string(item.FElement, item.FLetter), value, settings);
    std::string expected;
    for (std::size_t i = 0; i < kLength / item.FElement; ++i) expected += element;
    EXPECT_EQ(FormatDateTime(std::string(kLength, item.FLetter), value, settings), expected)
        << item.FLetter;
  }
  // The letter y differs: a run of any length beyond two is one element, so the whole run gives a
  // single year.
  EXPECT_EQ(FormatDateTime(std::string(kLength, 'y'), value, settings), "2024");
}

// One second past midnight is enough to bring the time back, as 00:00:01.
TEST(DateTimeToStr, TimeOnlyWhenNotMidnight) {
  const TFormatSettings settings = NamedSettings();
  EXPECT_EQ(DateTimeToStr(At(2024, 3, 5), settings), "05/03/2024");
  EXPECT_EQ(DateTimeToStr(At(2024, 3, 5, 0, 0, 1), settings), "05/03/2024 00:00:01");
  TFormatSettings us = settings;
  us.ShortDateFormat = "mm/dd/yyyy";
  EXPECT_EQ(DateTimeToStr(At(2024, 3, 5, 14, 7, 9), us), "03/05/2024 14:07:09");
}

}  // namespace
}  // namespace velora
