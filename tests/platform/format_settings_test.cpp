/*
 * Checks how date, time and number settings are filled from fixed invariant values, from strftime
 * patterns and from system locales, with the invariant values as the fallback for an unknown
 * locale. It also checks that the settings shared by the process can be replaced for a scope and
 * come back afterwards. Locales other than C are compiled once for their group of tests and found
 * through LOCPATH; when they cannot be built, those tests are skipped.
 */
#include <velora/platform/format_settings.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"

// glibc keeps the names of locales loaded through LOCPATH for the life of the process; that is
// its cache, not a leak of ours. Without glibc's debug symbols the frame shows as the public
// alias argz_add_sep, so the pattern leaves out the underscores (it matches anywhere in a name).
extern "C" const char* __lsan_default_suppressions() { return "leak:argz_add_sep\n"; }

namespace velora {
namespace {

using velora::testing::TScopedEnv;

TEST(FormatSettings, Invariant) {
  const TFormatSettings settings = TFormatSettings::Invariant();
  EXPECT_EQ(settings.DecimalSeparator, ".");
  EXPECT_EQ(settings.ThousandSeparator, ",");
  EXPECT_EQ(settings.DateSeparator, "/");
  EXPECT_EQ(settings.TimeSeparator, ":");
  EXPECT_EQ(settings.DateOrder, TDateOrder::DMY);
  EXPECT_EQ(settings.ShortDateFormat, "dd/mm/yyyy");
  // Minutes are written "nn" because "mm" already stands for the month in the date formats.
  EXPECT_EQ(settings.ShortTimeFormat, "hh:nn");
  EXPECT_EQ(settings.LongTimeFormat, "hh:nn:ss");
  // The name lists count from zero: January is 0 and December 11, Sunday is 0 and Saturday 6.
  EXPECT_EQ(settings.ShortMonthNames[0], "Jan");
  EXPECT_EQ(settings.LongMonthNames[11], "December");
  EXPECT_EQ(settings.ShortDayNames[0], "Sun");
  EXPECT_EQ(settings.LongDayNames[6], "Saturday");
  for (const std::string& name : settings.LongMonthNames) EXPECT_FALSE(name.empty());
  for (const std::string& name : settings.ShortDayNames) EXPECT_FALSE(name.empty());
}

TEST(FormatSettings, StrftimePatterns) {
  struct Case {
    const char* DateFormat;
    const char* TimeFormat;
    TDateOrder Order;
    const char* DateSeparator;
    const char* ShortDateFormat;
    const char* TimeSeparator;
  };
  // The short date format keeps "/" as a placeholder whatever the real separator is: "%d.%m.%Y"
  // gives the separator "." but the format "dd/mm/yyyy". Shorthands count as their long forms, so
  // "%D" reads as "%m/%d/%y" and "%F" as "%Y-%m-%d". The E and O modifiers are passed over, and
  // "%y" or "%Y" decides between "yy" and "yyyy".
  const Case cases[] = {
      {"%d/%m/%Y", "%H:%M:%S", TDateOrder::DMY, "/", "dd/mm/yyyy", ":"},
      {"%d/%m/%y", "%T", TDateOrder::DMY, "/", "dd/mm/yy", ":"},
      {"%d.%m.%Y", "%T", TDateOrder::DMY, ".", "dd/mm/yyyy", ":"},
      {"%m/%d/%Y", "%r", TDateOrder::MDY, "/", "mm/dd/yyyy", ":"},
      {"%D", "%R", TDateOrder::MDY, "/", "mm/dd/yy", ":"},
      {"%Y-%m-%d", "%H.%M.%S", TDateOrder::YMD, "-", "yyyy/mm/dd", "."},
      {"%F", "%H.%M", TDateOrder::YMD, "-", "yyyy/mm/dd", "."},
      {"%e-%m-%Y", "%k:%M", TDateOrder::DMY, "-", "dd/mm/yyyy", ":"},
      {"%Od/%Om/%Ey", "%OH:%OM", TDateOrder::DMY, "/", "dd/mm/yy", ":"},
      // Different texts between the fields: the order is taken, the separators are not.
      {"%Y年%m月%d日", "%H時%M分%S秒", TDateOrder::YMD, "#", "yyyy/mm/dd", "#"},
      // Not three plain fields: nothing is taken.
      {"%a %d %b %Y", "%I %p", TDateOrder::MDY, "#", "x", "#"},
      {"", "", TDateOrder::MDY, "#", "x", "#"},
      {"%d/%d/%Y", "%H", TDateOrder::MDY, "#", "x", "#"},
      {"%d %m %Y%", "%H:%M %Z", TDateOrder::DMY, " ", "dd/mm/yyyy", ":"},
  };
  for (const Case& c : cases) {
    // The fields start with marker values, so a pattern that must change nothing is seen to leave
    // "#" and "x" in place.
    TFormatSettings settings;
    settings.DateOrder = TDateOrder::MDY;
    settings.DateSeparator = "#";
    settings.TimeSeparator = "#";
    settings.ShortDateFormat = "x";
    ApplyStrftimeFormats(c.DateFormat, c.TimeFormat, settings);
    EXPECT_EQ(settings.DateOrder, c.Order) << c.DateFormat;
    EXPECT_EQ(settings.DateSeparator, c.DateSeparator) << c.DateFormat;
    EXPECT_EQ(settings.ShortDateFormat, c.ShortDateFormat) << c.DateFormat;
    EXPECT_EQ(settings.TimeSeparator, c.TimeSeparator) << c.TimeFormat;
  }
}

TEST(FormatSettings, FromCUtf8Locale) {
  const TFormatSettings settings = TFormatSettings::FromLocale("C.UTF-8");
  EXPECT_EQ(settings.DecimalSeparator, ".");
  EXPECT_EQ(settings.ThousandSeparator, ",");  // the C locale has none: the invariant one
  // The C locale writes dates as "%m/%d/%y", hence month first and a two-digit year, unlike the
  // invariant settings.
  EXPECT_EQ(settings.DateOrder, TDateOrder::MDY);
  EXPECT_EQ(settings.DateSeparator, "/");
  EXPECT_EQ(settings.ShortDateFormat, "mm/dd/yy");
  EXPECT_EQ(settings.TimeSeparator, ":");
  EXPECT_EQ(settings.TimeAMString, "AM");
  EXPECT_EQ(settings.TimePMString, "PM");
  EXPECT_EQ(settings.LongMonthNames[2], "March");
  EXPECT_EQ(settings.ShortMonthNames[8], "Sep");
  EXPECT_EQ(settings.LongDayNames[0], "Sunday");
  EXPECT_EQ(settings.ShortDayNames[6], "Sat");
}

TEST(FormatSettings, UnknownLocaleGivesInvariant) {
  const char* cases[] = {"xx_NOWHERE.UTF-8", "../../etc/passwd", "no such locale"};
  for (const char* name : cases) {
    // The whole structure is compared, so settings filled halfway before a failure would show up
    // as well.
    EXPECT_EQ(TFormatSettings::FromLocale(name), TFormatSettings::Invariant()) << name;
  }
}

TEST(FormatSettings, EmptyNameReadsTheEnvironment) {
  {
    // LC_ALL outranks LANG and the other LC_ variables, so setting this one alone decides the
    // result on any machine.
    const TScopedEnv env("LC_ALL", "C.UTF-8");
    EXPECT_EQ(TFormatSettings::FromLocale(""), TFormatSettings::FromLocale("C.UTF-8"));
    EXPECT_EQ(TFormatSettings::FromLocale(nullptr), TFormatSettings::FromLocale("C.UTF-8"));
  }
  const TScopedEnv env("LC_ALL", "xx_NOWHERE.UTF-8");
  EXPECT_EQ(TFormatSettings::FromLocale(""), TFormatSettings::Invariant());
}

TEST(FormatSettings, ProcessWideSettingsAndScopedOverride) {
  TFormatSettings& settings = FormatSettings();
  EXPECT_EQ(&settings, &FormatSettings());
  // A copy and not a reference: a reference would change along with the settings and make the last
  // comparison pass trivially.
  const TFormatSettings before = settings;
  {
    TFormatSettings spanish = TFormatSettings::Invariant();
    spanish.DecimalSeparator = ",";
    spanish.ThousandSeparator = ".";
    // The replacement lasts as long as this object, so it needs a name; an unnamed temporary would
    // end on this same line.
    const TScopedFormatSettings scoped(spanish);
    EXPECT_EQ(FormatSettings().DecimalSeparator, ",");
    EXPECT_EQ(FormatSettings().ThousandSeparator, ".");
  }
  EXPECT_EQ(FormatSettings(), before);
}

// Locales other than C are built from the system's locale sources into a temporary folder.
class GeneratedLocales : public ::testing::Test {
 protected:
  // Runs once before the first test of the group. Each early return leaves gReady false, which
  // turns the tests into skips and not failures.
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char folder[] = "/tmp/velora-locales-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    gFolder = folder;
    const std::pair<const char*, const char*> locales[] = {{"es_ES", "ISO-8859-1"},
                                                           {"de_DE", "UTF-8"}};
    for (const auto& [name, charset] : locales) {
      // The first round, for example, compiles es_ES with ISO-8859-1 into a subfolder named
      // "es_ES.ISO-8859-1", the very name the tests ask for later.
      const std::string command = std::string("localedef -i ") + name + " -f " + charset + " " +
                                  gFolder.string() + "/" + name + "." + charset +
                                  " >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) return;
    }
    gReady = true;
  }
  static void TearDownTestSuite() {
    // Taking an error code keeps remove_all from throwing during teardown.
    std::error_code ignored;
    if (!gFolder.empty()) std::filesystem::remove_all(gFolder, ignored);
  }
  void SetUp() override {
    if (!gReady) GTEST_SKIP() << "localedef or the locale sources are missing";
    // gtest makes a new fixture object for each test, so this variable is set anew each time and
    // its holder ends with the test.
    FLocPath.emplace("LOCPATH", gFolder.c_str());
  }

  // Static because the group's setup and teardown run without a fixture object, and the tests
  // share the one folder.
  static inline std::filesystem::path gFolder;
  static inline bool gReady = false;
  std::optional<TScopedEnv> FLocPath;
};

TEST_F(GeneratedLocales, SpanishInLatin1IsReadAsUtf8) {
  const TFormatSettings settings = TFormatSettings::FromLocale("es_ES.ISO-8859-1");
  EXPECT_EQ(settings.DecimalSeparator, ",");
  EXPECT_EQ(settings.ThousandSeparator, ".");
  EXPECT_EQ(settings.DateOrder, TDateOrder::DMY);
  EXPECT_EQ(settings.DateSeparator, "/");
  EXPECT_EQ(settings.ShortDateFormat, "dd/mm/yy");
  EXPECT_EQ(settings.TimeSeparator, ":");
  EXPECT_EQ(settings.LongMonthNames[2], "marzo");
  EXPECT_EQ(settings.ShortMonthNames[0], "ene");
  // In Latin-1 the "é" is the single byte E9, while this source has the two UTF-8 bytes C3 A9, so
  // the check passes only if the name was converted.
  EXPECT_EQ(settings.LongDayNames[3], "miércoles");
  EXPECT_EQ(settings.ShortDayNames[6], "sáb");
  // The locale has no am/pm texts: the invariant ones stay.
  EXPECT_EQ(settings.TimeAMString, "am");
  EXPECT_EQ(settings.TimePMString, "pm");
}

TEST_F(GeneratedLocales, GermanDateWithPoints) {
  const TFormatSettings settings = TFormatSettings::FromLocale("de_DE.UTF-8");
  EXPECT_EQ(settings.DecimalSeparator, ",");
  EXPECT_EQ(settings.ThousandSeparator, ".");
  EXPECT_EQ(settings.DateOrder, TDateOrder::DMY);
  // The point shows up only here; the format below still has its "/" placeholders.
  EXPECT_EQ(settings.DateSeparator, ".");
  EXPECT_EQ(settings.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(settings.LongMonthNames[2], "März");
  EXPECT_EQ(settings.LongDayNames[0], "Sonntag");
}

TEST_F(GeneratedLocales, EnvironmentLocale) {
  const TScopedEnv env("LC_ALL", "de_DE.UTF-8");
  EXPECT_EQ(TFormatSettings::FromLocale(""), TFormatSettings::FromLocale("de_DE.UTF-8"));
  // The comparison above would also hold if both sides fell back to the invariant settings; the
  // point proves that the German locale was loaded.
  EXPECT_EQ(TFormatSettings::FromLocale("").DateSeparator, ".");
}

}  // namespace
}  // namespace velora
