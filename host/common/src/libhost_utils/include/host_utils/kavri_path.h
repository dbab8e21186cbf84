// Paths inside the home folder of the user the process runs as.
//
// Board build: the home folder is resolved once, when the library is loaded, from the user
// data base entry of the real user; the user's name is the effective user's.
// Every build without KAVRI_HARDWARE runs as the product's user "kavri", whoever starts it:
// its home is builtinPath("/home/kavri"), composed at each use, so a KAVRI_ROOT set after
// the library was loaded (a test's) is followed; without KAVRI_ROOT there is no home and
// every path is null.
#pragma once

#include <string>

extern "C" {
// Home folder of the real user, cached for the life of the process after the first
// success; null when the user has no entry or no home folder (a later call tries again).
// Simulation: the simulated user's home under the current KAVRI_ROOT (the text stays valid
// for the life of the process).
const char* get_kavri_home_dir_path(void);

// New heap copy (free it with free()) of the named user's home folder; null for a null
// name, an unknown user or a lack of memory. Simulation: "kavri" is the simulated user.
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

    // Login name of the effective user, or "" when the user data base has no entry;
    // "kavri" in a simulation build.
    static const char* get_user_name();

    // Forgets the process-wide home folder; afterwards no path can be composed.
    static void clear_all();

private:
    // The home folder paths are composed on now.
    static const char* home_dir();

    static const char* kavri_home_dir_path;

    std::string m_path;
    bool m_composed = false;
};
