#pragma once
// The classic XML data packet of the client dataset:
//
//   <?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>
//   <FIELD attrname="COD_EMPR" fieldtype="i2" required="true"/>
//   <FIELD attrname="NOM_EMPR" fieldtype="string" WIDTH="60"/></FIELDS><PARAMS/></METADATA>
//   <ROWDATA><ROW COD_EMPR="1" NOM_EMPR="Dunar S.A."/></ROWDATA></DATAPACKET>
//
// Field types as the format spells them: "string" (WIDTH characters), "string.uni" (WIDTH in
// bytes, two per character), SUBTYPE="FixedChar" on either; "i1", "i2", "i4", "i8", "ui1",
// "ui2", "ui4"; "r8" (SUBTYPE="Money" for money); "fixed" (DECIMALS, WIDTH digits); "boolean"
// ("TRUE"/"FALSE"); "date" (YYYYMMDD); "time" (HH:MM:SSmmm); "dateTime" (YYYYMMDDTHH:MM:SSmmm);
// "bin.hex" with SUBTYPE "Text" (memo, the text itself), "Binary" or "Graphics" (base64).
// A null value is an absent attribute. A "fieldname" attribute, when present, holds a field
// name that is not a valid XML name (the row attribute is then attrname). PARAMS attributes
// (CHANGE_LOG, LCID, ...) and the rows' RowState are accepted and not interpreted: every ROW
// element is one row. Texts are UTF-8; a packet that is not valid UTF-8 and declares no
// encoding is read as Latin-1.

#include <string>
#include <string_view>

#include "data/table_data.h"

namespace velora {

// Reads a packet into a new table. Raises EDatabaseError ("Error al leer el paquete XML: ...")
// for bad XML, a missing part, an unknown field type or a value that does not convert.
TTableData ParseXmlPacket(std::string_view pStXml);

// Writes every row of the table as a packet.
std::string WriteXmlPacket(const TTableData& pTable);

}  // namespace velora
