// An engine file that includes what lies outside the source tree: the layer check must refuse it.
#include "../../escape.hpp"
