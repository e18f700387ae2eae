/*
 * Builds the suite's paths on each call; the configuration file follows the process environment,
 * while the database follows the environment passed in, so the two can sit under different roots.
 */
#include <velora/platform/suite_config.h>

#include <velora/platform/files.h>
#include <velora/platform/settings_layers.h>

namespace velora {

std::filesystem::path SuiteRoot(const TEnvironment& pEnvironment) {
  // The built-in default applies only when Get returns no value.
  if (std::optional<std::string> root = pEnvironment.Get("VELORA_ROOT")) return *root;
#ifdef _WIN32
  return "C:\\Velora";
#else
  return "/opt/velora";
#endif
}

std::filesystem::path SuiteRoot() { return SuiteRoot(TEnvironment::OfProcess()); }

std::filesystem::path SuiteConfigFile() {
  return ResolvePathNoCase(SuiteRoot() / "Version" / "Textos.ini");
}

std::filesystem::path SuiteDatabaseFile(const TEnvironment& pEnvironment) {
  return ResolvePathNoCase(SuiteRoot(pEnvironment) / "Datos" / "velora.db");
}

}  // namespace velora
