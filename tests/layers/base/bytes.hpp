// A base file that uses the platform: the layer check must refuse it, since
// the base depends on nothing of ours.
#pragma once
#include "platform/clap/clap_abi.hpp"
