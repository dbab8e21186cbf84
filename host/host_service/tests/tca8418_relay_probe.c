/* Stands in for the SDK's keypad relay: it calls the driver it does not link, which the
 * loading program must provide. */
#include "tca8418.h"

typedef int (*configure_fn)(int, uint32_t, uint32_t);
typedef int (*irq_handler_fn)(int, int, int*, int*, int*);

configure_fn probe_configure(void)
{
    return &tca8418_configure;
}

irq_handler_fn probe_irq_handler(void)
{
    return &tca8418_irq_handler;
}

int probe_set_up_keypad(int fd)
{
    return tca8418_configure(fd, TCA8418_MAX_ROWS, TCA8418_MAX_COLS);
}

int probe_service(int fd, int* row, int* col, int* state)
{
    return tca8418_irq_handler(fd, 0, row, col, state);
}
