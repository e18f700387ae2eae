/*
 * Checks the application object and the process-wide session. The company number is read from the
 * tag of the shared Application(), so that test changes shared state and puts it back; the
 * ownership and message hook tests build a TApplication of their own. The session test writes
 * through one call, compares addresses from a second thread and resets the object by assignment.
 */
#include <velora/framework/application.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <velora/framework/session.h>

namespace velora {
namespace {

class TLogged : public TComponent {
 public:
  explicit TLogged(std::vector<std::string>& pLog) : FLog(pLog) {}
  ~TLogged() override { FLog.push_back(Name()); }

 private:
  // Must outlive the component, whose destructor appends to it; hence the log is declared outside
  // the block that holds the application.
  std::vector<std::string>& FLog;
};

TEST(Application, CurrentCompanyIsTheTagNarrowedTo16Bits) {
  const struct {
    int32_t Tag;
    // The low 16 bits read as signed: 70000 - 65536 = 4464, and 32768 - 65536 = -32768.
    int16_t Company;
  } cases[] = {{0, 0},        {1, 1},   {32767, 32767}, {32768, -32768},
               {70000, 4464}, {-1, -1}, {-65535, 1}};
  const int32_t saved = Application().Tag();
  for (const auto& item : cases) {
    Application().SetTag(item.Tag);
    EXPECT_EQ(CurrentCompany(), item.Company) << item.Tag;
  }
  Application().SetTag(saved);
}

TEST(Application, OwnsTopLevelObjectsAndFreesThemInReverseOrder) {
  std::vector<std::string> log;
  {
    TApplication app;
    app.CreateComponent<TLogged>("DtmNmPidun", log);
    app.CreateComponent<TLogged>("DtmGnLibre", log);
    app.CreateComponent<TLogged>("FrmNmPidun", log);
    EXPECT_NE(app.FindComponent("dtmgnlibre"), nullptr);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"FrmNmPidun", "DtmGnLibre", "DtmNmPidun"}));
}

TEST(Application, ProcessMessagesRunsTheHookOrNothing) {
  TApplication app;
  app.ProcessMessages();  // no hook: nothing happens
  EXPECT_FALSE(app.HasProcessMessagesHook());
  int calls = 0;
  app.SetProcessMessagesHook([&] { ++calls; });
  app.ProcessMessages();
  app.ProcessMessages();
  EXPECT_EQ(calls, 2);
  app.SetProcessMessagesHook({});
  app.ProcessMessages();
  EXPECT_EQ(calls, 2);
}

TEST(Session, OneObjectForTheWholeProcess) {
  Session().gStNombProg = "VNmPidun";
  TSession* seen = nullptr;
  // The join comes before the comparison, so the write to seen is finished when it is read.
  std::thread([&] { seen = &Session(); }).join();
  EXPECT_EQ(seen, &Session());
  EXPECT_EQ(seen->gStNombProg, "VNmPidun");
  Session() = TSession{};
  EXPECT_EQ(Session().gStNombProg, "");
  EXPECT_EQ(Session().gInSessionID, 0);
  EXPECT_FALSE(Session().gBoUsuaAudi);
}

}  // namespace
}  // namespace velora
