#include "consumer_import/selection/client_query.hpp"

#include "platform/query.hpp"

namespace ci::import {

namespace {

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

}  // namespace ci::import
