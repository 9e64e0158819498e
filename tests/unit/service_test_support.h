// Shared set-up of the service and capture tests: every fake reset, the
// shipped configuration with a service name, a fresh service run.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/config.h"
#include "base/report.h"
#include "formats/slots.h"
#include "service/capture.h"
#include "service/service_runtime.h"
#include "tests/fakes/fake_machine.h"
#include "tests/fakes/fake_os.h"

namespace corvid::service_testing {

inline void SetField(const char* field, const std::string& text) {
  const SlotDef* slot = FindSlotByField(field);
  ASSERT_NE(slot, nullptr) << field;
  StoreSlotText(gConfig, *slot, text);
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::ResetMachine();
    for (std::size_t i = 0; i < kSlotCount; ++i) StoreSlotText(gConfig, kSlots[i], kSlots[i].shippedDefault);
    SetField("ServiceName", "CorvidTest");
  }
  void TearDown() override { fake::ResetMachine(); }

  // The texts of the event-log entries so far, each with its level.
  static std::vector<std::string> EventTexts() {
    std::vector<std::string> texts;
    for (const auto& e : fake::Get().events) {
      texts.push_back(std::string(e.type == 1 ? "E " : "I ") + e.text);
    }
    return texts;
  }
};

}  // namespace corvid::service_testing
