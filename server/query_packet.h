#pragma once
// The rows of an open query as an XML data packet (data/xml_packet.h). Field types follow the
// query's: integers keep their width, floating and decimal numbers become r8, money r8/Money,
// dates date, date-times dateTime, texts string with the width of the longest value (at least
// 1), CHAR columns a fixed-length string; a column the driver could not type (only nulls) is a
// string.
//   SQuery q(&db); q.SQL().SetText("SELECT * FROM GN_PAISE"); q.Open();
//   std::string packet = QueryToPacket(q);

#include <velora/platform/api.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velora {

class SQuery;

// The rows of the query from the first, at most pInMaxRows of them; the current row is left
// after the last one taken. pInMaxBytes (0: no bound) bounds the packet: the rows are counted
// as they are read, and a packet that would be larger raises Exception "la respuesta supera
// ... bytes" before more is built. pParams become the attributes of the packet's PARAMS.
VELORA_API std::string QueryToPacket(
    SQuery& pQuery, std::size_t pInMaxBytes = 0, std::size_t pInMaxRows = SIZE_MAX,
    std::vector<std::pair<std::string, std::string>> pParams = {});

}  // namespace velora
