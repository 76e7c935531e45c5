#pragma once
// The host's modal dialogs in Qt: message dialogs, the lookup list, the open, save and folder
// dialogs.
#include <QWidget>
#include <optional>
#include <string>

#include "platform/form/form_host.hpp"

namespace ci::desktop {

// A message dialog; with a lead, the lead is its sentence and the text comes under it.
DialogAnswer showMessage(QWidget* parent, DialogKind kind, const std::string& text,
                         DialogButtons buttons, const std::string& lead = {});
// The lookup list: the table's visible rows under the listed fields' titles. The 0-based row
// picked, or nothing. An empty table shows the list with no rows (the caller decides on text).
std::optional<int> pickFromList(QWidget* parent, const LookupRequest& request);
// "Desc(*.txt)|*.txt|All(*.*)|*.*" as Qt's name filters.
QString qtNameFilters(const std::string& filter);
// The name filters of an open dialog: the window's own, first, then every file, so that a file
// named otherwise (consumidores.csv, CONSUMI.TXT on a case-sensitive disk) can still be chosen.
QString openDialogNameFilters(const std::string& filter);
std::optional<std::string> openFile(QWidget* parent, const OpenFileRequest& request);
// A folder that exists, or nothing when cancelled.
std::optional<std::string> chooseFolder(QWidget* parent, const FolderRequest& request);
std::optional<std::string> saveFile(QWidget* parent, const std::string& title,
                                    const std::string& filter, const std::string& defaultExt,
                                    const std::string& fileName);

}  // namespace ci::desktop
