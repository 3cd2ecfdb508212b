#include "kiv/runtime.h"
