#pragma once
// The tables the remote methods answer with, field by field: the server builds its answers from
// these lists and the module creates the tables it loads them into from the same ones, so that
// a field's name, size or title is written down once for both ends.
#include <vector>

#include "platform/dataset.hpp"

namespace ci::remote_tables {

std::vector<FieldDef> layoutHeaderFields();        // getLayoutImp: cdsLayout
std::vector<FieldDef> layoutFileFields();          // getTabLayoutImp: cdsArquivo
std::vector<FieldDef> layoutColumnFields();        // getColLayoutImp: cdsDescLayout
std::vector<FieldDef> layoutValueFields();         // getValLayout: cdsValLayout
std::vector<FieldDef> externalClientCodeFields();  // getCodExternoImp: cdsCodExternoImp

}  // namespace ci::remote_tables
