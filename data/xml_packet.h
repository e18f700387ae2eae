#pragma once
// The classic XML data packet of the client dataset:
//
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?><DATAPACKET Version="2.0">
//   <METADATA><FIELDS>
//   <FIELD attrname="COD_EMPR" fieldtype="i2" required="true"/>
//   <FIELD attrname="NOM_EMPR" fieldtype="string" WIDTH="60"/></FIELDS><PARAMS/></METADATA>
//   <ROWDATA><ROW COD_EMPR="1" NOM_EMPR="Dunar S.A."/></ROWDATA></DATAPACKET>
//
// Field types as the format spells them, matched without regard to case (as are the FIELD
// element's attribute names, so "WIDTH" or "width"): "string" (WIDTH characters), "string.uni"
// (WIDTH in bytes, two per character), SUBTYPE="FixedChar" on either; "i1", "i2", "i4", "i8",
// "ui1", "ui2", "ui4"; "r8" (SUBTYPE="Money" for money); "fixed" (DECIMALS, WIDTH digits);
// "boolean" ("TRUE"/"FALSE"); "date" (YYYYMMDD); "time" (HH:MM:SSmmm); "dateTime"
// (YYYYMMDDTHH:MM:SSmmm); "bin.hex" with SUBTYPE "Text" (memo, the text itself), "Binary" or
// "Graphics" (base64). A null value is an absent attribute. A "fieldname" attribute, when
// present, holds a field name that is not a valid XML name (the row attribute is then
// attrname). Reading also takes "fixedFMT" (a BCD) and "SQLdateTime" (a date-time), and other
// subtypes of a known type ("Autoinc", "Guid"); those subtypes and the readonly, required and
// hidden flags are written back. A nested dataset (fieldtype "nested") is refused.
//
// PARAMS attributes (LCID, AUTOINCVALUE, ...) are kept and written back. A packet with a change
// log is read as its current data: every ROW whose RowState has neither bit 1 (the old version
// of a record changed later) nor bit 2 (deleted), each in the place of the first row of its
// chain of versions, following the predecessors that the CHANGE_LOG triples (row, predecessor,
// kind) name. A modified version replaces the whole row: an attribute it lacks is null. The log
// itself (CHANGE_LOG, DATASET_DELTA) is dropped and rows are written without RowState.
//
// Texts are UTF-8; packets are written with encoding="UTF-8" declared. A packet that declares
// Windows-1252 or ISO-8859-1, or is not valid UTF-8, is read as Windows-1252, the code page of
// classic packets written without an encoding declaration; a UTF-16 packet needs its
// byte-order mark. When writing, bytes of a text that are not UTF-8 are taken as
// Windows-1252 characters, so the packet always stays valid UTF-8.
//
// Reading streams the rows into the table's columns without building a document tree, and
// finds attributes through a hash of the field names, so its time is linear in the packet's
// size whatever the order of the attributes.

#include <velora/data/table_data.h>
#include <velora/platform/api.h>

#include <string>
#include <string_view>

namespace velora {

// PARAMS attributes of a packet that is one part of a provider's answer (a packet request,
// framework/app_server.h): MORE_ROWS="1" when rows of the answer remain after this packet's,
// ROW_COUNT the number of rows of the whole answer, when asked for. Readers that do not know
// them keep them as the packet's own parameters.
inline constexpr const char* kPacketMoreRows = "MORE_ROWS";
inline constexpr const char* kPacketRowCount = "ROW_COUNT";

// Reads a packet into a new table. Raises EDatabaseError ("Error al leer el paquete XML: ...")
// for bad XML, a missing part, an unknown or nested field type, a repeated attribute, a bad
// RowState, a change log that names rows the packet lacks or links them in a cycle, or a value
// that does not convert.
VELORA_API TTableData ParseXmlPacket(std::string_view pStXml);

// Writes every row of the table as a packet, into a string allocated once at its exact size.
VELORA_API std::string WriteXmlPacket(const TTableData& pTable);

}  // namespace velora
