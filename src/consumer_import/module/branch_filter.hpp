#pragma once
// The processing-branch filter of the module's look-ups. A query that selects rows of one branch
// or of every branch carries the pair P_CDFILIAL / P_TCDFILIAL; both are filled from the
// window's filter by one rule, so "T" means every branch everywhere.
#include <string>
#include <string_view>

namespace ci {
class Query;
}

namespace ci::import {

// The filter value that stands for every branch.
inline constexpr std::string_view kAllBranches = "T";

struct BranchParams {
  std::string P_CDFILIAL;
  std::string P_TCDFILIAL;
};

// "T" selects every branch (P_CDFILIAL empty, P_TCDFILIAL "T"); anything else selects that
// branch (P_CDFILIAL the filter, P_TCDFILIAL empty).
BranchParams branchParams(std::string_view stFiliProc);
// Sets both parameters of an open-ready (closed) query by that rule.
void setBranchParams(Query& query, std::string_view stFiliProc);

}  // namespace ci::import
