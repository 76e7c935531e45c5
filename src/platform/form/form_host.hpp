#pragma once
// What a window model needs of the program that shows it: modal dialogs, the error report of
// the event loop, the pick list of a lookup button, the open-file and the folder dialogs. The host
// library's Host extends it with the rest of what the host application supplies.
#include <optional>
#include <string>
#include <vector>

namespace ci {

class Dataset;
class Form;

enum class DialogKind { Warning, Error, Information, Confirmation };
enum class DialogButtons { Ok, OkCancel, YesNo };
// The answer of a modal dialog, numbered as the window's code compares it (6 is Yes).
enum class DialogAnswer : int { None = 0, Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// What a lookup list shows: the rows of the table in its current order, the listed columns
// (field indexes, the fields marked visible) under the fields' titles.
struct LookupRequest {
  std::string title;
  const Dataset* data = nullptr;
  std::vector<int> fields;
};

struct OpenFileRequest {
  std::string title;
  std::string filter;  // "Description(*.ext)|*.ext", pairs separated by "|"
  std::string defaultExt;
  std::string fileName;  // the dialog's current file name
};

struct FolderRequest {
  std::string title;
  std::string folder;  // the folder the dialog opens in; empty: the host's choice
};

class FormHost {
 public:
  virtual ~FormHost() = default;

  // A modal message dialog; returns the button pressed.
  virtual DialogAnswer messageDialog(DialogKind kind, const std::string& text,
                                     DialogButtons buttons) = 0;
  // The event loop's report of a failure that a handler did not handle.
  virtual void reportError(const std::string& message) = 0;
  // The lookup list; returns the 0-based position of the picked row among the table's visible
  // rows, or nothing when the person closed the list without a pick.
  virtual std::optional<int> pickFromList(const LookupRequest& request) = 0;
  // The open-file dialog; returns the chosen file's full path, or nothing when cancelled.
  virtual std::optional<std::string> openFileDialog(const OpenFileRequest& request) = 0;
  // The folder dialog; returns the chosen folder's path, or nothing when cancelled. A host
  // without one (the batch host names its folders on the command line) chooses nothing.
  virtual std::optional<std::string> folderDialog(const FolderRequest& request) {
    (void)request;
    return std::nullopt;
  }
  // A window of this host is about to be shown (Form::show); a host that draws windows builds
  // or raises its view here. Nothing by default.
  virtual void formShowing(Form& form) { (void)form; }
};

}  // namespace ci
