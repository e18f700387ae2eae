#include <velora/framework/sdata_source.h>

#include <velora/framework/sclient_dataset.h>

namespace velora {

SDataSource::~SDataSource() {
  if (FDataSet != nullptr) FDataSet->DetachDataSource(*this);
}

void SDataSource::SetDataSet(SClientDataSet* pDataSet) {
  if (pDataSet == FDataSet) return;
  if (FDataSet != nullptr) {
    FDataSet->DetachDataSource(*this);
    RemoveFreeNotification(*FDataSet);
  }
  FDataSet = pDataSet;
  FDataSetComponent = pDataSet;
  if (FDataSet != nullptr) FDataSet->AttachDataSource(*this);
  DataSetChanged();
}

int SDataSource::AddListener(THandler pHandler) {
  const int id = FNextId++;
  FListeners.push_back({id, std::move(pHandler)});
  return id;
}

void SDataSource::RemoveListener(int pInId) noexcept {
  std::erase_if(FListeners, [&](const TListener& pListener) { return pListener.Id == pInId; });
}

void SDataSource::DataSetChanged() noexcept {
  const std::vector<TListener> listeners = FListeners;
  for (const TListener& listener : listeners) {
    // A listener that fails must not stop the others nor the dataset's own work.
    try {
      listener.Handler(*this);
    } catch (...) {
    }
  }
}

void SDataSource::Notification(TComponent& pComponent) noexcept {
  // Compared as the component it was registered as: the dataset being freed is no longer one.
  if (FDataSetComponent == &pComponent) {
    FDataSet = nullptr;
    FDataSetComponent = nullptr;
    DataSetChanged();
  }
}

}  // namespace velora
