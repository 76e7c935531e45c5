#pragma once
// The frame of a long command: the selection controls are disabled as its first act and enabled
// again as its last, however it ends, before a failure passes on.
#include "consumer_import/module/import_window.hpp"

namespace ci::import {

template <typename Body>
void withSelectionDisabled(TfrmImportConsu& window, Body&& body) {
  window.Habilita(false);
  try {
    body();
  } catch (...) {
    window.Habilita(true);
    throw;
  }
  window.Habilita(true);
}

}  // namespace ci::import
