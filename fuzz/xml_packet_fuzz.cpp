// Drives the XML data packet reader with arbitrary bytes. The input is "packet" or
// "packet\0filter". A packet that loads must save to a packet that loads and saves to the same
// text; one that fails must leave the dataset as it was. The filter, when given, may be refused
// but never shows more rows than there are.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <velora/data/client_dataset.h>
#include "fuzz_input.h"
#include <velora/platform/exceptions.h>

namespace {

constexpr std::string_view kStart =
    R"(<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="COD_PAIS" fieldtype="i2"/>)"
    R"(<FIELD attrname="NOM_PAIS" fieldtype="string" WIDTH="40"/></FIELDS><PARAMS/></METADATA>)"
    R"(<ROWDATA><ROW COD_PAIS="57" NOM_PAIS="Colombia"/><ROW COD_PAIS="0"/></ROWDATA></DATAPACKET>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t pSize) {
  const std::string_view input(reinterpret_cast<const char*>(pData), pSize);
  const std::size_t split = input.find('\0');
  const std::string_view packet = input.substr(0, split);
  velora::TClientDataSet cds;
  cds.LoadFromXml(kStart);
  const std::string before = cds.SaveToXml();
  try {
    cds.LoadFromXml(packet);
  } catch (const velora::EDatabaseError&) {
    velora::fuzz::Check(cds.SaveToXml() == before && cds.RecordCount() == 2,
                        "a refused packet changed the dataset", packet);
    return 0;
  }
  const std::string saved = cds.SaveToXml();
  velora::TClientDataSet copy;
  copy.LoadFromXml(saved);  // an exception here is a finding too
  velora::fuzz::Check(copy.SaveToXml() == saved && copy.RecordCount() == cds.RecordCount(),
                      "saving and loading again changed the packet", saved);
  if (split != std::string_view::npos) {
    const int all = cds.RecordCount();
    try {
      cds.SetFilter(std::string(input.substr(split + 1)));
      cds.SetFiltered(true);
    } catch (const velora::EDatabaseError&) {
      return 0;
    }
    velora::fuzz::Check(cds.RecordCount() <= all, "the filter showed more rows than there are");
  }
  return 0;
}
