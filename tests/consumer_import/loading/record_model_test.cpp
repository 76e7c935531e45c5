/*
 * Pins the import's field tables and its row buffer: the lookup from name to slot, the field lists
 * of the datasets with their order, and the way a buffered value reads as text or number. The
 * importable names in arFields are the common reference, since the lookup test walks them slot by
 * slot and the consumer table is compared with the same set. Entry 0 of that array stands for no
 * field, so the importable names begin at 1.
 */
#include "consumer_import/loading/record_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/error.hpp"

namespace ci::import::loading {
namespace {

TEST(FieldSlotLookup, findsNamesWithoutRegardToCaseAndNothingElse) {
  struct Case {
    std::string_view name;
    int slot;
  };
  // Slot 0 is the answer for a name that is not found. Blanks are not trimmed, so " CDCLIENTE"
  // misses, and NMARQLAYIMP, IDVALIDO and IDMOTIVO miss although the consumer table has them as
  // fields.
  const Case cases[] = {
      {"CDCLIENTE", 3},
      {"cdcliente", 3},
      {"CdClIeNtE", 3},
      {"ERRO", 0},
      {"", 0},
      {" CDCLIENTE", 0},
      {"CDCLIENTE ", 0},
      {"CDBAIRRO", 1},
      {"VRSUBSBASICO", 56},
      {"NRTELE2CONS", 42},
      {"NRTELECONS", 43},
      {"NMARQLAYIMP", 0},
      {"IDVALIDO", 0},
      {"IDMOTIVO", 0},
      {"ZZZ", 0},
      {"A", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(fieldSlot(c.name), c.slot) << "'" << c.name << "'";
}

TEST(FieldSlotLookup, everyEntryIsFoundAtItsOwnSlot) {
  // Looking up each name must give back its own index, so a name entered twice fails here: the
  // lookup can return only one of the two slots.
  for (int i = 1; i < kFieldSlots; ++i) {
    EXPECT_EQ(fieldSlot(arFields[static_cast<std::size_t>(i)]), i) << arFields[i];
  }
  EXPECT_EQ(arFields[sCDTIPOCONS], "CDTIPOCONS");
  EXPECT_EQ(arFields[sVRLIMDEBCONS], "VRLIMDEBCONS");
  EXPECT_EQ(arFields[sVRSUBSBASICO], "VRSUBSBASICO");
}

TEST(RecordModel, consumerTableHasTheImportableFieldsPlusFileAndWorkingFields) {
  const auto fields = cdsConsumidorFields();
  ASSERT_EQ(fields.size(), 59u);
  ASSERT_EQ(kConsumerFieldCount, 59);
  EXPECT_EQ(fields[fCDCLIENTE].name, "CDCLIENTE");
  EXPECT_EQ(fields[fCDCLIENTE].size, 21);
  EXPECT_EQ(fields[fCDCLIENTE].label(), "Código cliente");
  EXPECT_EQ(fields[fNMCCUSCLIE].name, "NMCCUSCLIE");
  EXPECT_EQ(fields[fIDVALIDO].label(), "IDVALIDO");
  EXPECT_EQ(fields[fVRPESUBCONS].type, FieldType::Float);
  EXPECT_EQ(fields[fVRPESUBCONS].displayFormat, "0%");
  EXPECT_EQ(fields[fDTNASCCONS].type, FieldType::DateTime);
  EXPECT_EQ(fields[fNMLOGINCONS].displayWidth, 30);
  EXPECT_EQ(fields[fDSREFERENDECONS].size, 2000);

  // Every field but the file name and the two working fields is importable, and every
  // importable name is a field.
  std::set<std::string> importable(arFields.begin() + 1, arFields.end());
  std::set<std::string> names;
  for (const auto& f : fields) {
    if (f.name != "NMARQLAYIMP" && f.name != "IDVALIDO" && f.name != "IDMOTIVO")
      names.insert(f.name);
  }
  // Comparing sets catches a field without a slot as well as a slot without a field, whatever
  // their order. With 59 fields and three left out, 56 importable names remain.
  EXPECT_EQ(names, importable);
}

TEST(RecordModel, layoutTablesKeepTheirFieldOrder) {
  const auto desc = cdsDescLayoutFields();
  ASSERT_EQ(desc.size(), 16u);
  EXPECT_EQ(desc[4].name, "NRPOSICOLLAY");
  EXPECT_EQ(desc[4].type, FieldType::Float);
  EXPECT_EQ(desc[13].name, "NMCOLUNAIMP");
  EXPECT_EQ(desc[15].name, "DSCONCATDIR");
  const auto comp = cdsCompArqFields();
  ASSERT_EQ(comp.size(), 14u);
  EXPECT_EQ(comp.back().name, "NMCOLUNAIMP");
  const auto layout = cdsLayoutFields();
  ASSERT_EQ(layout.size(), 9u);
  EXPECT_FALSE(layout[2].visible);
  EXPECT_EQ(layout[8].name, "IDCODIFARQ");
  EXPECT_FALSE(layout[8].visible) << "the lookup list shows code, name and branch only";
  EXPECT_EQ(layout[5].label(), "Filial");
  EXPECT_EQ(cdsValLayoutFields()[5].size, 300);
  EXPECT_EQ(cdsCodExternoImpFields()[1].name, "CDEXCLIENTEIMP");
  const auto orders = cdsConsumidorIndexes();
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders[1].name, "IndiceId");
  EXPECT_EQ(orders[1].fields, std::vector<std::string>{"CDIDCONSUMID"});
}

TEST(RowBuffer, slotsReadAsTextAndNumber) {
  RowBuffer b;
  EXPECT_EQ(b[sCDCLIENTE].asText(), "");
  EXPECT_EQ(b[sCDCLIENTE].asNumber(), 0.0);
  // Numbers read as text without needless decimals and with a decimal comma: -150.0 gives "-150"
  // and 0.5 gives "0,5".
  b[sVRMESUBCONS] = Value(-150.0);
  EXPECT_EQ(b[sVRMESUBCONS].asText(), "-150");
  b[sVRMESUBCONS] = Value(0.5);
  EXPECT_EQ(b[sVRMESUBCONS].asText(), "0,5");
  b[sDTNASCCONS] = Value(DateTime::fromDate(1980, 12, 25));
  EXPECT_EQ(b[sDTNASCCONS].asText(), "25/12/1980");
  b[sNMCONSUMIDOR] = Value("abc");
  // Text that is no number throws instead of reading as zero; only the untouched slot above reads
  // as 0.0.
  EXPECT_THROW(b[sNMCONSUMIDOR].asNumber(), ConversionError);
  b.clear();
  EXPECT_TRUE(b[sNMCONSUMIDOR].isEmpty());
}

}  // namespace
}  // namespace ci::import::loading
