#include "data/database_settings.h"

#include <cstdlib>

#include "platform/ini_file.h"
#include "platform/text.h"

namespace velora {

namespace {

std::string Env(std::string_view pStPrefix, std::string_view pStName) {
  const std::string name = std::string(pStPrefix) + std::string(pStName);
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

}  // namespace

TDatabaseSettings TDatabaseSettings::FromIni(const std::filesystem::path& pPath,
                                             std::string_view pStSection) {
  const TIniFile ini(pPath);
  TDatabaseSettings settings;
  settings.DriverName = ini.ReadString(pStSection, "Driver", "");
  settings.Database = ini.ReadString(pStSection, "Database", "");
  settings.Server = ini.ReadString(pStSection, "Server", "");
  settings.UserName = ini.ReadString(pStSection, "User", "");
  settings.ConnInfo = ini.ReadString(pStSection, "ConnInfo", "");
  return settings;
}

TDatabaseSettings TDatabaseSettings::FromEnvironment(std::string_view pStPrefix) {
  TDatabaseSettings settings;
  settings.DriverName = Env(pStPrefix, "DRIVER");
  settings.Database = Env(pStPrefix, "DATABASE");
  settings.Server = Env(pStPrefix, "SERVER");
  settings.UserName = Env(pStPrefix, "USER");
  settings.Password = Env(pStPrefix, "PASSWORD");
  settings.ConnInfo = Env(pStPrefix, "CONNINFO");
  return settings;
}

std::string TDatabaseSettings::Describe() const {
  std::string text = "driver=" + DriverName;
  if (!Server.empty()) text += " server=" + Server;
  if (!Database.empty()) text += " database=" + Database;
  if (!UserName.empty()) text += " user=" + UserName;
  return text;
}

std::string TDatabaseSettings::Scrub(std::string_view pStText) const {
  if (Password.empty()) return std::string(pStText);
  return ReplaceAll(pStText, Password, "****");
}

}  // namespace velora
