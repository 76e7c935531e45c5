#pragma once
// The module's entry: what the host calls to open the import screen. At most one window exists
// at a time; a later call shows it again and restores it.
namespace ci::import {

// Opens the screen, creating the window when none exists. Errors pass to the host.
void IniProc();
// The entry routine behind IniProc.
void CriaImpConsumidor();

}  // namespace ci::import
