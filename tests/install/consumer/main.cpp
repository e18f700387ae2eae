/*
 * Checks a few of the library's date answers and exits 0 only if all hold.
 */
#include <velora/gnlibre.h>

#include <cstdio>

int main() {
  velora::TDtmGnLibre lib;
  // 1900 divides by 100 but not 400, so it is no leap year.
  const bool ok =
      lib.EsBisiesto(2024) && !lib.EsBisiesto(1900) &&
      lib.TimeEllapsed(velora::TDateTime(0.0), velora::TDateTime(1.0)) == "1D:0H:0M:0S.";
  std::puts(ok ? "consumer ok" : "consumer FAILED");
  return ok ? 0 : 1;
}
