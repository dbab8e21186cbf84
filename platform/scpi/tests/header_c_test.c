/* The public header compiles as C11, with a command table written the way C callers write it. */
#include "scpi/scpi.h"

static scpi_result_t noop(scpi_t* context)
{
    (void)context;
    return SCPI_RES_OK;
}

const scpi_command_t scpi_header_c_commands[] = {
    {"*IDN?", SCPI_CoreIdnQ, 4},
    {":OUTPut[:STATe]", noop, 32},
    SCPI_CMD_LIST_END,
};

const scpi_choice_def_t scpi_header_c_choices[] = {{"10e6", 1}, {"100e6", 2}, {NULL, -1}};

int scpi_header_c_error_code(void)
{
    return SCPI_ERROR_INPUT_BUFFER_OVERRUN + SCPI_ESR_CME;
}

/* A message scan as a C caller keeps one. */
size_t scpi_header_c_message_end(const char* data, size_t len)
{
    scpi_message_scan_t scan;
    SCPI_MessageScanInit(&scan);
    return SCPI_MessageScan(&scan, data, len);
}
