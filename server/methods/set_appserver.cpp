// Set_Appserver(protocol, server): what the client's in-process object was told; the reference
// server serves its own database whatever it says, and keeps the values in the session.
#include <velora/server/method_table.h>

namespace velora {

Variant SetAppserverMethod(TCallContext& pContext, std::vector<Variant>& pArgs) {
  RequireArgCount("Set_Appserver", pArgs, 2);
  pContext.Core.Sessions().SetAppServer(pContext.Token, pArgs[0].AsString(), pArgs[1].AsString());
  return Variant();
}

}  // namespace velora
