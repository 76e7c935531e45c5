/*
 * Reads a stored layout with two queries, one for its inactivation flag and one for the fields its
 * columns feed, and derives from those fields the columns an update writes.
 */
#include "appserver/import/import_layout.hpp"

#include "appserver/soci_include.hpp"

#include <fmt/format.h>

#include "appserver/consumer_columns.hpp"
#include "appserver/text_util.hpp"
#include "platform/error.hpp"

namespace ci::server::import_run {

std::vector<std::size_t> ImportLayout::updatedColumns() const {
  std::vector<std::size_t> columns;
  const auto cols = consumerColumns();
  // Starts at 2 to pass over the key columns, which hold the first two places.
  for (std::size_t c = 2; c < cols.size(); ++c) {
    const std::string_view name = cols[c].name;
    const bool required = name == "NMCONSUMIDOR" || name == "CDTIPOCONS" || name == "CDCCUSCLIE";
    if (required || feeds(name)) columns.push_back(c);
  }
  return columns;
}

ImportLayout readImportLayout(Database& db, const std::string& code) {
  soci::session& session = db.session();
  ImportLayout layout;
  std::string inactivate;
  soci::indicator ind = soci::i_ok;
  session << "SELECT IDINACONSARQIMP FROM LAYOUTIMP WHERE CDLAYOUTIMP = :l", soci::use(code),
      soci::into(inactivate, ind);
  if (!session.got_data()) throw Error(fmt::format("Layout {} não cadastrado.", code));
  // Only "N", blanks around it ignored, turns inactivation off; NULL, an empty value or a
  // lower-case "n" leaves it on.
  layout.inactivateAbsent = !(ind == soci::i_ok && trim(inactivate) == "N");
  std::vector<std::string> names(200);
  soci::statement st = (session.prepare << "SELECT NMCOLUNAIMP FROM COLLAYOUTIMP"
                                           " WHERE CDLAYOUTIMP = :l",
                        soci::use(code), soci::into(names));
  st.execute();
  while (st.fetch()) {
    for (auto& n : names) layout.fedFields.insert(upperAscii(n));
    // SOCI shrinks the vector to the rows a fetch brought and takes its size as the next batch, so
    // it is restored each time: 450 names come as 200, 200 and 50.
    names.resize(200);
  }
  return layout;
}

}  // namespace ci::server::import_run
