#pragma once
// The layout tables and the consumer record: the field lists every in-memory table of the import
// is created from, the orders of the consumer table, the sorted table of importable field names
// with its look-up, and the loader's row buffer of tagged values.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset.hpp"
#include "platform/value.hpp"

namespace ci::import::loading {

// Field lists, in the order the tables hold them.
std::vector<FieldDef> cdsLayoutFields();
std::vector<FieldDef> cdsArquivoFields();
std::vector<FieldDef> cdsDescLayoutFields();
std::vector<FieldDef> cdsCompArqFields();  // the first fourteen of cdsDescLayout
std::vector<FieldDef> cdsValLayoutFields();
std::vector<FieldDef> cdsValLayoutCliFields();  // none: only its row count matters
std::vector<FieldDef> cdsCodExternoImpFields();
std::vector<FieldDef> cdsBuscaParamValorNegFields();  // none: the packet brings IDIMPBLOLANCNEG
std::vector<FieldDef> cdsConsumidorFields();          // 59 fields

// The orders of cdsConsumidor and the order the grid shows it in (field names, letter case
// counting).
std::vector<IndexDef> cdsConsumidorIndexes();  // "IndiceCd", "IndiceId", "IndiceClie"
inline constexpr std::string_view kConsumidorDisplayOrder = "CDCLIENTE";

// Positions of the consumer fields in cdsConsumidorFields().
enum ConsumerField : int {
  fCDCLIENTE,
  fCDCONSUMIDOR,
  fNMCONSUMIDOR,
  fVRLIMDEBCONS,
  fCDPAIS,
  fSGESTADO,
  fCDMUNICIPIO,
  fCDTIPOCONS,
  fCDCCUSCLIE,
  fVRAVIDEBCONS,
  fCDIDCONSUMID,
  fCDEXCONSUMID,
  fDSENDECONS,
  fNMBAIRCONS,
  fNRCEPCONS,
  fNRTELECONS,
  fNRRAMAL1CONS,
  fNRTELE2CONS,
  fNRRAMAL2CONS,
  fNRFAXCONS,
  fDSEMAILCONS,
  fVRMESUBCONS,
  fVRPESUBCONS,
  fNMARQLAYIMP,
  fIDVERSALDCON,
  fVRDIASUBCONS,
  fVRMAXCONSMENSAL,
  fCDVENDEDOR,
  fNRACESSOSITE,
  fCDSENHASITE,
  fVRMAXCREDCONS,
  fVRAVICREDCONS,
  fVRLIMCREDCONS,
  fVRMAXDEBCONS,
  fDTNASCCONS,
  fNMLOGINCONS,
  fNMRESPCONS,
  fNRCPFRESPCON,
  fCDSENHACONS,
  fNRRGCONSUMID,
  fIDTPVENDACONS,
  fNRENDECONS,
  fNRCELULARCONS,
  fDSCOMPLENDECONS,
  fIDIMPCPFCUPOM,
  fIDPERCONSPRODEX,
  fIDCADCONFLIBCON,
  fDSREFERENDECONS,
  fIDTPSELMANHA,
  fIDTPSELTARDE,
  fIDTPSEALMOCO,
  fIDVALIDO,
  fIDMOTIVO,
  fVRSUBSBASICO,
  fIDBLOQSALDFS,
  fCDFAMILISALDIMP,
  fVRSALDOCREDIMP,
  fCDBAIRRO,
  fNMCCUSCLIE,
  kConsumerFieldCount
};

// The importable field names: entry 0 is "ERRO", entries 1..56 the names in ascending order,
// compared without regard to letter case (digits before letters).
inline constexpr int kFieldSlots = 57;
extern const std::array<std::string_view, kFieldSlots> arFields;

// Slots of arFields / arValues, named after their field.
enum FieldSlot : int {
  sERRO,
  sCDBAIRRO,
  sCDCCUSCLIE,
  sCDCLIENTE,
  sCDCONSUMIDOR,
  sCDEXCONSUMID,
  sCDFAMILISALDIMP,
  sCDIDCONSUMID,
  sCDMUNICIPIO,
  sCDPAIS,
  sCDSENHACONS,
  sCDSENHASITE,
  sCDTIPOCONS,
  sCDVENDEDOR,
  sDSCOMPLENDECONS,
  sDSEMAILCONS,
  sDSENDECONS,
  sDSREFERENDECONS,
  sDTNASCCONS,
  sIDBLOQSALDFS,
  sIDCADCONFLIBCON,
  sIDIMPCPFCUPOM,
  sIDPERCONSPRODEX,
  sIDTPSEALMOCO,
  sIDTPSELMANHA,
  sIDTPSELTARDE,
  sIDTPVENDACONS,
  sIDVERSALDCON,
  sNMBAIRCONS,
  sNMCCUSCLIE,
  sNMCONSUMIDOR,
  sNMLOGINCONS,
  sNMRESPCONS,
  sNRACESSOSITE,
  sNRCELULARCONS,
  sNRCEPCONS,
  sNRCPFRESPCON,
  sNRENDECONS,
  sNRFAXCONS,
  sNRRAMAL1CONS,
  sNRRAMAL2CONS,
  sNRRGCONSUMID,
  sNRTELE2CONS,
  sNRTELECONS,
  sSGESTADO,
  sVRAVICREDCONS,
  sVRAVIDEBCONS,
  sVRDIASUBCONS,
  sVRLIMCREDCONS,
  sVRLIMDEBCONS,
  sVRMAXCONSMENSAL,
  sVRMAXCREDCONS,
  sVRMAXDEBCONS,
  sVRMESUBCONS,
  sVRPESUBCONS,
  sVRSALDOCREDIMP,
  sVRSUBSBASICO
};

// Position of `name` in arFields (the window's ProcDados) by binary search over entries 1..56,
// letters compared without regard to case; 0 when the name is not an importable field (entry 0 is
// never probed, and the name is compared unchanged, blanks included).
int fieldSlot(std::string_view name);

// The loader's row buffer (arValues): slot i belongs to arFields[i]; slot 0 takes the values of
// columns whose target is unknown and is never read. Reading a slot as text or as a number is
// Value::asText / Value::asNumber.
struct RowBuffer {
  std::array<Value, kFieldSlots> slots;

  Value& operator[](int slot) { return slots[static_cast<std::size_t>(slot)]; }
  const Value& operator[](int slot) const { return slots[static_cast<std::size_t>(slot)]; }
  void clear() { slots.fill(Value()); }
};

}  // namespace ci::import::loading
