// A host-test fixture run over every kind of host that runs the ticks the
// plug-in asks for: the kind is chosen before the fixture makes an instance,
// and nothing may stay registered with the host once the instances are gone.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/test_host.hpp"

namespace test_host {

template <class Fixture> class AcrossHosts : public Fixture, public ::testing::WithParamInterface<HostKind> {
  protected:
    AcrossHosts() { this->host.set_kind(GetParam()); }
    void TearDown() override {
        if constexpr (requires { this->instance.reset(); }) this->instance.reset();
        EXPECT_EQ(this->host.registration_faults(), std::vector<std::string>{});
        Fixture::TearDown();
    }
};

} // namespace test_host
