// A fresh KAVRI_ROOT folder for one test, and the file helpers tests use inside it.
#pragma once

#include "testsupport/scoped_env.h"

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>

namespace kavri::testsupport {

// Creates /tmp/kavri-test-XXXXXX. With setEnvironment it also sets KAVRI_ROOT for this process
// (restored at destruction). The folder and everything in it are removed at destruction
// (links are removed, never followed).
class TempRoot {
public:
    explicit TempRoot(bool setEnvironment = true);
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    // False when the folder could not be created (path() is empty then).
    bool valid() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }

    // "KAVRI_ROOT=<path>", for the environment of a child process.
    std::string environmentEntry() const { return "KAVRI_ROOT=" + m_path; }

    // Absolute path of a path given relative to the root ("etc/x" or "/etc/x").
    std::string file(const std::string& relative) const;

    // Writes a file (creating its folders); mode applies to the file. True on success.
    bool writeFile(const std::string& relative, const std::string& content, unsigned mode = 0644) const;
    // writeFile, giving the file's absolute path (empty when it could not be written), for
    // code under test that takes a path.
    std::string create(const std::string& relative, const std::string& content, unsigned mode = 0644) const;
    // Content of a file, or empty when it cannot be read.
    std::string readFile(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    bool makeFolder(const std::string& relative) const;

    // The syslog mirror of the programs that ran with this root ($KAVRI_ROOT/var/log/syslog).
    std::string syslogText() const { return readFile("var/log/syslog"); }
    bool logged(const std::string& text) const { return syslogText().find(text) != std::string::npos; }
    // True when one logged line is exactly `text` (a trailing newline of `text` ignored).
    bool loggedLine(std::string text) const;

private:
    std::string m_path;
    std::optional<ScopedEnv> m_environment;
};

// Whole content of a file, or empty when it cannot be read.
std::string readWholeFile(const std::string& path);

// Writes a whole file, creating its folders; links are not followed. True on success.
bool writeWholeFile(const std::string& path, const std::string& content, unsigned mode = 0644);

// True when something (also a dangling link) is at the path.
bool pathExists(const std::string& path);

// Names in a folder, without "." and ".."; empty when it cannot be read.
std::set<std::string> folderNames(const std::string& folder);

// Permission bits (07777) of what the path names, links followed; 0 when it cannot be read.
mode_t modeOf(const std::string& path);

// Removes a folder tree without following links; true when it is gone.
bool removeTree(const std::string& path);

// `size` bytes that hold every byte value, line ends included, in no short repeating run: file
// content that nothing may cut, end early or take for text.
std::string binaryContent(size_t size);

}  // namespace kavri::testsupport
