// input.cpp: the input ring and the key-reading operations built on it (gh_get_key,
// gh_get_answer, gh_input_str, gh_clear_keybuffer). Filling the ring from the caller's line
// and the sysop's keyboard is the kernel's job; echoing goes through the output primitives.
#include "terminal/input.h"

#include <array>
#include <memory>
#include <new>

#include "core/session_link.h"
#include "gatehouse.h"
#include "platform/event_loop.h"
#include "serial/com.h"
#include "core/kernel_state.h"
#include "core/session_state.h"

char *input_buffer = nullptr;
char *input_remote = nullptr;
uint16_t b_head = 0;
uint16_t b_tail = 0;
uint16_t _in_buf_size = 0;

namespace {

constexpr uint8_t KEY_BACKSPACE = 0x08;
constexpr uint8_t KEY_RETURN = 0x0D;
constexpr char ERASE_ONE[] = "\b \b";
constexpr char LINE_END[] = "\n\r";

std::unique_ptr<char[]> buffer_store, remote_store;

uint16_t ring_next(uint16_t index) {
    uint16_t next = static_cast<uint16_t>(index + 1);
    return next >= _in_buf_size ? 0 : next;
}

// ASCII-only case folding: the bytes above 127 are code page 437 glyphs and stay as they are.
uint8_t lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

void ensure_session() {
    gh::core::ensure_session();
}

}  // namespace

bool input_ring_alloc() {
    input_ring_free();
    uint16_t size = gh_control.gh_in_buf_size;  // a copy: a packed member binds no reference
    if (size == 0) size = IN_BUF_DEFAULT_SIZE;
    std::unique_ptr<char[]> keys(new (std::nothrow) char[size]());
    std::unique_ptr<char[]> sources(new (std::nothrow) char[size]());
    if (!keys || !sources) return false;
    buffer_store = std::move(keys);
    remote_store = std::move(sources);
    input_buffer = buffer_store.get();
    input_remote = remote_store.get();
    _in_buf_size = size;
    return true;
}

void input_ring_free() {
    buffer_store.reset();
    remote_store.reset();
    input_buffer = input_remote = nullptr;
    _in_buf_size = 0;
    b_head = b_tail = 0;
}

void add_to_buffer(char key, char source) {
    if (!input_buffer || _in_buf_size == 0) return;
    uint16_t next = ring_next(b_head);
    if (next == b_tail) return;  // full: the key is lost, as on the PC's keyboard buffer
    input_buffer[b_head] = key;
    input_remote[b_head] = source;
    b_head = next;
}

uint8_t get_char() {
    if (!input_buffer || b_head == b_tail) return 0;
    uint16_t slot = b_tail;
    b_tail = ring_next(b_tail);
    gh_control.gh_last_input = input_remote[slot];
    return static_cast<uint8_t>(input_buffer[slot]);
}

uint8_t gh_get_key(char wait) {
    ensure_session();
    for (;;) {
        gh::core::run_kernel();  // moves the caller's characters and the sysop's keys into the ring
        if (input_buffer && b_head != b_tail) return get_char();
        if (!wait) return 0;
        giveup_slice();
    }
}

char gh_get_answer(const char *allowed) {
    ensure_session();
    if (!allowed) {
        gh_control.gh_error = GH_ERR_PARAM;
        return 0;
    }
    for (;;) {
        uint8_t key = lower(gh_get_key(TRUE));
        for (const char *p = allowed; *p; ++p)
            if (lower(static_cast<uint8_t>(*p)) == key) return *p;
    }
}

void gh_input_str(char *buffer, int16_t max_length, uint8_t lowest, uint8_t highest) {
    ensure_session();
    if (!buffer) {
        gh_control.gh_error = GH_ERR_PARAM;
        return;
    }
    int16_t count = 0;
    for (;;) {
        uint8_t key = gh_get_key(TRUE);
        if (key == KEY_RETURN) {
            buffer[count] = '\0';
            gh_disp_str(LINE_END);
            return;
        }
        if (key == KEY_BACKSPACE && count > 0) {
            gh_disp_str(ERASE_ONE);
            --count;
            continue;
        }
        if (key < lowest || key > highest || count >= max_length) continue;
        const std::array<char, 2> echo{static_cast<char>(key), '\0'};
        gh_disp_str(echo.data());
        buffer[count++] = static_cast<char>(key);
    }
}

void gh_clear_keybuffer(void) {
    ensure_session();
    b_head = b_tail = 0;
    if (gh_control.baud != 0) _com_clear_inbound();
    gh::core::run_kernel();
}
