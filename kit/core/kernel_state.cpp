// kernel_state.cpp: the kernel's shared state, with its start values.
#include "core/kernel_state.h"

#include "gatehouse.h"

uint32_t _last_kernel = 0;
char kernal_active = FALSE;
char _force_update = FALSE;
char _doing_cs_hook = FALSE;
uint8_t _sfunc_pending = 0;
char _last_control_key = 0;
char sysop_key = FALSE;
