// The settings sources as the text an in-process server's factory takes, and the environment
// snapshot a program reads once.
#include <velora/platform/exceptions.h>
#include <velora/platform/settings_layers.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace velora {
namespace {

TEST(SettingsSources, CrossAsTextUnchangedTabsAndSpacesIncluded) {
  // Tabs separate the fields of the encoded text, so the tabs inside these values test that the
  // decoder does not split on them. The trailing blank and the empty variable must survive as
  // well.
  TSettingsSources sources;
  sources.IniFile = "/etc/velora/con espacio.ini";
  sources.Environment = TEnvironment{{"VELORA_DB_DRIVER", "PG"},
                                     {"VELORA_DB_CONNINFO", "host=a\tport=5432 "},
                                     {"VELORA_EMPTY", ""}};
  sources.Options = {{"Database", "Database", "/x/y\tz.db", "--sqlite"},
                     {"InProc", "Log", "off", "velora-run (registro de llamadas)"}};
  const TSettingsSources back = DecodeSettingsSources(EncodeSettingsSources(sources));
  EXPECT_EQ(back.IniFile, sources.IniFile);
  EXPECT_EQ(back.Environment.Values(), sources.Environment.Values());
  // Stops the test before the indexing below could run past the end of a shorter list.
  ASSERT_EQ(back.Options.size(), 2u);
  EXPECT_EQ(back.Options[0].Value, "/x/y\tz.db");
  EXPECT_EQ(back.Options[0].Name, "--sqlite");
  EXPECT_EQ(back.Options[1].Section, "InProc");
  EXPECT_EQ(back.Options[1].Key, "Log");
}

// Encoding filters the environment: PATH lacks the suite's prefix, and the two password variables
// are left out despite having it. Comparing the whole text shows that no trace of them remains and
// that unset sources add no lines.
TEST(SettingsSources, OnlyTheSuitesVariablesCrossAndNotTheClientsSignIn) {
  TSettingsSources sources;
  sources.Environment = TEnvironment{{"VELORA_BS_RETRIES", "3"},
                                     {"VELORA_RUN_PASSWORD", "secreto"},
                                     {"VELORA_HOST_PASSWORD", "secreto"},
                                     {"PATH", "/usr/bin"}};
  const std::string text = EncodeSettingsSources(sources);
  EXPECT_EQ(text, "env\tVELORA_BS_RETRIES\t3\n");
}

// A line break ends a record, so a value containing one would come back as two lines; the encoder
// throws instead. The decoder refuses an unknown kind of line and lines with too few fields.
TEST(SettingsSources, ALineBreakOrAnUnreadableLineIsRefused) {
  TSettingsSources sources;
  sources.Options = {{"Server", "ReadOnlyRole", "a\nb", "--x"}};
  EXPECT_THROW(EncodeSettingsSources(sources), Exception);
  for (const char* text : {"otra\tcosa\n", "env\tSOLO_NOMBRE\n", "option\tServer\tMaxRows\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(DecodeSettingsSources(text), Exception);
  }
}

TEST(SettingsEnvironment, IsTheProcessEnvironmentWhenTaken) {
  const testing::TScopedEnv set("VELORA_SETTINGS_PRUEBA", "uno");
  // Has to be taken before the second override, since the test shows that a later change does not
  // reach the copy.
  const TEnvironment taken = TEnvironment::OfProcess();
  const testing::TScopedEnv changed("VELORA_SETTINGS_PRUEBA", "dos");
  EXPECT_EQ(taken.Get("VELORA_SETTINGS_PRUEBA"), "uno");
  EXPECT_EQ(TEnvironment::OfProcess().Get("VELORA_SETTINGS_PRUEBA"), "dos");
  EXPECT_EQ(taken.Get("VELORA_SETTINGS_NINGUNA"), std::nullopt);
}

// Keys are split at their capitals, but not uniformly: KeepAlive becomes KEEPALIVE. Some sections
// have short prefixes, such as DB for Database and BS for BusinessSystem, so a name cannot be
// derived by splitting words alone.
TEST(SettingsEnvironment, NamesFollowTheSectionsPrefixAndTheKeysWords) {
  EXPECT_EQ(SettingEnvironmentName("Server", "MaxFailedSignInsPerUser"),
            "VELORA_SERVER_MAX_FAILED_SIGN_INS_PER_USER");
  EXPECT_EQ(SettingEnvironmentName("Database", "KeepAlive"), "VELORA_DB_KEEPALIVE");
  EXPECT_EQ(SettingEnvironmentName("BusinessSystem", "TimeoutMs"), "VELORA_BS_TIMEOUT_MS");
  EXPECT_EQ(SettingEnvironmentName("Listen", "TlsClientCa"), "VELORA_LISTEN_TLS_CLIENT_CA");
  EXPECT_EQ(SettingEnvironmentName("Rpc", "CaFile"), "VELORA_RPC_CA_FILE");
  EXPECT_EQ(SettingEnvironmentName("InProc", "Log"), "VELORA_INPROC_LOG");
}

}  // namespace
}  // namespace velora
