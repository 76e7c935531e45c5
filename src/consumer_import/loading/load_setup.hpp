#pragma once
// Reads what a load needs from the window's tables into a LoadSetup: the layout header's
// reading options, the column descriptors, the line conditions, the branch's import codes and
// the negative-limit parameter.
#include <string>

#include "consumer_import/loading/line_loader.hpp"
#include "platform/dataset.hpp"

namespace ci::import::loading {

struct LoadTables {
  const Dataset& cdsLayout;              // its current row
  const Dataset& cdsDescLayout;          // every row, in order
  const Dataset& cdsValLayout;           // every row, in order
  const Dataset& cdsCodExternoImp;       // every row, in order
  const Dataset& cdsBuscaParamValorNeg;  // its current row: IDIMPBLOLANCNEG
};

// `client` carries the client mode, the informed client and the branches; its importCodes are
// filled here. The files' encoding is the layout's IDCODIFARQ (a layout table without the field
// reads Windows-1252). Throws ci::Error when cdsBuscaParamValorNeg has no field IDIMPBLOLANCNEG,
// or when IDCODIFARQ names no encoding.
LoadSetup makeLoadSetup(const LoadTables& tables, ClientSettings client);

}  // namespace ci::import::loading
