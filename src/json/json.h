// The JSON module in one include: the value type, the reader and the writer.
#pragma once

#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
