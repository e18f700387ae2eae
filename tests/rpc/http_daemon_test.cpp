/*
 * Runs a real daemon on loopback and talks to it through raw sockets, so requests can be
 * malformed, unfinished or sent in pieces. The fixture's handler counts its calls and answers with
 * the size of the body, or with 413 when the daemon marks the body as too large; the counters and
 * the bytes received together tell whether the handler ran or the daemon acted alone.
 * ReceiveUntilClosed adds "<open>" when time runs out, so an empty result means the connection was
 * closed without an answer. Start has to come before any use of FDaemon.
 */
#include <velora/rpc/http_daemon.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <velora/platform/exceptions.h>

#include "tests/rpc/raw_connection.h"

namespace velora {
namespace {

using namespace std::chrono_literals;
using testing::TRawConnection;

// FDaemon is declared after the counters and so is destroyed before them. Its handler uses the
// counters through this, so they must still exist while the daemon shuts down.
class HttpDaemon : public ::testing::Test {
 protected:
  void Start(const THttpDaemonSettings& pSettings) {
    FDaemon = std::make_unique<THttpDaemon>(pSettings, [this](const THttpRequest& pRequest) {
      ++FHandled;
      if (pRequest.BodyTooLarge) {
        ++FTooLarge;
        return THttpResponse{413, "grande"};
      }
      return THttpResponse{200, "recibido " + std::to_string(pRequest.Body.size())};
    });
  }
  // Atomic because the handler can run on a thread of the daemon while the test reads the count.
  std::atomic<int> FHandled{0};
  std::atomic<int> FTooLarge{0};
  std::unique_ptr<THttpDaemon> FDaemon;
};

// The chunks hold 3 and 2 bytes, so the handler must see a body of 5: the size lines and line ends
// are not part of it.
TEST_F(HttpDaemon, ReadsAChunkedBody) {
  Start({});
  TRawConnection connection(FDaemon->Port());
  ASSERT_TRUE(connection.Send(
      "POST /rpc HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"));
  const std::string reply = connection.ReceiveUntilClosed(5s);
  EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_NE(reply.find("recibido 5"), std::string::npos);
}

TEST_F(HttpDaemon, StopsReadingAnEndlessChunkedBodyAtTheLimit) {
  THttpDaemonSettings settings;
  settings.MaxRequestBytes = 64 * 1024;
  Start(settings);
  TRawConnection connection(FDaemon->Port());
  ASSERT_TRUE(
      connection.Send("POST /rpc HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
  // Chunk sizes are in hexadecimal, so "1000" announces 0x1000 = 4096 bytes. Sixteen such chunks
  // reach the 64 KiB limit.
  const std::string chunk = "1000\r\n" + std::string(0x1000, 'x') + "\r\n";
  // Far more than the limit: the daemon answers and closes long before the end, so sending
  // fails. (The answer itself may be lost to the reset that closing unread data causes.)
  bool cutOff = false;
  // The loop is bounded at about 80 MB, so a daemon that never stops reading fails the test
  // instead of hanging it.
  for (int i = 0; i < 20000 && !cutOff; ++i) cutOff = !connection.Send(chunk);
  EXPECT_TRUE(cutOff);
  const std::string reply = connection.ReceiveUntilClosed(5s);
  EXPECT_TRUE(reply.empty() || reply.substr(0, 12) == "HTTP/1.1 413") << reply.substr(0, 200);
  // The handler is called once for the oversized body, with BodyTooLarge set, and not again for
  // the data that follows.
  EXPECT_EQ(FHandled, 1);
  EXPECT_EQ(FTooLarge, 1);
}

TEST_F(HttpDaemon, RefusesADeclaredLengthOverTheLimitBeforeTheBody) {
  THttpDaemonSettings settings;
  settings.MaxRequestBytes = 1000;
  Start(settings);
  // The first length is one byte over the limit. The second does not fit in 64 bits and must count
  // as too large, not wrap round to a small number. No body is sent, so the 413 has to come from
  // the header alone.
  for (const char* length : {"1001", "99999999999999999999999"}) {
    SCOPED_TRACE(length);
    TRawConnection connection(FDaemon->Port());
    ASSERT_TRUE(connection.Send(std::string("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: ") +
                                length + "\r\n\r\n"));
    EXPECT_EQ(connection.ReceiveUntilClosed(5s).substr(0, 12), "HTTP/1.1 413");
  }
}

TEST_F(HttpDaemon, AnswersGarbageWithoutCallingTheHandler) {
  Start({});
  // The first string is given its length because it contains zero bytes, which would otherwise end
  // it early.
  for (const std::string& garbage :
       {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15),
        std::string("GET\r\n\r\n"),
        std::string("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n"),
        std::string("POST /rpc HTTP/1.1\r\n") + std::string(200000, 'A') + "\r\n\r\n"}) {
    TRawConnection connection(FDaemon->Port());
    // The result of Send is not checked: the daemon may close before it has taken all of a long
    // request, and that is a valid outcome here.
    connection.Send(garbage);
    const std::string reply = connection.ReceiveUntilClosed(5s);
    // Without "<open>" the daemon closed the connection in time, and without "recibido" the
    // handler did not answer. An error reply from the daemon itself is allowed.
    EXPECT_EQ(reply.find("<open>"), std::string::npos);
    EXPECT_EQ(reply.find("recibido"), std::string::npos);
  }
  // Still serving.
  TRawConnection connection(FDaemon->Port());
  connection.Send(
      "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  EXPECT_NE(connection.ReceiveUntilClosed(5s).find("recibido 2"), std::string::npos);
}

TEST_F(HttpDaemon, ClosesIdleConnections) {
  THttpDaemonSettings settings;
  settings.IdleTimeout = 1s;
  Start(settings);
  TRawConnection silent(FDaemon->Port());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(silent.ReceiveUntilClosed(10s), "");
  // The limit of 5 s lies well above the idle timeout of 1 s, to allow for a slow machine, and
  // below the 10 s that the receive would wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // A request sent byte by byte but never finished is also cut off.
  TRawConnection slow(FDaemon->Port());
  slow.Send("POST /rpc HTTP/1.1\r\nHost: x\r\n");
  EXPECT_EQ(slow.ReceiveUntilClosed(10s), "");
}

TEST_F(HttpDaemon, LimitsConnectionsPerClientAddress) {
  THttpDaemonSettings settings;
  settings.MaxConnectionsPerAddress = 2;
  Start(settings);
  TRawConnection first(FDaemon->Port());
  TRawConnection second(FDaemon->Port());
  // Let the daemon take both before the third arrives.
  first.Send("POST /rpc HTTP/1.1\r\nHost: x\r\n");
  second.Send("POST /rpc HTTP/1.1\r\nHost: x\r\n");
  // "<open>" after 200 ms shows that the first connection was neither answered nor closed, and the
  // pause gives the daemon time to take both.
  EXPECT_EQ(first.ReceiveUntilClosed(200ms), "<open>");
  TRawConnection third(FDaemon->Port());
  EXPECT_EQ(third.ReceiveUntilClosed(5s), "");
  // The first two are still served.
  first.Send("Content-Length: 0\r\nConnection: close\r\n\r\n");
  // The first connection had sent its headers up to a line end, so these last lines complete the
  // same request, with an empty body.
  EXPECT_NE(first.ReceiveUntilClosed(5s).find("recibido 0"), std::string::npos);
}

TEST_F(HttpDaemon, RefusesAnAddressItCannotListenOn) {
  Start({});
  THttpDaemonSettings taken;
  // Port() gives the port on which the first daemon is already listening, so the second cannot
  // have it.
  taken.Port = FDaemon->Port();
  try {
    THttpDaemon second(taken, [](const THttpRequest&) { return THttpResponse{}; });
    FAIL() << "no error";
  } catch (const Exception& e) {
    // Searching from position 0 checks the start of the message only; the reason after the last
    // colon is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Error al iniciar el servidor HTTP en 127.0.0.1:" +
                                              std::to_string(taken.Port) + ": ",
                                          0),
              0u)
        << e.what();
  }
  THttpDaemonSettings unknown;
  // Names under .invalid are reserved and never resolve, so this fails on any network.
  unknown.Host = "no-such-host.invalid";
  EXPECT_THROW(THttpDaemon(unknown, [](const THttpRequest&) { return THttpResponse{}; }),
               Exception);
}

// Waits (bounded) until the daemon counts pInCount connections still sending their request.
bool WaitForWaiting(const THttpDaemon& pDaemon, std::size_t pInCount) {
  return pDaemon.WaitForWaitingConnections(pInCount, 10s);
}

// The text stops in the middle of a header name, so the request cannot be complete and the
// connection keeps counting as waiting.
constexpr const char* kHalfRequest = "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Le";
// "Connection: close" makes the daemon close after its answer, so ReceiveUntilClosed returns then
// instead of waiting for its timeout.
constexpr const char* kWholeRequest =
    "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi";

// Slow clients from many addresses hold sockets, not threads or every slot: a normal client
// is still answered while they wait.
TEST_F(HttpDaemon, ANormalCallIsAnsweredWhileSlowClientsFromManyAddressesHoldConnections) {
  THttpDaemonSettings settings;
  // Long enough that the deadline does not close the slow connections during the test, which would
  // free their places and prove nothing.
  settings.RequestTimeout = 60s;
  Start(settings);
  std::vector<std::unique_ptr<TRawConnection>> slow;
  for (uint32_t address = 0; address < 20; ++address) {
    for (int i = 0; i < 20; ++i) {
      slow.push_back(std::make_unique<TRawConnection>(FDaemon->Port(), 0x7f000102 + address));
      ASSERT_TRUE(slow.back()->Connected());
      ASSERT_TRUE(slow.back()->Send(kHalfRequest));
    }
  }
  ASSERT_TRUE(WaitForWaiting(*FDaemon, slow.size())) << FDaemon->WaitingConnections();
  TRawConnection normal(FDaemon->Port());
  ASSERT_TRUE(normal.Send(kWholeRequest));
  EXPECT_EQ(normal.ReceiveUntilClosed(10s).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(FHandled, 1);
}

// Each byte no longer buys more time: headers and body have a whole deadline.
TEST_F(HttpDaemon, ARequestNotWholeWithinItsDeadlineIsClosedUnanswered) {
  THttpDaemonSettings settings;
  settings.RequestTimeout = 1s;
  // At this rate the declared body of 1000000 bytes accounts for one second, so both connections
  // should be closed long before the 30 s wait ends.
  settings.MinBodyBytesPerSecond = 1000000;
  Start(settings);
  TRawConnection headers(FDaemon->Port());
  ASSERT_TRUE(headers.Send(kHalfRequest));
  TRawConnection body(FDaemon->Port());
  // Here the headers are complete and the body stops after 2 bytes, while the other connection
  // stops inside its headers; both stages must time out.
  ASSERT_TRUE(body.Send("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\nab"));
  EXPECT_EQ(headers.ReceiveUntilClosed(30s), "");
  EXPECT_EQ(body.ReceiveUntilClosed(30s), "");
  EXPECT_EQ(FHandled, 0);
  EXPECT_TRUE(WaitForWaiting(*FDaemon, 0));
}

// Connections still sending their request are counted apart: past their limit the oldest of
// them makes room, and requests that arrive whole are served.
TEST_F(HttpDaemon, PastTheWaitingLimitTheOldestWaitingConnectionIsClosed) {
  THttpDaemonSettings settings;
  settings.MaxWaitingConnections = 5;
  settings.RequestTimeout = 60s;
  Start(settings);
  TRawConnection oldest(FDaemon->Port());
  ASSERT_TRUE(oldest.Send(kHalfRequest));
  // Waiting until the daemon has counted this connection makes it certainly the oldest. Without
  // this, the later ones could be taken first and another one would be closed.
  ASSERT_TRUE(WaitForWaiting(*FDaemon, 1));
  std::vector<std::unique_ptr<TRawConnection>> later;
  for (int i = 0; i < 5; ++i) {
    // The connections are kept in the vector because the destructor closes the socket, and a
    // closed one would no longer be waiting. With the first one they are six, one past the limit.
    later.push_back(std::make_unique<TRawConnection>(FDaemon->Port()));
    ASSERT_TRUE(later.back()->Send(kHalfRequest));
  }
  EXPECT_EQ(oldest.ReceiveUntilClosed(10s), "");
  EXPECT_TRUE(WaitForWaiting(*FDaemon, 5));
  TRawConnection normal(FDaemon->Port());
  ASSERT_TRUE(normal.Send(kWholeRequest));
  EXPECT_EQ(normal.ReceiveUntilClosed(10s).substr(0, 15), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace velora
