/*
 * Resolves place codes to names from four datasets held in memory, and separately asks the server
 * to fill fields for a list of values. LocalQuerys opens and indexes whatever is not active, turns
 * the arguments into whole numbers with CodeOf, and lets Find probe one hash index per level. Each
 * key is a country code followed by the narrower codes, with unused positions left at 0. DiviPol
 * shares none of that state and makes a server call each time.
 */
#include <velora/framework/client_statement.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/gnlibre/queries/geo_lookups.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/parse.h>

#include <cmath>
#include <optional>

namespace velora::queries {

namespace {

struct TDefinition {
  const char* Name;
  const char* CommandText;
  const char* Filter;
  std::size_t Levels;
};

// The order is fixed: entry i configures FLookups[i], and both the accessors and LocalQuerys
// address the levels by position.
constexpr std::array<TDefinition, 4> kDefinitions = {{
    {"QryPais", kCountryStatement, "cod_pais > 0", 1},
    {"QryDpto", kDepartmentStatement, "cod_dpto > 0", 2},
    {"QryMpio", kMunicipalityStatement, "cod_mpio > 0", 3},
    {"QryLoca", kLocalityStatement, "cod_loca > 0", 4},
}};

// Broadest level first, because a dataset with n levels is keyed by the first n columns.
constexpr std::array<const char*, 4> kKeyColumns = {"cod_pais", "cod_dpto", "cod_mpio", "cod_loca"};

void DefineFields(SClientDataSet& pDataset, std::size_t pInLevels) {
  if (pInLevels == 1) {
    pDataset.AddPersistentField({"cod_pais", TFieldType::SmallInt, 0, "Pais"});
    pDataset.AddPersistentField({"nom_pais", TFieldType::String, 40, "Nombre Pais"});
    pDataset.AddPersistentField({"abr_pais", TFieldType::String, 8});
    pDataset.AddPersistentField({"ind_pais", TFieldType::Integer});
    pDataset.AddPersistentField({"cod_mone", TFieldType::SmallInt});
    pDataset.AddPersistentField({"act_usua", TFieldType::String, 8});
    pDataset.AddPersistentField({"act_hora", TFieldType::DateTime});
    pDataset.AddPersistentField({"act_esta", TFieldType::String, 1});
    return;
  }
  for (std::size_t level = 0; level < pInLevels; ++level) {
    pDataset.AddPersistentField(
        {kKeyColumns[level], level == 3 ? TFieldType::Integer : TFieldType::SmallInt});
  }
  // The name column is called nom_mpio at every level below the country, and OpenAndIndex looks it
  // up by that name.
  pDataset.AddPersistentField(
      {"nom_mpio", TFieldType::String, 30, pInLevels == 2 ? "Nombre Departamento" : ""});
}

// A code as a whole number, or nullopt when it can match no row (see the header).
std::optional<int64_t> CodeOf(const Variant& pVaCode) noexcept {
  switch (pVaCode.Type()) {
    case TVarType::Empty: return 0;
    case TVarType::String: {
      const std::optional<int32_t> value = TryStrToInt(pVaCode.AsString());
      if (value) return *value;
      return std::nullopt;
    }
    default: break;
  }
  if (!pVaCode.IsNumeric()) return std::nullopt;
  try {
    const double value = pVaCode.AsDouble();
    // Up to 9e15, below 2^53, a double holds whole numbers exactly. NaN fails the first test
    // because it differs from itself, infinity fails the second, and 5.5 is refused for its
    // fraction.
    if (value != std::floor(value) || std::fabs(value) > 9e15) return std::nullopt;
    return static_cast<int64_t>(value);
  } catch (...) {
    // A conversion that throws counts as a code without a row; nothing may escape this noexcept
    // function.
    return std::nullopt;
  }
}

}  // namespace

std::size_t TGeoLookups::TKeyHash::operator()(const TKey& pKey) const noexcept {
  // splitmix64 steps over the four codes: cheap, and spreads neighbouring codes apart.
  uint64_t hash = 0x9E3779B97F4A7C15ull;
  // Each code is mixed into the running hash, so position matters: 5 then 1 is not treated like 1
  // then 5.
  for (const int64_t code : pKey) {
    hash ^= static_cast<uint64_t>(code) + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9ull;
    hash = (hash ^ (hash >> 27)) * 0x94D049BB133111EBull;
    hash ^= hash >> 31;
  }
  return static_cast<std::size_t>(hash);
}

// Only describes the datasets; no connection is needed until the first LocalQuerys.
TGeoLookups::TGeoLookups() {
  for (std::size_t i = 0; i < kDefinitions.size(); ++i) {
    TLookup& lookup = FLookups[i];
    lookup.Dataset.SetName(kDefinitions[i].Name);
    lookup.Dataset.SetCommandText(kDefinitions[i].CommandText);
    lookup.Dataset.SetFilter(kDefinitions[i].Filter);
    lookup.Dataset.SetFiltered(true);
    lookup.Levels = kDefinitions[i].Levels;
    DefineFields(lookup.Dataset, lookup.Levels);
  }
}

// Runs whenever LocalQuerys finds the dataset inactive, so it rebuilds the field pointers and the
// index from nothing. While the dataset stays open the index is not refreshed: after changing its
// rows, order or filter through an accessor, close it so that the next call reindexes.
void TGeoLookups::OpenAndIndex(TLookup& pLookup, SDCOMConnection& pConnection) {
  SClientDataSet& dataset = pLookup.Dataset;
  dataset.SetRemoteServer(&pConnection);
  dataset.SetProviderName("DtsPTemporal");
  dataset.Open();
  pLookup.KeyFields.clear();
  for (std::size_t level = 0; level < pLookup.Levels; ++level)
    pLookup.KeyFields.push_back(&dataset.FieldByName(kKeyColumns[level]));
  pLookup.NameField = &dataset.FieldByName(pLookup.Levels == 1 ? "nom_pais" : "nom_mpio");
  pLookup.Index.clear();
  pLookup.Index.reserve(static_cast<std::size_t>(dataset.RecordCount()));
  for (dataset.First(); !dataset.Eof(); dataset.Next()) {
    // A null key column is stored as INT64_MIN, a value CodeOf cannot produce, so such a row is
    // never found.
    TKey key{};
    for (std::size_t level = 0; level < pLookup.Levels; ++level)
      key[level] =
          pLookup.KeyFields[level]->IsNull() ? INT64_MIN : pLookup.KeyFields[level]->AsLargeInt();
    pLookup.Index.emplace(key, dataset.RecNo());  // the first row of a key wins, as in Locate
  }
  dataset.First();
}

bool TGeoLookups::Find(TLookup& pLookup, const std::array<std::optional<int64_t>, 4>& pCodes,
                       std::string& pStName) {
  // Only the levels this dataset uses are checked. With a null department the country is still
  // found, while the department and the municipality are not.
  TKey key{};
  for (std::size_t level = 0; level < pLookup.Levels; ++level) {
    if (!pCodes[level]) return false;
    key[level] = *pCodes[level];
  }
  const auto found = pLookup.Index.find(key);
  if (found == pLookup.Index.end()) return false;
  // Reached only on a hit: a miss leaves both the current row and pStName as they were.
  pLookup.Dataset.SetRecNo(found->second);
  pStName = pLookup.NameField->AsString();
  return true;
}

void TGeoLookups::LocalQuerys(SDCOMConnection& DComConnection, const Variant& Pais,
                              const Variant& Dpto, const Variant& Mpio, const Variant& Loca,
                              std::string& NomPais, std::string& NomDpto, std::string& NomMpio,
                              std::string& NomLoca) {
  // Activity is tested per dataset, so if one fails to open, the next call resumes with those
  // still closed.
  for (TLookup& lookup : FLookups) {
    if (!lookup.Dataset.Active()) OpenAndIndex(lookup, DComConnection);
  }
  const std::array<std::optional<int64_t>, 4> codes = {CodeOf(Pais), CodeOf(Dpto), CodeOf(Mpio),
                                                       CodeOf(Loca)};
  // For 57, 5, 1 the keys probed are (57,0,0,0), (57,5,0,0) and (57,5,1,0).
  if (!Find(FLookups[0], codes, NomPais)) NomPais = kNoExiste;
  if (!Find(FLookups[1], codes, NomDpto)) NomDpto = kNoExiste;
  if (!Find(FLookups[2], codes, NomMpio)) NomMpio = kNoExiste;
  NomLoca.clear();
  // Without this return a null locality would have no code and be reported as missing.
  if (Loca.IsNull()) return;
  if (!Find(FLookups[3], codes, NomLoca)) {
    // 0 asks for no locality: it stays empty instead of being reported missing.
    NomLoca = codes[3] && *codes[3] == 0 ? std::string() : std::string(kNoExiste);
  }
}

void DiviPol(SDCOMConnection& pDcomConexion, TClientDataSet& pDtsDestino,
             const std::vector<Variant>& pArValores, const std::vector<std::string>& pArCampos) {
  std::vector<Variant> values;
  values.reserve(pArValores.size());
  for (const Variant& value : pArValores)
    values.push_back(value.IsNull() ? Variant(int32_t{0}) : value);
  // The server receives one array with all the values; the answer and message variants are read
  // back after the call.
  Variant request = Variant::ArrayOf(std::move(values));
  Variant answer = Variant::ArrayOf({});
  Variant message = std::string();
  const Variant result = pDcomConexion.AppServer().Call("DiviPol", request, answer, message);
  bool ok = false;
  try {
    // Success is a result equal to 0. Null, another number, or a value whose conversion throws is
    // a failure.
    ok = !result.IsNull() && result.AsDouble() == 0.0;  // unassigned converts to 0
  } catch (const std::exception&) {
    ok = false;
  }
  // Checked before the first field is touched, so a refused request leaves the record unchanged.
  if (!ok) throw Exception(message.AsString());
  // The field list sets how many items are read, so the answer must hold at least that many. A
  // null item is written as an empty text.
  for (std::size_t i = 0; i < pArCampos.size(); ++i) {
    const Variant& item = answer[i];
    pDtsDestino.FieldByName(pArCampos[i])
        .SetAsString(item.IsNull() ? std::string() : item.AsString());
  }
}

}  // namespace velora::queries
