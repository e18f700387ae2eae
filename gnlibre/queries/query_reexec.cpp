#include <velora/gnlibre/queries/query_reexec.h>

#include <string>

#include <velora/data/squery.h>
#include <velora/framework/sclient_dataset.h>
#include <velora/platform/exceptions.h>

namespace velora::queries {

namespace {

// Variant equality; values that cannot be compared (a text that is no number against a number)
// differ, so that the query is closed and the assignment reports the conversion error.
bool SameValue(const Variant& pVaLeft, const Variant& pVaRight) {
  try {
    return pVaLeft == pVaRight;
  } catch (const EVariantError&) {
    return false;
  }
}

bool ValuesUnchanged(SParams& params, const std::vector<Variant>& pArValores) {
  if (pArValores.empty()) return false;
  for (std::size_t i = 0; i < pArValores.size(); ++i) {
    const Variant& value = pArValores[i];
    if (value.IsEmptyOrNull() || !SameValue(value, params[i].Value())) return false;
  }
  return true;
}

// Assignment by the value's own kind, for parameters whose declared type has no rule.
void AsignarPorValor(SParam& pParam, const Variant& pVaValor) {
  switch (pVaValor.Type()) {
    case TVarType::SmallInt: pParam.SetAsSmallInt(pVaValor.AsSmallInt()); return;
    case TVarType::ShortInt:
    case TVarType::Byte:
    case TVarType::Word:
    case TVarType::Integer:
    case TVarType::LongWord: pParam.SetAsInteger(pVaValor.AsInteger()); return;
    case TVarType::Single:
    case TVarType::Double:
    case TVarType::Currency: pParam.SetAsFloat(pVaValor.AsDouble()); return;
    case TVarType::Date: pParam.SetAsDateTime(pVaValor.AsDateTime()); return;
    case TVarType::String: pParam.SetAsString(pVaValor.AsString()); return;
    default: pParam.SetValue(pVaValor); return;
  }
}

}  // namespace

void AsignarParametro(SParam& pParam, const Variant& pVaValor) {
  switch (pParam.DataType()) {
    case ftString: pParam.SetAsString(pVaValor.AsString()); return;
    case ftSmallint:
      // Narrowed like the classic assignment: 70000 becomes 4464.
      pParam.SetAsSmallInt(static_cast<int16_t>(pVaValor.AsInteger()));
      return;
    case ftInteger:
    case ftWord:
    case ftLongWord:
    case ftShortint:
    case ftByte: pParam.SetAsInteger(pVaValor.AsInteger()); return;
    case ftFloat:
    case ftCurrency:
    case ftSingle: pParam.SetAsFloat(pVaValor.AsDouble()); return;
    case ftDate: pParam.SetAsDate(TDateTime(pVaValor.AsDouble())); return;
    case ftDateTime: pParam.SetAsDateTime(TDateTime(pVaValor.AsDouble())); return;
    default: AsignarPorValor(pParam, pVaValor); return;
  }
}

namespace {

// One algorithm for both kinds of dataset: queries on a connection and client datasets of the
// application server offer the same parameter list, name, open, close and navigation.
template <class TDataSet>
void ReConsultarDataSet(TDataSet& pDtsConsulta, const std::vector<Variant>& pArValores,
                        bool pBoForzar) {
  if (pBoForzar || !pDtsConsulta.Active() || !ValuesUnchanged(pDtsConsulta.Params(), pArValores)) {
    pDtsConsulta.Close();
    SParams& params = pDtsConsulta.Params();
    for (std::size_t i = 0; i < pArValores.size(); ++i) {
      if (pArValores[i].IsEmptyOrNull()) continue;
      AsignarParametro(params[i], pArValores[i]);
    }
    for (std::size_t i = 0; i < params.Count(); ++i) {
      if (params[i].ParamType() == ptInput && params[i].IsNull())
        throw Exception("No se ha asignado el parámetro " + std::to_string(i + 1) +
                        " de la consulta " + pDtsConsulta.Name());
    }
    pDtsConsulta.Open();
  }
  if (pDtsConsulta.Active() && !pDtsConsulta.IsEmpty()) pDtsConsulta.First();
}

}  // namespace

void ReConsultar(SQuery& pDtsConsulta, const std::vector<Variant>& pArValores, bool pBoForzar) {
  ReConsultarDataSet(pDtsConsulta, pArValores, pBoForzar);
}

void ReConsultar(SClientDataSet& pDtsConsulta, const std::vector<Variant>& pArValores,
                 bool pBoForzar) {
  ReConsultarDataSet(pDtsConsulta, pArValores, pBoForzar);
}

}  // namespace velora::queries
