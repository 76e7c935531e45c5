/*
 * Finds clients by registration number or lists them all, using one parameterised statement for
 * both. Each filter is a pair of parameters, a value and a switch, where 'T' in the switch makes
 * the condition true for every row. The texts must be set before either open function runs, and
 * locateClient then moves within the open result.
 */
#include "consumer_import/selection/client_query.hpp"

#include "consumer_import/module/branch_filter.hpp"
#include "platform/query.hpp"

namespace ci::import {

namespace {

// DISTINCT folds a client linked to three branches into one row. The branch test sits in the WHERE
// part, so clients without a branch link appear only when its switch is 'T'.
constexpr const char* kOuterJoinMark =
    "SELECT DISTINCT CL.CDCLIENTE, CL.NRINSJURCLIE, CL.IDTPIJURCLIE, CL.NMFANTCLIE\n"
    "  FROM CLIENTE CL, CLIENFILIAL CF\n"
    "WHERE ((CL.NRINSJURCLIE = :P_NRINSJURCLIE) OR (:P_TNRINSJURCLIE = 'T'))\n"
    "  AND (CL.CDCLIENTE = CF.CDCLIENTE(+))\n"
    "  AND ((CF.CDFILIAL  = :P_CDFILIAL ) OR (:P_TCDFILIAL  = 'T'))\n"
    "ORDER BY CL.NRINSJURCLIE";

constexpr const char* kLeftJoin =
    "SELECT DISTINCT CL.CDCLIENTE, CL.NRINSJURCLIE, CL.IDTPIJURCLIE, CL.NMFANTCLIE\n"
    "  FROM CLIENTE CL LEFT JOIN CLIENFILIAL CF\n"
    "  ON   (CL.CDCLIENTE = CF.CDCLIENTE)\n"
    "WHERE ((CL.NRINSJURCLIE = :P_NRINSJURCLIE) OR (:P_TNRINSJURCLIE = 'T'))\n"
    "  AND ((CF.CDFILIAL  = :P_CDFILIAL ) OR (:P_TCDFILIAL  = 'T'))\n"
    "ORDER BY CL.NRINSJURCLIE ";

}  // namespace

void setClientQueryTexts(Query& query) {
  query.SQL = kOuterJoinMark;
  query.SQL_ORACLE = kOuterJoinMark;
  query.SQL_MSSQL = kLeftJoin;
  query.SQL_IB = kLeftJoin;
}

void openClientsByNumber(Query& query, const std::string& number, std::string_view stFiliProc) {
  query.Close();
  query.ParamByName("P_NRINSJURCLIE") = number;
  // A null switch never equals 'T', so only the number comparison can let a row through.
  query.ParamByName("P_TNRINSJURCLIE").Clear();
  setBranchParams(query, stFiliProc);
  query.Open();
}

bool locateClient(Query& query, std::string_view code) {
  for (query.First(); !query.Eof(); query.Next())
    if (query.FieldByName("CDCLIENTE").AsString() == code) return true;
  // Vd_CdCliente relies on this return to the first row when the earlier client is not among the
  // matches.
  query.First();
  return false;
}

void openClientList(Query& query, std::string_view stFiliProc) {
  query.Close();
  query.ParamByName("P_NRINSJURCLIE") = "";
  query.ParamByName("P_TNRINSJURCLIE") = "T";
  setBranchParams(query, stFiliProc);
  query.Open();
}

}  // namespace ci::import
