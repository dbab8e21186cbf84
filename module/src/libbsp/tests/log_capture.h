// Catches the module logger's lines in memory-backed storage for one test.
#pragma once

#include <cstdio>
#include <string>

#include "logger.h"

// Points the module logger at a temporary file at trace level for the life of the object, so text
// can read back every line logged. Copying is deleted because two owners would close the same
// FILE.
class LogCapture {
public:
    LogCapture() : m_file(std::tmpfile())
    {
        logger_setLevel(LogLevel_TRACE);
        logger_initConsoleLogger(m_file);
    }
    ~LogCapture()
    {
        logger_initConsoleLogger(nullptr);
        if (m_file) std::fclose(m_file);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged so far.
    std::string text() const
    {
        std::string all;
        if (!m_file) return all;
        std::fflush(m_file);
        std::rewind(m_file);
        char chunk[512];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, m_file)) > 0) all.append(chunk, n);
        // Seeking back to the end lets later log lines append after what was just read.
        std::fseek(m_file, 0, SEEK_END);
        return all;
    }
    bool contains(const std::string& piece) const { return text().find(piece) != std::string::npos; }

private:
    FILE* m_file;
};
