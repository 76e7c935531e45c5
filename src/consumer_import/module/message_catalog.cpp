/*
 * Holds the import screen's fixed wording as a compile-time table of key and text pairs and hands
 * out a read-only view of it. Handlers name a text by its key, as in msgPadrao.Msg("Cod_NCad") for
 * a number that matches no client, so a key renamed here must be renamed at its callers too. Some
 * texts carry a "%s" where a value such as a badge number belongs; the mark is stored as it stands
 * and nothing here fills it. Keys that look alike are separate entries: the text of CdConsNull
 * ends in "vazio", that of CdConNull in "nulo".
 */
#include "consumer_import/module/message_catalog.hpp"

#include <array>

namespace ci::import {

namespace {

// Fifteen of these are carried without being used by the screen's logic; they stay, since the
// catalog is the screen's whole vocabulary.
constexpr std::array<hostlib::MessageEntry, kMessageCount> kCatalog{{
    {"LayoutDeve", "Layout deve ser informado."},
    {"Clie_Inf", "Cliente deve ser informado."},
    {"Cod_NCad", "Cliente por Filial não cadastrado."},
    {"LayoutNCad", "Layout não cadastrado."},
    {"DadIncos", "Existem dados inconsistentes no arquivo."},
    {"LendoArq", "Aguarde. Carregando arquivo de consumidores."},
    {"CdCliNull", "O Código do Cliente não pode ser vazio."},
    {"CdConsNull", "O Código do Consumidor não pode ser vazio."},
    {"NmConsNull", "O Nome do Consumidor não pode ser vazio."},
    {"CdExtNull", "O Código Externo não pode ser vazio."},
    {"CdIdCons", "O Código de Identificação não pode ser vazio."},
    {"CdConsJaCad", "Código do consumidor (%s) já cadastrado."},
    {"CdExtJaCad", "Código externo (%s) já cadastrado."},
    {"IDCONS_CAD", "Número do crachá (%s) já existe no cadastro, para outro consumidor."},
    {"CCust", "Centro de Custos"},
    {"CdCCusClie", "O Centro de Custo não pode ser vazio."},
    {"Conf_Imp", "Confirma importação ?"},
    {"ImpSuces", "Importação realizada com sucesso."},
    {"ImpFalhou", "Importação não realizada."},
    {"CdTipoCons", "O Tipo de Consumidor não pode ser vazio."},
    {"TIPOCONS", "TipoConsumidor"},
    {"Conf_Log",
     "Confirma a realização de consistências do arquivo carregado para identificação de possíveis "
     "problemas durante a importação?"},
    {"LogFalhou", "A realização de consistências do arquivo carregado falhou."},
    {"NAO_CARREGOU", "O arquivo de consumidores ainda não foi carregado."},
    {"NAO_CDCONSUMIDOR", "O campo Código do Consumidor (CDCONSUMIDOR) deve estar no layout."},
    {"NAO_CDIDCONSUMID",
     "Importação não permitida. O código de identificação do consumidor (CDIDCONSUMID) deve estar "
     "no layout."},
    {"NULO_CDCONSUMIDOR", "O código do consumidor não pode ser nulo."},
    {"NULO_CDIDCONSUMID", "O código de identificação do consumidor não pode ser nulo."},
    {"LayoutInvalido", "Arquivo não encontrado. "},
    {"Cod_Duplicado", "Código do Consumidor em duplicidade no arquivo."},
    {"Cracha_Duplicado", "Código de Identificação em duplicidade no arquivo."},
    {"CdTipoCons1", "Tipo de Consumidor não existente. Será incluído automaticamente."},
    {"CdCCusClie1", "Centro de Custo não existente. Será incluído automaticamente."},
    {"Conf_Imp_Log",
     "Existem problemas no arquivo txt, é aconselhável consultar o log antes de continuar. Deseja "
     "consultá-lo agora?"},
    {"CdIdJaCad_log", "Identificador do consumidor já existe no cadastro / troca de crachá."},
    {"IdVerSaldCon",
     "Identificador de verificação de saldo inválido. Se este identificador existir no layout "
     "deverá receber os valores 'S ou N'."},
    {"CdConNull", "O código do consumidor não pode ser nulo."},
    {"NmConNull", "O nome do consumidor não pode ser vazio."},
    {"CdTpConNull", "O tipo de consumidor não pode ser vazio."},
    {"CdCCusClieNull", "O centro de custo não pode ser vazio."},
    {"CdIdCad",
     "O nr. de crachá  (%s) está vinculado a mais de um consumidor no arquivo de importação. Os "
     "seus respectivos clientes estão associados para a mesma filial."},
    {"CLIENFILIAL_N_CAD",
     "Código de crachá já existente. Cliente deste consumidor não encontra-se associado a nenhuma "
     "filial."},
    {"CLIENCONS_N_CAD",
     "Código de crachá já existente para um consumidor que o cliente não encontra-se associado a "
     "nenhuma filial."},
    {"CLIENFILIAL_CAD",
     "Código de crachá já existente para um consumidor que o cliente pertence a mesma filial."},
    {"IDTRABCONS_CAD", "Número do crachá (%s) já existe no arquivo, para outro consumidor."},
    {"ImpCanc",
     "Importação não pode ser realizada devido a inconsistências no arquivo de consumidores. Favor "
     "verificar arquivo de log."},
    {"Conf_Inativa",
     "Os consumidores que não se encontram no arquivo de importação não serão inativados.  "
     "Confirma importação?"},
    {"CpfInvalido", "CPF inválido. Será incluído automaticamente como vazio."},
    {"FALTA_FILIAL",
     "O layout deve estar associado à uma filial para ser utilizado para importação."},
    {"CdCliNaoEncontrado", "Código de cliente não encontrado."},
    {"CliNaoAssociado", "Cliente não está associado à filial de importação."},
    {"NAO_ENCONTRADO", "NAO_ENCONTRADO"},
    {"VAZIO", "VAZIO"},
    {"CrachaFilial",
     "Número do crachá já está sendo utilizado para um consumidor associado a esta filial."},
    {"Lay_Cli",
     "O layout selecionado não tem o campo \"Cliente\" cadastrado. Você deve utilizar a opção "
     "\"Cliente informado pelo usuário\"."},
    {"Lay_Cli_Esta",
     "O layout escolhido possui o campo \"Cliente\" cadastrado. Você deve escolher a opção "
     "\"Cliente importado via arquivo texto\"."},
    {"Conf_Aju_Novos",
     "Atenção! O ajuste de saldo mensal será realizado como primeiro movimento do dia e SOMENTE "
     "para os novos consumidores. Confirma a operação?"},
    {"Conf_Aju_Todos",
     "Atenção! O ajuste de saldo mensal será realizado como primeiro movimento do dia e para TODOS "
     "os consumidores no arquivo. Confirma a operação?"},
}};

}  // namespace

// Nothing is copied: the view points at the constant table, which has static storage, so a caller
// may keep it for as long as this library stays loaded. The span's length is part of its type, so
// an array of another size would not convert and no length needs checking at run time. A new entry
// needs kMessageCount raised along with it. A 59th entry against a count of 58 does not compile,
// but a count raised alone is not caught by the braces, because C++ value-initialises the elements
// left out and the table would end in an entry without a key or text.
std::span<const hostlib::MessageEntry, kMessageCount> messageCatalog() { return kCatalog; }

}  // namespace ci::import
