// A framework file that uses the shell: the layer check must refuse it.
#pragma once
#include "plugin/src/shell/log.hpp"
