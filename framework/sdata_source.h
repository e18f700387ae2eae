#pragma once
// SDataSource: the link between a dataset and what shows it (a grid, a form). It tells its
// listeners when the dataset changes: another dataset assigned, or the dataset opened, closed
// or reloaded.
//   auto id = DtsFrm.AddListener([&](SDataSource& s) { model.Reset(s.DataSet()); });
//   DtsFrm.SetDataSet(&CdsNmPidun);   // listeners run

#include <functional>
#include <vector>

#include <velora/platform/api.h>
#include <velora/platform/component.h>

namespace velora {

class SClientDataSet;

class VELORA_API SDataSource : public TComponent {
 public:
  using THandler = std::function<void(SDataSource&)>;

  SDataSource() = default;
  ~SDataSource() override;

  // The dataset shown (not owned; dropped, with the listeners told, when it is freed).
  SClientDataSet* DataSet() const noexcept { return FDataSet; }
  void SetDataSet(SClientDataSet* pDataSet);

  // Listeners, called in the order added; the answer removes one again. A listener may add or
  // remove listeners; the change counts from the next notification.
  int AddListener(THandler pHandler);
  void RemoveListener(int pInId) noexcept;

  // For SClientDataSet: its data changed.
  void DataSetChanged() noexcept;

 protected:
  void Notification(TComponent& pComponent) noexcept override;

 private:
  struct TListener {
    int Id = 0;
    THandler Handler;
  };
  SClientDataSet* FDataSet = nullptr;
  const TComponent* FDataSetComponent = nullptr;
  std::vector<TListener> FListeners;
  int FNextId = 1;
};

}  // namespace velora
