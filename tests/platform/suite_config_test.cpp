#include "platform/suite_config.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace velora {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullptr, removes) VELORA_ROOT for the lifetime of the object.
class TScopedRoot {
 public:
  explicit TScopedRoot(const char* pStValue) {
    if (const char* old = std::getenv("VELORA_ROOT")) FOld = old;
    if (pStValue != nullptr) {
      setenv("VELORA_ROOT", pStValue, 1);
    } else {
      unsetenv("VELORA_ROOT");
    }
  }
  ~TScopedRoot() {
    if (FOld) {
      setenv("VELORA_ROOT", FOld->c_str(), 1);
    } else {
      unsetenv("VELORA_ROOT");
    }
  }

 private:
  std::optional<std::string> FOld;
};

TEST(SuiteConfig, RootFromTheEnvironment) {
  {
    const TScopedRoot root(nullptr);
    EXPECT_EQ(SuiteRoot(), fs::path("/opt/velora"));
  }
  {
    const TScopedRoot root("");
    EXPECT_EQ(SuiteRoot(), fs::path("/opt/velora"));
  }
  const TScopedRoot root("/srv/suite");
  EXPECT_EQ(SuiteRoot(), fs::path("/srv/suite"));
}

TEST(SuiteConfig, ConfigFileMatchedWithoutRegardToCase) {
  char pattern[] = "/tmp/velora-suite-XXXXXX";
  const fs::path folder = mkdtemp(pattern);
  const TScopedRoot root(folder.c_str());
  // Before the file exists the name is the documented one.
  EXPECT_EQ(SuiteConfigFile(), folder / "Version" / "Textos.ini");
  fs::create_directories(folder / "VERSION");
  std::ofstream(folder / "VERSION" / "textos.INI") << "[x]\n";
  EXPECT_EQ(SuiteConfigFile(), folder / "VERSION" / "textos.INI");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace velora
