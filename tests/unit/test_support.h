// Helpers shared by the unit tests of the launcher core.
#pragma once

#include <gtest/gtest.h>

#include "base/config.h"
#include "base/report.h"
#include "jvm/jvm_creation.h"
#include "service/service_java.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_machine.h"
#include "tests/fakes/fake_os.h"

namespace corvid::testing {

// Puts every slot's shipped default into the fake string resources, as the
// resource compiler does for the Windows builds.
inline void UseShippedSlots() {
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    fake::Get().strings[kSlots[i].id] = kSlots[i].shippedDefault;
  }
}

// What the service runtime hands to VM creation and the main call when the
// test runs as the service, else the console run's empty record.
inline const ServiceDifferences& RunDifferences() {
  static const ServiceDifferences console;
  return gRunMode.load() == RunMode::Service ? ServiceRunDifferences() : console;
}

inline void SetSlot(const char* field, const std::string& text) {
  const SlotDef* slot = FindSlotByField(field);
  ASSERT_NE(slot, nullptr) << field;
  fake::Get().strings[slot->id] = text;
}

// A clean process: the fake machine and every process-wide record as at start.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::ResetMachine(); }
  void TearDown() override { fake::ResetMachine(); }
};

}  // namespace corvid::testing
