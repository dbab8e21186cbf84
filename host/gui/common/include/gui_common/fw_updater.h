// Host firmware installation. fwThread unpacks a firmware package (a gzip tar with a top
// folder "patch") into the scratch folder "/tmpfw" of the user's home and carries out the
// Manifest's components one by one, on its own thread.
//
// A package comes from removable media, so nothing in it reaches a shell: copies and deletions
// are privileged actions with an argument vector, and the only command a component may name
// is "sudo reboot". A component name must stay inside the unpacked "patch" folder and a copy's
// destination inside the install roots; anything else fails the component with -5.
//
// Log lines go to the GUI log (information for progress, warnings for failures).
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>

struct MANIFEST_DATA;

// Results of fwThread::fwUpgrade.
enum FwUpgradeResult : int {
    kFwUpgradeDone = 0,
    kFwNoManifest = -1,          // no manifest, or a component entry is missing
    kFwScratchNotDeleted = -2,   // the scratch folder existed and could not be deleted
    kFwScratchNotCreated = -3,   // the scratch folder could not be created
    kFwPackageNotUnpacked = -4,  // the package could not be unpacked, or was refused
    kFwComponentFailed = -5,     // a component failed, was refused or is unknown
};

// The scratch folder's suffix on the home folder.
constexpr const char* kFwScratchSuffix = "/tmpfw";

// Each child the installer starts may run this long before it is killed and its step fails
// (KAVRI_TEST_FW_CHILD_LIMIT_MS in tests).
std::chrono::milliseconds fwChildLimit();

// A component name: relative, not empty, without a ".." part or a control character.
bool fwComponentNameAcceptable(const QString& name);
// A copy's destination: absolute, without empty, "." or ".." parts (one trailing "/" allowed)
// and control characters, inside "/usr/local/" or "/home/kavri/".
bool fwDestinationAcceptable(const QString& destination);

class fwThread final : public QThread {
    Q_OBJECT

public:
    // The manifest is not owned and must outlive the thread.
    explicit fwThread(MANIFEST_DATA* manifest);
    ~fwThread() override;

    // The installation; emits fwUpgraded exactly once with one of the results.
    void fwUpgrade();
    // The result of the last fwUpgrade; kFwComponentFailed before the first.
    int result() const { return m_result.load(); }

    // Starts `program` with `arguments` as its words (no shell) and waits for it, at most
    // fwChildLimit(). True only when it ran and exited with status 0.
    static bool RunSytemLinuxCommand(const QString& program, const QStringList& arguments);
    // Starts no shell: a command line the installer allows ("sudo reboot") runs as its
    // privileged action; every other text is refused (false) and runs nothing.
    static bool RunSystemShellCommand(const QString& commandLine);

signals:
    void fwUpgraded(int result);

protected:
    void run() override;

private:
    int install();

    MANIFEST_DATA* m_manifest;  // not owned
    std::atomic<int> m_result{kFwComponentFailed};
};
