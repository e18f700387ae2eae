/*
 * Checks how components own, name, free and watch one another. An owner makes its children through
 * CreateComponent() and frees them with itself or through FreeComponent(), while a watcher
 * registers with FreeNotification() to hear of another component's end. Two small subclasses make
 * this visible: one logs its name on destruction, the other clears its pointer when told. The
 * remaining tests cover name lookup, unique names and the errors for refused calls.
 */
#include <velora/platform/component.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velora {
namespace {

// Writes its name into a shared log when freed.
class TLogged : public TComponent {
 public:
  explicit TLogged(std::vector<std::string>& pLog) : FLog(pLog) {}
  // Name() can still be read here because the TComponent base is destroyed after this body. For
  // the same reason a component logs itself before the children that its base frees.
  ~TLogged() override { FLog.push_back(Name()); }

 private:
  std::vector<std::string>& FLog;
};

// Keeps a reference to another component and drops it when told.
class TWatcher : public TComponent {
 public:
  TComponent* Watched = nullptr;
  int Told = 0;
  // Stores the pointer and asks to be told when pOther is freed; without the second step Watched
  // would be left dangling.
  void Watch(TComponent& pOther) {
    Watched = &pOther;
    FreeNotification(pOther);
  }

 protected:
  // Compares addresses and never looks inside pComponent, which is on its way out. It is noexcept
  // because it is called while a component is being freed.
  void Notification(TComponent& pComponent) noexcept override {
    if (&pComponent == Watched) Watched = nullptr;
    ++Told;
  }
};

TEST(Component, OwnerFreesOwnedInReverseOrderOfCreation) {
  std::vector<std::string> log;
  {
    TComponent owner;
    owner.CreateComponent<TLogged>("Primero", log);
    auto& second = owner.CreateComponent<TLogged>("Segundo", log);
    second.CreateComponent<TLogged>("Hijo", log);
    owner.CreateComponent<TLogged>("Tercero", log);
    EXPECT_EQ(owner.ComponentCount(), 3);
    EXPECT_EQ(second.Owner(), &owner);
  }
  // Siblings go last to first, but each logs itself ahead of its own children, so Hijo comes after
  // Segundo and before Primero.
  EXPECT_EQ(log, (std::vector<std::string>{"Tercero", "Segundo", "Hijo", "Primero"}));
}

TEST(Component, FindsOwnedByNameIgnoringCase) {
  TComponent owner;
  auto& module = owner.CreateComponent<TComponent>("DtmNmPidun");
  module.CreateComponent<TComponent>("CdsNmPidun");
  EXPECT_EQ(owner.FindComponent("dtmnmpidun"), &module);
  // Only the owner's own components, not those of its components.
  EXPECT_EQ(owner.FindComponent("CdsNmPidun"), nullptr);
  EXPECT_EQ(owner.FindComponent(""), nullptr);
  EXPECT_EQ(&owner.Components(0), &module);
}

TEST(Component, FreeComponentFreesOneNowWithWhatItOwns) {
  std::vector<std::string> log;
  TComponent owner;
  auto& form = owner.CreateComponent<TLogged>("FrmNmPidun", log);
  form.CreateComponent<TLogged>("DCOMCnction", log);
  owner.CreateComponent<TLogged>("DtmNmPidun", log);
  // The reference form is dangling from here on, so the checks below go through the owner and the
  // log.
  owner.FreeComponent(form);
  EXPECT_EQ(log, (std::vector<std::string>{"FrmNmPidun", "DCOMCnction"}));
  EXPECT_EQ(owner.FindComponent("FrmNmPidun"), nullptr);
  EXPECT_EQ(owner.ComponentCount(), 1);
}

TEST(Component, NotifiesComponentsThatAskedWhenFreed) {
  TComponent owner;
  TWatcher watcher;
  auto& watched = owner.CreateComponent<TComponent>("CdsContr");
  watcher.Watch(watched);
  owner.FreeComponent(watched);
  EXPECT_EQ(watcher.Watched, nullptr);
  EXPECT_EQ(watcher.Told, 1);
}

TEST(Component, WatcherFreedFirstIsNotCalledLater) {
  TComponent watched;
  {
    // The opposite order to the test above: the watcher dies first, so its registration with
    // watched has to go with it.
    TWatcher watcher;
    watcher.Watch(watched);
  }
  // Freeing the watched component after the watcher must not touch the freed watcher.
  SUCCEED();
}

TEST(Component, RenameKeepsNamesUniqueAmongOwner) {
  TComponent owner;
  owner.CreateComponent<TComponent>("CdsNmPidun");
  auto& other = owner.CreateComponent<TComponent>("CdsContr");
  other.SetName("CdsContr");  // its own name again is fine
  other.SetName("");
  owner.CreateComponent<TComponent>("");  // empty names may repeat
  EXPECT_EQ(owner.ComponentCount(), 3);
}

// Each call must throw EComponentError with the exact message and leave the owner as it was. Names
// clash whatever their case, and the message quotes the name as it was asked for, not the existing
// one. The stranger and the owner are both unnamed, hence the gaps in that message.
TEST(Component, RefusedCalls) {
  TComponent owner;
  auto& first = owner.CreateComponent<TComponent>("CdsNmPidun");
  auto& second = owner.CreateComponent<TComponent>("CdsContr");
  TComponent stranger;
  const struct {
    const char* Case;
    std::function<void()> Call;
    const char* Message;
  } cases[] = {
      {"duplicate create", [&] { owner.CreateComponent<TComponent>("cdsnmpidun"); },
       "Ya existe un componente llamado cdsnmpidun"},
      {"duplicate rename", [&] { second.SetName("CDSNMPIDUN"); },
       "Ya existe un componente llamado CDSNMPIDUN"},
      {"free a stranger", [&] { owner.FreeComponent(stranger); }, "El componente  no pertenece a "},
      {"index", [&] { (void)owner.Components(2); }, "Índice de componente fuera de rango (2)"},
  };
  // Two components exist, so the valid indexes are 0 and 1, and 2 is the first one refused.
  for (const auto& item : cases) {
    try {
      item.Call();
      ADD_FAILURE() << item.Case << ": no error";
    } catch (const EComponentError& error) {
      EXPECT_EQ(std::string(error.what()), item.Message) << item.Case;
    }
  }
  EXPECT_EQ(first.Name(), "CdsNmPidun");
  EXPECT_EQ(owner.ComponentCount(), 2);
}

}  // namespace
}  // namespace velora
