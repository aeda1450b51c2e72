// The controller's location; the main loop asks the controller for it once
// it is reachable.
#include "logic/timer_expr.h"

double latitude = 200.0;
double longitude = 0.0;
