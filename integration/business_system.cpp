#include <velora/platform/parse.h>
#include <velora/platform/suite_config.h>
#include <velora/platform/text.h>
#include <velora/integration/business_system.h>
#include <velora/integration/embedded_business_system.h>
#include <velora/integration/http_business_system.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace velora {
namespace {

std::string Env(const char* pStName) {
  const char* value = std::getenv(pStName);
  return value ? std::string(value) : std::string();
}

// A whole number from 1 up, or the default when unset; a bad value is an error that names the
// variable, so a typing mistake is not silently replaced.
long long PositiveEnv(const char* pStName, long long pInDefault) {
  const std::string text = Trim(Env(pStName));
  if (text.empty()) return pInDefault;
  const std::optional<int64_t> value = TryStrToInt64(text);
  if (!value || *value < 1) {
    throw EConvertError(std::string(pStName) + " debe ser un número entero positivo: " + text);
  }
  return *value;
}

}  // namespace

IBusinessSystem::~IBusinessSystem() = default;

TBusinessSystemSettings TBusinessSystemSettings::FromEnvironment() {
  TBusinessSystemSettings settings;
  const std::string kind = Trim(Env("VELORA_BS_TARGET"));
  if (kind.empty() || SameText(kind, "embedded")) {
    settings.Kind = TKind::Embedded;
  } else if (SameText(kind, "http")) {
    settings.Kind = TKind::Http;
  } else {
    throw EConvertError("VELORA_BS_TARGET debe ser \"embedded\" o \"http\": " + kind);
  }
  const std::string database = Env("VELORA_BS_DATABASE");
  settings.Database =
      database.empty() ? SuiteRoot() / "Datos" / "negocio.db" : std::filesystem::path(database);
  settings.GroupSize = static_cast<int>(std::min<long long>(PositiveEnv("VELORA_BS_GROUP", 500), 1000000));
  settings.Url = Env("VELORA_BS_URL");
  settings.User = Env("VELORA_BS_USER");
  settings.Password = Env("VELORA_BS_PASSWORD");
  settings.Timeout = std::chrono::milliseconds(PositiveEnv("VELORA_BS_TIMEOUT_MS", 15000));
  settings.Retries = static_cast<int>(PositiveEnv("VELORA_BS_RETRIES", 5));
  settings.SilentDeadline = std::chrono::milliseconds(PositiveEnv("VELORA_BS_SILENT_MS", 60000));
  return settings;
}

std::string TBusinessSystemSettings::Describe() const {
  if (Kind == TKind::Embedded) {
    return "embedded database=" + Database.string() + " group=" + std::to_string(GroupSize);
  }
  return "http url=" + Url + " user=" + User;
}

std::unique_ptr<IBusinessSystem> OpenBusinessSystem(const TBusinessSystemSettings& pSettings) {
  if (pSettings.Kind == TBusinessSystemSettings::TKind::Http) {
    return std::make_unique<THttpBusinessSystem>(pSettings);
  }
  return std::make_unique<TEmbeddedBusinessSystem>(pSettings.Database, pSettings.GroupSize);
}

}  // namespace velora
