#include <velora/protocol/app_server.h>

namespace velora {

// The interfaces' virtual tables live here, once, in the framework library.
IAppServer::~IAppServer() = default;
IAppServerHost::~IAppServerHost() = default;

}  // namespace velora
