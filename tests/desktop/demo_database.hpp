#pragma once
// A fresh demo database (migrated, seeded from data/demo) in a temporary folder.
#include <QTemporaryDir>
#include <string>

namespace ci::desktop::test {

class DemoDatabase {
 public:
  DemoDatabase();
  const std::string& path() const { return path_; }

 private:
  QTemporaryDir dir_;
  std::string path_;
};

}  // namespace ci::desktop::test
