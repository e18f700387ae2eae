#pragma once
// Five numbered stopwatches (1 to 5) shared by the whole module: every TDtmGnLibre of the
// process reads and starts the same slots. Each slot holds the moment it was last started,
// 0.0 (1899-12-30 00:00) until then. Time comes from Now(), so tests can move the clock.

#include <cstdint>

#include <velora/platform/tdatetime.h>

namespace velora::calendar {

// Action "I" starts stopwatch pByCronometro and returns the moment recorded; "R" returns the
// time elapsed since it was started, as a day count. Another action (lower case included)
// raises "Accion inválida para la función Cronometro", a number outside 1..5 raises
// "Número de cronómetro inválido para la función Cronometro: <n>"; no slot changes then.
TDateTime Cronometro(uint8_t pByCronometro, char32_t pChAccion);

// Cronometro with action "I", result discarded.
void IniciarCronometro(uint8_t pByCronometro);
// Cronometro with action "R".
TDateTime GetTiempoCronometro(uint8_t pByCronometro);

}  // namespace velora::calendar
