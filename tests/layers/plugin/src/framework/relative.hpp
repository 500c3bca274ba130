// A framework file that reaches the shell by climbing: the layer check must refuse it.
#pragma once
#include "../shell/log.hpp"
