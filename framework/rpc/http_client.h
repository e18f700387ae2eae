#pragma once
// An HTTP/1.1 client for one server over libcurl: one easy handle, so that its connection is
// kept alive from one request to the next. Not for use by two threads at once.
//
// A POST is never sent twice by the transport: libcurl repeats a request by itself on a new
// connection when a kept-alive one turns out dead, and this client refuses it that repeat. A
// POST whose connection died after it went out comes back as a transport failure (the answer is
// lost; the request may or may not have been carried out); the caller decides what to do.
//   THttpClient client("http://127.0.0.1:8711/rpc", {});
//   THttpReply reply = client.Post(body, token, std::chrono::seconds(30));
//   if (!reply.Failure.empty()) ...   // refused, reset, timed out, certificate not trusted
//   THttpClient service("https://erp.example/api", {});
//   service.Request("GET", "/partners/12", "", token, std::chrono::seconds(15));

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <velora/platform/api.h>

namespace velora {

struct VELORA_API THttpClientOptions {
  std::chrono::milliseconds ConnectTimeout{5000};
  // Certificates trusted for https:// besides the system's store; empty for the system's only.
  std::string CaFile;
  // The largest reply body taken; a larger one (announced or arriving) ends the request as a
  // failure, "la respuesta supera el límite de N bytes", with nothing more read.
  std::size_t MaxReplyBytes = std::size_t{256} << 20;
};

struct VELORA_API THttpReply {
  long Status = 0;
  std::string Body;
  // What went wrong in the transport, in libcurl's words; empty when an answer came.
  std::string Failure;
  bool TimedOut = false;
  // The server's Retry-After, in whole seconds; -1 when it sent none.
  std::chrono::seconds RetryAfter{-1};
};

class VELORA_API THttpClient {
 public:
  THttpClient(std::string pStUrl, const THttpClientOptions& pOptions);
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // POSTs a JSON body, with "Authorization: Bearer <token>" when the token is not empty; the
  // whole exchange must end within pTimeout.
  THttpReply Post(std::string_view pStBody, std::string_view pStBearerToken,
                  std::chrono::milliseconds pTimeout);
  // A GET or a POST (with a JSON body) of the URL followed by pStPath; pHeaders are further
  // "Name: value" lines.
  THttpReply Request(std::string_view pStMethod, std::string_view pStPath, std::string_view pStBody,
                     std::string_view pStBearerToken, std::chrono::milliseconds pTimeout,
                     const std::vector<std::string>& pHeaders = {});

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace velora
