#pragma once
// The names of places of the political division: LocalQuerys reads the countries and the
// three levels of divisions once through the application server's provider "DtsPTemporal" and
// answers every later call from memory, through a hash index per dataset built when it is
// first opened (the lookup still moves the dataset's current row to the row found, as Locate
// would). DiviPol asks the server's method of that name and writes the answer into fields.
//   queries::TGeoLookups geo;
//   std::string pais, dpto, mpio, loca;
//   geo.LocalQuerys(cnx, 57, 5, 1, Variant::Null(), pais, dpto, mpio, loca);
//
// Codes compare as whole numbers: integers of any width, floating values without fraction and
// texts holding a whole number; any other value (null included) matches no row. Rows that the
// datasets' filters hide (codes of 0 or below) are never found.

#include <velora/framework/sclient_dataset.h>
#include <velora/platform/variant.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace velora {
class SDCOMConnection;
}  // namespace velora

namespace velora::queries {

inline constexpr const char* kNoExiste = "NO EXISTE";

class TGeoLookups {
 public:
  TGeoLookups();
  TGeoLookups(const TGeoLookups&) = delete;
  TGeoLookups& operator=(const TGeoLookups&) = delete;

  // Opens (on first use, through DComConnection) the datasets that are not open, then looks
  // the four names up; "NO EXISTE" for a code not found; NomLoca empty when Loca is null or 0.
  void LocalQuerys(SDCOMConnection& DComConnection, const Variant& Pais, const Variant& Dpto,
                   const Variant& Mpio, const Variant& Loca, std::string& NomPais,
                   std::string& NomDpto, std::string& NomMpio, std::string& NomLoca);

  SClientDataSet& QryPais() noexcept { return FLookups[0].Dataset; }
  SClientDataSet& QryDpto() noexcept { return FLookups[1].Dataset; }
  SClientDataSet& QryMpio() noexcept { return FLookups[2].Dataset; }
  SClientDataSet& QryLoca() noexcept { return FLookups[3].Dataset; }

 private:
  using TKey = std::array<int64_t, 4>;
  struct TKeyHash {
    std::size_t operator()(const TKey& pKey) const noexcept;
  };
  struct TLookup {
    SClientDataSet Dataset;
    std::size_t Levels = 1;          // codes in the key: 1 country .. 4 locality
    std::vector<TField*> KeyFields;  // of the open dataset
    TField* NameField = nullptr;
    std::unordered_map<TKey, int, TKeyHash> Index;  // key -> RecNo of its first visible row
  };

  void OpenAndIndex(TLookup& pLookup, SDCOMConnection& pConnection);
  // The name of the row of the key, moving the current row there; nullptr-like false when none.
  bool Find(TLookup& pLookup, const std::array<std::optional<int64_t>, 4>& pCodes,
            std::string& pStName);

  std::array<TLookup, 4> FLookups;
};

// Calls the server's DiviPol with pArValores (nulls sent as the integer 0) and writes answer
// item i, as text, into the field pArCampos[i] of pDtsDestino, which must be editing or
// inserting. A non-zero answer raises Exception with the server's message and writes nothing.
void DiviPol(SDCOMConnection& pDcomConexion, TClientDataSet& pDtsDestino,
             const std::vector<Variant>& pArValores, const std::vector<std::string>& pArCampos);

}  // namespace velora::queries
