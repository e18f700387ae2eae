#include <velora/platform/suite_config.h>

#include <cstdlib>

#include <velora/platform/files.h>

namespace velora {

std::filesystem::path SuiteRoot() {
  const char* root = std::getenv("VELORA_ROOT");
  if (root != nullptr && *root != '\0') return root;
#ifdef _WIN32
  return "C:\\Velora";
#else
  return "/opt/velora";
#endif
}

std::filesystem::path SuiteConfigFile() {
  return ResolvePathNoCase(SuiteRoot() / "Version" / "Textos.ini");
}

std::filesystem::path SuiteDatabaseFile() {
  return ResolvePathNoCase(SuiteRoot() / "Datos" / "velora.db");
}

}  // namespace velora
