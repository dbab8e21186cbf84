// Paths inside the home folder of the user the process runs as.
//
// The home folder is resolved once, when the library is loaded, from the user data base
// entry of the real user. It is a built-in path: with KAVRI_ROOT set it is taken below
// that folder, and a simulation build without KAVRI_ROOT has none (every path is null).
#pragma once

#include <string>

extern "C" {
// Home folder of the real user, cached for the life of the process after the first
// success; null when the user has no entry or no home folder (a later call tries again).
const char* get_kavri_home_dir_path(void);

// New heap copy (free it with free()) of the named user's home folder; null for a null
// name, an unknown user or a lack of memory.
char* get_user_home_dir(const char* user_name);
}

class CKavriPath {
public:
    // Composes `path` on the home folder when it is not null.
    explicit CKavriPath(const char* path = nullptr);
    ~CKavriPath();
    CKavriPath(const CKavriPath&) = delete;
    CKavriPath& operator=(const CKavriPath&) = delete;

    // Home folder followed by `path` as given: no separator is inserted, so suffixes
    // begin with "/". Null (nothing composed) when the home folder is unknown or `path`
    // is null.
    const char* set_path(const char* path);
    const char* get_path() const;
    void reset_path();

    // Login name of the effective user, or "" when the user data base has no entry.
    static const char* get_user_name();

    // Forgets the process-wide home folder; afterwards no path can be composed.
    static void clear_all();

private:
    static const char* kavri_home_dir_path;

    std::string m_path;
    bool m_composed = false;
};
