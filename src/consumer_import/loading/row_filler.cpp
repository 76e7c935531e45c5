#include "consumer_import/loading/row_filler.hpp"

#include "consumer_import/loading/import_value_error.hpp"
#include "consumer_import/loading/text_rules.hpp"
#include "hostlib/text_routines.hpp"
#include "platform/error.hpp"

namespace ci::loading {
namespace {

// The row's fields by their slot in the buffer, for the rules that copy a slot's text as it is.
struct SlotField {
  int slot;
  ConsumerField field;
};

// Rule 14: address, contacts and the debit warning, each its text.
constexpr SlotField kContactTexts[] = {
    {sSGESTADO, fSGESTADO},         {sVRAVIDEBCONS, fVRAVIDEBCONS},
    {sDSENDECONS, fDSENDECONS},     {sNMBAIRCONS, fNMBAIRCONS},
    {sNRCELULARCONS, fNRCELULARCONS}, {sDSCOMPLENDECONS, fDSCOMPLENDECONS},
    {sNRCEPCONS, fNRCEPCONS},       {sNRENDECONS, fNRENDECONS},
    {sNRTELECONS, fNRTELECONS},     {sNRRAMAL1CONS, fNRRAMAL1CONS},
    {sNRTELE2CONS, fNRTELE2CONS},   {sNRRAMAL2CONS, fNRRAMAL2CONS},
    {sNRFAXCONS, fNRFAXCONS},       {sDSEMAILCONS, fDSEMAILCONS},
};
// Rule 15: the subsidy numbers.
constexpr SlotField kSubsidyNumbers[] = {
    {sVRMESUBCONS, fVRMESUBCONS}, {sVRPESUBCONS, fVRPESUBCONS}, {sVRDIASUBCONS, fVRDIASUBCONS}};
// Rule 16.
constexpr SlotField kPersonTexts[] = {
    {sCDVENDEDOR, fCDVENDEDOR},     {sNRRGCONSUMID, fNRRGCONSUMID}, {sCDSENHACONS, fCDSENHACONS},
    {sNRCPFRESPCON, fNRCPFRESPCON}, {sNMRESPCONS, fNMRESPCONS},     {sNMLOGINCONS, fNMLOGINCONS},
};
// Rule 18.
constexpr SlotField kLimitTexts[] = {
    {sVRMAXDEBCONS, fVRMAXDEBCONS},   {sVRLIMCREDCONS, fVRLIMCREDCONS},
    {sVRAVICREDCONS, fVRAVICREDCONS}, {sVRMAXCREDCONS, fVRMAXCREDCONS},
    {sCDSENHASITE, fCDSENHASITE},
};
// Rule 20.
constexpr SlotField kBasicTexts[] = {{sVRSUBSBASICO, fVRSUBSBASICO}, {sVRMAXCONSMENSAL, fVRMAXCONSMENSAL}};
// Rule 21: flags that default to "N".
constexpr SlotField kNoByDefault[] = {{sIDBLOQSALDFS, fIDBLOQSALDFS}, {sIDVERSALDCON, fIDVERSALDCON}};
// Rule 24.
constexpr SlotField kReceiptTexts[] = {
    {sIDIMPCPFCUPOM, fIDIMPCPFCUPOM},   {sIDPERCONSPRODEX, fIDPERCONSPRODEX},
    {sIDCADCONFLIBCON, fIDCADCONFLIBCON}, {sDSREFERENDECONS, fDSREFERENDECONS},
};
// Rule 25: meals, "S" only when the file says exactly "S".
constexpr SlotField kMeals[] = {
    {sIDTPSELMANHA, fIDTPSELMANHA}, {sIDTPSELTARDE, fIDTPSELTARDE}, {sIDTPSEALMOCO, fIDTPSEALMOCO}};
// Rule 26.
constexpr SlotField kBalanceTexts[] = {
    {sCDFAMILISALDIMP, fCDFAMILISALDIMP}, {sVRSALDOCREDIMP, fVRSALDOCREDIMP}};

constexpr DateTime kNoBirthDate{2.0};  // 01/01/1900

}  // namespace

RowFiller::RowFiller(Dataset& cdsConsumidor, ClientResolver& resolver, RowSettings settings)
    : table_(cdsConsumidor), resolver_(resolver), settings_(settings) {
  const auto model = cdsConsumidorFields();
  for (int f = 0; f < kConsumerFieldCount; ++f) field_[f] = table_.fieldIndex(model[static_cast<std::size_t>(f)].name);
}

std::string_view RowFiller::text(const RowBuffer& values, int slot) {
  const Value& v = values[slot];
  if (v.kind() == ValueKind::Text) return v.textRef();
  if (v.isEmpty()) return {};
  scratch_ = v.asText();
  return scratch_;
}

double RowFiller::number(const RowBuffer& values, int slot, const RowSource& source) {
  try {
    return values[slot].asNumber();
  } catch (const ConversionError&) {
    const std::string_view name = arFields[static_cast<std::size_t>(slot)];
    throw ImportValueError(std::string(source.path), source.line, std::string(name), values[slot].asText(),
                           isSecretField(name));
  }
}

// The row is a new one, whose fields are all empty: an empty text needs no write, and most
// layouts name only a few of the 59 fields.
void RowFiller::setText(int field, std::string_view text) {
  if (!text.empty()) table_.setText(field_[field], text);
}

void RowFiller::fill(const RowBuffer& v, const RowSource& source) {
  // 1: the client, and its marks when it cannot be used.
  const ClientResolution& client = resolver_.resolveClient(text(v, sCDCLIENTE));
  setText(fCDCLIENTE, client.cdCliente);
  if (!client.idValido.empty()) setText(fIDVALIDO, client.idValido);
  if (!client.idMotivo.empty()) setText(fIDMOTIVO, client.idMotivo);
  // 2-5
  setText(fNMARQLAYIMP, fileNameOf(source.path));
  setText(fCDPAIS, hostlib::Ajusta(text(v, sCDPAIS), 4));
  setText(fCDMUNICIPIO, hostlib::Ajusta(text(v, sCDMUNICIPIO), 4));
  setText(fCDBAIRRO, text(v, sCDBAIRRO));
  // 6: the consumer type.
  setText(fCDTIPOCONS, resolver_.resolveConsumerType(text(v, sCDTIPOCONS)));
  // 7-8: consumer code and badge, upper-cased.
  setText(fCDCONSUMIDOR, upperAscii(hostlib::Ajusta(text(v, sCDCONSUMIDOR), 21)));
  work_ = upperAscii(text(v, sCDIDCONSUMID));
  setText(fCDIDCONSUMID, settings_.removeLeadingZeros ? RemoveZeroEsq(work_) : std::string_view(work_));
  // 9-12
  setText(fCDCCUSCLIE, hostlib::Ajusta(text(v, sCDCCUSCLIE), 10));
  setText(fNMCCUSCLIE, hostlib::Ajusta(text(v, sNMCCUSCLIE), 40));
  setText(fCDEXCONSUMID, text(v, sCDEXCONSUMID));
  setText(fNMCONSUMIDOR, text(v, sNMCONSUMIDOR));
  // 13: the debit limit, negative when the branch stores limits so and the amount is positive.
  {
    const std::string_view limit = text(v, sVRLIMDEBCONS);
    if (settings_.negativeLimits && !hostlib::EmptyString(limit)) {
      const double amount = number(v, sVRLIMDEBCONS, source);
      setText(fVRLIMDEBCONS, amount > 0 ? formatNumber(-amount) : std::string(limit));
    } else {
      setText(fVRLIMDEBCONS, limit);
    }
  }
  for (const auto& [slot, field] : kContactTexts) setText(field, text(v, slot));
  for (const auto& [slot, field] : kSubsidyNumbers) table_.setValue(field_[field], Value(number(v, slot, source)));
  for (const auto& [slot, field] : kPersonTexts) setText(field, text(v, slot));
  // 17: the birth date; a layout without one gives 01/01/1900.
  // Only a text (or nothing) can read as empty; a date or a number always has digits.
  const Value& birth = v[sDTNASCCONS];
  const bool noBirth = birth.isEmpty() || (birth.kind() == ValueKind::Text && hostlib::EmptyString(birth.textRef()));
  table_.setValue(field_[fDTNASCCONS], Value(noBirth ? kNoBirthDate : DateTime(number(v, sDTNASCCONS, source))));
  for (const auto& [slot, field] : kLimitTexts) setText(field, text(v, slot));
  table_.setValue(field_[fNRACESSOSITE], Value(number(v, sNRACESSOSITE, source)));
  for (const auto& [slot, field] : kBasicTexts) setText(field, text(v, slot));
  // 21-22: flags with their defaults.
  for (const auto& [slot, field] : kNoByDefault) {
    const std::string_view t = text(v, slot);
    setText(field, hostlib::EmptyString(t) ? std::string("N") : upperAscii(t));
  }
  {
    const std::string_view t = text(v, sIDTPVENDACONS);
    setText(fIDTPVENDACONS, hostlib::EmptyString(t) ? std::string("7") : upperAscii(t));
  }
  // 23: without a consumer code the external code stands in for it.
  if (hostlib::EmptyString(table_.textView(field_[fCDCONSUMIDOR])) &&
      !hostlib::EmptyString(table_.textView(field_[fCDEXCONSUMID]))) {
    work_ = std::string(table_.textView(field_[fCDEXCONSUMID]));
    setText(fCDCONSUMIDOR, work_);
  }
  for (const auto& [slot, field] : kReceiptTexts) setText(field, text(v, slot));
  for (const auto& [slot, field] : kMeals) {
    const Value& meal = v[slot];
    setText(field, meal.kind() == ValueKind::Text && meal.textRef() == "S" ? "S" : "N");
  }
  for (const auto& [slot, field] : kBalanceTexts) setText(field, text(v, slot));
}

}  // namespace ci::loading
