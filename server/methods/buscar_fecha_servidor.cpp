// buscarfechaservidor(): the server's local date and time.
#include <velora/platform/clock.h>
#include <velora/server/method_table.h>

namespace velora {

Variant BuscarFechaServidorMethod(TCallContext&, std::vector<Variant>& pArgs) {
  RequireArgCount("buscarfechaservidor", pArgs, 0);
  return Variant(Now());
}

}  // namespace velora
