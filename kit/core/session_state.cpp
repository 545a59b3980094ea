// session_state.cpp: the session layer's module state, with its start values.
#include "core/session_state.h"

// Holds the session's flags, forced settings and timers as they stand before session start.
char inited = 0;
char _starting = 0;
char _is_callback = 0;
char _called_from_config = 0;
char _preset = 1;
// Zero could not mean "not given": node 0 has its own DORINFO0.DEF.
int16_t _node_number = -1;
uint32_t _forced_bps = 1;
uint8_t _forced_port = 0xFF;
char sysop_name_set = 0;
char forced_sysop_name[40] = {};
char system_name_set = 0;
char forced_system_name[40] = {};
char _desired_personality[33] = {};
char _multitasker = 0;
std::time_t door_start = 0;
int16_t start_remaining = 0;
uint32_t _file_bps = 0;
// NULL marks a slot without a block; allocate_kept_lines fills only those, and free_kept_lines
// restores it.
char *storestr[25] = {};
std::time_t last_activity = 0, next_minute = 0, next_statup = 0;
uint8_t _exitreason = 0;
char _preorexit = 0;
void (*current_status_function)(uint8_t operation) = nullptr;
