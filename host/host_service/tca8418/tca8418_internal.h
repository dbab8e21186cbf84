/* The driver's own pieces, seen by its tests but not exported from host_service. */
#ifndef KAVRI_TCA8418_INTERNAL_H
#define KAVRI_TCA8418_INTERNAL_H

#include "tca8418.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The process's encoder record. */
extern WISE_COUNT_DT wordCount;

/* One register write: 0, or the negative WiringPi result (printed). */
int tca8418_write_byte(int fd, int reg, uint8_t value);
/* One register read: 0 with *value set, or the negative WiringPi result (printed; *value
 * untouched). */
int tca8418_read_byte(int fd, int reg, uint8_t* value);
/* Takes one event out of the key FIFO: 1 when it was reported, 0 when the FIFO was empty or
 * the event was dropped, the negative result of a failed read (row and col -1, status
 * cleared). */
int tca8418_read_keypad(int fd, int row_shift, int* row, int* col, int* state);
/* One quadrature step after input A or input B interrupted; a failed data read counts as
 * both inputs low. */
void Channel_A_ISR(int fd, WISE_COUNT_DT* count);
void Channel_B_ISR(int fd, WISE_COUNT_DT* count);

#ifdef __cplusplus
}
#endif

#endif
