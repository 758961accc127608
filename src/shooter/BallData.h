#pragma once
// The normal ball's shared record lives with the other ball records.
#include "elements/ballInfo.h"
