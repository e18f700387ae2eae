// DiviPol(request, answer, message): the names of a place of the political division.
// Request, indexed from 0: country, department, municipality and locality codes (trailing ones
// may be left out). Answer: four texts in that order, the country's name (GN_PAISE.nom_pais)
// and the department's, municipality's and locality's (GN_DIVIP.nom_mpio of the department,
// municipality and locality row). A code that is left out, null, or 0 answers an empty text
// (nothing was asked at that level); a code that has no row answers "NO EXISTE", and so do the
// levels below it that were asked. Result 0; 1 with the reason for a request that is not an
// array of at most four whole numbers (or texts that
// are).
#include <velora/data/squery.h>
#include <velora/platform/text.h>
#include <velora/server/method_table.h>

#include <array>

namespace velora {

namespace {

constexpr const char* kNotFound = "NO EXISTE";

// The name of the row whose first pInLevels codes equal pCodes (level 0 the country).
std::optional<std::string> NameOf(SDatabase& pDatabase, const std::array<int64_t, 4>& pCodes,
                                  std::size_t pInLevels) {
  SQuery query(&pDatabase);
  if (pInLevels == 1) {
    query.SQL().SetText("SELECT nom_pais FROM GN_PAISE WHERE cod_pais = :PSM_COD_PAIS");
  } else {
    query.SQL().SetText(
        "SELECT nom_mpio FROM GN_DIVIP WHERE cod_pais = :PSM_COD_PAIS AND cod_dpto = :PSM_COD_DPTO"
        " AND cod_mpio = :PSM_COD_MPIO AND cod_loca = :PIN_COD_LOCA");
    query.ParamByName("PSM_COD_DPTO").SetAsLargeInt(pCodes[1]);
    query.ParamByName("PSM_COD_MPIO").SetAsLargeInt(pInLevels >= 3 ? pCodes[2] : 0);
    query.ParamByName("PIN_COD_LOCA").SetAsLargeInt(pInLevels >= 4 ? pCodes[3] : 0);
  }
  query.ParamByName("PSM_COD_PAIS").SetAsLargeInt(pCodes[0]);
  query.Open();
  if (query.Eof()) return std::nullopt;
  return Trim(query.Fields()[0].AsString());
}

}  // namespace

Variant DiviPolMethod(TCallContext& pContext, std::vector<Variant>& pArgs) {
  RequireArgCount("DiviPol", pArgs, 3);
  const Variant request = pArgs[0];
  Variant answer;
  const Variant result = AnswerCode(pContext, pArgs, "Error en DiviPol: ", [&] {
    if (!request.IsArray() || request.ArrayLength() > 4)
      throw Exception("la solicitud debe ser un arreglo de hasta 4 códigos");
    std::array<int64_t, 4> codes{};
    std::size_t asked = 0;  // levels asked: codes given and not 0
    for (std::size_t i = 0; i < request.ArrayLength(); ++i) {
      const Variant& item = request[i];
      if (item.IsEmptyOrNull()) break;
      try {
        codes[i] = item.AsInt64();
      } catch (const std::exception&) {
        throw Exception("el código " + std::to_string(i) + " no es un número entero");
      }
      if (codes[i] == 0) break;
      asked = i + 1;
    }
    std::vector<Variant> names(4, Variant(std::string()));
    TConnectionPool::TLease lease = pContext.Core.Pool().Acquire();
    for (std::size_t level = 1; level <= asked; ++level) {
      const std::optional<std::string> name = NameOf(lease.Db(), codes, level);
      if (!name) {
        for (std::size_t rest = level - 1; rest < asked; ++rest) names[rest] = Variant(kNotFound);
        break;
      }
      names[level - 1] = Variant(*name);
    }
    answer = Variant::ArrayOf(std::move(names));
  });
  pArgs[1] = answer.IsEmpty() ? Variant::ArrayOf({}) : answer;
  return result;
}

}  // namespace velora
