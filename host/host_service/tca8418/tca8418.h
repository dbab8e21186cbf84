/* TCA8418 keypad-scan chip: the front panel's key matrix and its rotary encoder (inputs A and
 * B on the chip's column pins 8 and 9), reached over WiringPi's I2C register calls.
 *
 * host_service links the driver and exports its two entry points; the SDK's keypad relay
 * includes this header for the constants and key codes and resolves both functions from the
 * program when it is loaded. The calls must not overlap (the relay holds WiringPi lock 0). */
#ifndef KAVRI_TCA8418_H
#define KAVRI_TCA8418_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TCA8418_I2C_ADDR 0x34
#define I2C_INT_PIN      15 /* WiringPi pin of the chip's interrupt output (falling edge) */
#define TCA8418_MAX_ROWS 6
#define TCA8418_MAX_COLS 10 /* columns 8 and 9 are the encoder inputs */
#define KEY_EVENT_CODE   0x7f
#define KEY_EVENT_VALUE  0x80

/* Registers */
#define REG_CFG            0x01
#define REG_INT_STAT       0x02
#define REG_KEY_EVENT_A    0x04
#define REG_GPIO_INT_STAT1 0x11
#define REG_GPIO_INT_STAT2 0x12
#define REG_GPIO_INT_STAT3 0x13
#define REG_GPIO_DAT_STAT3 0x16
#define REG_GPIO_INT_EN3   0x1C
#define REG_KP_GPIO1       0x1D
#define REG_KP_GPIO2       0x1E
#define REG_KP_GPIO3       0x1F
#define REG_GPIO_DIR3      0x25
#define REG_GPIO_INT_LVL3  0x28
#define REG_DEBOUNCE_DIS1  0x29
#define REG_DEBOUNCE_DIS2  0x2A
#define REG_DEBOUNCE_DIS3  0x2B

/* REG_CFG bits */
#define CFG_AI           0x80
#define CFG_GPI_E_CFG    0x40
#define CFG_OVR_FLOW_M   0x20
#define CFG_INT_CFG      0x10
#define CFG_OVR_FLOW_IEN 0x08
#define CFG_K_LCK_IEN    0x04
#define CFG_GPI_IEN      0x02
#define CFG_KE_IEN       0x01

/* REG_INT_STAT bits */
#define INT_STAT_CAD_INT      0x10
#define INT_STAT_OVR_FLOW_INT 0x08
#define INT_STAT_K_LCK_INT    0x04
#define INT_STAT_GPI_INT      0x02
#define INT_STAT_K_INT        0x01

/* Key codes: (column << 4) + row of the reported position. */
#define KEY_7            0
#define KEY_8            16
#define KEY_9            32
#define KEY_GIGA         48
#define KEY_FREQ         64
#define KEY_SYST         80
#define KEY_PRESET       96
#define KEY_4            1
#define KEY_5            17
#define KEY_6            33
#define KEY_MEGA         49
#define KEY_AMTD         65
#define KEY_SAVE         81
#define KEY_REC          97
#define KEY_1            2
#define KEY_2            18
#define KEY_3            34
#define KEY_KILO         50
#define KEY_FM           66
#define KEY_AM           82
#define KEY_PULSE        98
#define KEY_DOT          3
#define KEY_0            19
#define KEY_SIGN         35
#define KEY_UNIT         51
#define KEY_SWEEP        67
#define KEY_LIST         83
#define KEY_RUNMODE      99
#define KEY_BACK         4
#define KEY_ESC          20
#define KEY_ENTER        36
#define KEY_HOME         52
#define KEY_MOD          68
#define KEY_RF           84
#define KEY_UP           21
#define KEY_LEFT         37
#define KEY_RIGHT        53
#define KEY_DOWN         69
#define KEY_ENC_ENTER    101 /* the encoder's push button */
#define KEY_ENC_UP       128 /* one clockwise step: row 0, column 8 */
#define KEY_ENC_DOWN     144 /* one counter-clockwise step: row 0, column 9 */
#define KEY_REMOTE_CNTRL 255 /* no key: a remote SCPI client has taken control */

/* Encoder steps counted since start; direction of the last step: 0 none yet, 1 clockwise,
 * 2 counter-clockwise. */
typedef struct {
    uint32_t increment_Clock_wise_counter;
    uint32_t increment_counter_Clock_wise_counter;
    int32_t wise_counter;
    uint8_t direction;
} WISE_COUNT_DT;

/* Sets the chip up as a rows x cols keypad (rows up to 8, cols up to 10; columns 8 and 9 stay
 * the encoder inputs) and waits for it: 30 ms, then 3 ms after each further write. 0 on
 * success, -19 when the first write fails (nothing more is written), otherwise the OR of
 * all write results (negative when one failed). */
__attribute__((visibility("default"))) int tca8418_configure(int fd, uint32_t rows, uint32_t cols);

/* Services one interrupt and reports one thing: the oldest key event (row, col, state 0x80
 * pressed or 0 released) or, when no key was reported, one encoder step (row 0, col 8
 * clockwise or 9 counter-clockwise; state untouched). Work left in the chip raises its
 * interrupt line again. Results: 0 with the report written (an encoder interrupt without a
 * step writes nothing); -1 when the status cannot be read or nothing is pending (the status
 * is then not cleared), or when a key interrupt finds no key to report and no step ran;
 * the failed read's negative result when a key event read failed (row and col -1).
 * Out-parameters not written keep the caller's values. row_shift has no effect. */
__attribute__((visibility("default"))) int tca8418_irq_handler(int fd, int row_shift, int* row, int* col, int* state);

#ifdef __cplusplus
}
#endif

#endif
