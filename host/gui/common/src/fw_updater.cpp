/*
 * Installs a firmware package on a worker thread. install() recreates a scratch folder and unpacks
 * the package archive into it. It then carries out the manifest components in order and stops at
 * the first failure; fwUpgrade stores the returned code in m_result and emits it through
 * fwUpgraded. kComponentTable looks up each component by type and action and decides whether it is
 * copied, deleted or run as a command, and which lines are logged. Component names must stay
 * inside the unpacked patch folder, copy destinations inside kInstallRoots, and commands must be
 * among kAllowedCommands, each child running within fwChildLimit.
 */
#include "gui_common/fw_updater.h"

#include "gui_common/datafw.h"
#include "host_utils/kavri_fs_utils.h"
#include "host_utils/kavri_path.h"
#include "host_utils/package_checks.h"
#include "posix/files.h"
#include "qtlog/logmanager.h"
#include "shellcmd/privileged.h"
#include "shellcmd/run_command.h"
#include "sim_env/sim_env.h"
#include "sim_env/test_seam.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Appended to the scratch path to give the folder where the package's patch is unpacked.
constexpr const char* kPatchFolder = "/patch";
// Both the only allowed command and the trigger for patch cleanup on a file component.
constexpr const char* kRebootCommand = "sudo reboot";
// A copy writes only below these (built-in paths).
constexpr const char* kInstallRoots[] = {"/usr/local/", "/home/kavri/"};

// What an action row does.
enum class Operation {
    Copy,
    Delete,
    Action
};

// Per-action behaviour and its log lines; `action` is matched against the component's action.
struct ActionRow {
    const char* action;
    Operation operation;
    const char* progressLog;
    const char* failureLog;  // %1: the command
};

// What a component of each type does, by its action (compared case-sensitively).
struct TypeRow {
    const char* type;
    bool recursive;         // copies and deletions take whole folders
    bool rebootCleanUp;     // "sudo reboot" first removes the unpacked patch folder
    bool announcesCommand;  // an action logs its command before it runs
    const char* typeLog;
    const char* unknownActionLog;  // %1: the action
    // Every type lists the same three actions: copy, delete, action.
    ActionRow actions[3];
};

// File and dir differ in three ways: only dir copies and deletes recursively, only file cleans the
// patch folder before a reboot, and only dir logs the command before running it.
constexpr TypeRow kComponentTable[] = {
    {"file",
     false,
     true,
     false,
     "fwThread::fwUpgrade file",
     "fwThread::fwUpgrade unknown file action: %1",
     {{"copy", Operation::Copy, "fwThread::fwUpgrade copy", "fwThread::fwUpgrade failed file copy command: %1"},
      {"delete", Operation::Delete, "fwThread::fwUpgrade delete", "fwThread::fwUpgrade failed file delete command: %1"},
      {"action", Operation::Action, "fwThread::fwUpgrade action", "fwThread::fwUpgrade failed action command: %1"}}},
    {"dir",
     true,
     false,
     true,
     "fwThread::fwUpgrade dir",
     "fwThread::fwUpgrade unknown dir action: %1",
     {{"copy", Operation::Copy, "fwThread::fwUpgrade copy", "fwThread::fwUpgrade failed dir copy command: %1"},
      {"delete", Operation::Delete, "fwThread::fwUpgrade delete", "fwThread::fwUpgrade failed dir delete command: %1"},
      {"action", Operation::Action, "fwThread::fwUpgrade action",
       "fwThread::fwUpgrade failed dir action command: %1"}}},
};

// The command lines the installer may run, each as its privileged action.
struct AllowedCommand {
    const char* text;
    int (*run)();
};
// Only the reboot command line is accepted.
constexpr AllowedCommand kAllowedCommands[] = {{kRebootCommand, &kavri::priv::reboot}};

// The line is made here, so "%1" is filled even with an empty or missing argument, and a "%"
// in a path or command is never read as a conversion.
void log(QtMsgType type, int line, const QString& format, const QString& argument = QString())
{
    // A format without "%1" is used as is. The finished line goes to the logger as the argument of
    // "%1", so the logger never reads it as a format.
    const QString message = format.contains(QLatin1String("%1")) ? format.arg(argument) : format;
    if (Logger::instance)
        Logger::instance->log(__FILE__, "fwUpgrade", line, nullptr, type, QStringLiteral("%1"), QVariant(message));
}
// The macros record the caller's line number.
#define FW_INFO(...) log(QtInfoMsg, __LINE__, __VA_ARGS__)
#define FW_WARN(...) log(QtWarningMsg, __LINE__, __VA_ARGS__)

// Refuses C0 control characters and DEL; characters from 0x80 up pass, and so does an empty
// string.
bool controlFree(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    }
    return true;
}

// lstat does not follow links, so a dangling link still counts as existing.
bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A link that points to a folder is not a folder here.
bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// A component name inside the unpacked patch folder (links were refused when it was unpacked;
// the resolved path is checked all the same). Empty when refused, with `why` set.
std::string insidePatch(const std::string& scratch, const QString& name, QString& why)
{
    const std::string patch = scratch + kPatchFolder;
    if (!fwComponentNameAcceptable(name)) {
        why = QStringLiteral("the name is not a path inside the package");
        return {};
    }
    const std::string realPatch = kavri::package::resolvedPath(patch);
    // A patch path that is a link, or that cannot be resolved, is refused.
    if (realPatch.empty() || !isFolder(patch)) {
        why = QStringLiteral("the package has no patch folder");
        return {};
    }
    const std::string path = patch + "/" + name.toStdString();
    // The containment check applies only to a path that exists; a missing path passes on the name
    // rules alone.
    if (exists(path) && !kavri::package::pathInside(kavri::package::resolvedPath(path), realPatch)) {
        why = QStringLiteral("the name leads out of the patch folder");
        return {};
    }
    return path;
}

// Patch folder removal before a reboot; false (logged) when it stays.
bool cleanUpBeforeReboot(const std::string& scratch)
{
    const std::string patch = scratch + kPatchFolder;
    FW_INFO(QStringLiteral("fwThread::fwUpgrade rm patch folder before reboot"));
    // Success is judged by whether the folder is gone afterwards, not by what the removal returns.
    kavri::package::removeTree(patch);
    if (!exists(patch)) return true;
    FW_WARN(QStringLiteral("fwThread::fwUpgrade failed cleanup before reboot: %1"),
            QStringLiteral("rm -rf ") + text(patch));
    return false;
}

// One component by the table; false (logged) when it is unknown, refused or fails.
bool carryOut(const MANIFEST_DATA_COMPONENT& component, const std::string& scratch)
{
    const TypeRow* type = nullptr;
    // The last matching row wins, but the type names are distinct, so at most one matches.
    for (const TypeRow& row : kComponentTable) {
        if (component.type == QLatin1String(row.type)) type = &row;
    }
    if (!type) {
        FW_WARN(QStringLiteral("fwThread::fwUpgrade unknown component type: %1"), component.type);
        return false;
    }
    FW_INFO(QString::fromUtf8(type->typeLog));
    const ActionRow* action = nullptr;
    for (const ActionRow& row : type->actions) {
        if (component.action == QLatin1String(row.action)) action = &row;
    }
    if (!action) {
        FW_WARN(QString::fromUtf8(type->unknownActionLog), component.action);
        return false;
    }
    FW_INFO(QString::fromUtf8(action->progressLog));

    QString command;
    QString refusal;
    bool done = false;
    // For an action the component name is the whole command line.
    if (action->operation == Operation::Action) {
        command = component.name;
        if (type->announcesCommand) FW_INFO(QStringLiteral("command: %1"), command);
        // Cleanup runs only for a file component whose command is exactly "sudo reboot", and a
        // failed cleanup stops the reboot from running.
        if (type->rebootCleanUp && command == QLatin1String(kRebootCommand) && !cleanUpBeforeReboot(scratch))
            return false;
        done = fwThread::RunSystemShellCommand(command);
    } else {
        // On refusal the source is empty and `refusal` holds the reason.
        const std::string source = insidePatch(scratch, component.name, refusal);
        // Built without any checks and used only for the logged command text.
        const std::string shown = scratch + kPatchFolder + "/" + component.name.toStdString();
        if (action->operation == Operation::Copy) {
            const std::string target = kavri::builtinPath(component.destination.toStdString());
            command = text(kavri::priv::copyCommandText(shown, target, type->recursive));
            // A refusal of the name takes precedence over one of the destination. An empty builtin
            // path is also refused.
            if (refusal.isEmpty() && (!fwDestinationAcceptable(component.destination) || target.empty()))
                refusal = QStringLiteral("the destination is not inside the install folders");
            done = refusal.isEmpty() && kavri::priv::copyFile(source, target, type->recursive) == 0;
        } else {
            command = text(kavri::priv::removeCommandText(shown, type->recursive));
            done = refusal.isEmpty() && kavri::priv::removeFile(source, type->recursive) == 0;
        }
    }
    if (done) return true;
    // Logs the command text first, then the refusal reason if there is one.
    FW_WARN(QString::fromUtf8(action->failureLog), command);
    if (!refusal.isEmpty()) FW_WARN(QStringLiteral("fwThread::fwUpgrade refused component: %1"), refusal);
    return false;
}

}  // namespace

std::chrono::milliseconds fwChildLimit()
{
    // Ten minutes unless the FW_CHILD_LIMIT test seam supplies another limit.
    return kavri::testSeamMs("FW_CHILD_LIMIT", std::chrono::minutes(10));
}

// Refuses empty and absolute names, control characters and any ".." segment: "bin/../x" is
// refused, while "a/./b" and "a//b" pass.
bool fwComponentNameAcceptable(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || !controlFree(name)) return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

// The destination must be absolute, and a single trailing slash is dropped. It is refused for any
// empty, "." or ".." segment, then rebuilt with a trailing slash and compared by prefix.
// "/usr/local" gives "/usr/local/" and passes, "/usr/localx/y" gives "/usr/localx/y/" and fails,
// and "/" leaves one empty segment and fails.
bool fwDestinationAcceptable(const QString& destination)
{
    if (!destination.startsWith(QLatin1Char('/')) || !controlFree(destination)) return false;
    QStringList parts = destination.mid(1).split(QLatin1Char('/'));
    if (parts.size() > 1 && parts.last().isEmpty()) parts.removeLast();
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    }
    const QString folder = parts.join(QLatin1Char('/')).prepend(QLatin1Char('/')) + QLatin1Char('/');
    for (const char* root : kInstallRoots) {
        if (folder.startsWith(QLatin1String(root))) return true;
    }
    return false;
}

fwThread::fwThread(MANIFEST_DATA* manifest) : m_manifest(manifest) {}

fwThread::~fwThread() = default;

void fwThread::run()
{
    fwUpgrade();
}

// The result is stored before the signal is emitted, so a receiver that reads result() sees the
// same value.
void fwThread::fwUpgrade()
{
    const int result = install();
    m_result.store(result);
    emit fwUpgraded(result);
}

// Passes argv straight to the child with no shell and succeeds only on exit status 0 within
// fwChildLimit.
bool fwThread::RunSytemLinuxCommand(const QString& program, const QStringList& arguments)
{
    std::vector<std::string> argv{program.toStdString()};
    for (const QString& argument : arguments) argv.push_back(argument.toStdString());
    return kavri::runCommandWithin(argv, fwChildLimit()) == 0;
}

// Only an exact full-line match runs; anything else is logged and refused.
bool fwThread::RunSystemShellCommand(const QString& commandLine)
{
    for (const AllowedCommand& allowed : kAllowedCommands) {
        if (commandLine == QLatin1String(allowed.text)) return allowed.run() == 0;
    }
    FW_WARN(QStringLiteral("fwThread::fwUpgrade refused command: %1"), commandLine);
    return false;
}

int fwThread::install()
{
    FW_INFO(QStringLiteral("fwThread::fwUpgrade start"));
    if (!m_manifest) {
        FW_WARN(QStringLiteral("fwThread::fwUpgrade: manifest is null"));
        return kFwNoManifest;
    }

    const CKavriPath scratchPath(kFwScratchSuffix);
    // A null path becomes empty and is reported as not created.
    const std::string scratch = scratchPath.get_path() ? scratchPath.get_path() : "";
    FW_INFO(QStringLiteral("fwThread::fwUpgrade if /tmpfw exists delete folder"));
    if (scratch.empty()) {
        FW_WARN(QStringLiteral("fwThread::fwUpgrade failed creating %1"), QString::fromUtf8(kFwScratchSuffix));
        return kFwScratchNotCreated;
    }
    // A leftover scratch folder is removed, then checked for, so stale files never mix with the
    // new package.
    if (exists(scratch)) {
        kavri::package::removeTree(scratch);
        if (exists(scratch)) {
            FW_WARN(QStringLiteral("fwThread::fwUpgrade failed deleting %1"), text(scratch));
            return kFwScratchNotDeleted;
        }
    }
    if (!kavri::makeDirectories(scratch) || !isFolder(scratch)) {
        FW_WARN(QStringLiteral("fwThread::fwUpgrade failed creating %1"), text(scratch));
        return kFwScratchNotCreated;
    }

    FW_INFO(QStringLiteral("fwThread::fwUpgrade extract file"));
    // Links are refused inside the archive, only gzip is accepted, and unpacking runs within
    // fwChildLimit.
    kavri::package::UnpackRules rules;
    rules.linksInside = false;
    rules.gzipOnly = true;
    rules.childLimit = fwChildLimit();
    std::string why;
    if (!kavri::package::unpackArchive(m_manifest->packagePath.toStdString(), scratch, why, rules)) {
        FW_WARN(QStringLiteral("fwThread::fwUpgrade failed extracting package %1"), m_manifest->packagePath);
        FW_WARN(QStringLiteral("fwThread::fwUpgrade package refused: %1"), text(why));
        // A failed unpack leaves nothing in the scratch folder.
        KavriFSUtils::getInstance()->delete_files_in_dir(scratch.c_str());
        return kFwPackageNotUnpacked;
    }

    // Components run in manifest order. The first failure stops the loop, and the components
    // already carried out stay applied.
    for (const auto& component : m_manifest->components) {
        if (!component) {
            FW_WARN(QStringLiteral("fwThread::fwUpgrade: null manifest component"));
            return kFwNoManifest;
        }
        if (!carryOut(*component, scratch)) return kFwComponentFailed;
    }
    FW_INFO(QStringLiteral("fwThread::fwUpgrade completed successfully"));
    return kFwUpgradeDone;
}
