// input.h: the input ring shared by the kernel (which fills it) and gh_get_key (which
// empties it).
//
// One queue of key bytes from both sides, each tagged with its source. The ring is empty when
// b_head equals b_tail and full when advancing b_head would make it equal b_tail, so it holds
// at most _in_buf_size - 1 keys. An extended key from the local keyboard takes two slots: 0,
// then its scan code.
#pragma once

#include <cstdint>

extern char *input_buffer;   // the key bytes
extern char *input_remote;   // per key: 1 from the local keyboard, 0 from the caller
extern uint16_t b_head;      // next slot to write
extern uint16_t b_tail;      // next slot to read
extern uint16_t _in_buf_size;

// Slots of the ring when gh_in_buf_size is 0.
inline constexpr uint16_t IN_BUF_DEFAULT_SIZE = 256;

// Takes the ring's arrays from the heap (gh_in_buf_size slots, 256 when 0) and empties the
// ring; false when out of memory (the ring is then absent and keys are dropped).
bool input_ring_alloc();
// Gives the arrays back (tests; the session keeps them to the end of the program).
void input_ring_free();
// Appends one key; a full ring drops it silently.
void add_to_buffer(char key, char source);
// Takes the oldest key and records its source in gh_last_input; 0 when the ring is empty.
uint8_t get_char();
