/*
 * Drives THttpBusinessSystem through its public calls and checks what it returns, what it throws
 * and how often it sends. Most tests run it against a TFakeBusinessService on a loopback port and
 * then read that service's store, counts and keys. The tests about timing and odd answers instead
 * pass the constructor a sender, a pause function and sometimes a clock, so nothing is sent and no
 * time is really spent. Locals captured by those lambdas are declared before the target, because
 * it calls them during each create. A parameterised table at the end pairs scripted answers with
 * the expected outcome and number of creates.
 */
#include <gtest/gtest.h>
#include <velora/integration/http_business_system.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/integration/fake_business_service.h"

namespace velora {
namespace {

using testing::TFakeBusinessService;

// The credentials equal the fake service's defaults, so a test that wants a refused sign-in
// changes them afterwards. Four tries with a 1 ms pause leave room to recover from a failure
// without slowing the suite.
TBusinessSystemSettings SettingsFor(const TFakeBusinessService& pService) {
  TBusinessSystemSettings settings;
  settings.Kind = TBusinessSystemSettings::TKind::Http;
  // The service compares paths exactly, so the slash added here shows that the client joins
  // address and path without doubling it.
  settings.Url = pService.Url() + "/";
  settings.User = "integrador";
  settings.Password = "clave-de-prueba";
  settings.Timeout = std::chrono::milliseconds(5000);
  settings.Retries = 4;
  settings.Backoff = std::chrono::milliseconds(1);
  return settings;
}

// The code alone tells one partner from another: Partner(1) is stored under "/api/partners/1". The
// accented surname makes each create carry text beyond ASCII.
TBusinessPartner Partner(int pInCode) {
  TBusinessPartner partner;
  partner.Code = std::to_string(pInCode);
  partner.Name = "ANA";
  partner.Surname = "PÉREZ";
  return partner;
}

// Code and contract together form the employee's key, so Hire(4, "C1") and Hire(4, "C2") are two
// records.
TEmployeeHire Hire(int pInCode, std::string pStContract) {
  TEmployeeHire hire;
  hire.Code = std::to_string(pInCode);
  hire.Contract = std::move(pStContract);
  hire.Name = "LUIS";
  hire.Surname = "GÓMEZ";
  // A whole day number, which the first test expects to be sent as 2023-03-15: 45000 days after
  // 1899-12-30.
  hire.HireDate = TDateTime(45000.0);
  return hire;
}

// The contract holds a space and a slash on purpose. The service stores under the decoded path, so
// the second look-up finds the record only if the client encoded the contract as one segment and
// the service decoded it back to the same text.
TEST(HttpBusinessSystem, FindsBeforeItCreatesAndSignsInOnce) {
  TFakeBusinessService service;
  ASSERT_TRUE(service.Running());
  THttpBusinessSystem target(SettingsFor(service));
  EXPECT_EQ(target.CreatePartner(Partner(1)), TCreateOutcome::Created);
  EXPECT_EQ(target.CreatePartner(Partner(1)), TCreateOutcome::AlreadyPresent);
  EXPECT_EQ(target.CreateEmployee(Hire(1, "C 1/A")), TCreateOutcome::Created);
  EXPECT_EQ(target.CreateEmployee(Hire(1, "C 1/A")), TCreateOutcome::AlreadyPresent);
  // Four calls share one token; a sign-in per call would give 4.
  EXPECT_EQ(service.Logins(), 1);
  const auto stored = service.Stored();
  ASSERT_TRUE(stored.count("/api/employees/1/C 1/A"));
  EXPECT_EQ(stored.at("/api/employees/1/C 1/A")["hireDate"], "2023-03-15");
  EXPECT_EQ(stored.at("/api/partners/1")["surname"], "PÉREZ");
}

// The emptied name makes the service answer 422 with a list of errors, and the exact text shows
// that the reason reaches the message next to the partner's code.
TEST(HttpBusinessSystem, ARecordTheServiceRefusesIsAPermanentErrorWithItsReasons) {
  TFakeBusinessService service;
  THttpBusinessSystem target(SettingsFor(service));
  TBusinessPartner partner = Partner(2);
  partner.Name.clear();
  try {
    target.CreatePartner(partner);
    // FAIL() returns from the test instead of throwing, so the catch below cannot swallow it.
    FAIL();
  } catch (const EBusinessSystemError& e) {
    EXPECT_FALSE(e.Transient());
    EXPECT_EQ(std::string(e.what()),
              "Socio de negocio 2 rechazado por el sistema de negocio: name es obligatorio");
  }
}

// A text that is no UTF-8 cannot go into JSON: that record fails alone, and nothing is sent.
TEST(HttpBusinessSystem, ARecordWithATextThatIsNoUtf8IsAPermanentErrorOfThatRecord) {
  TFakeBusinessService service;
  THttpBusinessSystem target(SettingsFor(service));
  TBusinessPartner partner = Partner(8);
  // C3 opens a two-byte UTF-8 sequence, and here the text ends before the second byte.
  partner.Name = "ANA\xC3";
  TEmployeeHire hire = Hire(8, "C1");
  // D3 also opens a two-byte sequence, but M is no continuation byte. The hex escape ends before M
  // because M is no hex digit.
  hire.Surname = "G\xD3MEZ";
  for (const auto& create : {std::function<void()>([&] { target.CreatePartner(partner); }),
                             std::function<void()>([&] { target.CreateEmployee(hire); })}) {
    try {
      create();
      // Unlike FAIL(), this does not return, so the employee is still tried when the partner fails
      // the check.
      ADD_FAILURE() << "created";
    } catch (const EBusinessSystemError& e) {
      EXPECT_FALSE(e.Transient());
      EXPECT_NE(std::string(e.what()).find("UTF-8"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(service.Stored().empty());
  // The same target must go on working after both refusals, or one bad record would end a whole
  // run.
  EXPECT_EQ(target.CreatePartner(Partner(9)), TCreateOutcome::Created);
}

TEST(HttpBusinessSystem, WrongCredentialsAreRefusedWithoutThePassword) {
  TFakeBusinessService service;
  TBusinessSystemSettings settings = SettingsFor(service);
  // A distinctive word, so that searching the error text and Describe() for part of it shows
  // whether the password leaked.
  settings.Password = "canario-7f3a";
  THttpBusinessSystem target(settings);
  try {
    target.CreatePartner(Partner(3));
    FAIL();
  } catch (const EBusinessSystemError& e) {
    EXPECT_FALSE(e.Transient());
    const std::string text = e.what();
    EXPECT_NE(text.find("Inicio de sesión rechazado"), std::string::npos) << text;
    EXPECT_EQ(text.find("canario"), std::string::npos) << text;
  }
  EXPECT_TRUE(service.Stored().empty());
  EXPECT_EQ(settings.Describe().find("canario"), std::string::npos);
}

// Clearing the tokens makes the next request with the old one answer 401. The client must take
// that as a reason to sign in again and repeat the request, not as a refusal of partner 5; hence
// two sign-ins in all.
TEST(HttpBusinessSystem, AnExpiredSessionSignsInAgain) {
  TFakeBusinessService service;
  THttpBusinessSystem target(SettingsFor(service));
  target.CreatePartner(Partner(4));
  service.ExpireSessions();
  EXPECT_EQ(target.CreatePartner(Partner(5)), TCreateOutcome::Created);
  EXPECT_EQ(service.Logins(), 2);
}

// Each of the first creations fails in turn, in each way a service fails: every person ends
// stored exactly once, or reported failed and not stored.
TEST(HttpBusinessSystem, AFailureAtAnyCreateNeverLosesOrDoublesAPerson) {
  using TFailure = TFakeBusinessService::TFailure;
  constexpr int kPeople = 12;
  // The dropped connection is left out here because it has a test of its own below.
  for (TFailure failure :
       {TFailure::Unavailable, TFailure::LostAnswer, TFailure::RefusedPermanently}) {
    for (int nth = 1; nth <= kPeople; ++nth) {
      SCOPED_TRACE("failure " + std::to_string(static_cast<int>(failure)) + " at create " +
                   std::to_string(nth));
      TFakeBusinessService service;
      // The number counts creates reaching the service, not people. With Unavailable at 3, person
      // 3 is refused as create 3 and stored as create 4, so twelve people take thirteen creates.
      service.FailCreate(nth, failure);
      THttpBusinessSystem target(SettingsFor(service));
      int failed = 0;
      for (int code = 1; code <= kPeople; ++code) {
        try {
          target.CreatePartner(Partner(code));
        } catch (const EBusinessSystemError&) {
          ++failed;
        }
      }
      const auto stored = service.Stored();
      for (int code = 1; code <= kPeople; ++code) {
        // At most 1, not exactly 1, because a person refused for good has a count of 0.
        EXPECT_LE(service.StoreCount("/api/partners/" + std::to_string(code)), 1);
      }
      // Nobody may vanish silently: with one permanent refusal, 11 stored and 1 failed make 12.
      EXPECT_EQ(static_cast<int>(stored.size()) + failed, kPeople);
      EXPECT_EQ(failed, failure == TFailure::RefusedPermanently ? 1 : 0);
    }
  }
}

// A service that stores a create and then drops the connection without answering (one create
// in five). The transport must not send the create again by itself on a new connection: the
// lost answer is resolved by a look-up, so each person is stored once and counted created once,
// also by a service without a unique key that would store a repeat.
TEST(HttpBusinessSystem, AConnectionDroppedAfterStoringNeverDoublesACreate) {
  using TFailure = TFakeBusinessService::TFailure;
  constexpr int kPeople = 30;
  for (bool uniqueKey : {true, false}) {
    SCOPED_TRACE(uniqueKey ? "with a unique key" : "without a unique key");
    TFakeBusinessService service;
    // With a unique key a repeated create would get 409 and leave the count at 1. Without one it
    // is stored again and the count becomes 2, so this setting exposes a repeat in the store
    // itself.
    service.SetUniqueKey(uniqueKey);
    // Creates 2, 7, 12, 17, 22 and 27 are dropped. As each person should need a single create,
    // these are also the codes of the people affected.
    for (int nth = 2; nth <= kPeople; nth += 5)
      service.FailCreate(nth, TFailure::DroppedAfterStoring);
    THttpBusinessSystem target(SettingsFor(service));
    // The run's name becomes the front of each Idempotency-Key, so person 2 is sent with
    // "{RUN-7}/2".
    target.StartRun("{RUN-7}");
    int created = 0;
    for (int code = 1; code <= kPeople; ++code) {
      created += target.CreatePartner(Partner(code)) == TCreateOutcome::Created;
    }
    EXPECT_EQ(created, kPeople) << "a create whose answer was lost is still this run's create";
    EXPECT_EQ(service.Stored().size(), static_cast<std::size_t>(kPeople));
    for (int code = 1; code <= kPeople; ++code) {
      EXPECT_EQ(service.StoreCount("/api/partners/" + std::to_string(code)), 1) << code;
    }
    // The service notes a key before it looks for duplicates, so a repeat would lengthen this list
    // even when it was answered 409 and stored nothing.
    const std::vector<std::string> keys = service.IdempotencyKeys();
    ASSERT_EQ(keys.size(), static_cast<std::size_t>(kPeople)) << "each create sent once";
    for (int code = 1; code <= kPeople; ++code) {
      EXPECT_EQ(keys[static_cast<std::size_t>(code - 1)], "{RUN-7}/" + std::to_string(code));
    }
  }
}

// With the code alone as key, both contracts would share one, and a service that honours such keys
// would answer the second create with the first one's result and store nothing.
TEST(HttpBusinessSystem, AnEmployeesIdempotencyKeyNamesItsContract) {
  TFakeBusinessService service;
  THttpBusinessSystem target(SettingsFor(service));
  target.StartRun("{RUN-8}");
  target.CreateEmployee(Hire(4, "C1"));
  target.CreateEmployee(Hire(4, "C2"));
  EXPECT_EQ(service.IdempotencyKeys(), (std::vector<std::string>{"{RUN-8}/4/C1", "{RUN-8}/4/C2"}));
}

// A service that never answers: at the default timeout and tries one record would take about
// 78 s. The silent deadline stops the tries once the service has said nothing for 60 s, and no
// request runs past it. (The time is the sender's own: each request "waits" its timeout.)
TEST(HttpBusinessSystem, AServiceSilentPastTheDeadlineIsNotTriedFurther) {
  // Timeout, tries and pause keep their defaults, since the expected times below depend on them.
  // The 78 s equal five waits of 15 s plus pauses of 0.2, 0.4, 0.8 and 1.6 s.
  TBusinessSystemSettings settings;
  settings.Kind = TBusinessSystemSettings::TKind::Http;
  settings.Url = "http://127.0.0.1:9";
  // A clock moved only by the sender and the pause function below, so a minute of silence passes
  // at once and can be compared exactly.
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::milliseconds> timeouts;
  THttpBusinessSystem target(
      settings,
      [&](const TBusinessRequest& pRequest) {
        timeouts.push_back(pRequest.Timeout);
        now += pRequest.Timeout;
        THttpReply reply;
        reply.Failure = "Operation timed out";
        reply.TimedOut = true;
        return reply;
      },
      [&](std::chrono::milliseconds pPause) { now += pPause; }, [&] { return now; });
  try {
    target.CreatePartner(Partner(1));
    FAIL();
  } catch (const EBusinessSystemSilent& e) {
    EXPECT_TRUE(e.Transient());
    EXPECT_NE(std::string(e.what()).find("no responde desde hace 60 s"), std::string::npos)
        << e.what();
  }
  // Three waits of 15 s and 1.4 s of pauses make 46.4 s, so the fourth request may wait only 13.6
  // s.
  EXPECT_EQ(now - std::chrono::steady_clock::time_point{}, std::chrono::seconds(60));
  // Sign-ins of 15 s each with pauses of 0.2, 0.4 and 0.8 s between them, then the 13.6 s left.
  EXPECT_EQ(timeouts, (std::vector<std::chrono::milliseconds>{
                          std::chrono::seconds(15), std::chrono::seconds(15),
                          std::chrono::seconds(15), std::chrono::milliseconds(13600)}));
}

TEST(HttpBusinessSystem, AFlakyServiceStillGetsEveryPersonOnce) {
  TFakeBusinessService service;
  // The count covers sign-ins and look-ups too, so failures fall on different steps as the run
  // goes on. These 503 answers come before anything is stored. No exception is caught here, so a
  // create that runs out of tries fails the test.
  service.FailEveryNthRequest(3);
  THttpBusinessSystem target(SettingsFor(service));
  for (int code = 1; code <= 50; ++code) {
    target.CreateEmployee(Hire(code, "K"));
  }
  EXPECT_EQ(service.Stored().size(), 50u);
  for (int code = 1; code <= 50; ++code) {
    EXPECT_EQ(service.StoreCount("/api/employees/" + std::to_string(code) + "/K"), 1);
  }
}

TEST(HttpBusinessSystem, AServiceThatIsGoneIsATransientErrorAfterTheTries) {
  std::string url;
  {
    // Leaving the block stops the service, which leaves a real address where nothing listens any
    // more.
    TFakeBusinessService gone;
    url = gone.Url();
  }
  TBusinessSystemSettings settings;
  settings.Kind = TBusinessSystemSettings::TKind::Http;
  settings.Url = url;
  // The message speaks of 3 tries, so this setting counts the first request as well as the
  // repeats.
  settings.Retries = 3;
  settings.Backoff = std::chrono::milliseconds(1);
  THttpBusinessSystem target(settings);
  try {
    target.CreatePartner(Partner(6));
    FAIL();
  } catch (const EBusinessSystemError& e) {
    EXPECT_TRUE(e.Transient());
    EXPECT_NE(std::string(e.what()).find("no respondió tras 3 intentos"), std::string::npos)
        << e.what();
  }
}

// Five tries leave four pauses. Two 503 answers give 100 and 200 ms; the 429 asks for 2 s, which
// replaces the 400 ms due; the next pause doubles that to 4000 ms. The fifth failure throws
// without a pause.
TEST(HttpBusinessSystem, PausesDoubleAndFollowRetryAfter) {
  TBusinessSystemSettings settings;
  settings.Kind = TBusinessSystemSettings::TKind::Http;
  settings.Url = "http://127.0.0.1:1";
  settings.Retries = 5;
  settings.Backoff = std::chrono::milliseconds(100);
  std::vector<long long> pauses;
  int calls = 0;
  THttpBusinessSystem target(
      settings,
      [&](const TBusinessRequest& request) {
        THttpReply response;
        // Sign-ins succeed and stay out of the count, so the third call is the third try of the
        // partner.
        if (request.Path == "/api/login") {
          response.Status = 200;
          response.Body = R"({"token":"t"})";
          return response;
        }
        response.Status = ++calls == 3 ? 429 : 503;
        if (calls == 3) response.RetryAfter = std::chrono::seconds(2);
        return response;
      },
      [&](std::chrono::milliseconds pause) { pauses.push_back(pause.count()); });
  EXPECT_THROW(target.CreatePartner(Partner(7)), EBusinessSystemError);
  EXPECT_EQ(pauses, (std::vector<long long>{100, 200, 2000, 4000}));
}

TEST(HttpBusinessSystem, OnlyHttpAndHttpsAddressesAreTaken) {
  TBusinessSystemSettings settings;
  settings.Kind = TBusinessSystemSettings::TKind::Http;
  settings.Url = "file:///etc/passwd";
  // The address must be refused on construction, before any request. The braces matter: with
  // parentheses the statement would declare a new variable called settings.
  EXPECT_THROW(THttpBusinessSystem{settings}, EBusinessSystemError);
}

TEST(HttpBusinessSystem, PathSegmentsAreEncoded) {
  // An unencoded slash, question mark or hash would change where the path ends, and a bare percent
  // sign could be read as the start of an escape.
  EXPECT_EQ(EncodePathSegment("C 1/A?b#c%"), "C%201%2FA%3Fb%23c%25");
  // Encoding goes byte by byte, and this letter is two bytes in UTF-8.
  EXPECT_EQ(EncodePathSegment("Ñ"), "%C3%91");
  EXPECT_EQ(EncodePathSegment("a-b_c.d~e"), "a-b_c.d~e");
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

// What a look-up or a create is answered, over a sender that plays a script; the last answer
// of each list repeats.
struct TAnswerCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters and
  // digits.
  const char* Name;
  bool Employee;
  std::vector<THttpReply> Lookups;
  // Left empty only where no create is expected, because picking an answer needs a list with at
  // least one.
  std::vector<THttpReply> Creates;
  // Puts returned outcomes and both kinds of error on one scale, so a row states a single
  // expectation whether the call returns or throws.
  enum { Created, Present, Transient, Permanent } Expected;
  int Posts;
};

THttpReply Reply(long pInStatus, std::string pStBody) {
  THttpReply reply;
  reply.Status = pInStatus;
  reply.Body = std::move(pStBody);
  return reply;
}

// These bodies carry the same keys as Partner(7) and Hire(7, "K"), the records the test sends, so
// they count as the record asked for.
constexpr const char* kPartner7 = R"({"code":"7","name":"ANA","surname":"PÉREZ"})";
constexpr const char* kHire7 = R"({"code":"7","contract":"K","name":"LUIS","surname":"GÓMEZ"})";
constexpr const char* kHtml = "<html><body>Servicio en mantenimiento</body></html>";

class HttpAnswers : public ::testing::TestWithParam<TAnswerCase> {};

// An answer is believed only when it says what it must: a look-up's 200 is "present" only with
// the record asked for; a page of something in between is transient (the run stops when it
// lasts), other JSON refuses the row; a create's answer without the record is settled by the
// next look-up, never by creating blindly again.
TEST_P(HttpAnswers, AreBelievedOnlyWhenTheySayWhatTheyMust) {
  const TAnswerCase& c = GetParam();
  TBusinessSystemSettings settings;
  settings.Kind = TBusinessSystemSettings::TKind::Http;
  settings.Url = "http://127.0.0.1:9";
  // This also caps the creates: the row that is never confirmed sends one in each try, 4 in all.
  settings.Retries = 4;
  int gets = 0;
  int posts = 0;
  // Takes the next answer and stays on the last one. With the list 404, 200 the calls get 404,
  // 200, 200 and so on, while the counter keeps rising and so ends as the number of requests sent.
  auto pick = [](const std::vector<THttpReply>& pList, int& pInCount) {
    const std::size_t at =
        std::min<std::size_t>(static_cast<std::size_t>(pInCount++), pList.size() - 1);
    return pList[at];
  };
  THttpBusinessSystem target(
      settings,
      [&](const TBusinessRequest& pRequest) {
        // Answered outside the lists, so a sign-in uses up no scripted answer.
        if (pRequest.Path == "/api/login") return Reply(200, R"({"token":"t"})");
        return pRequest.Method == "GET" ? pick(c.Lookups, gets) : pick(c.Creates, posts);
      },
      [](std::chrono::milliseconds) {});
  TEmployeeHire hire = Hire(7, "K");
  try {
    const TCreateOutcome outcome =
        c.Employee ? target.CreateEmployee(hire) : target.CreatePartner(Partner(7));
    EXPECT_EQ(outcome == TCreateOutcome::Created ? TAnswerCase::Created : TAnswerCase::Present,
              c.Expected);
  } catch (const EBusinessSystemError& e) {
    EXPECT_EQ(e.Transient() ? TAnswerCase::Transient : TAnswerCase::Permanent, c.Expected)
        << e.what();
  }
  // Checked after a return and after an error alike, since a right outcome could still hide a
  // create too many.
  EXPECT_EQ(posts, c.Posts) << "creates sent";
}

// In the rows where a create's answer lacks the record, the second look-up decides. If it finds
// the record, the outcome is Created and not Present, because this call sent the create; if it
// answers 404, a second create is sent, hence 2.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpAnswers,
    ::testing::Values(
        TAnswerCase{"LookupHtml", false, {Reply(200, kHtml)}, {}, TAnswerCase::Transient, 0},
        TAnswerCase{"LookupEmpty", false, {Reply(200, "")}, {}, TAnswerCase::Transient, 0},
        TAnswerCase{"LookupOtherJson",
                    false,
                    {Reply(200, R"({"status":"ok"})")},
                    {},
                    TAnswerCase::Permanent,
                    0},
        TAnswerCase{"LookupJsonArray", false, {Reply(200, "[]")}, {}, TAnswerCase::Permanent, 0},
        TAnswerCase{"LookupAnotherKey",
                    false,
                    {Reply(200, R"({"code":"8"})")},
                    {},
                    TAnswerCase::Permanent,
                    0},
        TAnswerCase{"LookupAnotherContract",
                    true,
                    {Reply(200, R"({"code":"7","contract":"OTRO"})")},
                    {},
                    TAnswerCase::Permanent,
                    0},
        TAnswerCase{"LookupRedirect", false, {Reply(302, "")}, {}, TAnswerCase::Transient, 0},
        TAnswerCase{"LookupTheRecord", false, {Reply(200, kPartner7)}, {}, TAnswerCase::Present, 0},
        TAnswerCase{
            "EmployeeLookupTheRecord", true, {Reply(200, kHire7)}, {}, TAnswerCase::Present, 0},
        TAnswerCase{"CreateTheRecord",
                    false,
                    {Reply(404, "")},
                    {Reply(201, kPartner7)},
                    TAnswerCase::Created,
                    1},
        TAnswerCase{"Create201WithoutBodyThenFound",
                    false,
                    {Reply(404, ""), Reply(200, kPartner7)},
                    {Reply(201, "")},
                    TAnswerCase::Created,
                    1},
        TAnswerCase{"Create201WithoutBodyThenAbsent",
                    false,
                    {Reply(404, ""), Reply(404, "")},
                    {Reply(201, ""), Reply(201, kPartner7)},
                    TAnswerCase::Created,
                    2},
        TAnswerCase{"Create201WithoutBodyNeverConfirmed",
                    false,
                    {Reply(404, "")},
                    {Reply(201, "")},
                    TAnswerCase::Transient,
                    4},
        TAnswerCase{"Create200HtmlThenFound",
                    false,
                    {Reply(404, ""), Reply(200, kPartner7)},
                    {Reply(200, kHtml)},
                    TAnswerCase::Created,
                    1},
        TAnswerCase{"Create201AnotherKeyThenFound",
                    false,
                    {Reply(404, ""), Reply(200, kPartner7)},
                    {Reply(201, R"({"code":"8"})")},
                    TAnswerCase::Created,
                    1},
        TAnswerCase{"CreateRedirectThenFound",
                    false,
                    {Reply(404, ""), Reply(200, kPartner7)},
                    {Reply(307, "")},
                    TAnswerCase::Created,
                    1}),
    [](const ::testing::TestParamInfo<TAnswerCase>& pInfo) { return pInfo.param.Name; });

}  // namespace
}  // namespace velora
