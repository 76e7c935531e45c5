#include "consumer_import/loading/row_filler.hpp"

#include <algorithm>

#include "consumer_import/loading/text_encoding.hpp"

#include "consumer_import/loading/import_value_error.hpp"
#include "consumer_import/loading/text_rules.hpp"
#include "hostlib/text_routines.hpp"
#include "platform/error.hpp"
#include "platform/text.hpp"

namespace ci::import::loading {
namespace {

// The row's fields by their slot in the buffer, for the rules that copy a slot's text as it is.
struct SlotField {
  int slot;
  ConsumerField field;
};

// Address, contacts and the debit warning, each as read.
constexpr SlotField kContactTexts[] = {
    {sSGESTADO, fSGESTADO},           {sVRAVIDEBCONS, fVRAVIDEBCONS},
    {sDSENDECONS, fDSENDECONS},       {sNMBAIRCONS, fNMBAIRCONS},
    {sNRCELULARCONS, fNRCELULARCONS}, {sDSCOMPLENDECONS, fDSCOMPLENDECONS},
    {sNRCEPCONS, fNRCEPCONS},         {sNRENDECONS, fNRENDECONS},
    {sNRTELECONS, fNRTELECONS},       {sNRRAMAL1CONS, fNRRAMAL1CONS},
    {sNRTELE2CONS, fNRTELE2CONS},     {sNRRAMAL2CONS, fNRRAMAL2CONS},
    {sNRFAXCONS, fNRFAXCONS},         {sDSEMAILCONS, fDSEMAILCONS},
};
// The subsidy values, read as numbers.
constexpr SlotField kSubsidyNumbers[] = {
    {sVRMESUBCONS, fVRMESUBCONS}, {sVRPESUBCONS, fVRPESUBCONS}, {sVRDIASUBCONS, fVRDIASUBCONS}};
// Seller, identity card, password, the responsible person and the login, each as read.
constexpr SlotField kPersonTexts[] = {
    {sCDVENDEDOR, fCDVENDEDOR},     {sNRRGCONSUMID, fNRRGCONSUMID}, {sCDSENHACONS, fCDSENHACONS},
    {sNRCPFRESPCON, fNRCPFRESPCON}, {sNMRESPCONS, fNMRESPCONS},     {sNMLOGINCONS, fNMLOGINCONS},
};
// The debit and credit limits and the site password, each as read.
constexpr SlotField kLimitTexts[] = {
    {sVRMAXDEBCONS, fVRMAXDEBCONS},   {sVRLIMCREDCONS, fVRLIMCREDCONS},
    {sVRAVICREDCONS, fVRAVICREDCONS}, {sVRMAXCREDCONS, fVRMAXCREDCONS},
    {sCDSENHASITE, fCDSENHASITE},
};
// The basic subsidy and the monthly maximum, each as read.
constexpr SlotField kBasicTexts[] = {{sVRSUBSBASICO, fVRSUBSBASICO},
                                     {sVRMAXCONSMENSAL, fVRMAXCONSMENSAL}};
// Flags that are "N" unless the file says otherwise.
constexpr SlotField kNoByDefault[] = {{sIDBLOQSALDFS, fIDBLOQSALDFS},
                                      {sIDVERSALDCON, fIDVERSALDCON}};
// The receipt and confirmation flags and the address reference, each as read.
constexpr SlotField kReceiptTexts[] = {
    {sIDIMPCPFCUPOM, fIDIMPCPFCUPOM},
    {sIDPERCONSPRODEX, fIDPERCONSPRODEX},
    {sIDCADCONFLIBCON, fIDCADCONFLIBCON},
    {sDSREFERENDECONS, fDSREFERENDECONS},
};
// Meal entitlements: "S" only when the file says exactly "S".
constexpr SlotField kMeals[] = {
    {sIDTPSELMANHA, fIDTPSELMANHA}, {sIDTPSELTARDE, fIDTPSELTARDE}, {sIDTPSEALMOCO, fIDTPSEALMOCO}};
// The balance family and the credit balance, each as read.
constexpr SlotField kBalanceTexts[] = {{sCDFAMILISALDIMP, fCDFAMILISALDIMP},
                                       {sVRSALDOCREDIMP, fVRSALDOCREDIMP}};

constexpr DateTime kNoBirthDate{2.0};  // 01/01/1900

// The host's Ajusta without a copy unless zeros are added: blanks trimmed, cut to `width`
// characters, a text of digits only padded to `width` with leading zeros.
std::string_view fitted(std::string_view text, int width, std::string& padded) {
  text = trim(text, " ");
  if (text.empty() || width <= 0) return {};
  const std::size_t length = utf8Length(text);
  const auto w = static_cast<std::size_t>(width);
  if (length > w) return utf8Prefix(text, w);
  const bool digits =
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || length == w) return text;
  padded.assign(w - length, '0');
  padded += text;
  return padded;
}

// The two ways a row's slots are held, read alike by the row rules.
struct BufferSlots {
  const RowBuffer& v;
  bool isEmpty(int s) const { return v[s].isEmpty(); }
  bool isText(int s) const { return v[s].kind() == ValueKind::Text; }
  std::string_view textRef(int s) const { return v[s].textRef(); }
  std::string asText(int s) const { return v[s].asText(); }
  double asNumber(int s) const { return v[s].asNumber(); }
};

struct LineSlotsView {
  const LineSlots& v;
  bool isEmpty(int s) const { return v.kind(s) == LineSlots::Kind::Empty; }
  bool isText(int s) const { return v.kind(s) == LineSlots::Kind::Text; }
  std::string_view textRef(int s) const { return v.text(s); }
  std::string asText(int s) const { return v.value(s).asText(); }
  double asNumber(int s) const { return v.number(s); }
};

}  // namespace

RowFiller::RowFiller(Dataset& cdsConsumidor, ClientResolver& resolver, RowSettings settings)
    : table_(cdsConsumidor), resolver_(resolver), settings_(settings) {
  const auto model = cdsConsumidorFields();
  for (int f = 0; f < kConsumerFieldCount; ++f) {
    field_[f] = table_.fieldIndex(model[static_cast<std::size_t>(f)].name);
    const FieldDef& def = table_.fieldDef(field_[f]);
    isText_[f] = def.type == FieldType::Text;
    size_[f] = def.size;
  }
  const auto n = static_cast<std::size_t>(table_.fieldCount());
  for (std::size_t i = 0; i < n; ++i)
    if (table_.fieldDef(static_cast<int>(i)).type != FieldType::Text) valueFields_.push_back(i);
  texts_.assign(n, {});
  values_.assign(n, {});
  valueSet_.assign(n, false);
}

void RowFiller::putNonText(int field, std::string_view text) {
  const auto at = static_cast<std::size_t>(field_[field]);
  values_[at] = Value(text);
  valueSet_[at] = true;
}

void RowFiller::putValue(int field, const Value& value) {
  const auto at = static_cast<std::size_t>(field_[field]);
  if (isText_[field]) {
    own(field) = value.asText();
    texts_[at] = own(field);
  } else {
    values_[at] = value;
    valueSet_[at] = true;
  }
}

template <class Slots>
void RowFiller::build(const Slots& v, const RowSource& source) {
  std::fill(texts_.begin(), texts_.end(), std::string_view());
  for (const std::size_t i : valueFields_) {
    if (valueSet_[i]) {
      values_[i] = Value();
      valueSet_[i] = false;
    }
  }
  auto text = [&](int slot) -> std::string_view {
    if (v.isText(slot)) return v.textRef(slot);
    if (v.isEmpty(slot)) return {};
    std::string& s = slotText_[static_cast<std::size_t>(slot)];
    s = v.asText(slot);
    return s;
  };
  auto number = [&](int slot) -> double {
    try {
      return v.asNumber(slot);
    } catch (const ConversionError&) {
      const std::string_view name = arFields[static_cast<std::size_t>(slot)];
      throw ImportValueError(std::string(source.path), source.line, std::string(name),
                             v.asText(slot), isSecretField(name));
    }
  };
  // What the table holds for a field once written: text fields cut to their size.
  auto stored = [&](int field) -> std::string_view {
    if (!isText_[field]) return {};
    const std::string_view t = texts_[static_cast<std::size_t>(field_[field])];
    const auto size = static_cast<std::size_t>(size_[field]);
    return utf8Prefix(t, size);
  };
  auto upper = [&](int field, std::string_view t) { return upperAscii(t, own(field)); };

  // The client, and its marks when it cannot be used.
  const ClientResolution& client = resolver_.resolveClient(text(sCDCLIENTE));
  put(fCDCLIENTE, client.cdCliente);
  put(fIDVALIDO, client.idValido);
  put(fIDMOTIVO, client.idMotivo);
  clientTrace_ = client.trace;
  // The file the row comes from, and the place codes fitted to their widths.
  if (source.path != namedPath_) {
    namedPath_ = source.path;
    nameAt_ = namedPath_.size() - fileNameOf(namedPath_).size();
  }
  put(fNMARQLAYIMP, std::string_view(namedPath_).substr(nameAt_));
  put(fCDPAIS, fitted(text(sCDPAIS), 4, own(fCDPAIS)));
  put(fCDMUNICIPIO, fitted(text(sCDMUNICIPIO), 4, own(fCDMUNICIPIO)));
  put(fCDBAIRRO, text(sCDBAIRRO));
  // The consumer type, a branch's external type code translated to the system's.
  put(fCDTIPOCONS, resolver_.resolveConsumerType(text(sCDTIPOCONS)));
  // Consumer code and badge, upper-cased.
  {
    // The padded code outlives the block: the upper-casing may hand it back as it is.
    const std::string_view code = fitted(text(sCDCONSUMIDOR), 21, codePadded_);
    put(fCDCONSUMIDOR, upper(fCDCONSUMIDOR, code));
  }
  {
    const std::string_view badge = upper(fCDIDCONSUMID, text(sCDIDCONSUMID));
    put(fCDIDCONSUMID, settings_.removeLeadingZeros ? removeLeadingZeros(badge) : badge);
  }
  // Cost centre code and name fitted to their widths; external code and name as read.
  put(fCDCCUSCLIE, fitted(text(sCDCCUSCLIE), 10, own(fCDCCUSCLIE)));
  put(fNMCCUSCLIE, fitted(text(sNMCCUSCLIE), 40, own(fNMCCUSCLIE)));
  put(fCDEXCONSUMID, text(sCDEXCONSUMID));
  put(fNMCONSUMIDOR, text(sNMCONSUMIDOR));
  // The debit limit, negative when the branch stores limits so and the amount is positive.
  {
    const std::string_view limit = text(sVRLIMDEBCONS);
    if (settings_.negativeLimits && !isBlank(limit)) {
      const double amount = number(sVRLIMDEBCONS);
      if (amount > 0) {
        own(fVRLIMDEBCONS) = formatNumber(-amount);
        put(fVRLIMDEBCONS, own(fVRLIMDEBCONS));
      } else {
        put(fVRLIMDEBCONS, limit);
      }
    } else {
      put(fVRLIMDEBCONS, limit);
    }
  }
  for (const auto& [slot, field] : kContactTexts) put(field, text(slot));
  for (const auto& [slot, field] : kSubsidyNumbers) putValue(field, Value(number(slot)));
  for (const auto& [slot, field] : kPersonTexts) put(field, text(slot));
  // The birth date; a layout without one gives 01/01/1900.
  // Only a text (or nothing) can read as empty; a date or a number always has digits.
  const bool noBirth =
      v.isEmpty(sDTNASCCONS) || (v.isText(sDTNASCCONS) && isBlank(v.textRef(sDTNASCCONS)));
  putValue(fDTNASCCONS, Value(noBirth ? kNoBirthDate : DateTime(number(sDTNASCCONS))));
  for (const auto& [slot, field] : kLimitTexts) put(field, text(slot));
  putValue(fNRACESSOSITE, Value(number(sNRACESSOSITE)));
  for (const auto& [slot, field] : kBasicTexts) put(field, text(slot));
  // Flags with their defaults: "N" for the two balance flags, "7" for the kind of sale.
  for (const auto& [slot, field] : kNoByDefault) {
    const std::string_view t = text(slot);
    put(field, isBlank(t) ? std::string_view("N") : upper(field, t));
  }
  {
    const std::string_view t = text(sIDTPVENDACONS);
    put(fIDTPVENDACONS, isBlank(t) ? std::string_view("7") : upper(fIDTPVENDACONS, t));
  }
  // Without a consumer code the external code stands in for it.
  if (isBlank(stored(fCDCONSUMIDOR)) && !isBlank(stored(fCDEXCONSUMID)))
    put(fCDCONSUMIDOR, stored(fCDEXCONSUMID));
  for (const auto& [slot, field] : kReceiptTexts) put(field, text(slot));
  for (const auto& [slot, field] : kMeals)
    put(field,
        v.isText(slot) && v.textRef(slot) == "S" ? std::string_view("S") : std::string_view("N"));
  for (const auto& [slot, field] : kBalanceTexts) put(field, text(slot));
}

void RowFiller::fill(const RowBuffer& values, const RowSource& source) {
  build(BufferSlots{values}, source);
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    const int field = static_cast<int>(i);
    if (valueSet_[i])
      table_.setValue(field, values_[i]);
    else if (!texts_[i].empty())
      table_.setText(field, texts_[i]);
  }
}

void RowFiller::append(const LineSlots& slots, const RowSource& source) {
  build(LineSlotsView{slots}, source);
  table_.appendRow(texts_, values_);
}

}  // namespace ci::import::loading
