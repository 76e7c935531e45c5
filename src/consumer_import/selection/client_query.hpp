#pragma once
// The client look-up (qryCliente): clients by registration number, restricted to the clients of
// the processing branch unless the branch pair selects every branch. One text per database.
#include <string>
#include <string_view>

namespace ci {
class Query;
}

namespace ci::import {

// Sets the four texts of the client query (base and Oracle with the outer-join mark, SQL Server
// and InterBase with a left join).
void setClientQueryTexts(Query& query);

// Opens a query with those texts on the clients with that registration number.
void openClientsByNumber(Query& query, const std::string& number, std::string_view stFiliProc);
// Opens a query with those texts on every client of the branch filter, by registration number.
void openClientList(Query& query, std::string_view stFiliProc);
// Makes the row of that client code the current one of an open query; false, and the first row
// current, when no row has it.
bool locateClient(Query& query, std::string_view code);

}  // namespace ci::import
