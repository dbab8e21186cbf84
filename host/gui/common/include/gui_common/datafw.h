// Update packages on removable media: each package comes with a JSON "Manifest" that names
// its kind, version and file, and for host firmware the installation steps. fwData reads a
// list of Manifest files into MANIFEST_DATA records; findManifests walks a medium for them.
//
// Media are the folders below mediaFolder() ("/media/<login>", under KAVRI_ROOT in simulation).
// A Manifest comes from outside, so the package it names must stay on the medium: a "package"
// value with a ".." component, or one that resolves (links followed) outside the media folder,
// leaves the record's package path empty, which no update flow finds.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <vector>

// One installation step of a host firmware package; a missing key leaves its field empty.
struct MANIFEST_DATA_COMPONENT {
    QString type;         // "file" or "dir"
    QString name;         // a path inside the package's "patch" folder, or a command line
    QString action;       // "copy", "delete" or "action"
    QString destination;  // target path of a copy
};

// One Manifest file; a missing key, or a value that is no string, leaves its field empty.
struct MANIFEST_DATA {
    QString manifestVersion;
    QString name;  // tells the package kind, see packageKind()
    QString version;
    QString description;
    QString package;  // the package file, relative to the Manifest's folder
    // The Manifest's folder, "/" and the package value; empty when that leaves the medium.
    QString packagePath;
    std::vector<std::unique_ptr<MANIFEST_DATA_COMPONENT>> components;
};

enum class PackageKind {
    Firmware,        // "FW": host firmware, installed by the GUI
    Fpga,            // "FPGA": a signed FPGA image for the modules
    ModuleSoftware,  // "ZRX": the module software, pushed by the host service
    Unknown
};

// The kind a package name tells: the first of "FW", "FPGA" and "ZRX" (in that order,
// case-sensitive) that the name holds.
PackageKind packageKind(const QString& name);

// The media folder of the user the program runs as.
QString mediaFolder();

// Manifests longer than this read as empty text.
constexpr std::size_t kManifestMaxBytes = 1024 * 1024;

// The record of a Manifest's top-level object, without its package path.
std::unique_ptr<MANIFEST_DATA> manifestFromJson(const QJsonObject& top);

// The package path of `package` named by a Manifest in `manifestFolder` (absolute), or empty
// when the value has a ".." component or a NUL, or the path resolves outside `media`.
QString packagePathFor(const QString& manifestFolder, const QString& package, const QString& media);

// Every regular file named exactly "Manifest" at any depth below `folder`, in walk order;
// links are neither followed nor taken. Empty when the folder is missing.
QStringList findManifests(const QString& folder);

class fwData final {
public:
    // Reads the Manifests when the list is not empty.
    explicit fwData(const QStringList& paths = QStringList());
    ~fwData();
    fwData(const fwData&) = delete;
    fwData& operator=(const fwData&) = delete;

    // Appends one record per path, in order; every file gives one, an unreadable or malformed
    // one a record with empty fields. Returns 0. Throws std::runtime_error("Error reading fw
    // file ") when reading a file raises anything.
    int init_cmd_config(const QStringList& paths);

    const std::vector<std::unique_ptr<MANIFEST_DATA>>& manifests() const { return m_manifests; }
    std::size_t size() const { return m_manifests.size(); }
    // The record of row `index`, or null past the end.
    MANIFEST_DATA* at(std::size_t index) const;

private:
    std::vector<std::unique_ptr<MANIFEST_DATA>> m_manifests;
};
