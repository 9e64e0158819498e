// Shared set-up of the tests of the Java side: fakes reset, the shipped
// configuration loaded into gConfig, and the process-wide Java state empty.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/config.h"
#include "base/report.h"
#include "jvm/java_state.h"
#include "jvm/runtime_search.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_java_os.h"
#include "tests/fakes/fake_machine.h"
#include "tests/fakes/fake_os.h"
#include "tests/fakes/fake_vm.h"
#include "tests/unit/test_support.h"

namespace corvid::testing {

// The one reset, then the shipped configuration with a main class.
inline void ResetLauncherState() {
  fake::ResetMachine();
  for (std::size_t i = 0; i < kSlotCount; ++i) StoreSlotText(gConfig, kSlots[i], kSlots[i].shippedDefault);
  gConfig.MainClass = "app/Main";
  gConfig.StartDirectory = "C:\\app";
}

class JavaSideTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLauncherState(); }
  void TearDown() override { ResetLauncherState(); }

  static std::string Err() { return fake::Get().standardError; }
  static std::string Out() { return fake::Get().standardOutput; }
};

// The Java side once the fake VM has been created on this thread, the
// standard streams left alone: where the main call begins.
class CreatedVmTest : public JavaSideTest {
 protected:
  void SetUp() override {
    JavaSideTest::SetUp();
    gJava.Vm = fakevm::Vm();
    gJava.Env = fakevm::Env();
    gConfig.StdOutMode = 0;
    gConfig.StdErrMode = 0;
  }
};

}  // namespace corvid::testing
