/* The module logger.
 *
 * Lines look like "2026-12-14 08:00:00.123 INFO  fpga_control:42: text" and go to the console
 * stream and/or the log file. All functions are thread safe.
 *
 * File logging: the file is opened without following links and must be a regular file. When a
 * line would take it past maxBytes, it is rotated: file.N-1 -> file.N, ..., file -> file.1, and a
 * new file is started (backups = 0 starts the same file anew). maxBytes <= 0 never rotates.
 *
 * Export: index 0 is the current file, index k the backup file.k (older with higher k). The
 * export is a copy taken under the logger's lock, so its size and content agree, written to
 * "<log folder>/.<log file name>.export" and replaced by the next export; release removes it.
 *
 * Auto-flush: a thread flushes buffered lines every period; it is stopped and joined at exit.
 */
#ifndef KAVRI_LOGGER_H
#define KAVRI_LOGGER_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum LogLevel {
    LogLevel_TRACE = 0,
    LogLevel_DEBUG,
    LogLevel_INFO,
    LogLevel_WARN,
    LogLevel_ERROR,
    LogLevel_FATAL
} LogLevel;

/* Writes one line when level is at or above the set level (a line end is added when the text
 * has none). Levels are given as numbers 0..5; others are taken as the nearest. */
void logger_log(int level, const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 4, 5)));

/* 1 when logger_log would write a line of this level, else 0: callers skip building costly
 * arguments of lines nobody reads. */
int logger_enabled(int level);

/* Console output to the given stream (NULL stops console output). 1 = success. */
int logger_initConsoleLogger(FILE* output);

/* File output with rotation; the last argument is unused (0). 1 = success, 0 when the file
 * cannot be opened, is a link or is not a regular file. */
int logger_initFileLogger(const char* path, long maxBytes, int backups, int unused);

/* Lines below this level are dropped (default LogLevel_INFO). */
void logger_setLevel(int level);
int logger_getLevel(void);

/* Flushes buffered lines every periodMs milliseconds; 0 or less stops the auto-flush. */
void logger_autoFlush(int periodMs);

/* Number of log files present: the current file and its backups (0 without a file logger). */
int logger_getLogFilesCount(void);

/* Exports log file idx (see above) and writes the export's path into pathOut (at least 255
 * bytes). Returns the size of the export; < 1 when there is no such file (or it is empty). */
long logger_exportLogFileByIndex(uint8_t idx, char* pathOut);

/* Removes the exported copy. */
void logger_releaseExportedLogFile(void);

/* Writes buffered lines and syncs the current file to disk. */
void logger_flushAndSync(void);

#ifdef __cplusplus
}
#endif

#endif
