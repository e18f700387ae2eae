#pragma once
// How a program's settings are layered, the later winning key by key: the defaults (the
// fields' initial values), the INI file, the environment, then the program's options. Each
// setting is a section and a key ("[Server] MaxRows"); its environment variable is the
// section's prefix and the key in upper case with '_' between words (VELORA_SERVER_MAX_ROWS).
// A value that cannot be read raises Exception naming the key, where it came from (the INI
// file's path, the environment, an option) and the form it takes:
//   Valor inválido en la variable de entorno VELORA_SERVER_MAX_ROWS: '10rows' (se espera un
//   número entero de 0 a 2147483647)
//
//   TSettingsSources sources{"/etc/velora/vnmpidun-server.ini", TEnvironment::OfProcess(), {}};
//   for (const TSettingsLayer& layer : Layers(sources)) {
//     TSettingsApply server(layer, "Server");
//     server.Whole("MaxRows", settings.MaxRows);
//   }
//
// The environment is read once, by TEnvironment::OfProcess, at a program's start; everything
// below it gets the snapshot. A program hands the same sources to an in-process server as text
// (EncodeSettingsSources), which the server reads with this code.

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velora/platform/api.h>

namespace velora {

// The environment variables of a program, as they were when it started.
class VELORA_API TEnvironment {
 public:
  TEnvironment() = default;
  explicit TEnvironment(std::map<std::string, std::string> pValues)
      : FValues(std::move(pValues)) {}
  TEnvironment(std::initializer_list<std::pair<const std::string, std::string>> pValues)
      : FValues(pValues) {}
  // The process's environment now; the only reader of it.
  static TEnvironment OfProcess();

  // The value of a variable; nullopt when it is unset or empty.
  std::optional<std::string> Get(std::string_view pStName) const;
  void Set(std::string pStName, std::string pStValue);
  const std::map<std::string, std::string>& Values() const noexcept { return FValues; }

 private:
  std::map<std::string, std::string> FValues;
};

// One option of the command line that sets a key: Name is how the program's user wrote it
// ("--listen"), or what set it ("velora-run: base de la suite").
struct TSettingOption {
  std::string Section;
  std::string Key;
  std::string Value;
  std::string Name;
};

// What a program's settings are built from.
struct VELORA_API TSettingsSources {
  std::filesystem::path IniFile;  // empty: none
  TEnvironment Environment;
  std::vector<TSettingOption> Options;
};

// The sources as text for an in-process server's factory, and back. Lines of fields separated
// by tabs: "ini PATH", "env NAME VALUE", "option SECTION KEY NAME VALUE". Encoding raises
// Exception for a value holding a line break; decoding for a line it cannot read.
VELORA_API std::string EncodeSettingsSources(const TSettingsSources& pSources);
VELORA_API TSettingsSources DecodeSettingsSources(std::string_view pStText);

// The environment variable of a key: the section's prefix (VELORA_DB_ for "Database",
// VELORA_SERVER_ for "Server", VELORA_LISTEN_ for "Listen", VELORA_BS_ for "BusinessSystem",
// VELORA_RPC_ for "Rpc", VELORA_INPROC_ for "InProc") and the key's words ("KeepAlive" is
// KEEPALIVE, the database's spelling).
VELORA_API std::string SettingEnvironmentName(std::string_view pStSection, std::string_view pStKey);

// One layer: the raw text of a key, or nothing when the layer does not set it; and how to name
// the key in a message.
struct VELORA_API TSettingsLayer {
  enum class TKind { Ini, Environment, Option };
  TKind Kind;
  std::function<std::optional<std::string>(std::string_view pStSection, std::string_view pStKey)>
      Read;
  std::function<std::string(std::string_view pStSection, std::string_view pStKey)> Name;
};

VELORA_API TSettingsLayer IniSettingsLayer(const std::filesystem::path& pPath);
VELORA_API TSettingsLayer EnvironmentSettingsLayer(const TEnvironment& pEnvironment);
VELORA_API TSettingsLayer OptionSettingsLayer(const std::vector<TSettingOption>& pOptions);
// The layers of the sources in order: the INI file (when given), the environment, the options.
// The layers refer to pSources, which must outlive them.
VELORA_API std::vector<TSettingsLayer> SettingsLayers(const TSettingsSources& pSources);

// Applies one layer's keys of a section over the values so far; a key the layer does not set
// leaves its value.
class VELORA_API TSettingsApply {
 public:
  TSettingsApply(const TSettingsLayer& pLayer, std::string_view pStSection)
      : FLayer(pLayer), FSection(pStSection) {}

  // The raw text, for a caller with a form of its own; nullopt when not set.
  std::optional<std::string> Raw(std::string_view pStKey) const {
    return FLayer.Read(FSection, pStKey);
  }
  [[noreturn]] void Refuse(std::string_view pStKey, const std::string& pStText,
                           std::string_view pStExpected) const;

  template <typename TInt>
  void Whole(std::string_view pStKey, TInt& pValue, long long pInMin = 0,
             long long pInMax = 2147483647) {
    if (const std::optional<long long> value = WholeOf(pStKey, pInMin, pInMax))
      pValue = static_cast<TInt>(*value);
  }
  void Seconds(std::string_view pStKey, std::chrono::seconds& pValue, long long pInMin = 0);
  void Milliseconds(std::string_view pStKey, std::chrono::milliseconds& pValue,
                    long long pInMin = 1);
  void Text(std::string_view pStKey, std::string& pValue);
  void Path(std::string_view pStKey, std::filesystem::path& pValue);
  // The key names a file of lines: blank lines and '#' lines skipped.
  void Lines(std::string_view pStKey, std::vector<std::string>& pValue);
  // 1, true, sí / 0, false, no.
  void Flag(std::string_view pStKey, bool& pValue);
  // One of the names (without regard to case); pStExpected lists them for the message.
  template <typename TValue>
  void Choice(std::string_view pStKey, TValue& pValue,
              std::initializer_list<std::pair<const char*, TValue>> pNames,
              std::string_view pStExpected) {
    const std::optional<std::string> text = Raw(pStKey);
    if (!text) return;
    for (const auto& [name, value] : pNames) {
      if (SameName(*text, name)) {
        pValue = value;
        return;
      }
    }
    Refuse(pStKey, *text, pStExpected);
  }

  TSettingsLayer::TKind LayerKind() const noexcept { return FLayer.Kind; }

 private:
  std::optional<long long> WholeOf(std::string_view pStKey, long long pInMin, long long pInMax);
  static bool SameName(std::string_view pStText, std::string_view pStName);

  const TSettingsLayer& FLayer;
  std::string_view FSection;
};

}  // namespace velora
