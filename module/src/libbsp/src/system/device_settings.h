// The system commands' side of DeviceConfig: answering a stored value, reading a network text
// that may be stored, and storing it in flash.inf.
#pragma once

#include "DeviceConfig.h"
#include "bsp/command_frame.h"

#include <cstddef>
#include <cstdint>

namespace bsp::settings {

// Text parameters are copied into buffers of this size.
constexpr size_t kTextSize = 256;

// An error a command reports: its code, its queue text and its log line (a pattern taking the
// command's name; null: "<command>: <text>").
struct Failure {
    int16_t code;
    const char* text;
    const char* log = nullptr;
};

// A failed save of flash.inf, in the two forms the commands report it.
extern const Failure kFlashLocked;   // -200 "Flash locked: simultaneous access. Please retry."
extern const Failure kModifyFailed;  // -220 "Failed to modify flash configuration"

// Pushes the failure's error and logs its line.
void report(CommandFrame& frame, const Failure& failure);

// Answers a text unquoted, escaped as reply_text.h says; an empty text writes nothing and is
// still the answer.
scpi_result_t answerText(CommandFrame& frame, const char* text);

// Answers the value of a key as answerText does (an empty value too); a key without a value reports
// `missing` and fails.
scpi_result_t answerValue(CommandFrame& frame, KeyName key, const Failure& missing);

// What a network text must be before anything stores or applies it.
enum class TextKind {
    Address,  // an IPv4 dotted quad
    HostName  // letters, digits and inner "-", 1 to 30 characters
};

// Mandatory text parameter i. A missing one gets "Param i" from the frame; a text that is not
// of its kind gets -224 with "Param i", so no stored slot and no script ever sees it.
bool readText(CommandFrame& frame, unsigned i, TextKind kind, char (&text)[kTextSize]);

// Stores a value in flash.inf (a locked read-merge-write of its letter); false when the save
// failed, and then nothing changed.
bool store(KeyName key, const char* value);

}  // namespace bsp::settings
