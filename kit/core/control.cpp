// control.cpp: the control record itself. Its default tables live in defaults.cpp.
#include "gatehouse.h"

gh_control_record gh_control;
