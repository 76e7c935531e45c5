#pragma once
// What a module's library tells the host's loader about itself through its exported
// GetPackageInfoTable: its own unit and the packages it requires.
namespace ci::hostlib {

struct PackageInfo {
  const char* unitName;
  const char* const* requiredPackages;
  int requiredCount;
};

}  // namespace ci::hostlib
