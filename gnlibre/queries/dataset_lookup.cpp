/*
 * Finds a dataset's counterpart purely by name, first the owner among the application's components
 * and then the dataset inside that owner. It creates nothing: the pointer returned refers to an
 * existing component.
 */
#include <velora/gnlibre/queries/dataset_lookup.h>

#include <string>

#include <velora/framework/sclient_dataset.h>
#include <velora/platform/component.h>
#include <velora/platform/exceptions.h>

namespace velora::queries {

SClientDataSet* BuscarDataset(SClientDataSet& pDataset, const TComponent& pApplication) {
  const TComponent* owner = pDataset.Owner();
  if (owner == nullptr || owner->Name().find('_') == std::string::npos) return &pDataset;
  const TComponent* instance = pApplication.FindComponent(owner->Name());
  if (instance == nullptr)
    throw Exception("Error en BuscarDataset: la aplicación no tiene el componente " +
                    owner->Name());
  TComponent* namesake = instance->FindComponent(pDataset.Name());
  if (namesake == nullptr) return nullptr;
  // A namesake of another type raises, which keeps nullptr for the single meaning that no
  // component has the name.
  auto* dataset = dynamic_cast<SClientDataSet*>(namesake);
  if (dataset == nullptr)
    throw EInvalidCast("Error en BuscarDataset: " + namesake->Name() +
                       " no es un conjunto de datos");
  return dataset;
}

}  // namespace velora::queries
