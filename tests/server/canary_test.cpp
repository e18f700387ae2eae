// A user's password and the database connection's password never show: not in a log line, an
// error text, an answer or a table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/server/server_fixture.h"

namespace velora {
namespace {

constexpr const char* kDbCanary = "Canario-BD-91c2e";

class ServerCanary : public testing::TServerTest {
 protected:
  // Every text the calls produced: answers, messages and error texts.
  std::vector<std::string> FSeen;

  void Record(const std::function<void()>& pCall) {
    try {
      pCall();
    } catch (const std::exception& e) {
      FSeen.emplace_back(e.what());
    }
  }
  void ExpectNoSecret() {
    std::vector<std::string> texts = FSeen;
    for (const std::string& line : LogLines()) texts.push_back(line);
    for (const auto& [table, sum] : Checksums()) texts.push_back(sum);
    SQuery users(&Db());
    users.SQL().SetText("SELECT * FROM VS_USUAR");
    users.Open();
    for (; !users.Eof(); users.Next())
      for (std::size_t i = 0; i < users.FieldCount(); ++i)
        texts.push_back(users.Fields()[i].AsString());
    ASSERT_FALSE(LogLines().empty());
    for (const std::string& text : texts) {
      EXPECT_EQ(text.find(testing::kAdminPassword), std::string::npos) << text;
      EXPECT_EQ(text.find(kDbCanary), std::string::npos) << text;
      EXPECT_EQ(text.find("CANARIO"), std::string::npos) << text;
    }
    for (const std::string& line : LogLines())
      EXPECT_EQ(line.find("$argon2"), std::string::npos) << line;
  }
};

TEST_P(ServerCanary, PasswordsAppearNowhere) {
  if (IsPg()) {
    // A wrong database password: the refusal names the connection but not the password.
    TServerSettings wrong = FSettings;
    wrong.Database.Password = kDbCanary;
    Record([&] { TServerHost host(wrong); });
    ASSERT_EQ(FSeen.size(), 1u);
  } else {
    FSettings.Database.Password = kDbCanary;  // SQLite does not use it; it must not leak either
  }
  const std::string token = SignInAdmin();
  Record([&] { Host().SignIn("ADMIN", std::string(testing::kAdminPassword) + "x", "127.0.0.1"); });
  Record([&] { Host().SignIn(testing::kAdminPassword, testing::kAdminPassword, "127.0.0.1"); });
  std::vector<Variant> login = {
      Variant::ArrayOf({Variant("VELORA"), Variant("ADMIN"), Variant(testing::kAdminPassword),
                        Variant("A"), Variant(int32_t{AdminCompany()}), Variant("VNoExiste"),
                        Variant("127.0.0.1"), Variant("NET"), Variant("N")}),
      Variant::ArrayOf({}), Variant(std::string())};
  Record([&] { Host().Invoke(token, "ProgramLogin", login); });
  for (const Variant& item : login[1].Elements()) FSeen.push_back(item.AsString());
  FSeen.push_back(login[2].AsString());
  // A method name, provider or statement holding the password is not echoed whole either way.
  std::vector<Variant> none;
  Record([&] { Host().Invoke(token, "buscarfechaservidor", none); });
  Record([&] { Host().GetPacket(token, "DtsPTemporal", "SELECT * FROM VS_USUAR", {}); });
  Record([&] {
    Host().GetPacket(token, "DtsPTemporal", "SELECT :PST_X AS X FROM GN_PAISE WHERE 1 = 0",
                     {{"PST_X", ftString, Variant(kDbCanary)}});
  });
  Record([&] { Host().GetPacket("forged", "DtsPTemporal", "SELECT 1", {}); });
  ExpectNoSecret();
}

VELORA_INSTANTIATE_BACKENDS(ServerCanary);

}  // namespace
}  // namespace velora
