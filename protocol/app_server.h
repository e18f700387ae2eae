#pragma once
// The application server as the module's code sees it, and what a server endpoint serves.
//
// Callers hold an IAppServer: late-bound calls by method name, every argument a Variant passed
// by reference, and provider requests that answer an XML data packet. Two implementations
// exist: the remote one (JSON-RPC 2.0 over HTTP, framework/rpc/) and an in-process server
// object loaded from a shared library through a plain C interface (in_process_abi.h).
//
// A server implements IAppServerHost once; the HTTP endpoint and the in-process object both
// forward to it. Sign-in answers a session token that every later call names, so the host
// refuses any data call of a caller that has not signed in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <velora/data/data_type.h>
#include <velora/platform/api.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/variant.h>

namespace velora {

// One parameter of a provider request: its name in the statement (without ':'), its declared
// type and its value (null when the parameter is sent without one).
struct TProviderParam {
  std::string Name;
  TDataType DataType = ftUnknown;
  Variant Value = Variant::Null();
};

// Which rows of a provider's answer a request wants: a packet of at most MaxRows rows (-1:
// every row, 0: none, only the fields) after the first Skip rows, and with WithCount the
// number of rows of the whole answer. The packet says, in its PARAMS (kPacketMoreRows,
// kPacketRowCount of data/xml_packet.h), whether rows remain after it and that count. A
// provider may answer more rows than asked (a packet without kPacketMoreRows is complete).
struct TPacketRequest {
  int64_t Skip = 0;
  int32_t MaxRows = -1;
  bool WithCount = false;
};

// A call that the server answered with an error; the message is the server's own text.
class VELORA_API EAppServerError : public Exception {
 public:
  EAppServerError(int pInCode, std::string pStMessage)
      : Exception(std::move(pStMessage)), FCode(pInCode) {}
  // The JSON-RPC error code (see TAppServerErrorCode), or the code the server chose.
  int Code() const noexcept { return FCode; }

 private:
  int FCode;
};

// The server could not be reached or did not answer in time: refused, reset, timed out. The
// message names the server and the method.
class VELORA_API EAppServerUnreachable : public Exception {
 public:
  using Exception::Exception;
};

// Error codes: JSON-RPC's own, and those of the application level.
enum TAppServerErrorCode : int {
  kErrParse = -32700,           // the request is no readable JSON
  kErrInvalidRequest = -32600,  // no valid request (also: too large)
  kErrMethodNotFound = -32601,  // no such method; a host raises it for a name it does not know
  kErrInvalidParams = -32602,   // the params are not what the method takes
  kErrInternal = -32603,        // the server failed in a way it does not explain
  kErrServer = -32000,          // the method failed; the message says why
  kErrNotSignedIn = -32001,     // no session, or an expired or unknown token
  kErrSignInRefused = -32002,   // wrong user or password, locked user ("usuario bloqueado")
  kErrNotAvailable = -32003,    // the method exists but is not available on this server
};

// How long the caller lets a call run: an ordinary call answers in seconds, a long one (the
// integration run) may take hours. The caller knows which it makes; a remote server gives each
// its own deadline (TRpcClientSettings::CallTimeout, LongCallTimeout).
enum class TCallLength { Ordinary, Long };

class VELORA_API IAppServer {
 public:
  virtual ~IAppServer();
  // Signs the user in; every later call runs as that user. Raises EAppServerError on refusal.
  virtual void SignIn(const std::string& pStUser, const std::string& pStPassword) = 0;
  // Calls a method by name (case-insensitive). What the server writes into the arguments
  // replaces their values here; the result is the method's result.
  Variant Invoke(std::string_view pStMethod, std::vector<Variant>& pArgs,
                 TCallLength pLength = TCallLength::Ordinary) {
    return DoInvoke(pStMethod, pArgs, pLength);
  }
  // Runs the provider's statement (the client's command text, or the provider's own) with the
  // parameters, and answers the rows that the request asks for as an XML data packet.
  virtual std::string GetPacket(std::string_view pStProvider, std::string_view pStCommandText,
                                const std::vector<TProviderParam>& pParams,
                                const TPacketRequest& pRequest = {}) = 0;

 protected:
  // What Invoke does; a non-virtual Invoke keeps its default length out of the overrides.
  virtual Variant DoInvoke(std::string_view pStMethod, std::vector<Variant>& pArgs,
                           TCallLength pLength) = 0;
};

// The endpoint calls a host from many threads at once (one per connection), so a host is
// thread-safe; a call that runs for minutes holds only its own connection.
class VELORA_API IAppServerHost {
 public:
  virtual ~IAppServerHost();
  // Checks the user's password; answers a new session token. Raises EAppServerError with
  // kErrSignInRefused when refused.
  virtual std::string SignIn(const std::string& pStUser, const std::string& pStPassword,
                             const std::string& pStClientAddress) = 0;
  // Both raise EAppServerError with kErrNotSignedIn for an unknown or expired token, before
  // anything is read or changed.
  virtual Variant Invoke(const std::string& pStToken, std::string_view pStMethod,
                         std::vector<Variant>& pArgs) = 0;
  virtual std::string GetPacket(const std::string& pStToken, std::string_view pStProvider,
                                std::string_view pStCommandText,
                                const std::vector<TProviderParam>& pParams,
                                const TPacketRequest& pRequest = {}) = 0;
  // Ends the session; unknown tokens are ignored.
  virtual void SignOut(const std::string& pStToken) noexcept = 0;
};

}  // namespace velora
