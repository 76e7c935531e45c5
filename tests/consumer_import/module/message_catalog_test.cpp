/*
 * Guards the wording and order of the message catalog that the screen and the server rely on. One
 * test walks the catalog as a list, the parameterised one reads chosen texts through TMessages as
 * a caller would, and the last finds out which texts carry a "%s". Adding, moving or rewording an
 * entry is therefore likely to need a change here too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "consumer_import/module/message_catalog.hpp"
#include "hostlib/messages.hpp"

using ci::hostlib::TMessages;
using ci::import::messageCatalog;

namespace {

TEST(MessageCatalog, holdsTheFiftyEightEntriesInCatalogOrderWithDistinctKeys) {
  const auto catalog = messageCatalog();
  ASSERT_EQ(catalog.size(), 58u);
  EXPECT_EQ(catalog.front().key, "LayoutDeve");
  EXPECT_EQ(catalog[28].key, "LayoutInvalido");
  EXPECT_EQ(catalog[52].key, "VAZIO");
  EXPECT_EQ(catalog.back().key, "Conf_Aju_Todos");
  std::set<std::string_view> keys;
  for (const auto& e : catalog) {
    // insert() reports false in its second member when the key is already in the set, which is how
    // a repeated key shows up.
    EXPECT_TRUE(keys.insert(e.key).second) << "repeated key " << e.key;
    EXPECT_EQ(e.key.find('|'), std::string_view::npos);
    EXPECT_FALSE(e.text.empty()) << e.key;
  }
}

// The key also becomes the name of the test case, so it has to be unique in the list and made of
// letters, digits and underscores.
struct TextCase {
  const char* key;
  const char* text;
};

class CatalogText : public ::testing::TestWithParam<TextCase> {};

// The texts whose spacing, quotes or placeholders are easy to lose.
TEST_P(CatalogText, isKeptExactly) {
  const TMessages msg(messageCatalog());
  // For VAZIO and NAO_ENCONTRADO the text equals the key, so this check is what proves that the
  // entry exists, whatever Msg answers for an unknown key.
  EXPECT_TRUE(msg.has(GetParam().key));
  EXPECT_EQ(msg.Msg(GetParam().key), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogText,
    ::testing::Values(
        TextCase{"LayoutInvalido", "Arquivo não encontrado. "},
        TextCase{"CdIdCad",
                 "O nr. de crachá  (%s) está vinculado a mais de um consumidor no arquivo de "
                 "importação. Os seus respectivos clientes estão associados para a mesma filial."},
        TextCase{"Conf_Inativa",
                 "Os consumidores que não se encontram no arquivo de importação não serão "
                 "inativados.  Confirma importação?"},
        TextCase{"IDCONS_CAD",
                 "Número do crachá (%s) já existe no cadastro, para outro consumidor."},
        TextCase{"IDTRABCONS_CAD",
                 "Número do crachá (%s) já existe no arquivo, para outro consumidor."},
        TextCase{"Conf_Imp", "Confirma importação ?"},
        TextCase{
            "Lay_Cli",
            "O layout selecionado não tem o campo \"Cliente\" cadastrado. Você deve utilizar a "
            "opção \"Cliente informado pelo usuário\"."},
        TextCase{"Lay_Cli_Esta",
                 "O layout escolhido possui o campo \"Cliente\" cadastrado. Você deve escolher a "
                 "opção \"Cliente importado via arquivo texto\"."},
        TextCase{"IdVerSaldCon",
                 "Identificador de verificação de saldo inválido. Se este identificador existir no "
                 "layout deverá receber os valores 'S ou N'."},
        TextCase{"VAZIO", "VAZIO"}, TextCase{"NAO_ENCONTRADO", "NAO_ENCONTRADO"}),
    // A case is named by its message key.
    [](const auto& info) { return std::string(info.param.key); });

TEST(MessageCatalog, placeholdersAppearOnlyInTheFiveTextsTheServerFills) {
  std::vector<std::string_view> withPlaceholder;
  // The collected keys are views that are read after the loop, so the catalog's strings have to
  // outlive this call's result.
  for (const auto& e : messageCatalog())
    if (e.text.find("%s") != std::string_view::npos) withPlaceholder.push_back(e.key);
  // ElementsAre compares the order as well, and the order is that of the catalog: CdIdCad stands
  // between the two crachá messages.
  EXPECT_THAT(withPlaceholder, ::testing::ElementsAre("CdConsJaCad", "CdExtJaCad", "IDCONS_CAD",
                                                      "CdIdCad", "IDTRABCONS_CAD"));
}

}  // namespace
