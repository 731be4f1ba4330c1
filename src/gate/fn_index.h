// The gate's index of a port's functions: the one the panics check of the recording uses.
#pragma once

#include "recording/fn_index.h"

namespace zelvane::gate {

using recording::port_call_graph;
using recording::PortFunction;

}  // namespace zelvane::gate
