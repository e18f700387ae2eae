// procesar: the integration run is not part of this server yet; callers get a clear refusal
// instead of an unknown-method error.
#include <velora/server/method_table.h>

namespace velora {

Variant ProcesarMethod(TCallContext&, std::vector<Variant>&) {
  throw EAppServerError(kErrNotAvailable, "El método procesar no está disponible en este servidor");
}

}  // namespace velora
