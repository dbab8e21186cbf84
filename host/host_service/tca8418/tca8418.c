#include "tca8418.h"
#include "tca8418_internal.h"

#include "wiringPiI2C.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>

/* Waits the chip needs after a reset-like configuration write and between set-up writes. */
#define CONFIGURE_SETTLE_MS 30
#define CONFIGURE_STEP_MS   3

/* Chip limits: 8 rows, 10 columns. */
#define CHIP_ROWS 8
#define CHIP_COLS 10
#define FIRST_KEY 1
#define LAST_KEY  80

/* Bank 3, bit 0 = column 8 = encoder input A, bit 1 = column 9 = input B. */
#define ENCODER_A             0x01
#define ENCODER_B             0x02
#define ENCODER_COL_CLOCKWISE 8
#define ENCODER_COL_COUNTER   9
#define DIRECTION_CLOCKWISE   1
#define DIRECTION_COUNTER     2

#define CLEAR_ALL 0xFF

WISE_COUNT_DT wordCount;

static void sleep_ms(long milliseconds)
{
    struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {}
}

int tca8418_write_byte(int fd, int reg, uint8_t value)
{
    const int result = wiringPiI2CWriteReg8(fd, reg, value);
    if (result < 0) {
        printf("%s failed, reg: %d, val: %d, error: %d\n", __func__, reg, value, result);
        return result;
    }
    return 0;
}

int tca8418_read_byte(int fd, int reg, uint8_t* value)
{
    const int result = wiringPiI2CReadReg8(fd, reg);
    if (result < 0) {
        printf("%s failed, reg: %d, error: %d\n", __func__, reg, result);
        return result;
    }
    *value = (uint8_t)result;
    return 0;
}

int tca8418_configure(int fd, uint32_t rows, uint32_t cols)
{
    if (tca8418_write_byte(fd, REG_CFG, CFG_OVR_FLOW_M | CFG_INT_CFG | CFG_OVR_FLOW_IEN | CFG_GPI_IEN | CFG_KE_IEN) < 0)
        return -19;
    sleep_ms(CONFIGURE_SETTLE_MS);

    /* Sizes past the chip's give the same low 8 mask bits as the chip's size. */
    const uint32_t rowMask = (1u << (rows < CHIP_ROWS ? rows : CHIP_ROWS)) - 1u;
    const uint32_t colMask = (1u << (cols < CHIP_COLS ? cols : CHIP_COLS)) - 1u;
    /* Columns 8 and 9 never join the matrix: they are the encoder's inputs, with interrupts. */
    const struct {
        int reg;
        uint8_t value;
    } writes[] = {
        {REG_KP_GPIO1, (uint8_t)rowMask},
        {REG_KP_GPIO2, (uint8_t)colMask},
        {REG_KP_GPIO3, 0},
        {REG_DEBOUNCE_DIS1, (uint8_t)rowMask},
        {REG_DEBOUNCE_DIS2, (uint8_t)colMask},
        {REG_DEBOUNCE_DIS3, 0},
        {REG_GPIO_DIR3, 0},
        {REG_GPIO_INT_EN3, ENCODER_A | ENCODER_B},
    };
    int result = 0;
    for (size_t i = 0; i < sizeof writes / sizeof writes[0]; ++i) {
        result |= tca8418_write_byte(fd, writes[i].reg, writes[i].value);
        sleep_ms(CONFIGURE_STEP_MS);
    }
    return result;
}

int tca8418_read_keypad(int fd, int row_shift, int* row, int* col, int* state)
{
    (void)row_shift;
    uint8_t event = 0;
    const int result = tca8418_read_byte(fd, REG_KEY_EVENT_A, &event);
    if (result < 0) {
        *row = -1;
        *col = -1;
        tca8418_write_byte(fd, REG_INT_STAT, CLEAR_ALL);
        printf("unable to read REG_KEY_EVENT_A\n");
        return result;
    }
    if (event == 0) return 0;
    const int key = event & KEY_EVENT_CODE;
    if (key < FIRST_KEY || key > LAST_KEY) {
        printf("tca8418: key event 0x%02x dropped: key number %d is outside %d..%d\n", event, key, FIRST_KEY, LAST_KEY);
        return 0;
    }
    *state = event & KEY_EVENT_VALUE;
    *row = (key - 1) / 10;
    *col = (key - 1) % 10;
    return 1;
}

static void record_step(WISE_COUNT_DT* count, uint8_t direction)
{
    count->direction = direction;
    if (direction == DIRECTION_CLOCKWISE)
        ++count->increment_Clock_wise_counter;
    else
        ++count->increment_counter_Clock_wise_counter;
}

static uint8_t encoder_inputs(int fd)
{
    uint8_t inputs = 0;
    if (tca8418_read_byte(fd, REG_GPIO_DAT_STAT3, &inputs) < 0) inputs = 0;
    return inputs;
}

void Channel_A_ISR(int fd, WISE_COUNT_DT* count)
{
    const uint8_t inputs = encoder_inputs(fd);
    const int a = (inputs & ENCODER_A) != 0;
    const int b = (inputs & ENCODER_B) != 0;
    record_step(count, a != b ? DIRECTION_CLOCKWISE : DIRECTION_COUNTER);
}

void Channel_B_ISR(int fd, WISE_COUNT_DT* count)
{
    const uint8_t inputs = encoder_inputs(fd);
    const int a = (inputs & ENCODER_A) != 0;
    const int b = (inputs & ENCODER_B) != 0;
    record_step(count, b != a ? DIRECTION_COUNTER : DIRECTION_CLOCKWISE);
}

/* 1 when a step ran and was reported, else 0 (nothing written). */
static int service_encoder(int fd, int* row, int* col)
{
    uint8_t bank1 = 0;
    uint8_t bank2 = 0;
    uint8_t bank3 = 0;
    /* Reading the three statuses clears them in the chip. */
    tca8418_read_byte(fd, REG_GPIO_INT_STAT1, &bank1);
    tca8418_read_byte(fd, REG_GPIO_INT_STAT2, &bank2);
    tca8418_read_byte(fd, REG_GPIO_INT_STAT3, &bank3);

    /* Each input that fired waits for the opposite level next, so both edges are seen. */
    uint8_t levels = 0;
    if (tca8418_read_byte(fd, REG_GPIO_INT_LVL3, &levels) == 0)
        tca8418_write_byte(fd, REG_GPIO_INT_LVL3, levels ^ (bank3 & (ENCODER_A | ENCODER_B)));

    /* Both inputs at once (or none) give no step: its direction cannot be told. */
    if (bank3 == ENCODER_A)
        Channel_A_ISR(fd, &wordCount);
    else if (bank3 == ENCODER_B)
        Channel_B_ISR(fd, &wordCount);
    else
        return 0;
    *row = 0;
    *col = wordCount.direction == DIRECTION_CLOCKWISE ? ENCODER_COL_CLOCKWISE : ENCODER_COL_COUNTER;
    return 1;
}

int tca8418_irq_handler(int fd, int row_shift, int* row, int* col, int* state)
{
    uint8_t status = 0;
    if (tca8418_read_byte(fd, REG_INT_STAT, &status) < 0 || status == 0) return -1;

    int result = 0;
    int keyReported = 0;
    if (status & (INT_STAT_K_INT | INT_STAT_OVR_FLOW_INT)) {
        const int key = tca8418_read_keypad(fd, row_shift, row, col, state);
        if (key < 0) return key;
        keyReported = key > 0;
        if (!keyReported) result = -1;
    }
    /* A key report is never overwritten: the encoder's status stays unread until a later call. */
    if ((status & INT_STAT_GPI_INT) && !keyReported && service_encoder(fd, row, col)) result = 0;

    /* Events still pending make the chip raise its line again after this clear. */
    if (tca8418_write_byte(fd, REG_INT_STAT, CLEAR_ALL) < 0) printf("unable to clear REG_INT_STAT\n");
    return result;
}
