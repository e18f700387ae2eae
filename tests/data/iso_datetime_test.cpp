/*
 * Parses date and time texts into a TDateTime and formats them back in the three ISO forms.
 * Accepted texts are judged by their formatted result, so the first test depends on parser and
 * formatter together, while FormatsEachForm checks the formatter alone on a value built from its
 * parts. Refused texts must give an empty optional.
 */
#include <velora/data/iso_datetime.h>

#include <gtest/gtest.h>

namespace velora {
namespace {

TEST(IsoDateTime, ReadsTheFormsTheDriversWrite) {
  // A missing time reads as midnight and missing seconds as zero. Longer fractions round to the
  // nearest millisecond: .123456 gives .123, .1235 gives .124, and 23:59:59.9996 carries into the
  // next day. A zone offset is accepted but not applied, so 14:07:30+01 stays 14:07:30. A time
  // alone falls on 1899-12-30.
  const struct {
    const char* Text;
    const char* DateTime;  // FormatIsoDateTime(..., DateTime) of the result
  } cases[] = {
      {"2024-03-05", "2024-03-05 00:00:00.000"},
      {"2024-03-05 14:07:30.250", "2024-03-05 14:07:30.250"},
      {"2024-03-05T14:07", "2024-03-05 14:07:00.000"},
      {"2024-03-05 14:07:30.123456", "2024-03-05 14:07:30.123"},
      {"2024-03-05 14:07:30.1235", "2024-03-05 14:07:30.124"},
      {"2024-03-05 23:59:59.9996", "2024-03-06 00:00:00.000"},
      {"2024-03-05 14:07:30+01", "2024-03-05 14:07:30.000"},
      {"2024-03-05 14:07:30-05:30", "2024-03-05 14:07:30.000"},
      {"2024-03-05 14:07:30Z", "2024-03-05 14:07:30.000"},
      {"1850-06-15 08:30:00.125", "1850-06-15 08:30:00.125"},
      {"0001-01-01 00:00:00", "0001-01-01 00:00:00.000"},
      {"9999-12-31 23:59:59.999", "9999-12-31 23:59:59.999"},
      {"2024-02-29", "2024-02-29 00:00:00.000"},
      {"14:07:30.5", "1899-12-30 14:07:30.500"},
  };
  for (const auto& c : cases) {
    const auto value = ParseIsoDateTime(c.Text);
    ASSERT_TRUE(value.has_value()) << c.Text;
    EXPECT_EQ(FormatIsoDateTime(*value, TIsoForm::DateTime), c.DateTime) << c.Text;
  }
}

TEST(IsoDateTime, RejectsOtherTexts) {
  const char* rejected[] = {"",
                            "2024",
                            "2024-3-5",
                            "2023-02-29",
                            "2024-13-01",
                            "2024-03-05 24:00",
                            "2024-03-05 14:60",
                            "2024-03-05 14:07:30.",
                            "0000-01-01",
                            "05/03/2024",
                            "2024-03-05x",
                            "infinity",
                            "2024-03-05 14:07:30 BC"};
  for (const char* text : rejected) EXPECT_FALSE(ParseIsoDateTime(text).has_value()) << text;
}

TEST(IsoDateTime, FormatsEachForm) {
  const TDateTime value = CombineDateTime(EncodeDate(2024, 3, 5), EncodeTime(4, 7, 9, 25));
  EXPECT_EQ(FormatIsoDateTime(value, TIsoForm::Date), "2024-03-05");
  EXPECT_EQ(FormatIsoDateTime(value, TIsoForm::Time), "04:07:09.025");
  EXPECT_EQ(FormatIsoDateTime(value, TIsoForm::DateTime), "2024-03-05 04:07:09.025");
}

TEST(IsoDateTime, EveryMillisecondOfADayRoundTrips) {
  const TDateTime day = EncodeDate(1899, 12, 29);  // a negative day count
  // 997 shares no factor with 1000, so the samples reach every millisecond ending. For example, ms
  // = 3601164 splits into 01:00:01.164.
  for (int ms = 0; ms < 86400000; ms += 997) {
    const TDateTime value =
        CombineDateTime(day, EncodeTime(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000));
    const std::string text = FormatIsoDateTime(value, TIsoForm::DateTime);
    const auto back = ParseIsoDateTime(text);
    ASSERT_TRUE(back.has_value()) << text;
    // The texts are compared, not the TDateTime values, so a tiny difference in the fraction does
    // not fail the test.
    EXPECT_EQ(FormatIsoDateTime(*back, TIsoForm::DateTime), text);
  }
}

}  // namespace
}  // namespace velora
