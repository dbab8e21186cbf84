// A fresh folder under $TMPDIR (or /tmp) for one test, removed with its contents.
#pragma once

#include <cstdlib>
#include <ftw.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

class TempFolder {
public:
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp replaces the XXXXXX in place, so the string's
        // buffer must be writable.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/devconfig-test.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    // FTW_DEPTH visits a folder's contents before the folder itself, so each folder is empty when
    // removed; FTW_PHYS removes symbolic links without following them.
    ~TempFolder()
    {
        ::nftw(m_path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    static int removeEntry(const char* path, const struct stat*, int, struct FTW*)
    {
        ::remove(path);
        // Returning 0 keeps the walk going even when one removal fails.
        return 0;
    }

    std::string m_path;
};
