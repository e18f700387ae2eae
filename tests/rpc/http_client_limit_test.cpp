// What the HTTP client takes as a reply body: at most MaxReplyBytes, whether the server
// announces the length or streams the body without one, for a GET and for a POST (whose body
// goes out through the client's read callback); past it the request fails.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <velora/framework/rpc/http_client.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace velora {
namespace {

using namespace std::chrono_literals;

// Answers every request, once its body is read, with Size bytes of 'x': with a Content-Length
// on "/largo", streamed without one on "/flujo".
class TLargeReplyServer {
 public:
  explicit TLargeReplyServer(std::size_t pInSize) : FInSize(pInSize) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FDaemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD, 0, nullptr, nullptr,
                               &TLargeReplyServer::Handle, this, MHD_OPTION_SOCK_ADDR, &address,
                               MHD_OPTION_END);
    if (FDaemon) FPort = MHD_get_daemon_info(FDaemon, MHD_DAEMON_INFO_BIND_PORT)->port;
  }
  ~TLargeReplyServer() {
    if (FDaemon) MHD_stop_daemon(FDaemon);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort); }

 private:
  static ssize_t Stream(void* pSelf, uint64_t pPosition, char* pBuffer, size_t pMax) {
    const auto* self = static_cast<TLargeReplyServer*>(pSelf);
    if (pPosition >= self->FInSize) return MHD_CONTENT_READER_END_OF_STREAM;
    const std::size_t count = std::min<std::size_t>(pMax, self->FInSize - pPosition);
    std::memset(pBuffer, 'x', count);
    return static_cast<ssize_t>(count);
  }
  static MHD_Result Handle(void* pSelf, MHD_Connection* pConnection, const char* pStUrl,
                           const char*, const char*, const char*, size_t* pUploadSize,
                           void** pState) {
    auto* self = static_cast<TLargeReplyServer*>(pSelf);
    // The request's body arrives over the calls before the last one; it is taken and dropped.
    if (*pState == nullptr) {
      *pState = self;
      return MHD_YES;
    }
    if (*pUploadSize != 0) {
      *pUploadSize = 0;
      return MHD_YES;
    }
    MHD_Response* response = nullptr;
    if (std::string(pStUrl) == "/largo") {
      self->FBody.assign(self->FInSize, 'x');
      response = MHD_create_response_from_buffer(self->FBody.size(), self->FBody.data(),
                                                 MHD_RESPMEM_PERSISTENT);
    } else {
      response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024,
                                                   &TLargeReplyServer::Stream, self, nullptr);
    }
    const MHD_Result result = MHD_queue_response(pConnection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
  }

  std::size_t FInSize;
  std::string FBody;
  MHD_Daemon* FDaemon = nullptr;
  uint16_t FPort = 0;
};

TEST(HttpClientReplyLimit, ABodyPastTheLimitFailsAnnouncedOrStreamed) {
  TLargeReplyServer server(3u << 20);
  THttpClientOptions options;
  options.MaxReplyBytes = 1u << 20;
  THttpClient client(server.Url(), options);
  options.MaxReplyBytes = 4u << 20;
  THttpClient roomy(server.Url(), options);
  const std::string body = R"({"code":"1"})";
  for (const char* method : {"GET", "POST"}) {
    const std::string sent = std::string(method) == "POST" ? body : "";
    for (const char* path : {"/largo", "/flujo"}) {
      const THttpReply reply = client.Request(method, path, sent, "", 10s);
      EXPECT_EQ(reply.Failure, "la respuesta supera el límite de 1048576 bytes")
          << method << path;
      EXPECT_TRUE(reply.Body.empty()) << method << path;
      // Within the limit a client takes the whole body.
      const THttpReply whole = roomy.Request(method, path, sent, "", 10s);
      EXPECT_EQ(whole.Failure, "") << method << path;
      EXPECT_EQ(whole.Status, 200) << method << path;
      EXPECT_EQ(whole.Body.size(), 3u << 20) << method << path;
    }
  }
}

}  // namespace
}  // namespace velora
