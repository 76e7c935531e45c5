/*
 * Turns one branch filter into two query parameters: "T" fills only the second, a code such as
 * "0001" only the first, an empty filter neither.
 */
#include "consumer_import/module/branch_filter.hpp"

#include "platform/query.hpp"

namespace ci::import {

BranchParams branchParams(std::string_view stFiliProc) {
  if (stFiliProc == kAllBranches) return {std::string(), std::string(kAllBranches)};
  return {std::string(stFiliProc), std::string()};
}

void setBranchParams(Query& query, std::string_view stFiliProc) {
  const BranchParams pair = branchParams(stFiliProc);
  query.ParamByName("P_CDFILIAL") = pair.P_CDFILIAL;
  query.ParamByName("P_TCDFILIAL") = pair.P_TCDFILIAL;
}

}  // namespace ci::import
