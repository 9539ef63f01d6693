#include "sandbox/world.h"
