#pragma once
// TDtmGnLibre, the general library data module shared by the suite's batch processes. The
// methods keep the suite's names; each subsystem's work is done by the units of its folder
// (runfiles/, calendar/, numbers/, ...), and the pure ones are free functions usable alone.
//
// One block per subsystem below; a new subsystem adds its own block.

#include <cstdint>
#include <string>
#include <string_view>

#include "gnlibre/numbers/formatting.h"
#include "gnlibre/numbers/rounding.h"
#include "platform/tdatetime.h"
#include "platform/variant.h"

namespace velora {

class TDtmGnLibre {
 public:
  TDtmGnLibre() = default;

  // ---- Run files: output file naming (runfiles/file_naming.h) ------------------------------
  std::string GenerarSecuenciaArchivo(std::string_view pStFileName, bool pBoUseExist) const;
  void GenerarSecuenciaArchivo(std::string_view pStFileName, std::string_view pStFileExt,
                               std::string& pStArchivoError) const;
  bool ArchivoenUso(std::string_view pStFileName) const;

  // ---- Calendar: calendar arithmetic (calendar/calendar.h) ---------------------------------
  bool EsBisiesto(uint16_t Year) const noexcept;
  uint16_t Year(TDateTime pTDFecha) const noexcept;
  uint16_t Month(TDateTime pTDFecha) const noexcept;
  uint16_t Day(TDateTime pTDFecha) const noexcept;
  TDateTime EneroPrimero(TDateTime pDTFecha) const;
  TDateTime DiciembreUltimo(TDateTime pDTFecha) const;
  TDateTime PrimerDiaDelMes(TDateTime pDTFecha) const;
  TDateTime UltimoDiaDelMes(TDateTime pDTFecha) const;
  void ValidarLimFecCalComInic(uint16_t& pWoYear, uint16_t& pWoMonth,
                               uint16_t& pWoDay) const noexcept;
  void ValidarLimFecCalCom(uint16_t& pWoYear, uint16_t& pWoMonth, uint16_t& pWoDay) const noexcept;
  TDateTime EncodeDateC(int16_t pSmAno, int16_t pSmMes, int16_t pSmDia) const;
  TDateTime SumaAFecha(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDFecha,
                       bool pBoAjusteUnDia) const;
  TDateTime SumaAFechaComerc(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDFecha,
                             bool pBoAjusteUnDia, char32_t pChTipoCalen) const;
  int16_t DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                    std::string_view pStTipoDeCalentario) const;
  int16_t DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                          std::string_view pStTipoDeCalentario) const;

  // ---- Calendar: stopwatches and elapsed time (calendar/stopwatch.h, time_of_day.h) --------
  // The five stopwatches are module-wide: every instance shares them.
  TDateTime Cronometro(uint8_t pByCronometro, char32_t pChAccion);
  void IniciarCronometro(uint8_t pByCronometro);
  TDateTime GetTiempoCronometro(uint8_t pByCronometro);
  TDateTime SumaATiempo(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDTiempo) const;
  std::string TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina) const;

  // ---- Calendar: server date and date texts (calendar/date_texts.h) ------------------------
  std::string FechaServidor(TDateTime pDTFecha) const;
  std::string FormatearFecha(TDateTime pTDFecha, std::string_view pStFormato) const;
  bool EsFecha(const Variant& pVrFecha) const;
  std::string NombreMes(int16_t pSmMes, char32_t pChTipo) const;

  // ---- Numbers: rounding (numbers/rounding.h) ----------------------------------------------
  long double RedondearValor(long double pNumeroARedondear, int32_t pNumeroDeRedondeo,
                             TTipoRedondeo pTipoRedondeo) const;
  long double RedondearFloat(long double pExNumero, int16_t pSmPotenciaDiez) const;
  long double RedondearVenez(long double pExNumero) const;
  long double FormatearFloat(std::string_view pStFormato, long double pExNumero) const;

  // ---- Numbers: number and text formatting (numbers/formatting.h) --------------------------
  bool EsNumero(const Variant& pVrNumero) const;
  std::string FormatFloatDef(std::string_view Format, const Variant& Value,
                             long double Default) const;
  std::string FStFormatearFlotante(long double PExValFlot) const;
  std::string CorregirLongitud(int16_t pSmLongitud, std::string_view pStCadena,
                               char32_t pChTruncamiento, char32_t pChRelleno,
                               char32_t pChJustificacion) const;
  std::string FormatearNumero(long double pExNumero, std::string_view pStSeparador,
                              int16_t pSmDecimales) const;
  TArrayPalabras SepararPalabras(std::string_view pStFrase) const;
  TArrayVar IntersecRangNum(const Variant& pVrRango1Izq, const Variant& pVrRango1Der,
                            const Variant& pVrRango2Izq, const Variant& pVrRango2Der) const;
};

}  // namespace velora
