/*
 * Builds the layers a program's settings are read from, and turns the raw texts they hold into
 * typed values. SettingsLayers lists the INI file, the environment and the options from weakest to
 * strongest; a caller applies them in that order through TSettingsApply, whose methods overwrite a
 * value only when the layer sets the key. A layer is a pair of functions, one that reads a key and
 * one that names its origin, and Refuse uses the second to word its error. EncodeSettingsSources
 * and DecodeSettingsSources carry the same sources as lines of text and must agree on the order of
 * fields.
 */
#include <velora/platform/settings_layers.h>

#include <unistd.h>

#include <fstream>
#include <memory>

#include <velora/platform/exceptions.h>
#include <velora/platform/ini_file.h>
#include <velora/platform/parse.h>
#include <velora/platform/text.h>

namespace velora {

namespace {

// A '_' goes before a capital only when the character before it is no capital, so runs stay
// together: "MaxRows" gives MAX_ROWS, "UseSSL" gives USE_SSL, but "SSLMode" gives SSLMODE. Only
// ASCII letters are raised.
std::string WordsInCapitals(std::string_view pStKey) {
  if (pStKey == "KeepAlive") return "KEEPALIVE";
  std::string name;
  for (std::size_t i = 0; i < pStKey.size(); ++i) {
    const char ch = pStKey[i];
    if (i > 0 && ch >= 'A' && ch <= 'Z' && !(pStKey[i - 1] >= 'A' && pStKey[i - 1] <= 'Z'))
      name += '_';
    name += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  }
  return name;
}

// Splits off at most pInCount - 1 fields and leaves the rest, tabs included, in the last: "env",
// "A" and "x<tab>y" for a value holding a tab. A line with too few tabs gives fewer fields, which
// the caller checks. The views point into pStLine's text.
std::vector<std::string_view> Fields(std::string_view pStLine, std::size_t pInCount) {
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < pInCount) {
    const std::size_t tab = pStLine.find('\t');
    if (tab == std::string_view::npos) break;
    fields.push_back(pStLine.substr(0, tab));
    pStLine.remove_prefix(tab + 1);
  }
  fields.push_back(pStLine);
  return fields;
}

void RequireOneLine(std::string_view pStText) {
  if (pStText.find_first_of("\r\n") != std::string_view::npos)
    throw Exception("un ajuste no puede llevar un salto de línea: " +
                    std::string(pStText.substr(0, pStText.find_first_of("\r\n"))));
}

// For the fields before the last, where a tab would shift those that follow. The last field of a
// line needs only RequireOneLine.
void RequireNoTab(std::string_view pStText) {
  RequireOneLine(pStText);
  if (pStText.find('\t') != std::string_view::npos)
    throw Exception("el nombre de un ajuste no puede llevar un tabulador: " + std::string(pStText));
}

}  // namespace

TEnvironment TEnvironment::OfProcess() {
  std::map<std::string, std::string> values;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The first '=' splits, so a value may hold more of them: "A=b=c" is A with "b=c".
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // emplace keeps the first entry when a name is repeated.
    values.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return TEnvironment(std::move(values));
}

std::optional<std::string> TEnvironment::Get(std::string_view pStName) const {
  const auto found = FValues.find(std::string(pStName));
  // Treating empty as unset means that an empty variable does not blank out the INI file's value.
  if (found == FValues.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

void TEnvironment::Set(std::string pStName, std::string pStValue) {
  FValues[std::move(pStName)] = std::move(pStValue);
}

std::string EncodeSettingsSources(const TSettingsSources& pSources) {
  std::string text;
  if (!pSources.IniFile.empty()) {
    RequireOneLine(pSources.IniFile.string());
    text += "ini\t" + pSources.IniFile.string() + "\n";
  }
  // What is skipped here does not come back from DecodeSettingsSources, so the decoded environment
  // can be smaller than the one given.
  for (const auto& [name, value] : pSources.Environment.Values()) {
    // Only the suite's variables, and not the client programs' own sign-in: the rest of the
    // environment is none of a server's business.
    if (!name.starts_with("VELORA_") || name == "VELORA_RUN_PASSWORD" ||
        name == "VELORA_HOST_PASSWORD")
      continue;
    RequireNoTab(name);
    RequireOneLine(value);
    text += "env\t" + name + "\t" + value + "\n";
  }
  // Written in their own order, which must survive the trip because the last option for a key
  // wins.
  for (const TSettingOption& option : pSources.Options) {
    RequireNoTab(option.Section);
    RequireNoTab(option.Key);
    RequireNoTab(option.Name);
    RequireOneLine(option.Value);
    text += "option\t" + option.Section + "\t" + option.Key + "\t" + option.Name + "\t" +
            option.Value + "\n";
  }
  return text;
}

TSettingsSources DecodeSettingsSources(std::string_view pStText) {
  TSettingsSources sources;
  std::map<std::string, std::string> environment;
  while (!pStText.empty()) {
    const std::size_t end = pStText.find('\n');
    // With no line break left, end is npos and substr takes the whole rest, so the last line may
    // go without one.
    const std::string_view line = pStText.substr(0, end);
    pStText = end == std::string_view::npos ? std::string_view() : pStText.substr(end + 1);
    if (line.empty()) continue;
    const std::string_view kind = line.substr(0, line.find('\t'));
    if (kind == "ini") {
      const auto fields = Fields(line, 2);
      if (fields.size() == 2) {
        sources.IniFile = std::string(fields[1]);
        continue;
      }
    } else if (kind == "env") {
      const auto fields = Fields(line, 3);
      if (fields.size() == 3) {
        environment[std::string(fields[1])] = std::string(fields[2]);
        continue;
      }
    } else if (kind == "option") {
      const auto fields = Fields(line, 5);
      if (fields.size() == 5) {
        // The line holds the name before the value, so that the value comes last and may contain
        // tabs; TSettingOption declares them the other way round, hence 4 before 3.
        sources.Options.push_back({std::string(fields[1]), std::string(fields[2]),
                                   std::string(fields[4]), std::string(fields[3])});
        continue;
      }
    }
    // Reached by an unknown kind and by a known one with too few fields, since each branch that
    // succeeds continues the loop.
    throw Exception("ajustes ilegibles: " + std::string(line.substr(0, 40)));
  }
  sources.Environment = TEnvironment(std::move(environment));
  return sources;
}

std::string SettingEnvironmentName(std::string_view pStSection, std::string_view pStKey) {
  static constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"Database", "VELORA_DB_"},     {"Server", "VELORA_SERVER_"},
      {"Listen", "VELORA_LISTEN_"},   {"BusinessSystem", "VELORA_BS_"},
      {"Rpc", "VELORA_RPC_"},         {"InProc", "VELORA_INPROC_"}};
  // The form for a section outside the table: "AuditTrail" and "MaxDays" would give
  // VELORA_AUDIT_TRAIL_MAX_DAYS. Both the table and the splitting into words depend on case, so
  // "maxrows" names a different variable than "MaxRows".
  std::string prefix = "VELORA_" + WordsInCapitals(pStSection) + "_";
  for (const auto& [section, sectionPrefix] : kPrefixes) {
    if (section == pStSection) prefix = sectionPrefix;
  }
  return prefix + WordsInCapitals(pStKey);
}

TSettingsLayer IniSettingsLayer(const std::filesystem::path& pPath) {
  // Shared, because std::function needs a copyable callable; copies of the layer read through the
  // same TIniFile.
  auto ini = std::make_shared<TIniFile>(pPath);
  const std::string file = pPath.string();
  return {TSettingsLayer::TKind::Ini,
          [ini](std::string_view pStSection,
                std::string_view pStKey) -> std::optional<std::string> {
            // A blank value counts as not set. Only this layer trims: a blank around a number in a
            // variable or an option reaches the parser and is refused there.
            std::string value = Trim(ini->ReadString(pStSection, pStKey, ""));
            if (value.empty()) return std::nullopt;
            return value;
          },
          [file](std::string_view pStSection, std::string_view pStKey) {
            return "[" + std::string(pStSection) + "] " + std::string(pStKey) + " de " + file;
          }};
}

// Holds a reference, not a copy: pEnvironment must outlive the layer, and a later Set shows in
// what it reads.
TSettingsLayer EnvironmentSettingsLayer(const TEnvironment& pEnvironment) {
  return {TSettingsLayer::TKind::Environment,
          [&pEnvironment](std::string_view pStSection, std::string_view pStKey) {
            return pEnvironment.Get(SettingEnvironmentName(pStSection, pStKey));
          },
          [](std::string_view pStSection, std::string_view pStKey) {
            return "la variable de entorno " + SettingEnvironmentName(pStSection, pStKey);
          }};
}

TSettingsLayer OptionSettingsLayer(const std::vector<TSettingOption>& pOptions) {
  // The last option that sets a key wins, as on any command line.
  const auto find = [&pOptions](std::string_view pStSection,
                                std::string_view pStKey) -> const TSettingOption* {
    const TSettingOption* found = nullptr;
    for (const TSettingOption& option : pOptions) {
      if (SameText(option.Section, pStSection) && SameText(option.Key, pStKey)) found = &option;
    }
    return found;
  };
  return {TSettingsLayer::TKind::Option,
          [find](std::string_view pStSection,
                 std::string_view pStKey) -> std::optional<std::string> {
            // An option with an empty value still counts as set, unlike in the other two layers,
            // so it can clear a text.
            if (const TSettingOption* option = find(pStSection, pStKey)) return option->Value;
            return std::nullopt;
          },
          [find](std::string_view pStSection, std::string_view pStKey) {
            // Finds the same winning option as the reader, so a message names the one whose value
            // was used; the key stands in when no option sets it.
            const TSettingOption* option = find(pStSection, pStKey);
            return "la opción " + (option != nullptr ? option->Name : std::string(pStKey)) +
                   " ([" + std::string(pStSection) + "] " + std::string(pStKey) + ")";
          }};
}

std::vector<TSettingsLayer> SettingsLayers(const TSettingsSources& pSources) {
  std::vector<TSettingsLayer> layers;
  if (!pSources.IniFile.empty()) {
    // With the error_code overload a failed look at the path does not throw its own exception but
    // ends in the message below.
    std::error_code error;
    if (!std::filesystem::is_regular_file(pSources.IniFile, error))
      throw Exception("no existe el archivo de ajustes " + pSources.IniFile.string());
    layers.push_back(IniSettingsLayer(pSources.IniFile));
  }
  layers.push_back(EnvironmentSettingsLayer(pSources.Environment));
  layers.push_back(OptionSettingsLayer(pSources.Options));
  return layers;
}

void TSettingsApply::Refuse(std::string_view pStKey, const std::string& pStText,
                            std::string_view pStExpected) const {
  throw Exception("Valor inválido en " + FLayer.Name(FSection, pStKey) + ": '" + pStText +
                  "' (se espera " + std::string(pStExpected) + ")");
}

// An empty answer means only that the key is not set; a value that cannot be used does not return
// but raises through Refuse.
std::optional<long long> TSettingsApply::WholeOf(std::string_view pStKey, long long pInMin,
                                                 long long pInMax) {
  const std::optional<std::string> text = Raw(pStKey);
  if (!text) return std::nullopt;
  // Takes digits only, so "-5" is refused even where pInMin is negative.
  const std::optional<int64_t> value = TryWholeNumber(*text, pInMax);
  if (!value || *value < pInMin)
    Refuse(pStKey, *text,
           "un número entero de " + std::to_string(pInMin) + " a " + std::to_string(pInMax));
  return *value;
}

void TSettingsApply::Seconds(std::string_view pStKey, std::chrono::seconds& pValue,
                             long long pInMin) {
  // The ceiling is 366 days, 31622400 seconds. The text is a bare number: "30s" is refused.
  if (const std::optional<long long> value = WholeOf(pStKey, pInMin, 86400LL * 366))
    pValue = std::chrono::seconds(*value);
}

void TSettingsApply::Milliseconds(std::string_view pStKey, std::chrono::milliseconds& pValue,
                                  long long pInMin) {
  // The same 366 days, 31622400000 milliseconds, which no longer fit 32 bits.
  if (const std::optional<long long> value = WholeOf(pStKey, pInMin, 86400LL * 366 * 1000))
    pValue = std::chrono::milliseconds(*value);
}

void TSettingsApply::Text(std::string_view pStKey, std::string& pValue) {
  if (std::optional<std::string> text = Raw(pStKey)) pValue = std::move(*text);
}

void TSettingsApply::Path(std::string_view pStKey, std::filesystem::path& pValue) {
  if (std::optional<std::string> text = Raw(pStKey)) pValue = std::move(*text);
}

void TSettingsApply::Lines(std::string_view pStKey, std::vector<std::string>& pValue) {
  const std::optional<std::string> path = Raw(pStKey);
  if (!path) return;
  std::ifstream file(*path);
  if (!file) Refuse(pStKey, *path, "un archivo que se pueda leer");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    std::string text = Trim(line);
    // Tested after trimming, so an indented '#' line is skipped as well.
    if (!text.empty() && text[0] != '#') lines.push_back(std::move(text));
  }
  // Replaces the list instead of adding to it: a stronger layer's file hides a weaker one's lines,
  // and a file without usable lines leaves the list empty.
  pValue = std::move(lines);
}

void TSettingsApply::Flag(std::string_view pStKey, bool& pValue) {
  // Other words, such as "yes" or "on", are refused rather than read as false.
  Choice(pStKey, pValue,
         {{"1", true}, {"true", true}, {"si", true}, {"sí", true},
          {"0", false}, {"false", false}, {"no", false}},
         "1 o 0");
}

// Lets the Choice template compare names without the header having to include text.h.
bool TSettingsApply::SameName(std::string_view pStText, std::string_view pStName) {
  return SameText(pStText, pStName);
}

}  // namespace velora
