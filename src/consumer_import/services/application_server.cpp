/*
 * Forwards each call over the one connection under the remote method's name, packing the arguments
 * in the order that the server expects. Where the server may change an argument, a list of
 * zero-based positions after the arguments marks it as by reference, and writeBack then copies the
 * returned values into the caller's strings. Failed answers are returned, not thrown, so checking
 * them is left to the caller. Nothing is kept here between calls, so any order the calls need
 * comes from their users.
 */
#include "consumer_import/services/application_server.hpp"

#include <fmt/format.h>

#include "platform/error.hpp"

namespace ci::import {
namespace {

// Copies the by-reference values of a successful answer back into the caller's variables. A
// server that sends back fewer values than the method has by-reference arguments is answering
// another protocol: better an error than variables silently left as they were.
void writeBack(std::string_view method, const RemoteAnswer& answer,
               std::initializer_list<std::string*> vars) {
  // A failed answer skips the count check too, so the caller gets the server's own failure instead
  // of a protocol error, and its variables keep the values they were sent with.
  if (!answer.ok) return;
  // The check stands before the first copy, so a mismatch throws with no variable changed. It
  // rejects too many values as well as too few: getLayoutImp passes one variable, so an answer
  // with none or with two throws.
  if (answer.byref.size() != vars.size())
    throw Error(
        fmt::format("The application server answered '{}' with {} by-reference values; "
                    "{} expected",
                    method, answer.byref.size(), vars.size()));
  // Values and variables are paired by order alone, so the list of pointers must follow the order
  // of the positions given to the call. In setConsumidor the positions 3 and 14 give byref[0] to
  // clientParam and byref[1] to branchMode.
  std::size_t i = 0;
  for (std::string* v : vars) *v = answer.byref[i++].asText();
}

}  // namespace

RemoteAnswer ApplicationServer::getDefCliente(const std::string& branch) {
  return conn_.call("getDefCliente", {branch});
}

RemoteAnswer ApplicationServer::getParaVend(const std::string& branch) {
  return conn_.call("getParaVend", {branch});
}

RemoteAnswer ApplicationServer::getDefLayout(const std::string& branch) {
  return conn_.call("getDefLayout", {branch});
}

RemoteAnswer ApplicationServer::getLayoutImp(const std::string& layout, const std::string& listFlag,
                                             std::string& branch) {
  // Position 2 counts from zero: layout is 0, listFlag is 1 and branch is 2. The branch is both
  // sent and replaced, so a caller that passes a long-lived variable sends the server's value with
  // its next call.
  RemoteAnswer a = conn_.call("getLayoutImp", {layout, listFlag, branch}, {2});
  writeBack("getLayoutImp", a, {&branch});
  return a;
}

RemoteAnswer ApplicationServer::getTabLayoutImp(const std::string& layout) {
  return conn_.call("getTabLayoutImp", {layout});
}

RemoteAnswer ApplicationServer::getColLayoutImp(const std::string& layout) {
  return conn_.call("getColLayoutImp", {layout});
}

RemoteAnswer ApplicationServer::getValLayout(const std::string& layout,
                                             const std::string& tableSeq) {
  return conn_.call("getValLayout", {layout, tableSeq});
}

RemoteAnswer ApplicationServer::getValLayoutCli(const std::string& layout,
                                                const std::string& tableSeq) {
  return conn_.call("getValLayoutCli", {layout, tableSeq});
}

RemoteAnswer ApplicationServer::getCodExternoImp(const std::string& branch) {
  return conn_.call("getCodExternoImp", {branch});
}

RemoteAnswer ApplicationServer::getBuscaParamValorNeg(const std::string& branch) {
  return conn_.call("getBuscaParamValorNeg", {branch});
}

RemoteAnswer ApplicationServer::getCrachaFilial(std::string& branch) {
  // The only argument, position 0, is input and output at once. A caller that still needs the
  // branch it asked with must copy it before the call.
  RemoteAnswer a = conn_.call("getCrachaFilial", {branch}, {0});
  writeBack("getCrachaFilial", a, {&branch});
  return a;
}

RemoteAnswer ApplicationServer::getVrIdentificador(const std::string& badge,
                                                   const std::string& client,
                                                   const std::string& consumer) {
  return conn_.call("getVrIdentificador", {badge, client, consumer});
}

RemoteAnswer ApplicationServer::getVrIdentificadorLote(const Dataset& triples) {
  return conn_.call("getVrIdentificadorLote", {triples});
}

RemoteAnswer ApplicationServer::getExistLayout(const std::string& layout,
                                               const std::string& field) {
  return conn_.call("getExistLayout", {layout, field});
}

RemoteAnswer ApplicationServer::setConsumidor(
    const Dataset& consumers, const std::string& layout, const std::string& file,
    std::string& clientParam, const std::string& txtCdCliNull, const std::string& txtCdConNull,
    const std::string& txtNmConNull, const std::string& txtCdTpConNull,
    const std::string& txtCdCCusClieNull, const std::string& txtIdVerSaldCon,
    const std::string& txtCdIdCad, const std::string& txtIdConsCad,
    const std::string& txtIdTrabConsCad, const std::string& layoutBranch, std::string& branchMode,
    const std::string& tableSeq, const std::string& adjust, bool newOnly,
    const std::string& operatorName, const std::string& importKey, const std::string& lineAccount) {
  // The order of this list is the protocol. Counting from zero, clientParam is at 3 and branchMode
  // at 14, and the positions passed to the call below rely on that; an argument inserted ahead of
  // either would shift it and mark the wrong one as by reference.
  std::vector<RemoteArg> args = {consumers,        layout,         file,
                                 clientParam,      txtCdCliNull,   txtCdConNull,
                                 txtNmConNull,     txtCdTpConNull, txtCdCCusClieNull,
                                 txtIdVerSaldCon,  txtCdIdCad,     txtIdConsCad,
                                 txtIdTrabConsCad, layoutBranch,   branchMode,
                                 tableSeq,         adjust,         newOnly,
                                 operatorName};
  // A server of an earlier version takes the nineteen arguments only. The line account goes
  // after the key, and only with it.
  if (!importKey.empty()) args.emplace_back(importKey);
  // The call thus has 19 arguments without a key, 20 with a key alone and 21 with both. A line
  // account without a key is dropped, because it would otherwise land in the key's place.
  if (!importKey.empty() && !lineAccount.empty()) args.emplace_back(lineAccount);
  // The optional arguments are appended at the end, so these two positions hold for all three
  // lengths.
  RemoteAnswer a = conn_.call("setConsumidor", args, {3, 14});
  // The count check runs after the server has reported success, so an Error from here does not
  // mean that the import was not done.
  writeBack("setConsumidor", a, {&clientParam, &branchMode});
  return a;
}

RemoteAnswer ApplicationServer::getSituacaoImportacao(const std::string& importKey) {
  return conn_.call("getSituacaoImportacao", {importKey});
}

RemoteAnswer ApplicationServer::simulaConsumidor(
    const Dataset& consumers, const std::string& layout, const std::string& file,
    const std::string& clientParam, const std::string& txtCdCliNull,
    const std::string& txtCdConNull, const std::string& txtNmConNull,
    const std::string& txtCdTpConNull, const std::string& txtCdCCusClieNull,
    const std::string& txtIdVerSaldCon, const std::string& txtCdIdCad,
    const std::string& txtIdConsCad, const std::string& txtIdTrabConsCad,
    const std::string& layoutBranch, const std::string& branchMode, const std::string& tableSeq,
    const std::string& adjust, bool newOnly, const std::string& operatorName) {
  // The same nineteen arguments in the same order as setConsumidor, without the key and the line
  // account. A change to that order must be made in both places, or the simulation would describe
  // a different import.
  return conn_.call(
      "simulaConsumidor",
      {consumers, layout, file, clientParam, txtCdCliNull, txtCdConNull, txtNmConNull,
       txtCdTpConNull, txtCdCCusClieNull, txtIdVerSaldCon, txtCdIdCad, txtIdConsCad,
       txtIdTrabConsCad, layoutBranch, branchMode, tableSeq, adjust, newOnly, operatorName},
      {3, 14});
}

}  // namespace ci::import
