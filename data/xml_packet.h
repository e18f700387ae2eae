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
// name that is not a valid XML name (the row attribute is then attrname). Reading also takes
// "fixedFMT" (a BCD) and "SQLdateTime" (a date-time), and other subtypes of a known type.
//
// PARAMS attributes (LCID, ...) are kept and written back. A packet with a change log is read
// as its current data: a ROW whose RowState has bit 2 (deleted) is left out, and one with bit 8
// (modified) is merged into the row written just before it, whose fields it carries only when
// they changed; the log itself (CHANGE_LOG, DATASET_DELTA) is dropped and rows are written
// without RowState.
//
// Texts are UTF-8. A packet that is not valid UTF-8 is read as Windows-1252, the code page of
// classic packets written without an encoding declaration; a UTF-16 packet needs its
// byte-order mark. When writing, bytes of a text that are not UTF-8 are taken as
// Windows-1252 characters, so the packet always stays valid UTF-8.

#include <string>
#include <string_view>

#include <velora/data/table_data.h>
#include <velora/platform/api.h>

namespace velora {

// Reads a packet into a new table. Raises EDatabaseError ("Error al leer el paquete XML: ...")
// for bad XML, a missing part, an unknown field type, a repeated attribute, a bad RowState or a
// value that does not convert.
VELORA_API TTableData ParseXmlPacket(std::string_view pStXml);

// Writes every row of the table as a packet.
VELORA_API std::string WriteXmlPacket(const TTableData& pTable);

}  // namespace velora
