// A temporary KAVRI_ROOT for one test: created empty, set in the environment, and removed
// with the previous environment restored when the test ends. Logs of the code under test
// are read back from its syslog mirror.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace host_test {

inline void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TempRoot {
public:
    TempRoot()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavri-host.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
        if (const char* old = std::getenv("KAVRI_ROOT")) {
            m_hadRoot = true;
            m_oldRoot = old;
        }
        ::setenv("KAVRI_ROOT", m_path.c_str(), 1);
    }
    ~TempRoot()
    {
        if (m_hadRoot)
            ::setenv("KAVRI_ROOT", m_oldRoot.c_str(), 1);
        else
            ::unsetenv("KAVRI_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return m_path; }
    std::string at(const std::string& relative) const { return m_path + "/" + relative; }
    std::string log() const { return readFile(m_path + "/var/log/syslog"); }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
    // True when one logged line is exactly `text` (a trailing newline of `text` ignored).
    bool loggedLine(std::string text) const
    {
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::istringstream lines(log());
        for (std::string line; std::getline(lines, line);)
            if (line == text) return true;
        return false;
    }

private:
    std::string m_path;
    std::string m_oldRoot;
    bool m_hadRoot = false;
};

}  // namespace host_test
