/*
 * Hands the stored settings to the form's host; a chosen path replaces the file name, while
 * cancelling leaves it unchanged.
 */
#include "platform/form/open_dialog.hpp"

#include "platform/error.hpp"
#include "platform/form/form.hpp"

namespace ci {

bool OpenDialog::execute() {
  FormHost* host = form() ? form()->host() : nullptr;
  if (!host) throw Error("the open-file dialog '" + name() + "' has no host to show it");
  auto chosen = host->openFileDialog({title_, filter_, defaultExt_, fileName_});
  if (!chosen) return false;
  fileName_ = *chosen;
  return true;
}

}  // namespace ci
