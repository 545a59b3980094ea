// session_state.h: the session's module state shared by session start, the configuration
// reader, the kernel and the session end. The control record (gatehouse.h) holds what a door
// may see; this holds what only the kit's session layer needs.
#pragma once

#include <cstdint>
#include <ctime>

extern char inited;               // TRUE once gh_init has begun; cleared by the session end
extern char _starting;            // TRUE from phase 1 until phase 2 of session start is done
extern char _is_callback;         // TRUE while the configuration reader runs
extern char _called_from_config;  // TRUE while the reader calls gh_init for phase 2
extern char _preset;              // TRUE until the program-exit handler is registered
extern int16_t _node_number;      // node from the configuration file; -1 = not given
extern uint32_t _forced_bps;      // speed forced by the configuration; 1 = not forced
extern uint8_t _forced_port;      // port forced by the configuration; 0xFF = not forced
extern char sysop_name_set;
extern char forced_sysop_name[40];
extern char system_name_set;
extern char forced_system_name[40];
extern char _desired_personality[33];
extern char _multitasker;         // always 0 here: yielding is poll()
extern std::time_t door_start;    // time() when phase 2 began
extern int16_t start_remaining;   // user_timelimit after the drop file, before the cap
extern uint32_t _file_bps;        // baud as the drop file gave it
extern char *storestr[25];        // kept drop-file lines, 81 bytes each
extern std::time_t last_activity, next_minute, next_statup;  // kernel timers
extern uint8_t _exitreason;       // why the session is ending (1-5), 0 = not by the kernel
extern char _preorexit;           // TRUE when the session end runs from the exit handler

// The personality in use (status line).
extern void (*current_status_function)(uint8_t operation);

// True once session start has finished and until the session end: the kernel and the
// program-exit handler act only then. (While the configuration reader runs, inited is
// already TRUE but nothing of the session exists yet.)
inline bool session_running() { return inited && !_starting; }
