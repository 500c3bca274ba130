// A base file that uses the platform through angle brackets: the layer check must refuse it.
#pragma once
#include <platform/clap/clap_abi.hpp>
