#pragma once
// The host library's component names for the controls and components of the platform's window
// model, as a module's window declares them.
#include "platform/form/controls.hpp"
#include "platform/form/data_grid.hpp"
#include "platform/form/lookup_button.hpp"
#include "platform/net_connection.hpp"
#include "platform/query.hpp"

namespace ci::hostlib {

using TBtnPesquisa = LookupButton;
using TButtonFlat = Button;  // a FlatButton: never takes the focus
using TADOIBQuery = Query;
using TNetConnection = NetConnection;

// The sortable data grid: a title click orders the table by that column.
class TDBSortGrid : public DataGrid {
 public:
  TDBSortGrid(Control* parent, std::string name) : DataGrid(parent, std::move(name)) {
    setSortable(true);
  }
};

}  // namespace ci::hostlib
