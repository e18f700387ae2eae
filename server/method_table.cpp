/*
 * Maps the names callers send to handler functions, one table for methods and one for providers,
 * and gives methods a common way to turn exceptions into a result code. Both lookups share one
 * linear search over constant tables, so nothing has to be registered at run time.
 */
#include <velora/platform/text.h>
#include <velora/server/method_table.h>

#include <array>
#include <utility>

namespace velora {

namespace {

// The size is written out: with fewer entries than it says, the rest would be empty names with
// null handlers.
constexpr std::array<std::pair<std::string_view, TMethodHandler>, 9> kMethods = {{
    {"Set_Appserver", &SetAppserverMethod},
    {"ProgramLogin", &ProgramLoginMethod},
    {"buscarfechaservidor", &BuscarFechaServidorMethod},
    {"Progreso", &ProgresoMethod},
    {"EjecutarSQL", &EjecutarSqlMethod},
    {"DiviPol", &DiviPolMethod},
    {"procesar", &ProcesarMethod},
    {"Cancelar", &CancelarMethod},
    {"Ejecuciones", &EjecucionesMethod},
}};

constexpr std::array<std::pair<std::string_view, TProviderHandler>, 5> kProviders = {{
    {"DtsPNmPidun", &ClientStatementProvider},
    {"DtsPContr", &ClientStatementProvider},
    {"DtsPTemporal", &ClientStatementProvider},
    {"DtsPGnRgpro", &GnRgproProvider},
    {"DtsPGnDloge", &GnDlogeProvider},
}};

template <typename THandler, std::size_t N>
THandler Find(const std::array<std::pair<std::string_view, THandler>, N>& pTable,
              std::string_view pStName) noexcept {
  for (const auto& [name, handler] : pTable) {
    if (SameText(name, pStName)) return handler;
  }
  return nullptr;
}

}  // namespace

TMethodHandler FindMethod(std::string_view pStName) noexcept { return Find(kMethods, pStName); }
TProviderHandler FindProvider(std::string_view pStName) noexcept {
  return Find(kProviders, pStName);
}

Variant AnswerCode(TCallContext& pContext, std::vector<Variant>& pArgs, std::string_view pStPrefix,
                   const std::function<void()>& pBody) {
  try {
    pBody();
    // Written after pBody, so a message pBody itself puts in the last argument is replaced. pArgs
    // must hold at least one element.
    pArgs.back() = Variant(std::string());
    return Variant(int32_t{0});
  } catch (const std::exception& e) {
    pArgs.back() =
        Variant(std::string(pStPrefix) + pContext.Core.Settings().Database.Scrub(e.what()));
    return Variant(int32_t{1});
  }
}

}  // namespace velora
