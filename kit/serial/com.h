// com.h: the serial operations the rest of the kit uses to reach the caller.
//
// They keep a receive ring and a transmit ring over the Line in use (line.h). A service
// routine stands in for the UART's interrupt handler: it moves bytes between the line and the
// rings and runs on every ring operation and in every wait. Waits block in poll(), never spin.
#pragma once

#include <cstdint>

void _com_ini();
void _com_close();
uint16_t _com_carrier();
void _com_dtr(uint8_t raise);
uint8_t _com_inbound();
uint8_t _com_getchar();
void _com_sendchar(uint8_t ch);
void _com_send_buf(const uint8_t *bytes, uint16_t count);
uint8_t _com_outbound();
void _com_clear_outbound();
void _com_clear_inbound();
void _waitdrain(uint16_t timeout_ticks);
