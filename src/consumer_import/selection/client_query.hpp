#pragma once
// The client look-up (qryCliente): clients by registration number, restricted to the clients of
// the processing branch unless the branch pair selects every branch. One text per database.
namespace ci {
class Query;
}

namespace ci::import {

// Sets the four texts of the client query (base and Oracle with the outer-join mark, SQL Server
// and InterBase with a left join).
void setClientQueryTexts(Query& query);

}  // namespace ci::import
