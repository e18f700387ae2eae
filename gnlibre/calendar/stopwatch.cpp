/*
 * Keeps five start moments in one module-wide array and measures elapsed time against them.
 * Cronometro does the work, and the other two functions only fix its action letter.
 */
#include <velora/gnlibre/calendar/stopwatch.h>

#include <array>
#include <string>

#include <velora/platform/clock.h>
#include <velora/platform/exceptions.h>

namespace velora::calendar {

namespace {

// Module-wide and unguarded: callers that share a stopwatch across threads serialise its use.
std::array<TDateTime, 5> gDtCronometros{};

}  // namespace

TDateTime Cronometro(uint8_t pByCronometro, char32_t pChAccion) {
  if (pChAccion != U'I' && pChAccion != U'R') {
    throw Exception("Accion inválida para la función Cronometro");
  }
  if (pByCronometro < 1 || pByCronometro > gDtCronometros.size()) {
    throw Exception("Número de cronómetro inválido para la función Cronometro: " +
                    std::to_string(pByCronometro));
  }
  TDateTime& slot = gDtCronometros[pByCronometro - 1];
  const TDateTime now = Now();
  if (pChAccion == U'I') {
    slot = now;
    return now;
  }
  // Reading leaves the slot as it was, so one start can be read many times. A slot never started
  // holds zero, which gives the full day count since the zero date.
  return TDateTime(DaysBetween(slot, now));
}

void IniciarCronometro(uint8_t pByCronometro) { Cronometro(pByCronometro, U'I'); }

TDateTime GetTiempoCronometro(uint8_t pByCronometro) { return Cronometro(pByCronometro, U'R'); }

}  // namespace velora::calendar
