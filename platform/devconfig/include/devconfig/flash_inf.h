// flash.inf: the module's lettered configuration file, shared by module_scpi_server
// (through DeviceConfig) and module_udp_service.
//
// File format: one line per letter, "[<letter>]:[<value>]\n", letters A..Z in order,
// values of at most 30 characters without "]", CR, LF or other control characters
// (an empty value is a value). The file is always replaced whole (temporary file in the
// same folder, fsync, rename, fsync of the folder), and every writer that starts from the
// file on disk does so under an flock on the side file "<path>.lock", so two programs
// never lose each other's changes.
//
// Functions answer 1 on success and a negated errno on failure; `why`, when given,
// receives a one-line reason the caller logs with its own logger.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace devconfig {

constexpr size_t kFlashInfSlots = 26;
constexpr size_t kFlashInfSlotSize = 32;
constexpr size_t kFlashInfMaxValue = 30;
// Lines holding an entry that a read takes at most (blank and malformed lines aside).
constexpr size_t kFlashInfMaxEntries = 26;
// A read looks at no more than this much of the file; flash.inf is far smaller.
constexpr size_t kFlashInfMaxFileSize = 64 * 1024;

// One slot in the in-memory and on-the-wire form: the upper-case key letter (0 = empty)
// and the value, zero-padded, so byte 31 is always 0.
struct FlashInfSlot {
    char key;
    char value[kFlashInfSlotSize - 1];
};
static_assert(sizeof(FlashInfSlot) == kFlashInfSlotSize, "slot layout is part of the maintenance packet");

// Slot i holds the letter 'A' + i, or is empty.
struct FlashInfTable {
    FlashInfSlot slots[kFlashInfSlots];
};
static_assert(sizeof(FlashInfTable) == kFlashInfSlots * kFlashInfSlotSize,
              "table layout is part of the maintenance packet");

// A table with every slot empty.
FlashInfTable emptyFlashInf();

// True for the letters A..Z and a..z.
bool isFlashInfLetter(char letter);

// A value the file can hold: at most 30 characters, no "]" and no control character.
bool isFlashInfValue(std::string_view value, std::string* why = nullptr);

// The value of a letter (either case), or null when the slot is empty or the key is no letter.
const char* flashInfValue(const FlashInfTable& table, char letter);

// Sets a letter's slot; false (table unchanged) for a key that is no letter or a value
// the file cannot hold.
bool setFlashInfValue(FlashInfTable& table, char letter, std::string_view value, std::string* why = nullptr);

// Empties a letter's slot.
void clearFlashInfValue(FlashInfTable& table, char letter);

// Fills `table` from the file text. Tolerant: leading white space and blank lines are
// skipped, a line that is not "[<key>]:[<value>]" with a valid value (optionally followed
// by white space) is skipped without ending the read, keys are upper-cased, a later line
// for a letter replaces an earlier one, a line whose key is no letter is skipped but
// counts against kFlashInfMaxEntries, and a 31-character value keeps its first 30.
// Answers the number of malformed lines skipped.
size_t parseFlashInf(std::string_view text, FlashInfTable& table);

// The file text of a table, letters in order. False (and `text` untouched) when a slot
// holds a key that is not its own letter or a value the file cannot hold.
bool formatFlashInf(const FlashInfTable& table, std::string& text, std::string* why = nullptr);

// Reads the file into `table` (emptied first); `malformed`, when given, receives the
// number of lines skipped.
int readFlashInf(const std::string& path, FlashInfTable& table, std::string* why = nullptr,
                 size_t* malformed = nullptr);

// Replaces the file atomically with the table. Nothing is written when the table holds a
// value the file cannot hold; no temporary file is left behind on failure.
int writeFlashInf(const std::string& path, const FlashInfTable& table, std::string* why = nullptr);

// "<path>.lock", the side file that writers lock.
std::string flashInfLockPath(const std::string& path);

// How long updateFlashInf waits for another writer before it gives up with -EWOULDBLOCK.
constexpr int kFlashInfLockWaitMs = 5000;

// Read-merge-write under the side lock: removes temporaries of the file that killed writers
// left, reads the file (a missing file reads as an empty table), lets `change` edit the
// table, and writes it when `change` answers true.
// Answers 1 when written, 0 when `change` declined, a negated errno on failure (the file
// is then unchanged). `result`, when given, receives the table as the file now holds it.
int updateFlashInf(const std::string& path, const std::function<bool(FlashInfTable&)>& change,
                   FlashInfTable* result = nullptr, std::string* why = nullptr);

}  // namespace devconfig
