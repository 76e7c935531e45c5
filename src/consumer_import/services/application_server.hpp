#pragma once
// The module's typed view of the application server ("Ptq36516.rdmImportConsu"): one method per
// remote method, with the arguments in the server's order. Each returns the server's answer as
// it came, for the caller to pass through CheckResultServ; an argument passed by reference
// (std::string&) receives the value the server sent back when the call succeeded.
#include <string>

#include "platform/remote.hpp"

namespace ci::import {

class ApplicationServer {
 public:
  explicit ApplicationServer(RemoteConnection& connection) : conn_(connection) {}

  RemoteConnection& connection() { return conn_; }

  RemoteAnswer getDefCliente(const std::string& branch);
  RemoteAnswer getParaVend(const std::string& branch);
  RemoteAnswer getDefLayout(const std::string& branch);
  RemoteAnswer getLayoutImp(const std::string& layout, const std::string& listFlag,
                            std::string& branch);
  RemoteAnswer getTabLayoutImp(const std::string& layout);
  RemoteAnswer getColLayoutImp(const std::string& layout);
  RemoteAnswer getValLayout(const std::string& layout, const std::string& tableSeq);
  RemoteAnswer getValLayoutCli(const std::string& layout, const std::string& tableSeq);
  RemoteAnswer getCodExternoImp(const std::string& branch);
  RemoteAnswer getBuscaParamValorNeg(const std::string& branch);
  RemoteAnswer getCrachaFilial(std::string& branch);
  RemoteAnswer getVrIdentificador(const std::string& badge, const std::string& client,
                                  const std::string& consumer);
  // getVrIdentificador for many rows at once: a packet of CDIDCONSUMID, CDCLIENTE and
  // CDCONSUMIDOR in, NRREGISTROS of each row out, in the same order. A server of an earlier
  // version lacks the method: its failure answer has unknownMethod set.
  RemoteAnswer getVrIdentificadorLote(const Dataset& triples);
  RemoteAnswer getExistLayout(const std::string& layout, const std::string& field);
  // Arguments 4 (client parameter) and 15 (branch mode) are by reference. The import key (the
  // 20th argument, 32 hex digits) lets the server answer a repeated call from the import it
  // repeats, and getSituacaoImportacao tell what became of it. An empty key is not sent (a
  // server of an earlier version takes nineteen arguments). The line account
  // ("READ;LOADED;FILTERED", the lines of the files loaded) follows the key, sent only with it
  // and when not empty; the server keeps it in the import's history row.
  RemoteAnswer setConsumidor(const Dataset& consumers, const std::string& layout,
                             const std::string& file, std::string& clientParam,
                             const std::string& txtCdCliNull, const std::string& txtCdConNull,
                             const std::string& txtNmConNull, const std::string& txtCdTpConNull,
                             const std::string& txtCdCCusClieNull,
                             const std::string& txtIdVerSaldCon, const std::string& txtCdIdCad,
                             const std::string& txtIdConsCad, const std::string& txtIdTrabConsCad,
                             const std::string& layoutBranch, std::string& branchMode,
                             const std::string& tableSeq, const std::string& adjust, bool newOnly,
                             const std::string& operatorName, const std::string& importKey,
                             const std::string& lineAccount = {});
  // The state of the import of that key: IDSITUACAO, DSERRO and the counts in one row.
  RemoteAnswer getSituacaoImportacao(const std::string& importKey);
  // What setConsumidor would do with the same arguments, writing nothing (the by-reference ones
  // are not written back). A server of an earlier version lacks the method: its failure answer
  // has unknownMethod set.
  RemoteAnswer simulaConsumidor(const Dataset& consumers, const std::string& layout,
                                const std::string& file, const std::string& clientParam,
                                const std::string& txtCdCliNull, const std::string& txtCdConNull,
                                const std::string& txtNmConNull, const std::string& txtCdTpConNull,
                                const std::string& txtCdCCusClieNull,
                                const std::string& txtIdVerSaldCon, const std::string& txtCdIdCad,
                                const std::string& txtIdConsCad,
                                const std::string& txtIdTrabConsCad,
                                const std::string& layoutBranch, const std::string& branchMode,
                                const std::string& tableSeq, const std::string& adjust,
                                bool newOnly, const std::string& operatorName);

 private:
  RemoteConnection& conn_;
};

}  // namespace ci::import
