// input.h: the input ring shared by the kernel (which fills it) and gh_get_key (which
// empties it).
#pragma once

#include <cstdint>

extern char *input_buffer;   // the key bytes
extern char *input_remote;   // per key: 1 from the local keyboard, 0 from the caller
extern uint16_t b_head;      // next slot to write
extern uint16_t b_tail;      // next slot to read
extern uint16_t _in_buf_size;

// Takes the ring's arrays from the heap (gh_in_buf_size slots, 256 when 0); false when out of
// memory.
bool input_ring_alloc();
// Appends one key; a full ring drops it silently.
void add_to_buffer(char key, char source);
