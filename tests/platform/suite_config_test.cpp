/*
 * Checks that the suite root follows VELORA_ROOT, with a fixed default when it is unset or empty,
 * and that the configuration file below it is found whatever the case of its name.
 */
#include <velora/platform/suite_config.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

namespace fs = std::filesystem;

using velora::testing::TScopedEnv;

TEST(SuiteConfig, RootFromTheEnvironment) {
  {
    // The braces end this override before the next one begins.
    const TScopedEnv root("VELORA_ROOT", nullptr);
    EXPECT_EQ(SuiteRoot(), fs::path("/opt/velora"));
  }
  {
    const TScopedEnv root("VELORA_ROOT", "");
    EXPECT_EQ(SuiteRoot(), fs::path("/opt/velora"));
  }
  const TScopedEnv root("VELORA_ROOT", "/srv/suite");
  EXPECT_EQ(SuiteRoot(), fs::path("/srv/suite"));
}

TEST(SuiteConfig, ConfigFileMatchedWithoutRegardToCase) {
  const testing::TTempFolder temp("velora-suite");
  const fs::path& folder = temp.Path();
  const TScopedEnv root("VELORA_ROOT", folder.c_str());
  // Before the file exists the name is the documented one.
  EXPECT_EQ(SuiteConfigFile(), folder / "Version" / "Textos.ini");
  // Folder and file differ in case from the default name, and the result must carry the spelling
  // found on disk.
  fs::create_directories(folder / "VERSION");
  std::ofstream(folder / "VERSION" / "textos.INI") << "[x]\n";
  EXPECT_EQ(SuiteConfigFile(), folder / "VERSION" / "textos.INI");
}

}  // namespace
}  // namespace velora
