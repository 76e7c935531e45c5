// The plug-in library as a host loads it: by its screen code, resolving its four C entries,
// and opening the screen through IniProc on the registered host.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "hostlib/package_info.hpp"
#include "window_fixture.hpp"

namespace ci::import::test {
namespace {

class PluginTest : public WindowTest {
 protected:
  void SetUp() override {
    // The build names the plug-in it made (CI_IMPORT_PLUGIN), wherever the build tree puts it.
    handle_ = dlopen(CI_IMPORT_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  template <typename F>
  F entry(const char* name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

using hostlib::PackageInfo;

TEST_F(PluginTest, exportsItsFourEntriesAndDescribesItself) {
  for (const char* name : {"IniProc", "Initialize", "Finalize", "GetPackageInfoTable"})
    EXPECT_NE(dlsym(handle_, name), nullptr) << name;
  auto info = entry<const PackageInfo* (*)()>("GetPackageInfoTable");
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info()->unitName, "Ptq36518");
  EXPECT_GT(info()->requiredCount, 0);
  // Nothing of the module's insides is visible to the host.
  EXPECT_EQ(dlsym(handle_, "_ZN2ci6import14frmImportConsuE"), nullptr);
}

TEST_F(PluginTest, iniProcOpensTheScreenOnTheRegisteredHost) {
  auto init = entry<void (*)()>("Initialize");
  auto open = entry<void (*)()>("IniProc");
  auto fini = entry<void (*)()>("Finalize");
  ASSERT_TRUE(init && open && fini);
  init();
  init();  // a second initialisation runs nothing again
  open();
  open();
  EXPECT_EQ(script_.connects, 1) << "one window however often the screen is opened";
  EXPECT_EQ(host_.busyKinds(), (std::vector<int>{0, 6}));
  EXPECT_EQ(host_.busyDepth(), 0);
  EXPECT_TRUE(host_.errors().empty());
  fini();
  EXPECT_EQ(script_.disconnects, 0) << "the window is still counted as initialised once";
  fini();
  EXPECT_EQ(script_.disconnects, 1) << "the last finalisation releases the window";
}

}  // namespace
}  // namespace ci::import::test
